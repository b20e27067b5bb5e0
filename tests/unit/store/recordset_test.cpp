// Record sets: filters, editing as readers see it, requery, ordering, deletes, queries.
#include "store_fixture.h"

#include "store/recordset.h"

namespace {

// Each test gets its own connection db on the fixture's file, shared by the record sets it
// creates.
class RecordSetTest : public StoreTest
{
protected:
    void SetUp() override
    {
        StoreTest::SetUp();
        db.open(path(), QString::fromLatin1(kDatabasePassword));
    }

    // Inserts one Emails row whose ETYPE is the event code; the address is built from the name.
    void addRecipient(const QString &name, int type)
    {
        Statement s =
            db.prepare(QStringLiteral("INSERT INTO Emails(ENAME, EMAIL, ETYPE) VALUES(?1, ?2, ?3)"));
        s.bind(1, name);
        s.bind(2, name + QStringLiteral("@example.org"));
        s.bind(3, type);
        s.step();
    }

    // Values of one column over all rows, walking the record set as the program does.
    static QStringList walk(RecordSet &rs, const char *column)
    {
        QStringList values;
        // Starts from first(), so the walk does not depend on where the cursor was left.
        for (rs.first(); !rs.eof(); rs.next())
            values.append(rs.asString(QLatin1String(column)));
        return values;
    }

    Database db;
};

} // namespace

TEST_F(RecordSetTest, FiltersSelectRecipientsByMailEvent)
{
    const std::pair<const char *, int> recipients[] = {
        {"all", 0}, {"off", 1}, {"low1", 3}, {"low2", 3}, {"up", 4}};
    for (const auto &[name, type] : recipients)
        addRecipient(QLatin1String(name), type);
    RecordSet emails(db);
    emails.openTable(QStringLiteral("Emails"));

    // Of(e) keeps only rows of type e. AlertOf(e) also keeps the rows of MailEvent::All, which is
    // why "all" appears in both AlertOf cases.
    const std::pair<RecipientFilter, QStringList> cases[] = {
        {RecipientFilter::Everyone(), {"all", "off", "low1", "low2", "up"}},
        {RecipientFilter::Of(MailEvent::BatteryLow), {"low1", "low2"}},
        {RecipientFilter::AlertOf(MailEvent::BatteryLow), {"all", "low1", "low2"}},
        {RecipientFilter::AlertOf(MailEvent::MainsFailed), {"all", "off"}},
        {RecipientFilter::Of(MailEvent::MainsRestored), {}},
        {RecipientFilter::Of(MailEvent::All), {"all"}},
        {RecipientFilter::Of(MailEvent::BatteryRestored), {"up"}},
    };
    for (const auto &[filter, names] : cases) {
        // The event as a number labels the failing case in the output.
        const int code = static_cast<int>(filter.event);
        emails.setFilter(filter);
        // filter() hands back exactly the filter that was set.
        EXPECT_EQ(emails.filter(), filter);
        EXPECT_EQ(walk(emails, "ENAME"), names) << code;
        // recordCount and isEmpty are checked as well, so they must follow the filter too.
        EXPECT_EQ(emails.recordCount(), names.size()) << code;
        EXPECT_EQ(emails.isEmpty(), names.isEmpty()) << code;
    }
    // The filter stays through a requery, and new rows that match it show up.
    emails.setFilter(RecipientFilter::Of(MailEvent::BatteryLow));
    addRecipient(QStringLiteral("low3"), 3);
    // requery rereads with the filter still set, so the new matching row "low3" appears.
    emails.requery();
    EXPECT_EQ(walk(emails, "ENAME"), QStringList({"low1", "low2", "low3"}));
}

