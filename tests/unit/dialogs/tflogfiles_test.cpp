// The event-log viewer: the statement built from the two conditions, the listed rows, the clear.
#include "dialogs_fixture.h"

#include "dialogs/tflogfiles.h"
#include "lang/messages.h"
#include "ui/widgets.h"

#include <QCheckBox>
#include <QDateEdit>
#include <QPushButton>

#include <memory>

namespace {

// Pieces of the statement the dialog builds; every piece ends in "\r\n", so expected statements
// are these pieces joined in order.
const QString kAll = QStringLiteral("SELECT * FROM LOGFILES\r\n");
const QString kWhere = QStringLiteral(" WHERE \r\n");
const QString kAnd = QStringLiteral(" AND \r\n");
const QString kOrder = QStringLiteral(" ORDER BY ID DESC\r\n");

// The start condition for a given date text; until gives the end condition in the same form.
QString from(const char *text)
{
    return QStringLiteral("ETIME >= CVDate(\"%1\")\r\n").arg(QLatin1String(text));
}

QString until(const char *text)
{
    return QStringLiteral("ETIME <= CVDate(\"%1\")\r\n").arg(QLatin1String(text));
}

// Five log rows are placed around the boundaries the dialog uses when it first opens: its start of
// 2009-01-07 and the end of the clock's day, 2024-03-05.
class LogFilesTest : public DialogsTest
{
protected:
    void SetUp() override
    {
        DialogsTest::SetUp();
        other.exec(QStringLiteral("DELETE FROM LOGFILES"));
        // One hour before the start date, so it is left out whenever the start condition is on.
        logAt(QStringLiteral("2008-12-31 23:00:00"), QStringLiteral("before the start"));
        logAt(QStringLiteral("2009-01-07 00:00:00"), QStringLiteral("at the start"));
        logAt(QStringLiteral("2024-03-04 09:15:00"), QStringLiteral("yesterday"));
        // The last second of the clock's day, the first end the dialog uses; the next row falls
        // one second past it.
        logAt(QStringLiteral("2024-03-05 23:59:59"), QStringLiteral("end of today"));
        logAt(QStringLiteral("2024-03-06 00:00:00"), QStringLiteral("tomorrow"));
        dlg = std::make_unique<TfLogFiles>(nullptr, db.vLogFiles, boxes, clock);
    }

    // The event text of each row, read from grid column 2, in the order the grid shows them.
    QStringList listed() const
    {
        QStringList events;
        for (int r = 0; r < dlg->gridLogs->rowCount(); ++r)
            events << dlg->gridLogs->item(r, 2)->text();
        return events;
    }

    // Ordered by ID, which is the order the rows were inserted.
    QStringList storedEvents()
    {
        Statement s = other.prepare(QStringLiteral("SELECT EVENT FROM LOGFILES ORDER BY ID"));
        QStringList events;
        while (s.step())
            events << s.value(0).toString();
        return events;
    }

    std::unique_ptr<TfLogFiles> dlg;
};

} // namespace

// Midnight gives the date alone; any other time adds hours, minutes and seconds, even one second
// past midnight.
TEST(ProgramDateTimeText, IsUnambiguousAndLeavesMidnightOut)
{
    EXPECT_EQ(ProgramDateTimeText(QDateTime(QDate(2009, 1, 7), QTime(0, 0))), QStringLiteral("2009-01-07"));
    EXPECT_EQ(ProgramDateTimeText(QDateTime(QDate(2024, 3, 5), QTime(0, 0, 1))),
              QStringLiteral("2024-03-05 00:00:01"));
    EXPECT_EQ(ProgramDateTimeText(QDateTime(QDate(2024, 12, 31), QTime(23, 59, 59))),
              QStringLiteral("2024-12-31 23:59:59"));
}

