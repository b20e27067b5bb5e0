// udev's netlink monitor for one subsystem on a QSocketNotifier.
#include "devices/linux/udevmonitor.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <libudev.h>

UdevMonitor::UdevMonitor(udev *context, const char *subsystem, Handler handler, QObject *parent)
    : QObject(parent), m_udev(context ? udev_ref(context) : udev_new()), m_handler(std::move(handler))
{
    if (!m_udev) return;
    m_monitor = udev_monitor_new_from_netlink(m_udev, "udev");
    if (!m_monitor || udev_monitor_filter_add_match_subsystem_devtype(m_monitor, subsystem, nullptr) < 0 ||
        udev_monitor_enable_receiving(m_monitor) < 0)
        return;
    const int fd = udev_monitor_get_fd(m_monitor);
    // the batch is read until the socket is empty, never waiting for more
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &UdevMonitor::readEvents);
}

UdevMonitor::~UdevMonitor()
{
    delete m_notifier;
    if (m_monitor) udev_monitor_unref(m_monitor);
    if (m_udev) udev_unref(m_udev);
}

void UdevMonitor::readEvents()
{
    std::vector<UdevEvent> events;
    while (udev_device *device = udev_monitor_receive_device(m_monitor)) {
        UdevEvent event;
        if (const char *action = udev_device_get_action(device)) event.action = action;
        event.syspath = QString::fromLocal8Bit(udev_device_get_syspath(device));
        if (const char *node = udev_device_get_devnode(device)) event.devnode = QString::fromLocal8Bit(node);
        udev_list_entry *link;
        udev_list_entry_foreach(link, udev_device_get_devlinks_list_entry(device))
            event.devlinks << QString::fromLocal8Bit(udev_list_entry_get_name(link));
        udev_device_unref(device);
        events.push_back(std::move(event));
    }
    // the handler may delete the monitor: it runs from a copy, and nothing of
    // the monitor is touched after the call
    if (const Handler handler = m_handler) handler(events);
}