TEST_F(RecordSetTest, AFilterThatCannotApplyKeepsThePreviousOne)
{
    addRecipient(QStringLiteral("a"), 3);
    addRecipient(QStringLiteral("b"), 1);
    RecordSet emails(db);
    emails.openTable(QStringLiteral("Emails"));
    emails.setFilter(RecipientFilter::Of(MailEvent::BatteryLow));
    // a table without the event column: the selection fails in the database
    RecordSet log(db);
    log.openTable(QStringLiteral("logfiles"));
    EXPECT_THROW(log.setFilter(RecipientFilter::Of(MailEvent::MainsFailed)), StoreError);
    // After the failed setFilter, log keeps its previous filter and stays open.
    EXPECT_EQ(log.filter(), RecipientFilter::Everyone());
    EXPECT_TRUE(log.isOpen());
    // the recipients' own selection is untouched by it
    EXPECT_EQ(walk(emails, "ENAME"), QStringList{"a"});
    // The filter hides "b", but the table still holds both rows.
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM Emails")), 2);
}

TEST_F(RecordSetTest, EditedValuesAreWhatReadersSeeUntilCancel)
{
    RecordSet settings(db);
    settings.openTable(QStringLiteral("settings")); // any case, as the program's names vary
    // 10 is the stored iACTimer that the reads after cancel must return to.
    ASSERT_EQ(settings.asInt(QStringLiteral("iACTimer")), 10);

    settings.edit();
    EXPECT_EQ(settings.state(), RecordSet::State::Edit);
    settings.setValue(QStringLiteral("iACTimer"), 99);
    settings.setValue(QStringLiteral("bWarning"), false);
    settings.setValue(QStringLiteral("sCOM"), QStringLiteral("/dev/ttyUSB0"));
    // Column names match in any case.
    EXPECT_EQ(settings.asInt(QStringLiteral("IACTIMER")), 99);
    EXPECT_FALSE(settings.asBool(QStringLiteral("bWarning")));
    EXPECT_EQ(settings.asString(QStringLiteral("sCOM")), QStringLiteral("/dev/ttyUSB0"));
    // The edit lives only in the record set until post.
    EXPECT_EQ(count(db, QStringLiteral("SELECT iACTimer FROM Settings")), 10) << "not stored before post";

    settings.cancel();
    EXPECT_EQ(settings.state(), RecordSet::State::Browse);
    EXPECT_EQ(settings.asInt(QStringLiteral("iACTimer")), 10);
    EXPECT_TRUE(settings.asBool(QStringLiteral("bWarning")));
    EXPECT_EQ(settings.asString(QStringLiteral("sCOM")), QStringLiteral("USB"));

    settings.edit();
    settings.setValue(QStringLiteral("iACTimer"), 25);
    // post writes the pending values and returns to browsing with them current.
    settings.post();
    EXPECT_EQ(settings.asInt(QStringLiteral("iACTimer")), 25);
    Database other;
    openOther(other);
    // A second connection sees the posted value, so post reached the file and not just the buffer.
    EXPECT_EQ(count(other, QStringLiteral("SELECT iACTimer FROM Settings")), 25);
    EXPECT_EQ(count(other, QStringLiteral("SELECT count(*) FROM Settings")), 1) << "an edit adds no row";
}

TEST_F(RecordSetTest, RequeryStoresAPendingEditAndRereads)
{
    RecordSet settings(db);
    settings.openTable(QStringLiteral("Settings"));
    settings.edit();
    settings.setValue(QStringLiteral("iWarnTimer"), 45);
    // requery stores the pending edit before rereading, so the edit is kept and the state is
    // Browse again.
    settings.requery();
    EXPECT_EQ(settings.state(), RecordSet::State::Browse);
    EXPECT_EQ(count(db, QStringLiteral("SELECT iWarnTimer FROM Settings")), 45);

    // Values changed by someone else are read at the moment of use.
    Database other;
    openOther(other);
    other.exec(QStringLiteral("UPDATE Settings SET iWarnTimer=50"));
    // A table record set reads values from the database when asked, so another connection's update
    // shows without a requery.
    EXPECT_EQ(settings.asInt(QStringLiteral("iWarnTimer")), 50);
}

