// New sector and topic keys and the rows made with them; renames, use counts and
// deletes of sectors, topics and memos.

#include "StoreFixture.h"

#include "Keys.h"

using namespace vavo;
using namespace vavo::testing;

class TestKeys : public QObject {
    Q_OBJECT

private slots:
    // Runs once before every test: user folders are redirected into m_home, so no test touches the
    // real ones; the folder lives as long as the test object.
    void initTestCase() { isolateUserFolders(m_home); }

    void sectorKeys_data();
    void sectorKeys();
    void topicKeys_data();
    void topicKeys();
    void sectorOverflow();
    void topicOverflow();
    void failedSectorInsertRollsBack();
    void insertNeverConnects();
    void renames_data();
    void renames();
    void useCounts();
    void deleteSectorTakesItsTopics();
    void deletesOfMissingRows();
    void deletesOfEntriesInUse();
    void deleteMemo();

private:
    // Temporary folder for isolateUserFolders; it is removed when the test object is destroyed.
    QTemporaryDir m_home;
};

void TestKeys::sectorKeys_data()
{
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<int>("key");
    // Each row lists SQL to run before the test, then the key the next sector must get. The key is
    // one past the highest key in the table, or 1 when the table is empty.
    const QString abc = "INSERT INTO Settori VALUES (1,'a'), (2,'b'), (3,'c')";
    QTest::newRow("empty table") << QStringList{} << 1;
    QTest::newRow("after 1..3") << QStringList{abc} << 4;
    // After the highest sector went, its key comes back when the one below is in use.
    QTest::newRow("highest deleted") << QStringList{abc, "DELETE FROM Settori WHERE Id_Settore = 3"} << 3;
    // Gaps are not filled: with 5 and 9 in use, the next key is 9 + 1 = 10.
    QTest::newRow("gaps kept") << QStringList{"INSERT INTO Settori VALUES (5,'a'), (9,'b')"} << 10;
    // The rule also holds below zero: the highest key is -7, so the next is -6.
    QTest::newRow("negative") << QStringList{"INSERT INTO Settori VALUES (-7,'a')"} << -6;
}

void TestKeys::sectorKeys()
{
    QFETCH(QStringList, seed);
    QFETCH(int, key);
    StoreFixture f;
    f.exec(seed);
    // newSectorKey only reads, so insertSector must still hand out the same key and store the row
    // under it.
    QCOMPARE(newSectorKey(*f.db), key);
    QCOMPARE(insertSector(*f.db, "Nuovo"), key);
    QCOMPARE(f.scalar(QString("SELECT Descrizione FROM Settori WHERE Id_Settore = %1").arg(key)).toString(), QString("Nuovo"));
    // insertSector must not leave its own transaction open.
    QVERIFY(!f.db->inTransaction());
}

void TestKeys::topicKeys_data()
{
    QTest::addColumn<QStringList>("seed");
    QTest::addColumn<int>("sector");
    QTest::addColumn<QList<int>>("keys");
    // Topic keys start at 0, not 1. The second call gives 1 because the first insert has already
    // taken 0.
    QTest::newRow("empty table: 0 then 1") << QStringList{} << 1 << QList<int>{0, 1};
    // Topic keys run across the whole table, not per sector: after 0..4 in sector 1, sector 2
    // still gets 5, then 6.
    QTest::newRow("0..4 in sector 1, new in sector 2")
        << QStringList{"(1,0,'a')", "(1,1,'b')", "(1,2,'c')", "(1,3,'d')", "(1,4,'e')"} << 2 << QList<int>{5, 6};
    QTest::newRow("highest deleted") << QStringList{"(1,0,'a')", "(1,1,'b')", "(1,2,'c')"} << 1 << QList<int>{2};
}

