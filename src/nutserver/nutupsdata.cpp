// The variables served from Kestrava's states: status words, identity of the UPS and of the program.
#include "nutserver/nutupsdata.h"

#include "nut/nutwords.h"

#include <algorithm>

namespace {

struct Known
{
    const char *name;
    const char *type;
    const char *description;
};

// Types and texts of every variable this server may serve.
constexpr Known kKnown[] = {
    {"battery.charge", "NUMBER", "Battery charge (percent of full)"},
    {"battery.runtime", "NUMBER", "Battery runtime (seconds)"},
    {"device.mfr", "STRING:32", "Manufacturer"},
    {"device.model", "STRING:64", "Model"},
    {"device.type", "STRING:16", "Device type"},
    {"driver.name", "STRING:32", "Driver name"},
    {"driver.version", "STRING:16", "Driver version"},
    {"ups.mfr", "STRING:32", "UPS manufacturer"},
    {"ups.model", "STRING:64", "UPS model"},
    {"ups.status", "STRING:32", "UPS status"},
    {"ups.test.result", "STRING:32", "Results of last self test"},
};

const Known *find(const QByteArray &name)
{
    for (const Known &k : kKnown)
        if (name.compare(k.name, Qt::CaseInsensitive) == 0) return &k;
    return nullptr;
}

} // namespace

QByteArray NutStatusWords(const NutUpsData &data, bool forcedShutdown)
{
    if (data.stale) return {};
    QByteArray words = data.onBattery ? "OB DISCHRG" : "OL";
    if (data.batteryLow) words += " LB";
    // upsd puts FSD first; clients that look only at the first word see it
    if (forcedShutdown) words = "FSD " + words;
    return words;
}

QList<NutVariable> NutVariables(const NutUpsData &data, bool forcedShutdown)
{
    if (data.stale) return {};
    // A contact-closure cable tells nothing of the maker; a USB UPS names its
    // product, and NAS units show the server as unavailable without both.
    const QByteArray product = plainNutValue(data.product, 64);
    const QByteArray mfr = "Generic";
    const QByteArray model = !product.isEmpty()          ? product
                             : data.link == QLatin1String("usb") ? QByteArray("USB UPS")
                                                           : QByteArray("Contact-closure UPS");
    QList<NutVariable> vars = {
        {"device.mfr", mfr},
        {"device.model", model},
        {"device.type", "ups"},
        {"driver.name", "kestrava-" + plainNutValue(data.link.isEmpty() ? QStringLiteral("none") : data.link, 16)},
        {"driver.version", plainNutValue(data.programVersion, 16)},
        {"ups.mfr", mfr},
        {"ups.model", model},
        {"ups.status", NutStatusWords(data, forcedShutdown)},
        {"ups.test.result", "No test initiated"},
    };
    // Only what the UPS itself reports; clients fall back when these are absent.
    if (data.chargePercent) vars += {"battery.charge", QByteArray::number(std::clamp(*data.chargePercent, 0, 100))};
    if (data.runtimeSeconds) vars += {"battery.runtime", QByteArray::number(std::max(*data.runtimeSeconds, 0))};
    std::sort(vars.begin(), vars.end(), [](const NutVariable &a, const NutVariable &b) { return a.name < b.name; });
    return vars;
}

QByteArray NutVariableType(const QByteArray &name)
{
    const Known *k = find(name);
    return k ? QByteArray(k->type) : QByteArray();
}

QByteArray NutVariableDescription(const QByteArray &name)
{
    const Known *k = find(name);
    return k ? QByteArray(k->description) : QByteArray("Description unavailable");
}
