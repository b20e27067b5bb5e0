// Serial layer without emulation: error texts, port names, the port list, Port/Connected rules, failed opens.
#include "devices/linux/comport.h"
#include "devices/serialportlist.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>

#include <fcntl.h>
#include <pty.h>
#include <unistd.h>

namespace {

// Runs f and returns the EComPort it throws; any other exception leaves the helper. If nothing is
// thrown, it records a test failure and returns EComPort(0, 0), so the caller's checks still have
// an object to read.
template <typename F> EComPort raised(F &&f)
{
    try {
        f();
    } catch (const EComPort &e) {
        return e;
    }
    ADD_FAILURE() << "no EComPort raised";
    return EComPort(0, 0);
}

// Each code maps to a fixed text, and what() appends the second constructor argument in
// parentheses as the error number.
TEST(EComPort, MessageIsTheCodeTextAndTheSystemErrorNumber)
{
    const struct
    {
        int code;
        const char *text;
    } rows[] = {
        {1, "Unable to open com port"},
        {5, "PurgeComm function failed"},
        {7, "SetCommState function failed"},
        {8, "SetCommTimeouts failed"},
        {9, "SetupComm function failed"},
        {11, "GetCommModemStatus function failed"},
        {12, "EscapeCommFunction function failed"},
        {23, "Registry error"},
    };
    for (const auto &row : rows) {
        const EComPort e(row.code, 2);
        EXPECT_EQ(e.code(), row.code);
        EXPECT_EQ(e.winCode(), 2);
        EXPECT_EQ(std::string(e.what()), std::string(row.text) + " (win error code: 2)");
    }
    // EIO is 5 on Linux, so the number shown is the raw errno value passed in.
    EXPECT_STREQ(EComPort(11, EIO).what(), "GetCommModemStatus function failed (win error code: 5)");
}

// COMn with n of 1 or more maps to /dev/ttyS(n-1), ignoring case; for example COM10 gives ttyS9.
// COM0 and names with trailing characters are not port numbers, so they go under /dev unchanged.
// Other relative names gain a /dev/ prefix, and absolute paths stay as they are.
TEST(ComPortNames, MapToDevicePaths)
{
    const struct
    {
        const char *port;
        const char *path;
    } rows[] = {
        {"COM1", "/dev/ttyS0"}, // settings carried over from Windows
        {"com3", "/dev/ttyS2"}, // Windows port names are not case-sensitive
        {"COM10", "/dev/ttyS9"},
        {"COM0", "/dev/COM0"}, // no such Windows port: only a name
        {"COM1x", "/dev/COM1x"},
        {"ttyUSB0", "/dev/ttyUSB0"},
        {"serial/by-id/usb-UPS", "/dev/serial/by-id/usb-UPS"},
        {"/dev/ttyACM0", "/dev/ttyACM0"},
    };
    for (const auto &row : rows)
        EXPECT_EQ(TComPort::DevicePath(QString::fromLatin1(row.port)), QString::fromLatin1(row.path))
            << row.port;
}

// A sysfs class/tty tree in a temporary folder.
class FakeSysfs : public ::testing::Test
{
protected:
    // Builds class/tty/<name> under the temporary root. A device entry gets a device symlink into
    // devices/, and the type and uartclk files are written only when a value is given.
    void addTty(const QString &name, bool hasDevice, const QString &type = QString(),
                const QString &uartclk = QString())
    {
        const QString dir = root.path() + QStringLiteral("/class/tty/") + name;
        ASSERT_TRUE(QDir().mkpath(dir));
        if (hasDevice) {
            const QString device = root.path() + QStringLiteral("/devices/") + name;
            ASSERT_TRUE(QDir().mkpath(device));
            ASSERT_TRUE(QFile::link(device, dir + QStringLiteral("/device")));
        }
        const auto write = [&](const char *file, const QString &value) {
            // A null string, not an empty one, marks a file that is not written.
            if (value.isNull()) return;
            QFile f(dir + QLatin1Char('/') + QLatin1String(file));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(value.toLatin1() + '\n');
        };
        write("type", type);
        write("uartclk", uartclk);
    }

