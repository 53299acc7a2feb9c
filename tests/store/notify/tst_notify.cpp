// Change notices between the clients of one server catalogue: a client hears of what the
// others commit, table by table, at their commit and never after a rollback, and never of
// its own writes. Runs against the server VAVO_PG_URI names; skipped without one.

#include "ChangeWatch.h"
#include "Database.h"
#include "EditSession.h"
#include "Keys.h"
#include "Query.h"
#include "OwnServer.h"
#include "ServerDriver.h"
#include "ServerStore.h"
#include "Statements.h"
#include "StoreCopy.h"
#include "StoreError.h"

#include <QProcess>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

#include <memory>

using namespace vavo;

namespace {

std::unique_ptr<Database> client(const QString &uri)
{
    auto db = std::make_unique<Database>();
    db->setDatabaseName(QStringLiteral("DB_Master"));
    db->setServer(uri);
    db->setConnected(true);
    return db;
}

// Every table named by the notices a spy on changedElsewhere has caught, in order.
QStringList heard(const QSignalSpy &spy)
{
    QStringList tables;
    for (const QList<QVariant> &signal : spy)
        tables << signal.at(0).toStringList();
    return tables;
}

void insertMemo(Database &db, qint32 sector, qint32 topic, const QString &title)
{
    Query q;
    q.setDatabase(&db);
    q.setSql(Statements::MemoInsert);
    q.setRequestLive(true);
    q.openForAppend();
    q.append();
    q.fieldByName(QStringLiteral("Id_Settore")).setAsInteger(sector);
    q.fieldByName(QStringLiteral("Id_Argomento")).setAsInteger(topic);
    q.fieldByName(QStringLiteral("Titolo")).setAsString(title);
    q.fieldByName(QStringLiteral("Data_Argomento")).setAsString(QStringLiteral("testo di ") + title);
    q.post();
}

} // namespace

class TestNotify : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void othersHearCommittedWrites_data();
    void othersHearCommittedWrites();
    void heardOnlyAtCommit();
    void rollbackTellsNobody();
    void failedCommitTellsNobody();
    void childProcessWrite();
    void reconnectionListensAgain();
    void watchGathersAndWaits();
    void idleWatchHearsAgainAfterAServerRestart();

private:
    bool needServer();

    QString m_uri;
    std::unique_ptr<Database> m_a; // the writer
    std::unique_ptr<Database> m_b; // the other client
};

void TestNotify::init()
{
    m_uri.clear();
    if (qEnvironmentVariableIsEmpty("VAVO_PG_URI"))
        return;
    m_uri = testing::freshServerStore();
    m_a = client(m_uri);
    m_b = client(m_uri);
    // The catalogue the writes below work on, made outside the store layer: nobody is told.
    QSqlQuery q(m_a->connection());
    QVERIFY(q.exec("INSERT INTO Settori VALUES (1, 'LAVORO')"));
    QVERIFY(q.exec("INSERT INTO Argomenti VALUES (1, 10, 'NOTE')"));
    QVERIFY(q.exec("INSERT INTO Data_Memo VALUES (1, 10, 'ALFA', 'alfa')"));
}

void TestNotify::cleanup()
{
    m_a.reset();
    m_b.reset();
}

bool TestNotify::needServer()
{
    if (!m_uri.isEmpty())
        return true;
    QTest::qSkip("VAVO_PG_URI is not set: no PostgreSQL server to test on", __FILE__, __LINE__);
    return false;
}

#define NEED_SERVER()                                                                                              \
    do {                                                                                                           \
        if (!needServer())                                                                                         \
            return;                                                                                                \
    } while (false)

void TestNotify::othersHearCommittedWrites_data()
{
    QTest::addColumn<int>("action");
    QTest::addColumn<QStringList>("tables");
    QTest::newRow("sector, in its own transaction") << 0 << QStringList{"Settori"};
    QTest::newRow("topic, no transaction") << 1 << QStringList{"Argomenti"};
    QTest::newRow("memo insert") << 2 << QStringList{"Data_Memo"};
    QTest::newRow("memo delete") << 3 << QStringList{"Data_Memo"};
    QTest::newRow("sector rename") << 4 << QStringList{"Settori"};
    QTest::newRow("sector delete with its topics") << 5 << QStringList{"Settori", "Argomenti"};
    QTest::newRow("body saved in edit mode") << 6 << QStringList{"Data_Memo"};
}

