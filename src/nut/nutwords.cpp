// Words of a Network UPS Tools protocol line: splitting requests and replies, quoting values for them.
#include "nut/nutwords.h"

namespace {

bool separates(char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f';
}

} // namespace

NutWords splitNutWords(QByteArrayView line)
{
    NutWords out;
    QByteArray word;
    bool inWord = false;  // collecting an unquoted word
    bool inQuote = false; // collecting a quoted word
    bool escaped = false; // the previous byte was a backslash
    for (const char c : line) {
        if (c == '\0') continue;
        if (escaped) {
            word += c;
            escaped = false;
            if (!inQuote) inWord = true;
            continue;
        }
        if (c == '\\') {
            escaped = true;
            continue;
        }
        if (inQuote) {
            if (c == '"') {
                out.words += word;
                word.clear();
                inQuote = false;
            } else {
                word += c;
            }
            continue;
        }
        if (separates(c) || c == '#') {
            if (inWord) out.words += word;
            word.clear();
            inWord = false;
            if (c == '#') break;
            continue;
        }
        if (c == '"' && !inWord) {
            inQuote = true;
            continue;
        }
        word += c;
        inWord = true;
    }
    if (inQuote || escaped) {
        // upsd reads on; the partial word is handed over all the same, so a
        // caller that gives up on the continuation still sees what came
        out.complete = false;
        out.words += word;
    } else if (inWord) {
        out.words += word;
    }
    return out;
}

QByteArray quoteNutWord(QByteArrayView value)
{
    QByteArray out;
    out.reserve(value.size() + 2);
    out += '"';
    for (const char c : value) {
        if (c == '\\' || c == '"' || c == '#') out += '\\';
        out += c;
    }
    out += '"';
    return out;
}

QByteArray plainNutValue(QStringView text, qsizetype maxBytes)
{
    QByteArray out;
    bool space = false; // a space is owed before the next byte
    for (const QChar ch : text) {
        const char16_t u = ch.unicode();
        if (ch.isSpace()) {
            space = !out.isEmpty();
            continue;
        }
        char c;
        if (u == '"')
            c = '\'';
        else if (u == '\\')
            c = '/';
        else if (u > 0x20 && u < 0x7f && u != '#')
            c = char(u);
        else
            continue;
        if (out.size() + (space ? 2 : 1) > maxBytes) break;
        if (space) out += ' ';
        out += c;
        space = false;
    }
    return out;
}