void TestKeys::topicKeys()
{
    QFETCH(QStringList, seed);
    QFETCH(int, sector);
    QFETCH(QList<int>, keys);
    StoreFixture f;
    for (const QString &row : seed)
        f.exec({"INSERT INTO Argomenti VALUES " + row});
    // For this row only, key 2 is deleted after seeding. The highest key left is then 1, so 2 is
    // handed out again.
    if (QByteArray(QTest::currentDataTag()) == "highest deleted")
        f.exec({"DELETE FROM Argomenti WHERE Id_Argomento = 2"});
    for (int key : keys) {
        QCOMPARE(newTopicKey(*f.db), key);
        QCOMPARE(insertTopic(*f.db, sector, QString("Argomento %1").arg(key)), key);
        QCOMPARE(f.scalar(QString("SELECT Id_Settore FROM Argomenti WHERE Id_Argomento = %1").arg(key)).toInt(), sector);
    }
}

void TestKeys::sectorOverflow()
{
    StoreFixture f;
    // 2147483647 is the largest int, so there is no next key; the call fails rather than wrapping
    // around.
    f.exec({"INSERT INTO Settori VALUES (2147483647, 'ultimo')"});
    const QString message = "Non ci sono più codici liberi per i settori: il più alto è già 2147483647";
    QCOMPARE(errorOf([&] { newSectorKey(*f.db); }), message);
    // insertSector fails with the same message and adds no row, as the count of 1 shows.
    QCOMPARE(errorOf([&] { insertSector(*f.db, "troppo"); }), message);
    QCOMPARE(f.scalar("SELECT count(*) FROM Settori").toInt(), 1);
    QVERIFY(!f.db->inTransaction());
}

void TestKeys::topicOverflow()
{
    StoreFixture f;
    f.exec({"INSERT INTO Argomenti VALUES (1, 2147483647, 'ultimo')"});
    // The topic key overflows the same way; no row is added.
    QCOMPARE(errorOf([&] { insertTopic(*f.db, 1, "troppo"); }),
             QString("Non ci sono più codici liberi per gli argomenti: il più alto è già 2147483647"));
    QCOMPARE(f.scalar("SELECT count(*) FROM Argomenti").toInt(), 1);
}

void TestKeys::failedSectorInsertRollsBack()
{
    StoreFixture f;
    // The post fails inside the transaction: no row is made and the transaction is gone.
    f.exec({"CREATE TRIGGER refuse BEFORE INSERT ON Settori BEGIN SELECT RAISE(ABORT, 'rifiutato'); END"});
    // endsWith is used because the error text has more before the trigger's own message.
    QVERIFY(errorOf([&] { insertSector(*f.db, "Nuovo"); }).endsWith("rifiutato"));
    QVERIFY(!f.db->inTransaction());
    QCOMPARE(f.scalar("SELECT count(*) FROM Settori").toInt(), 0);
    f.exec({"DROP TRIGGER refuse"});
    // Once the trigger is dropped, the next key is 1, which shows the failed insert left no row
    // behind.
    QCOMPARE(insertSector(*f.db, "Nuovo"), 1);
}

void TestKeys::insertNeverConnects()
{
    // A dialog that adds after the window has closed (and disconnected the store) is told
    // so; it never connects the store again by itself.
    StoreFixture f;
    f.db->setConnected(false);
    // The message starts with "qry_Chiave: ", which is part of the text the test expects.
    QCOMPARE(errorOf([&] { insertSector(*f.db, "Uno"); }),
             QString("qry_Chiave: L'archivio DB_Master non è connesso: nulla è stato letto o scritto"));
    // After the failure, the store must still be disconnected.
    QVERIFY(!f.db->connected());
    f.db->setConnected(true);
    QCOMPARE(insertSector(*f.db, "Uno"), 1);
}

namespace {
// Shared catalogue. Sector 1 has topics 10 and 11; memos ALFA and BETA sit under 1/10, and topic
// 11 has none. Sector 2 has topic 20 with memo LATTE.
const QStringList kCatalogue = {
    "INSERT INTO Settori VALUES (1, 'LAVORO'), (2, 'CASA')",
    "INSERT INTO Argomenti VALUES (1, 10, 'NOTE'), (1, 11, 'VUOTO'), (2, 20, 'SPESA')",
    "INSERT INTO Data_Memo VALUES (1, 10, 'ALFA', 'a'), (1, 10, 'BETA', 'b'), (2, 20, 'LATTE', 'c')",
};
} // namespace