void TestNotify::othersHearCommittedWrites()
{
    NEED_SERVER();
    QFETCH(int, action);
    QFETCH(QStringList, tables);
    QSignalSpy toA(m_a.get(), &Database::changedElsewhere);
    QSignalSpy toB(m_b.get(), &Database::changedElsewhere);
    Database &a = *m_a;
    switch (action) {
    case 0: insertSector(a, "CASA"); break;
    case 1: insertTopic(a, 1, "VARIE"); break;
    case 2: insertMemo(a, 1, 10, "BETA"); break;
    case 3: QVERIFY(deleteMemo(a, 1, 10, "ALFA")); break;
    case 4: renameSector(a, 1, "UFFICIO"); break;
    case 5: {
        // A sector in use is not deleted: its memo goes first, unannounced.
        QSqlQuery q(a.connection());
        QVERIFY(q.exec("DELETE FROM Data_Memo"));
        QVERIFY(deleteSector(a, 1));
        break;
    }
    case 6: {
        Query body;
        body.setDatabase(&a);
        body.setSql(Statements::Body);
        body.setRequestLive(true);
        body.setParamInt("Id_Settore", 1);
        body.setParamInt("Id_Argomento", 10);
        body.setParamText("Titolo", "ALFA");
        body.open();
        EditSession edit(&a, &body);
        edit.start();
        body.fieldByName("Data_Argomento").setAsString("alfa, riscritto");
        edit.save();
        break;
    }
    }
    QTRY_COMPARE(heard(toB), tables);
    // Then a write of B's own: A hears it, and nothing of its own before it (notices reach
    // every listener in the order of the commits).
    insertTopic(*m_b, 1, "ALTRO");
    QTRY_COMPARE(heard(toA), QStringList{"Argomenti"});
    QCOMPARE(heard(toB), tables);
}

void TestNotify::heardOnlyAtCommit()
{
    NEED_SERVER();
    QSignalSpy toB(m_b.get(), &Database::changedElsewhere);
    m_a->startTransaction();
    insertMemo(*m_a, 1, 10, "BETA");
    insertTopic(*m_a, 1, "VARIE");
    insertMemo(*m_a, 1, 10, "GAMMA");
    // A third client's commit meanwhile: notices come in the order of the commits, so when
    // B hears it, it would have heard of A's writes before it.
    auto third = client(m_uri);
    insertSector(*third, "SENTINELLA");
    QTRY_COMPARE(heard(toB), QStringList{"Settori"});
    m_a->commit();
    // One notice for each table written, however many rows.
    QTRY_COMPARE(heard(toB), (QStringList{"Settori", "Data_Memo", "Argomenti"}));
}

void TestNotify::rollbackTellsNobody()
{
    NEED_SERVER();
    QSignalSpy toB(m_b.get(), &Database::changedElsewhere);
    m_a->startTransaction();
    insertMemo(*m_a, 1, 10, "BETA");
    renameSector(*m_a, 1, "UFFICIO");
    m_a->rollback();
    // A later commit of another table: had the rolled-back writes been told, B would
    // have heard of them first.
    insertTopic(*m_a, 1, "VARIE");
    QTRY_COMPARE(heard(toB), QStringList{"Argomenti"});
}

void TestNotify::failedCommitTellsNobody()
{
    NEED_SERVER();
    QSignalSpy toB(m_b.get(), &Database::changedElsewhere);
    m_a->startTransaction();
    insertMemo(*m_a, 1, 10, "BETA");
    {
        // A failed statement leaves the server's transaction unusable: the commit fails.
        QSqlQuery q(m_a->connection());
        QVERIFY(!q.exec("SELECT no_such_column FROM Settori"));
    }
    QVERIFY_THROWS_EXCEPTION(StoreError, m_a->commit());
    m_a->rollback();
    insertTopic(*m_a, 1, "VARIE");
    QTRY_COMPARE(heard(toB), QStringList{"Argomenti"});
}

void TestNotify::childProcessWrite()
{
    NEED_SERVER();
    QSignalSpy toA(m_a.get(), &Database::changedElsewhere);
    QProcess writer;
    writer.start(QStringLiteral(VAVO_NOTIFY_WRITER), {m_uri, "memo", "1", "10", "DELTA", "testo"});
    QVERIFY(writer.waitForFinished(30000));
    QCOMPARE(writer.readAllStandardError(), QByteArray());
    QCOMPARE(writer.exitCode(), 0);
    QTRY_COMPARE(heard(toA), QStringList{"Data_Memo"});
}

