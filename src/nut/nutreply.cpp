// What a NUT server's reply line says: a variable's value, an error word, or a line out of step.
#include "nut/nutreply.h"

#include "nut/nutwords.h"

bool IsPlainNutLine(QByteArrayView line)
{
    // Tabs are the only control byte allowed; any other byte below 0x20, DEL and every byte above
    // 0x7E (such as a UTF-8 lead byte 0xC3) make the line not plain.
    for (const char c : line) {
        const auto u = static_cast<unsigned char>(c);
        if ((u < 0x20 && u != '\t') || u > 0x7e) return false;
    }
    return true;
}

NutVarReply ReadNutVarReply(QByteArrayView line, QByteArrayView ups, QByteArrayView variable)
{
    if (!IsPlainNutLine(line)) return {};
    const NutWords split = splitNutWords(line);
    // A line that ends inside a quote or after a backslash would need the next line, which this
    // caller never supplies, so it is Invalid.
    if (!split.complete) return {};
    const QList<QByteArray> &w = split.words;
    const auto same = [](const QByteArray &a, QByteArrayView b) { return a.compare(b, Qt::CaseInsensitive) == 0; };
    // Exactly four words are required, so any extra word makes the reply Invalid; w[3] is already
    // unescaped by the split.
    if (w.size() == 4 && same(w[0], "VAR") && same(w[1], ups) && same(w[2], variable))
        return {NutVarReply::Kind::Value, QString::fromLatin1(w[3])};
    // Trailing words after the error word are allowed and dropped.
    if (w.size() >= 2 && same(w[0], "ERR")) return {NutVarReply::Kind::Error, QString::fromLatin1(w[1])};
    return {};
}

QString NutErrorWord(QByteArrayView line)
{
    const NutWords split = splitNutWords(line);
    if (split.words.size() >= 2 && split.words[0].compare("ERR", Qt::CaseInsensitive) == 0)
        return QString::fromLatin1(split.words[1]);
    // The fallback skips the plain-ASCII check and converts the whole line byte for byte.
    return QString::fromLatin1(line);
}