void TestKeys::renames_data()
{
    QTest::addColumn<bool>("sector");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("check");
    QTest::addColumn<QString>("stored");
    // sector chooses renameSector or renameTopic. check is the query that reads the result back,
    // and stored is the text it must return.
    QTest::newRow("sector") << true << 2 << "CASA MIA" << "SELECT Descrizione FROM Settori WHERE Id_Settore = 2"
                            << "CASA MIA";
    // The column holds 40 characters; a longer text is cut, never refused.
    QTest::newRow("sector cut") << true << 1 << QString(45, 'X') << "SELECT Descrizione FROM Settori WHERE Id_Settore = 1"
                                << QString(40, 'X');
    QTest::newRow("topic") << false << 11 << "ARCHIVIO" << "SELECT Descrizione FROM Argomenti WHERE Id_Argomento = 11"
                           << "ARCHIVIO";
    // The topic column holds 100 characters, so 120 characters are cut to 100.
    QTest::newRow("topic cut") << false << 20 << QString(120, 'Y')
                               << "SELECT Descrizione FROM Argomenti WHERE Id_Argomento = 20" << QString(100, 'Y');
    // A rename of a key that does not exist changes nothing and raises no error; every description
    // in the table stays as it was.
    QTest::newRow("no such sector") << true << 7 << "NUOVO" << "SELECT group_concat(Descrizione, '|') FROM Settori"
                                    << "LAVORO|CASA";
    QTest::newRow("no such topic") << false << 7 << "NUOVO"
                                   << "SELECT group_concat(Descrizione, '|') FROM Argomenti" << "NOTE|VUOTO|SPESA";
}

void TestKeys::renames()
{
    QFETCH(bool, sector);
    QFETCH(int, key);
    QFETCH(QString, text);
    QFETCH(QString, check);
    QFETCH(QString, stored);
    StoreFixture f;
    f.exec(kCatalogue);
    if (sector)
        renameSector(*f.db, key, text);
    else
        renameTopic(*f.db, key, text);
    QCOMPARE(f.scalar(check).toString(), stored);
}

void TestKeys::useCounts()
{
    StoreFixture f;
    f.exec(kCatalogue);
    // A sector's count is the number of its memos: sector 1 has ALFA and BETA, so 2.
    QCOMPARE(sectorUseCount(*f.db, 1), 2);
    QCOMPARE(sectorUseCount(*f.db, 2), 1);
    // A sector that does not exist counts 0 and raises no error.
    QCOMPARE(sectorUseCount(*f.db, 3), 0);
    QCOMPARE(topicUseCount(*f.db, 1, 10), 2);
    // Topic 11 exists but no memo uses it, so its count is 0.
    QCOMPARE(topicUseCount(*f.db, 1, 11), 0);
    // A topic counts only under its own sector.
    QCOMPARE(topicUseCount(*f.db, 1, 20), 0);
    QCOMPARE(topicUseCount(*f.db, 2, 20), 1);
}

