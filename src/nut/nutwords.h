// Words of a Network UPS Tools protocol line: splitting requests and replies, quoting values for them.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QStringView>

// The words of one line, split the way upsd splits what it reads.
struct NutWords
{
    QList<QByteArray> words;
    // False when the line ended inside a quoted word or right after a
    // backslash: upsd then keeps the LF as part of the word and reads on into
    // the next line, and so does a caller that wants the same words.
    bool complete = true;
};

// Splits one line (without its LF): space, tab, CR, VT and FF (and an LF
// outside quotes) separate words; a word that starts with a double quote runs to the next unescaped
// quote (spaces and '#' inside are kept, an empty "" is an empty word); a
// backslash makes the next byte literal, inside quotes or out; a quote inside
// an unquoted word is an ordinary byte; '#' outside quotes ends the line (a
// comment); NUL bytes are dropped. Command words are compared without regard
// to case by the caller, not here.
NutWords splitNutWords(QByteArrayView line);

// A value between double quotes with '\', '"' and '#' escaped by a backslash,
// so splitNutWords (and upsd) read back exactly the value.
QByteArray quoteNutWord(QByteArrayView value);

// Text made safe to serve as a value to every client: printable ASCII only,
// without '"', '\' or '#', which several clients split on without unescaping
// (a quote becomes an apostrophe, a backslash a slash, '#' and other bytes
// are dropped, white space becomes one space), at most maxBytes long.
QByteArray plainNutValue(QStringView text, qsizetype maxBytes = 200);
