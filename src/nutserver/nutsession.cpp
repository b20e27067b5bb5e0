// The replies of the protocol server, request by request, with the exact lines its clients compare.
#include "nutserver/nutsession.h"

#include "nut/nutwords.h"

namespace {

const QByteArray kVersion = "Network UPS Tools upsd 2.8.0 compatible - Kestrava";
const QByteArray kHelp = "Commands: HELP VER GET LIST SET INSTCMD LOGIN LOGOUT USERNAME PASSWORD STARTTLS";
const QByteArray kDescription = "UPS watched by Kestrava";

QByteArray err(const char *word)
{
    return QByteArray("ERR ") + word + '\n';
}

bool is(const QByteArray &word, const char *name)
{
    return word.compare(name, Qt::CaseInsensitive) == 0;
}

// Names are compared without regard to case, as upsd does; replies echo the
// client's spelling, which then has the length of ours.
bool isOurUps(const QByteArray &word, const NutServerConfig &config)
{
    return is(word, config.upsName.constData());
}

const NutVariable *findVar(const QList<NutVariable> &vars, const QByteArray &name)
{
    for (const NutVariable &v : vars)
        if (is(name, v.name.constData())) return &v;
    return nullptr;
}

// Compares without stopping at the first difference, so the time taken
// tells nothing of how much of a guess was right.
bool sameSecret(const QByteArray &a, const QByteArray &b)
{
    unsigned diff = unsigned(a.size() ^ b.size());
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= unsigned(uchar(a[i]) ^ uchar(i < b.size() ? b[i] : 0));
    return diff == 0;
}

// A word that may be echoed in a reply: short printable ASCII with nothing
// that would split or quote it differently.
bool echoable(const QByteArray &word)
{
    if (word.isEmpty() || word.size() > 64) return false;
    for (const char c : word)
        if (c <= ' ' || c >= 0x7f || c == '"' || c == '\\' || c == '#') return false;
    return true;
}

QByteArray listOf(const QByteArray &head, const QList<QByteArray> &lines)
{
    QByteArray out = "BEGIN LIST " + head + '\n';
    for (const QByteArray &l : lines)
        out += l + '\n';
    return out + "END LIST " + head + '\n';
}

} // namespace

bool NutSession::Answer(const QList<QByteArray> &words, NutSessionHost &host, QByteArray &out)
{
    if (words.isEmpty()) {
        out += err("UNKNOWN-COMMAND");
        return true;
    }
    const QByteArray &cmd = words[0];
    const qsizetype args = words.size() - 1;
    if (is(cmd, "GET")) {
        out += get(words, host);
    } else if (is(cmd, "LIST")) {
        out += list(words, host);
    } else if (is(cmd, "VER")) {
        out += kVersion + '\n';
    } else if (is(cmd, "NETVER") || is(cmd, "PROTVER")) {
        out += "1.3\n";
    } else if (is(cmd, "HELP")) {
        out += kHelp + '\n';
    } else if (is(cmd, "STARTTLS")) {
        // every client that tries TLS goes on in plain text after this
        out += err("FEATURE-NOT-CONFIGURED");
    } else if (is(cmd, "USERNAME") || is(cmd, "PASSWORD")) {
        const bool user = is(cmd, "USERNAME");
        bool &set = user ? userSet_ : passwordSet_;
        if (args < 1)
            out += err("INVALID-ARGUMENT");
        else if (set)
            out += err(user ? "ALREADY-SET-USERNAME" : "ALREADY-SET-PASSWORD");
        else {
            (user ? user_ : password_) = words[1];
            set = true;
            // a wrong password shows only at LOGIN, as with upsd
            out += "OK\n";
        }
    } else if (is(cmd, "LOGIN")) {
        out += login(words, host);
    } else if (is(cmd, "LOGOUT")) {
        out += "OK Goodbye\n";
        return false;
    } else if (is(cmd, "PRIMARY") || is(cmd, "MASTER") || is(cmd, "FSD") || is(cmd, "SET") ||
               is(cmd, "INSTCMD")) {
        // Kestrava is the only primary: nobody else forces the shutdown,
        // writes a variable or commands the UPS
        out += err(args < 1 ? "INVALID-ARGUMENT" : "ACCESS-DENIED");
    } else {
        out += err("UNKNOWN-COMMAND");
    }
    return true;
}

