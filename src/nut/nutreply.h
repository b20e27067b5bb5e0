// Reading a NUT server's reply lines: which are allowed at all, and what a reply to GET VAR says.
#pragma once

#include <QByteArrayView>
#include <QString>

// A line as this protocol sends it: printable ASCII and tabs only (the CR of a
// CR LF already removed).
bool IsPlainNutLine(QByteArrayView line);

struct NutVarReply
{
    enum class Kind {
        Value,   // "VAR <ups> <variable> "<value>"": text is the value, unescaped
        Error,   // "ERR <word> ...": text is the word, e.g. "DATA-STALE"
        Invalid, // anything else: the server is out of step with the question
    };
    Kind kind = Kind::Invalid;
    QString text;
};

// The reply `line` to "GET VAR <ups> <variable>". The UPS and variable names
// must be the ones asked (compared without regard to case, as upsmon does);
// a line that is not plain ASCII, ends inside a quote or has extra words is
// Invalid.
NutVarReply ReadNutVarReply(QByteArrayView line, QByteArrayView ups, QByteArrayView variable);

// The error word of a reply that starts with "ERR", else the whole line.
QString NutErrorWord(QByteArrayView line);
