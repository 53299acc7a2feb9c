// Several users of one catalogue on a server, each a process of its own (store_client):
// the lock of a memo in edit mode, new sector and topic keys and names taken at the same
// moment, a sector or topic deleted while a memo is filed under it, and a memo that
// another user deleted or renamed. Runs on the server that VAVO_PG_URI names
// (scripts/pg-test-server.sh); skips itself without one.

#include "Database.h"
#include "Dialect.h"
#include "EditSession.h"
#include "Query.h"
#include "ServerDriver.h"
#include "ServerStore.h"
#include "Statements.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTest>

#include <atomic>
#include <csignal>
#include <thread>

using namespace vavo;

namespace {

const QString kLocked = QStringLiteral("LOCKED Un altro utente sta modificando questo memo: riprovare più tardi, "
                                       "quando avrà salvato o annullato le sue modifiche");

// One user: a store_client process over the catalogue, asked one line at a time.
class Client {
public:
    explicit Client(const QString &uri)
    {
        m_process.start(QStringLiteral(VAVO_STORE_CLIENT), {uri});
        m_ready = answer() == QLatin1String("READY");
    }
    ~Client()
    {
        if (m_process.state() == QProcess::NotRunning)
            return;
        m_process.closeWriteChannel(); // the client cancels an open edit and ends
        if (!m_process.waitForFinished(20000))
            m_process.kill();
        m_process.waitForFinished(5000);
    }
    bool ready() const { return m_ready; }

    /// Hands the line to the client at once (QProcess would keep it until the next wait).
    void send(const QString &line)
    {
        m_process.write((line + QLatin1Char('\n')).toUtf8());
        m_process.waitForBytesWritten(10000);
    }
    /// The next line the client answers, or what went wrong.
    QString answer(int timeoutMs = 120000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!m_process.canReadLine()) {
            const int left = timeoutMs - int(clock.elapsed());
            if (left <= 0 || !m_process.waitForReadyRead(left))
                return QStringLiteral("<no answer: %1>").arg(QString::fromUtf8(m_process.readAllStandardError()));
        }
        return QString::fromUtf8(m_process.readLine()).trimmed();
    }
    /// True when a whole answer line is waiting to be read.
    bool hasAnswer()
    {
        m_process.waitForReadyRead(0);
        return m_process.canReadLine();
    }
    QString ask(const QString &line)
    {
        send(line);
        return answer();
    }

private:
    QProcess m_process;
    bool m_ready = false;
};

} // namespace

class TestStoreClients : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("VAVO_PG_URI"))
            QSKIP("VAVO_PG_URI is not set: no PostgreSQL server to run on");
    }
    void init();
    void cleanup();

    void editLock();
    void simultaneousKeys_data();
    void simultaneousKeys();
    void sameNameAtOnce_data();
    void sameNameAtOnce();
    void deleteWhileAMemoIsFiled_data();
    void deleteWhileAMemoIsFiled();
    void memoGoneUnderAnotherUser_data();
    void memoGoneUnderAnotherUser();
    void saveToAServerThatStopsAnswering();

private:
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }
    void exec(const QString &sql)
    {
        QSqlQuery q(db());
        QVERIFY2(q.exec(sql), qPrintable(sql + QStringLiteral(": ") + q.lastError().text()));
    }
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(db());
        if (!q.exec(sql) || !q.next())
            return QStringLiteral("<error: %1>").arg(q.lastError().text());
        return q.value(0);
    }
    /// Connections to this test's database with a transaction open.
    int openTransactions()
    {
        return scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE datname = current_database() "
                                     "AND state LIKE 'idle in transaction%'"))
            .toInt();
    }
    QStringList memos()
    {
        QStringList out;
        QSqlQuery q(db());
        if (!q.exec(QStringLiteral("SELECT id_argomento, titolo, convert_from(data_argomento, 'UTF8') FROM data_memo "
                                   "ORDER BY 1, 2")))
            return {q.lastError().text()};
        while (q.next())
            out << QStringLiteral("%1|%2|%3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        return out;
    }

    QString m_uri;
    const QString m_connection = QStringLiteral("test");
};

void TestStoreClients::init()
{
    m_uri = testing::freshServerStore();
    openServer(ServerAddress::parse(m_uri), m_connection);
    exec(QStringLiteral("INSERT INTO Settori VALUES (1, 'Lavoro')"));
    exec(QStringLiteral("INSERT INTO Argomenti VALUES (1, 2, 'Note')"));
    exec(QStringLiteral("INSERT INTO Data_Memo VALUES (1, 2, 'A', 'prima')"));
}

void TestStoreClients::cleanup()
{
    QSqlDatabase::database(m_connection, false).close();
    QSqlDatabase::removeDatabase(m_connection);
}