void TestKeys::deleteSectorTakesItsTopics()
{
    StoreFixture f;
    f.exec(kCatalogue);
    // Sector 1's memos go first, because a sector that memos use is not deleted.
    f.exec({"DELETE FROM Data_Memo WHERE Id_Settore = 1"});
    // Deleting the sector also deletes its topics 10 and 11, which leaves only topic 20.
    deleteSector(*f.db, 1);
    QVERIFY(!f.db->inTransaction());
    QCOMPARE(f.scalar("SELECT group_concat(Id_Settore) FROM Settori").toString(), QString("2"));
    QCOMPARE(f.scalar("SELECT group_concat(Id_Argomento) FROM Argomenti").toString(), QString("20"));

    // A refused topic delete takes the sector's delete back with it.
    f.exec({"DELETE FROM Data_Memo WHERE Id_Settore = 2"});
    // This trigger refuses any delete of a topic, so deleting sector 2, which removes topic 20,
    // must fail.
    f.exec({"CREATE TRIGGER refuse BEFORE DELETE ON Argomenti BEGIN SELECT RAISE(ABORT, 'rifiutato'); END"});
    QVERIFY(errorOf([&] { deleteSector(*f.db, 2); }).endsWith("rifiutato"));
    QVERIFY(!f.db->inTransaction());
    // Sector 2 is still there: the sector delete was undone together with the refused topic
    // delete.
    QCOMPARE(f.scalar("SELECT count(*) FROM Settori").toInt(), 1);
}

void TestKeys::deletesOfMissingRows()
{
    StoreFixture f;
    f.exec(kCatalogue);
    // This is the error a delete gives when no row matches.
    const QString empty = "Cannot perform this operation on an empty dataset";
    // Sector 9 does not exist, so the delete throws, and no transaction is left open.
    QCOMPARE(errorOf([&] { deleteSector(*f.db, 9); }), empty);
    QVERIFY(!f.db->inTransaction());
    // The topic pair must match: topic 20 is not under sector 1.
    QCOMPARE(errorOf([&] { deleteTopic(*f.db, 1, 20); }), empty);
    QCOMPARE(f.scalar("SELECT count(*) FROM Argomenti").toInt(), 3);
    // Topic 11 under sector 1 exists and no memo uses it, so it is deleted.
    deleteTopic(*f.db, 1, 11);
    QCOMPARE(f.scalar("SELECT count(*) FROM Argomenti WHERE Id_Argomento = 11").toInt(), 0);
}

// A sector or topic that a memo uses is not deleted, and the delete says so; its count
// is the one the delete relies on.
void TestKeys::deletesOfEntriesInUse()
{
    StoreFixture f;
    f.exec(kCatalogue);
    // An entry in use is refused by a false return, not by an exception.
    QVERIFY(!deleteSector(*f.db, 1));
    QVERIFY(!deleteTopic(*f.db, 1, 10));
    QVERIFY(!f.db->inTransaction());
    QCOMPARE(f.scalar("SELECT count(*) FROM Settori").toInt(), 2);
    QCOMPARE(f.scalar("SELECT count(*) FROM Argomenti").toInt(), 3);
    // A delete that succeeds returns true.
    QVERIFY(deleteTopic(*f.db, 1, 11));
    QCOMPARE(f.scalar("SELECT count(*) FROM Argomenti").toInt(), 2);
}

void TestKeys::deleteMemo()
{
    StoreFixture f;
    f.exec(kCatalogue);
    // The vavo:: qualifier is needed because the slot TestKeys::deleteMemo would otherwise hide
    // the free function of the same name.
    QVERIFY(vavo::deleteMemo(*f.db, 1, 10, "BETA"));
    QCOMPARE(f.scalar("SELECT group_concat(Titolo) FROM Data_Memo WHERE Id_Argomento = 10").toString(), QString("ALFA"));
    // Gone already, or the title under another topic: nothing is deleted, nothing fails.
    QVERIFY(!vavo::deleteMemo(*f.db, 1, 10, "BETA"));
    QVERIFY(!vavo::deleteMemo(*f.db, 1, 10, "LATTE"));
    // Titles must match case exactly: "alfa" does not match ALFA, so nothing is deleted.
    QVERIFY(!vavo::deleteMemo(*f.db, 1, 10, "alfa"));
    // Only BETA was deleted, so ALFA and LATTE remain.
    QCOMPARE(f.scalar("SELECT count(*) FROM Data_Memo").toInt(), 2);
}

// This makes main with a QCoreApplication, so no GUI is needed.
QTEST_GUILESS_MAIN(TestKeys)
#include "tst_keys.moc"
