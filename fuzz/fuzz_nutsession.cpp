// The protocol server's answers to arbitrary request lines: every reply is whole lines of plain ASCII under
// 512 bytes, only LOGOUT ends the connection, and only the configured user with its password logs in.
#include "fuzz_check.h"
#include "nut/nutwords.h"
#include "nutserver/nutsession.h"

#include <QList>

namespace {

// Stands in for the server's owner with fixed settings: one UPS named "ups", one user "monuser"
// with password "pw", and data showing on battery with a low battery.
class Host final : public NutSessionHost
{
public:
    // The fuzzer's first byte picks stale and forced, so the replies are tested with both states
    // of each.
    Host(bool stale, bool forced) : forced_(forced)
    {
        config_.upsName = "ups";
        config_.user = "monuser";
        config_.password = "pw";
        data_.stale = stale;
        data_.onBattery = true;
        data_.batteryLow = true;
        data_.link = QStringLiteral("usb");
        // The product name holds '"', '\' and '#', so any reply that carries it must quote and
        // escape it and still pass the plain-ASCII check below.
        data_.product = QStringLiteral("Back-UPS \"ES\" 700 \\ #1");
        data_.chargePercent = 42;
        data_.runtimeSeconds = 600;
        data_.programVersion = QStringLiteral("1.9.9.0");
    }
    const NutServerConfig &Config() const override { return config_; }
    const NutUpsData &Data() const override { return data_; }
    bool ForcedShutdown() const override { return forced_; }
    int LoginCount() const override { return 1; }
    QList<QByteArray> LoggedInPeers() const override { return {"127.0.0.1"}; }
    void LoginRefused(const QByteArray &, const QByteArray &) override { ++refusals; }

    int refusals = 0;

private:
    NutServerConfig config_;
    NutUpsData data_;
    bool forced_;
};

// Compares without regard to case, so the checks below expect the session to accept commands such
// as "logout" as well as "LOGOUT".
bool isWord(const QByteArray &word, const char *command)
{
    return word.compare(command, Qt::CaseInsensitive) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The host flags come from the first byte, so an empty input has nothing to run.
    if (size < 1) return 0;
    Host host((data[0] & 1) != 0, (data[0] & 2) != 0);
    NutSession session("127.0.0.1");
    const QByteArray input(reinterpret_cast<const char *>(data + 1), qsizetype(size - 1));
    // Only the first USERNAME and PASSWORD are kept, so the login check below also demands that a
    // later pair never logs in over a wrong first one.
    QByteArray firstUser, firstPassword;
    bool userSeen = false, passwordSeen = false;
    for (const QByteArray &line : input.split('\n')) {
        const NutWords request = splitNutWords(line);
        // A line with an open quote or a dangling escape is never handed to the session.
        if (!request.complete) continue;
        const QList<QByteArray> &words = request.words;
        if (words.size() >= 2 && isWord(words[0], "USERNAME") && !userSeen) {
            firstUser = words[1];
            userSeen = true;
        }
        if (words.size() >= 2 && isWord(words[0], "PASSWORD") && !passwordSeen) {
            firstPassword = words[1];
            passwordSeen = true;
        }
        QByteArray out;
        const bool goOn = session.Answer(words, host, out);
        FUZZ_CHECK(!out.isEmpty() && out.endsWith('\n'));
        // chopped(1) drops the final '\n', so the split yields each reply line once, with no empty
        // tail.
        for (const QByteArray &reply : out.chopped(1).split('\n')) {
            // The limit counts the newline, so a reply of 511 bytes plus '\n' fails.
            FUZZ_CHECK(reply.size() + 1 < 512);
            for (const char c : reply)
                FUZZ_CHECK(c >= 0x20 && c < 0x7f);
        }
        FUZZ_CHECK(goOn == !(!words.isEmpty() && isWord(words[0], "LOGOUT")));
        if (session.LoggedIn()) FUZZ_CHECK(firstUser == "monuser" && firstPassword == "pw");
        // After LOGOUT the connection is over, so later lines are not answered.
        if (!goOn) break;
    }
    return 0;
}
