// The mail server field from arbitrary text: what is accepted is a clean host and port that read back the
// same, and a host with any valid port is read as that host and port.
#include "alerts/smtpserverfield.h"
#include "fuzz_check.h"

#include <fuzzer/FuzzedDataProvider.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    FuzzedDataProvider in(data, size);
    const quint16 port = in.ConsumeIntegral<quint16>();
    const std::string rest = in.ConsumeRemainingBytesAsString();
    const QString field = QString::fromUtf8(rest.data(), qsizetype(rest.size()));

    const std::optional<SmtpServerAddress> got = parseServerField(field);
    if (got) {
        FUZZ_CHECK(!got->host.isEmpty() && got->host.size() <= 253 + 1 + 253);
        for (QChar c : got->host)
            FUZZ_CHECK(!c.isSpace() && c.unicode() >= 0x20 && c != u'[' && c != u']' && c != u'@' &&
                       c != u'/');
        // the field as the dialog would write it reads back the same
        const std::optional<SmtpServerAddress> again = parseServerField(formatServerField(*got));
        FUZZ_CHECK(again && *again == *got);
        // a port appended to an accepted host is read as that port
        if (port != 0) {
            const std::optional<SmtpServerAddress> withPort =
                parseServerField(formatServerField({got->host, port}));
            FUZZ_CHECK(withPort && withPort->host == got->host && withPort->port == port);
        }
    }
    // a field without any colon is a host alone, never with a port
    if (got && !field.contains(u':')) FUZZ_CHECK(got->port == 0);
    return 0;
}
