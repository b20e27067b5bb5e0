// The protocol server's listen and allow lists from arbitrary text: what is read holds only literal addresses
// with their ports or prefix lengths, never twice the same endpoint, and each allowed address lets itself in.
#include "fuzz_check.h"
#include "nutserver/nutserverconfig.h"

#include <QString>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QString text = QString::fromUtf8(reinterpret_cast<const char *>(data), qsizetype(size));

    QString why;
    if (const auto listen = ParseNutListen(text, &why)) {
        FUZZ_CHECK(!listen->isEmpty());
        for (qsizetype i = 0; i < listen->size(); ++i) {
            const NutEndpoint &e = listen->at(i);
            FUZZ_CHECK(!e.address.isNull());
            FUZZ_CHECK(e.address.scopeId().isEmpty());
            for (qsizetype j = i + 1; j < listen->size(); ++j)
                FUZZ_CHECK(!(listen->at(j) == e));
        }
        // loopback only exactly when no endpoint can be reached from beyond
        bool beyond = false;
        for (const NutEndpoint &e : *listen)
            beyond = beyond || !e.address.isLoopback();
        FUZZ_CHECK(NutListensBeyondLoopback(*listen) == beyond);
    } else {
        FUZZ_CHECK(!why.isEmpty());
    }

    why.clear();
    if (const auto allow = ParseNutAllow(text, &why)) {
        if (text.trimmed().isEmpty()) FUZZ_CHECK(allow->isEmpty());
        for (const NutSubnet &subnet : *allow) {
            FUZZ_CHECK(!subnet.first.isNull());
            const bool v6 = subnet.first.protocol() == QAbstractSocket::IPv6Protocol;
            FUZZ_CHECK(subnet.second >= 0 && subnet.second <= (v6 ? 128 : 32));
            // the address that starts a range lets itself in (a peer never
            // comes from the unspecified address "::")
            if (subnet.first != QHostAddress(QHostAddress::AnyIPv6)) FUZZ_CHECK(NutPeerAllowed(*allow, subnet.first));
        }
    } else {
        FUZZ_CHECK(!why.isEmpty());
    }
    return 0;
}