TEST_F(LogFilesTest, TheFirstOpeningListsEverythingUpToTheEndOfTodayNewestFirst)
{
    Activate(dlg.get());
    // With both conditions on, the rows before the start and tomorrow are left out, which leaves
    // three.
    EXPECT_EQ(dlg->LastStatement(),
              kAll + kWhere + from("2009-01-07") + kAnd + until("2024-03-05 23:59:59") + kOrder);
    EXPECT_EQ(listed(), QStringList({QStringLiteral("end of today"), QStringLiteral("yesterday"),
                                     QStringLiteral("at the start")}));
    EXPECT_EQ(
        dlg->gridLogs->columnTitles(),
        QStringList({QStringLiteral("事件ID"), QStringLiteral("发生时间"), QStringLiteral("事件描述")}));
    // The first grid column is centred.
    EXPECT_EQ(dlg->gridLogs->item(0, 0)->textAlignment(), int(Qt::AlignCenter));

    // Each opening moves the end to the end of that day; the start stays.
    QWidget other;
    Activate(&other);
    // 86,400,000 ms is one day: the clock moves to 2024-03-06, so the next opening ends at that
    // day's last second and the row called tomorrow is listed first.
    clock.Advance(24 * 3600 * 1000);
    Activate(dlg.get());
    EXPECT_EQ(dlg->LastStatement(),
              kAll + kWhere + from("2009-01-07") + kAnd + until("2024-03-06 23:59:59") + kOrder);
    EXPECT_EQ(listed().first(), QStringLiteral("tomorrow"));
}

// Only another window of this program makes the next activation a new
// opening: back from another application the user's end date stays.
TEST_F(LogFilesTest, BackFromAnotherApplicationTheChosenDatesStay)
{
    Activate(dlg.get());
    // Changing an edit builds a new statement at once, so chosen holds the statement for the
    // user's own end date.
    dlg->dted->setDate(QDate(2024, 3, 1));
    const QString chosen = dlg->LastStatement();
    clock.Advance(24 * 3600 * 1000);

    FocusToAnotherApplication();
    BackFromAnotherApplication(dlg.get());
    // Coming back from another application is no new opening, so the date the user chose a day
    // earlier is kept.
    EXPECT_EQ(dlg->dted->date(), QDate(2024, 3, 1));
    EXPECT_EQ(dlg->LastStatement(), chosen);

    QWidget other;
    Activate(&other);
    Activate(dlg.get());
    EXPECT_EQ(dlg->dted->date(), QDate(2024, 3, 6)) << "another window of the program: a new opening";
}

TEST_F(LogFilesTest, TheCheckBoxesChooseTheConditionsAndRefreshAtOnce)
{
    struct Case
    {
        const char *why;
        bool begin;
        bool end;
        QString statement;
        int rows;
    };
    // The row counts follow from the fixture's five rows: with only the end on, the row before the
    // start comes back, and with only the start on, tomorrow does.
    const Case cases[] = {
        {"both", true, true,
         kAll + kWhere + from("2009-01-07") + kAnd + until("2024-03-05 23:59:59") + kOrder, 3},
        {"only the end: no AND", false, true, kAll + kWhere + until("2024-03-05 23:59:59") + kOrder, 4},
        {"only the start", true, false, kAll + kWhere + from("2009-01-07") + kOrder, 4},
        {"none: every row", false, false, kAll + kOrder, 5},
    };
    Activate(dlg.get());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.why);
        // A box is clicked only when its state differs, so each case starts from the state the
        // case before left.
        if (dlg->ckBeg->isChecked() != c.begin) dlg->ckBeg->click();
        if (dlg->ckEnd->isChecked() != c.end) dlg->ckEnd->click();
        EXPECT_EQ(dlg->LastStatement(), c.statement);
        EXPECT_EQ(dlg->gridLogs->rowCount(), c.rows);
        // Each condition's date and time edits are enabled only while its box is checked.
        EXPECT_EQ(dlg->dtbd->isEnabled(), c.begin);
        EXPECT_EQ(dlg->dtbt->isEnabled(), c.begin);
        EXPECT_EQ(dlg->dted->isEnabled(), c.end);
        EXPECT_EQ(dlg->dtet->isEnabled(), c.end);
    }
}

