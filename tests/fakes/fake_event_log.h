// An event log that records each line, in order, into a shared call log.
#pragma once

#include "call_log.h"
#include "store/eventlog.h"

#include <QStringList>

#include <stdexcept>

class FakeEventLog : public EventLog
{
public:
    explicit FakeEventLog(CallLog *log = nullptr) : log_(log) {}
    void LogEvent(const QString &text) override
    {
        if (!failWith.isEmpty()) throw std::runtime_error(failWith.toStdString());
        lines << text;
        if (log_)
            log_->Add(QStringLiteral("LogEvent(%1)").arg(text));
    }
    QStringList lines;
    // When set, every line fails with this error, as a store that broke.
    QString failWith;

private:
    CallLog *log_;
};