// A memo in edit mode is locked: a second user trying to edit it is told so at once and
// is left with nothing open; a delete of it waits, then fails. Once the first user saves,
// the second edits the saved text.
void TestStoreClients::editLock()
{
    Client a(m_uri), b(m_uri);
    QVERIFY(a.ready() && b.ready());
    QCOMPARE(a.ask("open 1 2 A"), QString("OK"));
    QCOMPARE(b.ask("open 1 2 A"), QString("OK"));
    QCOMPARE(a.ask("edit"), QString("OK"));
    QCOMPARE(b.ask("edit"), kLocked);
    QCOMPARE(openTransactions(), 1); // the first user's edit only
    QCOMPARE(b.ask("save"), QString("OK")); // outside edit mode: nothing to save
    QCOMPARE(b.ask("sectors 1 Nuovo"), QString("OK 2")); // the second user works on

    QSqlQuery remove(db());
    QVERIFY(remove.exec("SET lock_timeout = '200ms'"));
    QVERIFY(!remove.exec("DELETE FROM data_memo WHERE titolo = 'A'"));
    QCOMPARE(remove.lastError().nativeErrorCode(), QString("55P03"));

    QCOMPARE(a.ask("set dopo"), QString("OK"));
    QCOMPARE(a.ask("save"), QString("OK"));
    QCOMPARE(memos(), QStringList{"2|A|dopo"});
    QCOMPARE(openTransactions(), 0);

    QCOMPARE(b.ask("edit"), QString("OK"));
    QCOMPARE(b.ask("set di b"), QString("OK"));
    QCOMPARE(a.ask("edit"), kLocked);
    QCOMPARE(b.ask("save"), QString("OK"));
    QCOMPARE(memos(), QStringList{"2|A|di b"});
}

void TestStoreClients::simultaneousKeys_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("table");
    QTest::addColumn<QString>("key");
    QTest::newRow("sectors") << "sectors 150" << "settori" << "id_settore";
    QTest::newRow("topics") << "topics 1 150" << "argomenti" << "id_argomento";
}

// Two users add sectors (topics) one after another at the same moment: every insert goes
// in, each with a key of its own.
void TestStoreClients::simultaneousKeys()
{
    QFETCH(QString, command);
    QFETCH(QString, table);
    QFETCH(QString, key);
    const int before = scalar("SELECT count(*) FROM " + table).toInt();
    Client a(m_uri), b(m_uri);
    QVERIFY(a.ready() && b.ready());
    a.send(command + " A");
    b.send(command + " B");
    const QString fromA = a.answer();
    const QString fromB = b.answer();
    QVERIFY2(fromA.startsWith("OK "), qPrintable(fromA));
    QVERIFY2(fromB.startsWith("OK "), qPrintable(fromB));
    const QStringList keys = fromA.mid(3).split(' ') + fromB.mid(3).split(' ');
    QCOMPARE(keys.size(), 300);
    QCOMPARE(QSet<QString>(keys.cbegin(), keys.cend()).size(), 300);
    QCOMPARE(scalar("SELECT count(*) FROM " + table).toInt(), before + 300);
    QCOMPARE(scalar(QStringLiteral("SELECT count(DISTINCT %1) FROM %2").arg(key, table)).toInt(), before + 300);
}

void TestStoreClients::sameNameAtOnce_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("table");
    QTest::newRow("sectors") << "addsector" << "settori WHERE true";
    QTest::newRow("topics") << "addtopic 1" << "argomenti WHERE id_settore = 1";
}

// Two users, whose dialogs both listed the catalogue before either added, add the same
// name at the same moment: one gets it, the other is told it exists, and the store holds
// it once.
void TestStoreClients::sameNameAtOnce()
{
    QFETCH(QString, command);
    QFETCH(QString, table);
    Client a(m_uri), b(m_uri);
    QVERIFY(a.ready() && b.ready());
    const int before = scalar("SELECT count(*) FROM " + table).toInt();
    for (int i = 1; i <= 20; ++i) {
        const QString name = QStringLiteral("OMEGA %1").arg(i);
        a.send(command + ' ' + name);
        b.send(command + ' ' + name);
        const QStringList answers = {a.answer(), b.answer()};
        QCOMPARE(answers.filter(QRegularExpression("^OK -?\\d+$")).size(), 1);
        QCOMPARE(answers.filter(QRegularExpression("^EXISTS .*" + QRegularExpression::escape(name))).size(), 1);
        QCOMPARE(scalar(QStringLiteral("SELECT count(*) FROM %1 AND descrizione = '%2'").arg(table, name)).toInt(), 1);
    }
    QCOMPARE(scalar("SELECT count(*) FROM " + table).toInt(), before + 20);
}

void TestStoreClients::deleteWhileAMemoIsFiled_data()
{
    QTest::addColumn<QString>("command");
    QTest::newRow("sector") << "delsector 5";
    QTest::newRow("topic") << "deltopic 5 6";
}

