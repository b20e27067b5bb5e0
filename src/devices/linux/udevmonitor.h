// UdevMonitor: udev's hot-plug events of one subsystem, read on the owner's thread.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

class QSocketNotifier;
struct udev;
struct udev_monitor;

// One uevent as the monitors' users need it.
struct UdevEvent
{
    QByteArray action; // "add", "remove", "change", ...
    QString syspath;
    QString devnode;      // empty when the device has no node
    QStringList devlinks; // the node's other names (/dev/serial/by-id/...)
};

// Listens to udev's events (after udev has processed them) for one subsystem.
// The events that are waiting when the socket becomes readable are read
// together and handed to the handler as one batch, on the thread the monitor
// lives on. Without udev (no netlink socket) it stays inactive and reports
// nothing.
class UdevMonitor : public QObject
{
    Q_OBJECT

public:
    using Handler = std::function<void(const std::vector<UdevEvent> &events)>;

    // context may be null: the monitor then opens a udev context of its own.
    UdevMonitor(udev *context, const char *subsystem, Handler handler, QObject *parent = nullptr);
    ~UdevMonitor() override;

    bool Active() const { return m_notifier != nullptr; }

private:
    void readEvents();

    udev *m_udev = nullptr;
    udev_monitor *m_monitor = nullptr;
    QSocketNotifier *m_notifier = nullptr;
    Handler m_handler;
};