    QTemporaryDir root;
};

// Entries without a device link are left out, as are serial ports reporting type 0 or uartclk 0.
// The rest come back as /dev paths sorted without regard to case, so ttyacm0 precedes ttyAMA0 and
// ttyS10 precedes ttyUSB0.
TEST_F(FakeSysfs, ListsRealDevicesOnlySortedWithoutRegardToCase)
{
    addTty(QStringLiteral("ttyS0"), true, QStringLiteral("4"), QStringLiteral("1843200"));
    addTty(QStringLiteral("ttyS1"), true, QStringLiteral("0"), QStringLiteral("1843200")); // placeholder
    addTty(QStringLiteral("ttyS2"), true, QStringLiteral("4"), QStringLiteral("0"));       // placeholder
    addTty(QStringLiteral("ttyS10"), true, QStringLiteral("4"), QStringLiteral("1843200"));
    addTty(QStringLiteral("ttyUSB0"), true);
    addTty(QStringLiteral("ttyacm0"), true);
    addTty(QStringLiteral("ttyAMA0"), true);
    addTty(QStringLiteral("tty0"), false); // virtual console
    addTty(QStringLiteral("console"), false);
    addTty(QStringLiteral("ptmx"), false);

    EXPECT_EQ(ListSerialPorts(root.path()),
              (QStringList{"/dev/ttyacm0", "/dev/ttyAMA0", "/dev/ttyS0", "/dev/ttyS10", "/dev/ttyUSB0"}));
}

// When no entry qualifies, listing raises code 23 with ENOENT; a root that does not exist raises
// the same code.
TEST_F(FakeSysfs, NoPortsRaisesCode23)
{
    addTty(QStringLiteral("tty0"), false);
    addTty(QStringLiteral("ttyS0"), true, QStringLiteral("0"), QStringLiteral("0"));
    EComPort e = raised([&] { ListSerialPorts(root.path()); });
    EXPECT_EQ(e.code(), 23);
    EXPECT_EQ(e.winCode(), ENOENT);
    EXPECT_EQ(raised([&] { ListSerialPorts(root.path() + QStringLiteral("/absent")); }).code(), 23);
}

// Records what the shared Port/Connected rules ask of an implementation.
class RecordingPort : public SerialPort
{
public:
    // Each open or close records the port name current at that moment, then updates the connected
    // state, so the base class's rules can be observed from the call list.
    void OpenPort() override
    {
        calls.push_back("open " + Port().toStdString());
        setConnectedState(true);
    }
    void ClosePort() override
    {
        calls.push_back("close " + Port().toStdString());
        setConnectedState(false);
    }
    ModemLineSet ModemLines() override { return {}; }
    void DriveDtr(bool) override {}
    void DriveRts(bool) override {}

    std::vector<std::string> calls;
};

// The default port is COM1. While closed, SetPort only stores the name and SetConnected(false)
// does nothing. SetConnected(true) opens once even when repeated, and setting the same name again
// does nothing. A new name while open closes the port and reopens it under that name.
TEST(SerialPortRules, PortAndConnectedSetters)
{
    RecordingPort port;
    EXPECT_EQ(port.Port(), QStringLiteral("COM1"));
    port.SetPort(QStringLiteral("COM1"));
    port.SetPort(QStringLiteral("COM3")); // closed: only stored
    port.SetConnected(false);
    EXPECT_TRUE(port.calls.empty());

    port.SetConnected(true);
    port.SetConnected(true);
    port.SetPort(QStringLiteral("COM3"));
    port.SetPort(QStringLiteral("COM4")); // open: close, then open under the new name
    port.SetConnected(false);
    EXPECT_EQ(port.calls, (std::vector<std::string>{"open COM3", "close COM3", "open COM4", "close COM4"}));
}

class FailedOpen : public ::testing::Test
{
protected:
    // Counts the entries of /proc/self/fd, so a descriptor left open shows up as a higher number.
    static int openDescriptors()
    {
        return int(QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::System).size());
    }
};

TEST_F(FailedOpen, LeavesThePortClosedWithNothingHeld)
{
    TComPort port;
    const int before = openDescriptors();

    port.SetPort(QStringLiteral("ttyKestravaAbsent0"));
    // A missing device fails with code 1 and ENOENT, printed as 2 in the message. The port stays
    // disconnected, so the next open tries again.
    EComPort missing = raised([&] { port.OpenPort(); });
    EXPECT_EQ(missing.code(), 1);
    EXPECT_EQ(missing.winCode(), ENOENT);
    EXPECT_STREQ(missing.what(), "Unable to open com port (win error code: 2)");
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(raised([&] { port.OpenPort(); }).code(), 1) << "a second open tries again";

    // not a device at all
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("plain"));
    QFile(file).open(QIODevice::WriteOnly);
    // A regular file opens but is not a terminal, so the open fails with code 1 and ENOTTY.
    port.SetPort(file);
    EComPort plain = raised([&] { port.OpenPort(); });
    EXPECT_EQ(plain.code(), 1);
    EXPECT_EQ(plain.winCode(), ENOTTY);

    // a pty is a terminal without modem lines: the settings take, raising
    // DTR/RTS does not, and the open is undone
    int master = -1, slave = -1;
    char name[128] = {};
    // openpty supplies a terminal whose name is used as the port. The count taken after it is the
    // baseline the failed open must return to.
    ASSERT_EQ(::openpty(&master, &slave, name, nullptr, nullptr), 0);
    const int withPty = openDescriptors();
    port.SetPort(QString::fromLatin1(name));
    // The failure on the pty is reported as code 7 with ENOTTY. The port must stay disconnected,
    // and the descriptor the open took must be released.
    EComPort pty = raised([&] { port.OpenPort(); });
    EXPECT_EQ(pty.code(), 7);
    EXPECT_EQ(pty.winCode(), ENOTTY);
    EXPECT_FALSE(port.Connected());
    EXPECT_EQ(openDescriptors(), withPty) << "a failed open kept a descriptor";
    ::close(slave);
    ::close(master);

    // After both pty ends are closed, the count must match the start, so nothing from the three
    // failed opens stays open.
    EXPECT_EQ(openDescriptors(), before);
}

// On a port that was never opened, reading the lines raises 11, driving DTR raises 12 and driving
// RTS reports EBADF, while closing raises nothing.
TEST(ClosedPort, LineAccessFailsWithTheTableCodes)
{
    TComPort port;
    EXPECT_EQ(raised([&] { port.ModemLines(); }).code(), 11);
    EXPECT_EQ(raised([&] { port.DriveDtr(true); }).code(), 12);
    EXPECT_EQ(raised([&] { port.DriveRts(false); }).winCode(), EBADF);
    EXPECT_NO_THROW(port.ClosePort());
}

} // namespace