TEST_F(RecordSetTest, MisuseIsAStoreError)
{
    RecordSet settings(db);
    // Open with no table or SQL set has nothing to read.
    EXPECT_THROW(settings.open(), StoreError) << "no source";
    EXPECT_THROW(settings.openTable(QStringLiteral("NoSuchTable")), StoreError);
    // The failed openTable leaves the record set closed.
    EXPECT_FALSE(settings.isOpen());
    settings.openTable(QStringLiteral("Settings"));
    EXPECT_THROW(settings.setValue(QStringLiteral("iACTimer"), 1), StoreError) << "not editing";
    EXPECT_THROW(settings.asInt(QStringLiteral("iNoSuchColumn")), StoreError);
    settings.edit();
    EXPECT_THROW(settings.setValue(QStringLiteral("iNoSuchColumn"), 1), StoreError);
    // NULL is accepted while editing; the NOT NULL rule only bites at post.
    settings.setValue(QStringLiteral("sCOM"), QVariant()); // NOT NULL column
    EXPECT_THROW(settings.post(), StoreError);
    EXPECT_EQ(settings.state(), RecordSet::State::Edit) << "a failed post keeps the edit";
    settings.cancel();
    // Settings has one row, so a single next passes the end.
    settings.next();
    EXPECT_TRUE(settings.eof());
    EXPECT_THROW(settings.asInt(QStringLiteral("iACTimer")), StoreError) << "past the last row";
    EXPECT_THROW(settings.edit(), StoreError);
    // The second argument names the ordering column; an unknown column throws.
    EXPECT_THROW(RecordSet(db).openTable(QStringLiteral("imglst"), QStringLiteral("NOPE")), StoreError);
}

TEST_F(RecordSetTest, ImagesComeInAscendingImgidOrder)
{
    for (const auto &[id, data] : {std::pair{5, "five"}, {1, "one"}, {3, "three"}}) {
        Statement s = db.prepare(QStringLiteral("INSERT INTO imglst(IMGID, imgdat) VALUES(?1, ?2)"));
        s.bind(1, id);
        s.bind(2, QByteArray(data));
        s.step();
    }
    RecordSet images(db);
    // Ordering by IMGID gives 1, 3, 5 whatever order the rows were inserted in.
    images.openTable(QStringLiteral("imglst"), QStringLiteral("IMGID"));
    QList<QByteArray> order;
    for (images.first(); !images.eof(); images.next())
        order.append(images.asBytes(QStringLiteral("imgdat")));
    EXPECT_EQ(order, QList<QByteArray>({"one", "three", "five"}));
}

TEST_F(RecordSetTest, AppendPostAndDeleteWorkOnTheRightRows)
{
    RecordSet emails(db);
    emails.openTable(QStringLiteral("Emails"));
    for (const char *name : {"a", "b", "c"}) {
        emails.append();
        // append enters Insert state with a new current row.
        EXPECT_EQ(emails.state(), RecordSet::State::Insert);
        emails.setValue(QStringLiteral("ENAME"), QLatin1String(name));
        emails.setValue(QStringLiteral("ETYPE"), 2);
        EXPECT_EQ(emails.asString(QStringLiteral("ENAME")), QLatin1String(name)) << "the new row is current";
        emails.post();
    }
    emails.append();
    emails.setValue(QStringLiteral("ENAME"), QStringLiteral("dropped"));
    // Cancelling an append drops the new row without writing it.
    emails.cancel();
    EXPECT_EQ(walk(emails, "ENAME"), QStringList({"a", "b", "c"}));

    // Rows are held by rowid: another connection removing and adding rows does
    // not move our edit onto a different recipient.
    emails.first();
    emails.next(); // "b"
    Database other;
    openOther(other);
    // Deleting "a" and adding "z" changes the row positions. The record set must still edit "b".
    other.exec(QStringLiteral(
        "DELETE FROM Emails WHERE ENAME='a'; INSERT INTO Emails(ENAME, ETYPE) VALUES('z', 1)"));
    emails.edit();
    emails.setValue(QStringLiteral("EMAIL"), QStringLiteral("b@example.org"));
    emails.post();
    EXPECT_EQ(
        count(db, QStringLiteral("SELECT count(*) FROM Emails WHERE EMAIL='b@example.org' AND ENAME='b'")),
        1);
    // Only one row has an address: "z" and the appended rows were stored without EMAIL.
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM Emails WHERE EMAIL IS NOT NULL")), 1);

    // Deleting the current row moves to the one after it.
    emails.deleteCurrent();
    // After "b" is deleted, the current row is "c", the next one.
    EXPECT_EQ(emails.asString(QStringLiteral("ENAME")), QStringLiteral("c"));
    emails.requery();
    // "a" was removed by the other connection, and "z" sorts after "c".
    EXPECT_EQ(walk(emails, "ENAME"), QStringList({"c", "z"}));

    // Clearing a table the way the shutdown-files import does.
    RecordSet files(db);
    // Inserted through the other connection just before the open, so the record set sees all three
    // rows.
    other.exec(QStringLiteral("INSERT INTO CloseFiles VALUES('Editor','a.txt'),('Viewer',''),('Mail','')"));
    files.openTable(QStringLiteral("CloseFiles"));
    // Each delete moves to the next row until none are left, which ends the loop.
    while (!files.isEmpty())
        files.deleteCurrent();
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM CloseFiles")), 0);
    // Deleting from an empty record set throws.
    EXPECT_THROW(files.deleteCurrent(), StoreError);
}

