// Replies of a NUT server to GET VAR from arbitrary bytes: only a matching VAR line gives a value, values
// quoted by the server come back whole, and nothing outside printable ASCII is ever taken.
#include "fuzz_check.h"
#include "nut/nutreply.h"
#include "nut/nutwords.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const std::string value = in.ConsumeRandomLengthString(64);
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QByteArray line(rest.data(), qsizetype(rest.size()));

    // arbitrary bytes as a reply
    const NutVarReply reply = ReadNutVarReply(line, "ups", "ups.status");
    if (reply.kind != NutVarReply::Kind::Invalid) {
        FUZZ_CHECK(IsPlainNutLine(line));
        // the words as written, less the quotes and escapes that may split them
        const QByteArray upper = QByteArray(line).replace('\\', "").replace('"', "").toUpper();
        FUZZ_CHECK(upper.contains(reply.kind == NutVarReply::Kind::Value ? "VAR" : "ERR"));
        if (reply.kind == NutVarReply::Kind::Value) FUZZ_CHECK(upper.contains("UPS.STATUS"));
        for (const QChar c : reply.text)
            FUZZ_CHECK(c.unicode() >= 0x09 && c.unicode() <= 0x7e);
    }

    // what upsd sends for a value: the value quoted and escaped; read back
    // whole when it is plain ASCII, refused otherwise
    const QByteArray v(value.data(), qsizetype(value.size()));
    const QByteArray served = "VAR UPS ups.status " + quoteNutWord(v);
    const NutVarReply back = ReadNutVarReply(served, "ups", "ups.status");
    if (IsPlainNutLine(v)) {
        FUZZ_CHECK(back.kind == NutVarReply::Kind::Value);
        FUZZ_CHECK(back.text == QString::fromLatin1(v));
    } else {
        FUZZ_CHECK(back.kind == NutVarReply::Kind::Invalid);
    }
    // the same line answering another variable is out of step
    FUZZ_CHECK(ReadNutVarReply(served, "ups", "battery.charge").kind == NutVarReply::Kind::Invalid);
    return 0;
}
