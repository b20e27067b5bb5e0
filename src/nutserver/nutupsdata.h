// What the protocol server knows of the UPS, and the variables it serves from that.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

#include <optional>

// A copy of Kestrava's states taken on the window's thread and handed to the
// server; the server never reads the live states.
struct NutUpsData
{
    // The link is lost or a state is unknown: every status read answers
    // DATA-STALE instead of guessing.
    bool stale = true;
    bool onBattery = false;
    bool batteryLow = false;
    // "serial" or "usb": which link watches the UPS.
    QString link;
    // The product name where the link knows it (a USB UPS).
    QString product;
    // Filled only where the link reads them from the UPS.
    std::optional<int> chargePercent;
    std::optional<int> runtimeSeconds;
    QString programVersion;

    bool operator==(const NutUpsData &) const = default;
};

struct NutVariable
{
    QByteArray name;
    QByteArray value; // plain ASCII, no '"', '\' or '#'
};

// The status words: "OL" or "OB DISCHRG", " LB" when the battery is low, and
// "FSD " in front once a forced shutdown is set. Empty while stale (the
// caller answers DATA-STALE then).
QByteArray NutStatusWords(const NutUpsData &data, bool forcedShutdown);

// Every variable served, sorted by name as upsd lists them. Empty while stale.
QList<NutVariable> NutVariables(const NutUpsData &data, bool forcedShutdown);

// What GET TYPE and GET DESC answer for a served variable.
QByteArray NutVariableType(const QByteArray &name);
QByteArray NutVariableDescription(const QByteArray &name);