TEST_F(RecordSetTest, QueryIsAReadOnlySnapshot)
{
    db.exec(QStringLiteral("INSERT INTO LOGFILES(EVENT) VALUES('one'),('two')"));
    RecordSet log(db);
    log.setSql(QStringLiteral("select * from logfiles order by ID"));
    EXPECT_FALSE(log.isOpen()) << "setting the statement does not open it";
    log.open();
    // Column names come out as the table declares them, even though the SQL is lower case.
    EXPECT_EQ(log.columnNames(), QStringList({"ID", "ETIME", "EVENT"}));
    // walk asks for "event" in lower case, which must still match EVENT.
    EXPECT_EQ(walk(log, "event"), QStringList({"one", "two"}));
    // A query accepts no edits, appends or filters.
    EXPECT_THROW(log.edit(), StoreError);
    EXPECT_THROW(log.append(), StoreError);
    EXPECT_THROW(log.setFilter(RecipientFilter::Of(MailEvent::MainsFailed)), StoreError);

    db.exec(QStringLiteral("INSERT INTO LOGFILES(EVENT) VALUES('three')"));
    // Unlike a table record set, a query keeps the rows it read at open.
    EXPECT_EQ(log.recordCount(), 2) << "a snapshot until requery";
    log.requery();
    EXPECT_EQ(log.recordCount(), 3);

    // Statements that write are no record sets, and are not run.
    EXPECT_THROW(log.openSql(QStringLiteral("delete from logfiles")), StoreError);
    EXPECT_FALSE(log.isOpen());
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM LOGFILES")), 3);

    // Without the table's key the rows cannot be deleted.
    log.openSql(QStringLiteral("select EVENT from logfiles"));
    EXPECT_THROW(log.deleteCurrent(), StoreError);
    // The refused delete leaves all three rows.
    EXPECT_EQ(count(db, QStringLiteral("SELECT count(*) FROM LOGFILES")), 3);
}

TEST_F(RecordSetTest, RecordSetsOfAClosedConnectionAreClosed)
{
    RecordSet settings(db);
    settings.openTable(QStringLiteral("Settings"));
    // Closing the connection also closes every record set made on it.
    db.close();
    EXPECT_FALSE(settings.isOpen());
    EXPECT_TRUE(settings.eof());
    EXPECT_THROW(settings.asInt(QStringLiteral("iACTimer")), StoreError);
    // Reopening the connection does not bring back rows read on the old one.
    db.open(path(), QString::fromLatin1(kDatabasePassword));
    EXPECT_FALSE(settings.isOpen());
    settings.open();
    // An explicit open reads again on the new connection, using the table set before.
    EXPECT_EQ(settings.asInt(QStringLiteral("iACTimer")), 10);
}