// One user deletes a sector (topic) that no memo uses yet, while another is filing the
// first memo under it: the delete waits for the memo's commit and is then refused, so no
// memo is left without its sector and topic.
void TestStoreClients::deleteWhileAMemoIsFiled()
{
    QFETCH(QString, command);
    exec(QStringLiteral("INSERT INTO Settori VALUES (5, 'Casa')"));
    exec(QStringLiteral("INSERT INTO Argomenti VALUES (5, 6, 'Spesa')"));
    Client a(m_uri);
    QVERIFY(a.ready());
    exec(QStringLiteral("BEGIN"));
    exec(QStringLiteral("INSERT INTO Data_Memo VALUES (5, 6, 'LATTE', 'due litri')"));
    a.send(command);
    // Until the delete either waits for this transaction or has answered.
    QElapsedTimer clock;
    clock.start();
    while (scalar("SELECT count(*) FROM pg_locks WHERE NOT granted").toInt() == 0) {
        QVERIFY2(clock.elapsed() < 20000, "the delete neither waited nor answered");
        QTest::qWait(20);
        if (a.hasAnswer())
            break;
    }
    exec(QStringLiteral("COMMIT"));
    QCOMPARE(a.answer(), QString("INUSE"));
    QCOMPARE(scalar("SELECT count(*) FROM data_memo m WHERE NOT EXISTS (SELECT 1 FROM argomenti t "
                    "WHERE t.id_settore = m.id_settore AND t.id_argomento = m.id_argomento) "
                    "OR NOT EXISTS (SELECT 1 FROM settori s WHERE s.id_settore = m.id_settore)")
                 .toInt(),
             0);
    QCOMPARE(scalar("SELECT count(*) FROM argomenti WHERE id_argomento = 6").toInt(), 1);
    // Once the memo has gone, the same delete goes through.
    exec(QStringLiteral("DELETE FROM Data_Memo WHERE Id_Argomento = 6"));
    QCOMPARE(a.ask(command), QString("OK"));
    QCOMPARE(scalar("SELECT count(*) FROM argomenti WHERE id_argomento = 6").toInt(), 0);
}

void TestStoreClients::memoGoneUnderAnotherUser_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<QStringList>("after");
    QTest::newRow("deleted") << "DELETE FROM data_memo" << QStringList();
    QTest::newRow("renamed") << "UPDATE data_memo SET titolo = 'A bis'" << QStringList{"2|A bis|prima"};
    QTest::newRow("moved") << "UPDATE data_memo SET id_argomento = 3" << QStringList{"3|A|prima"};
}

// A memo shown to one user is deleted or renamed by another: the first user's edit says
// so, writes nothing and leaves nothing open.
void TestStoreClients::memoGoneUnderAnotherUser()
{
    QFETCH(QString, change);
    QFETCH(QStringList, after);
    Client a(m_uri);
    QVERIFY(a.ready());
    QCOMPARE(a.ask("open 1 2 A"), QString("OK"));
    exec(change);
    QCOMPARE(a.ask("edit"), "GONE " + EditSession::memoGoneMessage());
    QCOMPARE(openTransactions(), 0);
    QCOMPARE(a.ask("save"), QString("OK")); // nothing to save
    QCOMPARE(memos(), after);
}

// The server stops answering in the middle of a save (its backend stopped, as a cut
// network looks): the save gives up after the store's deadline, says so, and keeps the
// edit with its text; once the server answers again, the same save goes through.
void TestStoreClients::saveToAServerThatStopsAnswering()
{
    Database db;
    db.setDatabaseName(QStringLiteral("DB_Master"));
    db.setServer(m_uri);
    db.setStatementDeadline(1000);
    db.setConnected(true);
    Query body;
    body.setObjectName(QStringLiteral("qry_Argomenti_Blob"));
    body.setDatabase(&db);
    body.setSql(Statements::Body);
    body.setRequestLive(true);
    body.setParamInt(QStringLiteral("Id_Settore"), 1);
    body.setParamInt(QStringLiteral("Id_Argomento"), 2);
    body.setParamText(QStringLiteral("Titolo"), QStringLiteral("A"));
    body.open();
    EditSession session(&db, &body);
    session.start();
    body.fieldByName(QStringLiteral("Data_Argomento")).setAsString(QStringLiteral("dopo"));

    const int backend = pg::backendPid(db.connection());
    QVERIFY(backend > 0);
    QCOMPARE(::kill(backend, SIGSTOP), 0);
    // Without a bound the save would wait for as long as the backend stays stopped: it is
    // let go after a while in any case, and the save must not have succeeded by then.
    std::atomic_bool saved = false;
    std::thread release([backend, &saved] {
        for (int i = 0; i < 250 && !saved; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(backend, SIGCONT);
    });
    QString message;
    try {
        session.save();
    } catch (const StoreError &e) {
        message = e.message();
    }
    saved = true;
    release.join();
    QVERIFY2(message.contains(QStringLiteral("non ha risposto per 3 secondi")), qPrintable(message));
    QVERIFY(session.active());
    QCOMPARE(body.fieldByName(QStringLiteral("Data_Argomento")).asString(), QStringLiteral("dopo"));
    QCOMPARE(memos(), QStringList{"2|A|prima"});

    // The stopped backend still held the memo's lock; once it has ended, the save goes in.
    QTRY_COMPARE_WITH_TIMEOUT(scalar(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(backend)).toInt(),
                              0, 20000);
    session.save();
    QVERIFY(!session.active());
    QCOMPARE(memos(), QStringList{"2|A|dopo"});
}

QTEST_GUILESS_MAIN(TestStoreClients)
#include "tst_store_clients.moc"