QByteArray NutSession::login(const QList<QByteArray> &words, NutSessionHost &host)
{
    const NutServerConfig &config = host.Config();
    if (words.size() < 2) return err("INVALID-ARGUMENT");
    if (loggedIn_) return err("ALREADY-LOGGED-IN");
    if (!userSet_) return err("USERNAME-REQUIRED");
    if (!passwordSet_) return err("PASSWORD-REQUIRED");
    if (!isOurUps(words[1], config)) return err("UNKNOWN-UPS");
    // no password set: nobody logs in
    const bool userOk = user_ == config.user;
    const bool passwordOk = sameSecret(password_, config.password);
    if (config.password.isEmpty() || !userOk || !passwordOk) {
        host.LoginRefused(peer_, user_);
        return err("ACCESS-DENIED");
    }
    loggedIn_ = true;
    return "OK\n";
}

QByteArray NutSession::get(const QList<QByteArray> &words, NutSessionHost &host)
{
    const NutServerConfig &config = host.Config();
    if (words.size() < 3) return err("INVALID-ARGUMENT");
    const QByteArray &what = words[1];
    const QByteArray &ups = words[2];
    const bool needsVar = is(what, "VAR") || is(what, "TYPE") || is(what, "DESC") || is(what, "CMDDESC");
    const bool upsOnly = is(what, "UPSDESC") || is(what, "NUMLOGINS");
    if (!needsVar && !upsOnly) return err("INVALID-ARGUMENT");
    if (needsVar && words.size() < 4) return err("INVALID-ARGUMENT");
    if (!isOurUps(ups, config)) return err("UNKNOWN-UPS");
    if (is(what, "UPSDESC")) return "UPSDESC " + ups + ' ' + quoteNutWord(kDescription) + '\n';
    if (is(what, "NUMLOGINS")) return "NUMLOGINS " + ups + ' ' + QByteArray::number(host.LoginCount()) + '\n';

    const QByteArray &name = words[3];
    // descriptions are answered whatever the state: some clients ask one
    // for every variable and give up on an error
    if (is(what, "CMDDESC")) {
        if (!echoable(name)) return err("CMD-NOT-SUPPORTED");
        return "CMDDESC " + ups + ' ' + name + " \"Description unavailable\"\n";
    }
    const QList<NutVariable> vars = NutVariables(host.Data(), host.ForcedShutdown());
    const NutVariable *var = findVar(vars, name);
    if (is(what, "DESC")) {
        if (!var && !echoable(name)) return err("VAR-NOT-SUPPORTED");
        return "DESC " + ups + ' ' + name + ' ' + quoteNutWord(NutVariableDescription(name)) + '\n';
    }
    if (vars.isEmpty()) return err("DATA-STALE");
    if (!var) return err("VAR-NOT-SUPPORTED");
    if (is(what, "TYPE")) return "TYPE " + ups + ' ' + name + ' ' + NutVariableType(var->name) + '\n';
    return "VAR " + ups + ' ' + name + ' ' + quoteNutWord(var->value) + '\n';
}

QByteArray NutSession::list(const QList<QByteArray> &words, NutSessionHost &host)
{
    const NutServerConfig &config = host.Config();
    if (words.size() < 2) return err("INVALID-ARGUMENT");
    const QByteArray &what = words[1];
    if (is(what, "UPS")) return listOf("UPS", {"UPS " + config.upsName + ' ' + quoteNutWord(kDescription)});

    const bool upsOnly = is(what, "VAR") || is(what, "RW") || is(what, "CMD") || is(what, "CLIENT");
    const bool needsVar = is(what, "ENUM") || is(what, "RANGE");
    if (!upsOnly && !needsVar) return err("INVALID-ARGUMENT");
    if (words.size() < (needsVar ? 4 : 3)) return err("INVALID-ARGUMENT");
    const QByteArray &ups = words[2];
    if (!isOurUps(ups, config)) return err("UNKNOWN-UPS");
    // the head of a list repeats the query's words, upper-cased as clients expect
    const QByteArray head = what.toUpper() + ' ' + ups;

    if (is(what, "CLIENT")) {
        QList<QByteArray> lines;
        for (const QByteArray &peer : host.LoggedInPeers())
            lines += "CLIENT " + ups + ' ' + peer;
        return listOf(head, lines);
    }
    const QList<NutVariable> vars = NutVariables(host.Data(), host.ForcedShutdown());
    if (vars.isEmpty()) return err("DATA-STALE");
    if (is(what, "VAR")) {
        QList<QByteArray> lines;
        for (const NutVariable &v : vars)
            lines += "VAR " + ups + ' ' + v.name + ' ' + quoteNutWord(v.value);
        return listOf(head, lines);
    }
    // nothing here is writable and the UPS takes no commands from here
    if (is(what, "RW") || is(what, "CMD")) return listOf(head, {});
    const QByteArray &name = words[3];
    if (!findVar(vars, name)) return err("VAR-NOT-SUPPORTED");
    return listOf(head + ' ' + name, {});
}
