// The program following Debian's upsd: state changes to event lines and mails, and an FSD from the server's
// primary through the battery countdown to the recorded power-off, this PC leaving the server first.
#include "nut_program_fixture.h"

#include "lang/inifile.h"
#include "lang/messages.h"
#include "support/smtp_test_server.h"

#include <QThread>

using namespace nutprogram;

TEST_F(NutProgram, StatusChangesOnTheServerGiveTheEventLinesAndMails)
{
    SmtpTestServer::Options mailOptions;
    mailOptions.port = 25;
    SmtpTestServer mail(mailOptions);
    if (!mail.start()) GTEST_SKIP() << "no mail server on 127.0.0.1:25: " << mail.errorString().toStdString();
    copy->SetSettings({{QStringLiteral("bEMAIL"), QStringLiteral("1")},
                       {QStringLiteral("sSenderServer"), QStringLiteral("127.0.0.1")},
                       {QStringLiteral("sSenderEmail"), QStringLiteral("ups@example.com")},
                       {QStringLiteral("sNutRemoteUser"), QStringLiteral("monuser")},
                       {QStringLiteral("sNutRemotePassword"), QStringLiteral("secret")}});
    copy->AddRecipient(0, QStringLiteral("admin@example.com"));
    Start();
    // logged in as a secondary: the server counts this PC
    ASSERT_TRUE(WaitFor([&] { return peer.NumLogins() == 1; }, 20000)) << "NUMLOGINS " << peer.NumLogins();

    peer.SetStatus(QStringLiteral("OB DISCHRG"));
    ASSERT_TRUE(WaitLog(kFailed, 20000)) << Dump();
    peer.SetStatus(QStringLiteral("OB DISCHRG LB"));
    ASSERT_TRUE(WaitLog(kLow, 20000)) << Dump();
    peer.SetStatus(QStringLiteral("OL CHRG"));
    ASSERT_TRUE(WaitLog(kBack, 20000)) << Dump();
    ASSERT_TRUE(WaitFor([&] { return mail.messages().size() >= 4; }, 20000)) << mail.messages().size();
    Settle(2500);

    // a battery recovery is mailed, not logged; the mails' outcome lines
    // come as each delivery ends
    QStringList events = Log();
    EXPECT_EQ(events.removeAll(Msg().msgSendMailOK), 4);
    EXPECT_EQ(events, (QStringList{Msg().msgMonStart, kFailed, kLow, kBack}));
    QStringList subjects;
    for (const SmtpTestServer::Message &m : mail.messages())
        subjects << m.headers.value(QStringLiteral("Subject")).toString();
    EXPECT_EQ(subjects, (QStringList{QStringLiteral("Kestrava:") + kFailed, QStringLiteral("Kestrava:") + kLow,
                                     QStringLiteral("Kestrava:") + kBatteryBack,
                                     QStringLiteral("Kestrava:") + kBack}));
    EXPECT_EQ(peer.NumLogins(), 1);
}

// FSD set by the server's primary: the low-battery path, and at the end of
// the countdown this PC leaves the server before the power-off is requested
// (the primary, waiting for its secondaries, sees it go); nothing is sent to
// the UPS, which is the server's.
TEST_F(NutProgram, FsdFromThePrimaryShutsDownAndThePcLeavesTheServerFirst)
{
    copy->SetSettings({{QStringLiteral("sNutRemoteUser"), QStringLiteral("monuser")},
                       {QStringLiteral("sNutRemotePassword"), QStringLiteral("secret")},
                       {QStringLiteral("bShutWinOS"), QStringLiteral("1")},
                       {QStringLiteral("iBatTimer"), QStringLiteral("3")},
                       {QStringLiteral("bShutUPS"), QStringLiteral("1")}});
    Start();
    ASSERT_TRUE(WaitFor([&] { return peer.NumLogins() == 1; }, 20000));

    NutPeer::Session primary(peer.Port());
    ASSERT_EQ(primary.Ask(QStringLiteral("USERNAME admin")), QStringLiteral("OK"));
    ASSERT_EQ(primary.Ask(QStringLiteral("PASSWORD adminpass")), QStringLiteral("OK"));
    ASSERT_EQ(primary.Ask(QStringLiteral("LOGIN ups")), QStringLiteral("OK"));
    ASSERT_EQ(primary.Ask(QStringLiteral("PRIMARY ups")), QStringLiteral("OK PRIMARY-GRANTED"));
    ASSERT_EQ(primary.Ask(QStringLiteral("GET NUMLOGINS ups")), QStringLiteral("NUMLOGINS ups 2"));
    ASSERT_EQ(primary.Ask(QStringLiteral("FSD ups")), QStringLiteral("OK FSD-SET"));

    // what upsmon's primary does: poll NUMLOGINS until only itself is left
    QDateTime alone;
    ASSERT_TRUE(WaitFor(
        [&] {
            if (!alone.isValid() && primary.Ask(QStringLiteral("GET NUMLOGINS ups")) == QLatin1String("NUMLOGINS ups 1"))
                alone = QDateTime::currentDateTime();
            // upsd counts a closed connection out at its next round, which
            // may come after the request is written: wait for both
            return !RequestLine().isEmpty() && alone.isValid();
        },
        30000))
        << Dump();
    ASSERT_TRUE(alone.isValid()) << "the PC never left the server";
    const QDateTime requested =
        QDateTime::fromString(RequestLine().section(QLatin1Char(' '), 0, 0), Qt::ISODateWithMs);
    ASSERT_TRUE(requested.isValid());
    // left at the end of the countdown, not when FSD came (3 s before);
    // that the close comes before the request is the power-off's own unit
    // test: here the primary's poll may see it a few ms late
    EXPECT_LE(alone.msecsTo(requested), 1000);
    EXPECT_LE(requested.msecsTo(alone), 300);

    const QStringList log = Log();
    EXPECT_EQ(log.count(kLow), 1) << Dump();
    EXPECT_EQ(log.count(Msg().msgSysShutDown), 1);
    EXPECT_EQ(log.count(Msg().msgUPSShutdown), 0) << "the UPS belongs to the server: nothing is sent";
    EXPECT_EQ(IniFile(copy->folder() + QStringLiteral("Kestrava.INI"))
                  .readString(QStringLiteral("settings"), QStringLiteral("ShutDownUPS"), QStringLiteral("absent")),
              QStringLiteral("0"));
}
