// Protocol words from arbitrary bytes: quoting reads back exactly, re-quoting split words keeps them, and
// plain values hold only what every client can take.
#include "fuzz_check.h"
#include "nut/nutwords.h"

#include <fuzzer/FuzzedDataProvider.h>

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string first = in.ConsumeRandomLengthString(600);
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray a(first.data(), qsizetype(first.size()));
    const QByteArray line(rest.data(), qsizetype(rest.size()));

    // any value (NUL bytes aside, which are dropped) comes back as one word
    QByteArray value = a;
    value.replace('\0', QByteArray());
    const NutWords back = splitNutWords("VAR " + quoteNutWord(a) + " end");
    FUZZ_CHECK(back.complete);
    FUZZ_CHECK(back.words.size() == 3 && back.words[1] == value && back.words[2] == "end");

    // the words of any complete line, quoted and joined, split into the same words
    const NutWords split = splitNutWords(line);
    if (split.complete) {
        QByteArray joined;
        for (const QByteArray &w : split.words) {
            FUZZ_CHECK(!w.contains('\0'));
            joined += quoteNutWord(w) + ' ';
        }
        const NutWords again = splitNutWords(joined);
        FUZZ_CHECK(again.complete && again.words == split.words);
    }

    // a plain value: printable ASCII without '"', '\' or '#', single inner spaces, within its bound
    const qsizetype max = qsizetype(a.size() % 300);
    const QByteArray plain = plainNutValue(QString::fromUtf8(line), max);
    FUZZ_CHECK(plain.size() <= max);
    FUZZ_CHECK(!plain.startsWith(' ') && !plain.endsWith(' ') && !plain.contains("  "));
    for (const char c : plain)
        FUZZ_CHECK(c >= 0x20 && c < 0x7f && c != '"' && c != '\\' && c != '#');
    return 0;
}