void TestNotify::reconnectionListensAgain()
{
    NEED_SERVER();
    const int pid = pg::backendPid(m_b->connection());
    QVERIFY(pid > 0);
    {
        QSqlQuery q(m_a->connection());
        QVERIFY(q.exec(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(pid)));
    }
    // B finds its link gone (its listening socket tells it) and makes it again; what was
    // told meanwhile is lost, so it hears of every table.
    // (Qt's driver closes the connection when its listening socket finds it gone.)
    QTRY_VERIFY(!m_b->connection().isOpen() || pg::connectionLost(m_b->connection()));
    QSignalSpy toB(m_b.get(), &Database::changedElsewhere);
    m_b->restoreLink();
    QCOMPARE(heard(toB), (QStringList{"Settori", "Argomenti", "Data_Memo"}));
    toB.clear();
    insertTopic(*m_a, 1, "VARIE");
    QTRY_COMPARE(heard(toB), QStringList{"Argomenti"});
}

void TestNotify::watchGathersAndWaits()
{
    NEED_SERVER();
    ChangeWatch watch(m_b.get());
    watch.setDelay(100);
    bool busy = true;
    int waitedWithAll = 0; // times the watch held the whole burst and was told to wait
    watch.setBusyCheck([&] {
        if (busy && watch.pending() == ChangeWatch::Lists(ChangeWatch::Topics | ChangeWatch::Titles))
            ++waitedWithAll;
        return busy;
    });
    QSignalSpy due(&watch, &ChangeWatch::rereadDue);
    insertMemo(*m_a, 1, 10, "BETA");
    insertTopic(*m_a, 1, "VARIE");
    insertMemo(*m_a, 1, 10, "GAMMA");
    QTRY_VERIFY(waitedWithAll >= 3); // busy: nothing is due, whatever comes
    QVERIFY(due.isEmpty());
    busy = false;
    QTRY_COMPARE(due.size(), 1);
    QCOMPARE(due.at(0).at(0).value<ChangeWatch::Lists>(), ChangeWatch::Lists(ChangeWatch::Topics | ChangeWatch::Titles));
    QCOMPARE(watch.pending(), ChangeWatch::Lists());
    // A later change makes a re-read of its own: none came between for the burst.
    renameSector(*m_a, 1, "UFFICIO");
    QTRY_COMPARE(due.size(), 2);
    QCOMPARE(due.at(1).at(0).value<ChangeWatch::Lists>(), ChangeWatch::Lists(ChangeWatch::Sectors)); // one re-read for the whole burst
}


// A client that only listens (a window left idle) while the server restarts: it makes its
// link again by itself, reads its lists once, and then hears the others' changes again.
void TestNotify::idleWatchHearsAgainAfterAServerRestart()
{
    NEED_SERVER();
    testing::OwnServer server(QStringLiteral(VAVO_PG_TEST_SERVER));
    QVERIFY2(!server.uri.isEmpty(), "the test's own server did not start");
    initServerStore(server.uri);
    auto idle = client(server.uri);
    auto writer = client(server.uri);
    ChangeWatch watch(idle.get());
    watch.setDelay(50);
    watch.setRelinkDelay(200);
    QSignalSpy reread(&watch, &ChangeWatch::rereadDue);

    QVERIFY(server.restart());
    // Nothing is asked of the idle client: the watch finds the link gone and makes it again.
    QTRY_COMPARE_WITH_TIMEOUT(reread.size(), 1, 20000);
    QCOMPARE(reread.at(0).at(0).value<ChangeWatch::Lists>(),
             ChangeWatch::Sectors | ChangeWatch::Topics | ChangeWatch::Titles);
    QVERIFY(idle->connection().isOpen() && !pg::connectionLost(idle->connection()));

    insertSector(*writer, "DOPO"); // the writer's own link is made again as it writes
    QTRY_COMPARE_WITH_TIMEOUT(reread.size(), 2, 10000);
    QCOMPARE(reread.at(1).at(0).value<ChangeWatch::Lists>(), ChangeWatch::Lists(ChangeWatch::Sectors));
}

QTEST_MAIN(TestNotify)
#include "tst_notify.moc"