TEST_F(LogFilesTest, ADateChangeKeepsTheTimeAndATimeChangeKeepsTheDate)
{
    Activate(dlg.get());
    dlg->dtbt->setTime(QTime(8, 30));
    // 08:30 is not midnight, so the start is written with its time.
    EXPECT_TRUE(dlg->LastStatement().contains(from("2009-01-07 08:30:00")));
    dlg->dtbd->setDate(QDate(2024, 3, 4));
    EXPECT_TRUE(dlg->LastStatement().contains(from("2024-03-04 08:30:00")));
    // A start of 2024-03-04 08:30 leaves out the row at the start date; yesterday at 09:15 stays
    // in.
    EXPECT_EQ(listed(), QStringList({QStringLiteral("end of today"), QStringLiteral("yesterday")}));

    dlg->dtet->setTime(QTime(12, 0));
    EXPECT_TRUE(dlg->LastStatement().contains(until("2024-03-05 12:00:00")));
    dlg->dted->setDate(QDate(2024, 3, 4));
    EXPECT_TRUE(dlg->LastStatement().contains(until("2024-03-04 12:00:00")));
    // An end of 2024-03-04 12:00 leaves out the end of today, and only yesterday at 09:15 remains.
    EXPECT_EQ(listed(), QStringList({QStringLiteral("yesterday")}));
}

TEST_F(LogFilesTest, ClearDeletesExactlyTheListedRowsAfterAsking)
{
    Activate(dlg.get());
    // A start of 2024-03-04 with no end condition lists the three rows from yesterday on.
    dlg->dtbd->setDate(QDate(2024, 3, 4));
    dlg->ckEnd->click();
    EXPECT_EQ(listed(), QStringList({QStringLiteral("tomorrow"), QStringLiteral("end of today"),
                                     QStringLiteral("yesterday")}));
    // The program goes on logging while the window is open.
    db.LogEvent(QStringLiteral("logged while the list is shown"));

    boxes.answers = {mb::kIdNo};
    dlg->Button3->click();
    // Answering No deletes nothing: the five fixture rows and the new one stay.
    EXPECT_EQ(storedEvents().size(), 6);
    ASSERT_EQ(boxes.Boxes().size(), 1);
    EXPECT_EQ(boxes.Boxes()[0].text, Msg().msgConfirmDelLog);
    EXPECT_EQ(boxes.Boxes()[0].caption, QStringLiteral("Kestrava"));
    EXPECT_EQ(boxes.Boxes()[0].style, mb::kYesNo | mb::kIconQuestion);

    dlg->gridLogs->selectRow(2); // where the cursor stands does not matter
    boxes.answers = {mb::kIdYes};
    dlg->Button3->click();
    // Only the three listed rows are gone; the two rows before the chosen start and the row logged
    // after listing stay.
    EXPECT_EQ(storedEvents(), QStringList({QStringLiteral("before the start"), QStringLiteral("at the start"),
                                           QStringLiteral("logged while the list is shown")}));
    EXPECT_TRUE(listed().isEmpty());

    // An empty list asks nothing; a refresh shows what came meanwhile.
    dlg->Button3->click();
    EXPECT_EQ(boxes.Boxes().size(), 2);
    // A refresh runs the statement again and now finds the row logged after the earlier list.
    dlg->btFlush->click();
    EXPECT_EQ(listed(), QStringList({QStringLiteral("logged while the list is shown")}));
}

TEST_F(LogFilesTest, AStatementThatCannotBeOpenedIsReportedAndListsNothing)
{
    Activate(dlg.get());
    ASSERT_FALSE(listed().isEmpty());
    // Renaming the table makes the dialog's statement fail when it is run again.
    other.exec(QStringLiteral("ALTER TABLE LOGFILES RENAME TO LOGFILES_AWAY"));
    dlg->btFlush->click();
    ASSERT_EQ(boxes.Boxes().size(), 1);
    EXPECT_EQ(boxes.Boxes()[0].style, mb::kOk | mb::kIconError);
    EXPECT_TRUE(listed().isEmpty());
    dlg->Button3->click(); // nothing listed: nothing asked
    EXPECT_EQ(boxes.Boxes().size(), 1);

    // With the table back under its name, a refresh lists the three rows of the first opening
    // again.
    other.exec(QStringLiteral("ALTER TABLE LOGFILES_AWAY RENAME TO LOGFILES"));
    dlg->btFlush->click();
    EXPECT_EQ(listed().size(), 3);
}
