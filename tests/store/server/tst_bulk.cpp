// Rows written in batches to a PostgreSQL server (BulkInsert: binary COPY under a savepoint
// per batch) and vavo-store copy over it: every byte as given, every row counted once, and
// on a row the server refuses, wherever it falls in a batch, that row named and nothing
// kept. Runs against the real server named by VAVO_PG_URI (scripts/pg-test-server.sh); each
// test gets a database of its own.

#include "BulkInsert.h"
#include "Dialect.h"
#include "ProgramFolder.h"
#include "StoreCopy.h"
#include "StoreError.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

#include <optional>

using namespace vavo;

namespace {

struct Run {
    int code = -1;
    QString out;
    QString err;
};

Run tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(VAVO_STORE_TOOL), args);
    p.waitForFinished(120000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

QVector<QVariant> memo(const QVariant &sector, const QVariant &topic, const QVariant &title, const QVariant &body)
{
    return {sector, topic, title, body};
}

const QStringList kMemoColumns = {"Id_Settore", "Id_Argomento", "Titolo", "Data_Argomento"};

qint64 count(StoreConnection &store, const QString &table)
{
    QSqlQuery q(store.db());
    if (!q.exec("SELECT count(*) FROM " + table) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

// A small SQLite catalogue of n memos in one topic, titles "MEMO 001"...; bodies of
// different sizes. titleOf may give a row its own title.
void makeStore(const QString &dir, int n, const std::function<QString(int)> &titleOf = {})
{
    initProgramFolder(dir);
    StoreConnection lite(dir, StoreConnection::Mode::Write);
    lite.exec("INSERT INTO Settori VALUES (1, 'Lavoro')");
    lite.exec("INSERT INTO Argomenti VALUES (1, 1, 'Note')");
    QSqlQuery q(lite.db());
    QVERIFY(q.prepare("INSERT INTO Data_Memo VALUES (1, 1, ?, ?)"));
    for (int i = 1; i <= n; ++i) {
        const QString title = titleOf ? titleOf(i) : QString();
        q.bindValue(0, title.isEmpty() ? QStringLiteral("MEMO %1").arg(i, 3, 10, QLatin1Char('0')) : title);
        q.bindValue(1, QStringLiteral("{\\rtf1 testo %1 ").arg(i) + QString(i * 37, QLatin1Char('x')) + "}");
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }
}

} // namespace

class TestBulk : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void exactAcrossBatches();
    void refusedRowUndoesAll_data();
    void refusedRowUndoesAll();
    void copyNamesRefusedRow_data();
    void copyNamesRefusedRow();
    void copyQueuesEveryMemoForSearch();
    void copyByRoleWithoutWriteRights();

private:
    bool needServer();

    QString m_admin;
    QString m_dbName;
    QString m_uri;
};

#define NEED_SERVER()          \
    do {                       \
        if (!needServer())     \
            return;            \
    } while (false)

void TestBulk::init()
{
    m_admin = qEnvironmentVariable("VAVO_PG_URI");
    m_dbName.clear();
    m_uri.clear();
}

bool TestBulk::needServer()
{
    if (m_admin.isEmpty()) {
        QTest::qSkip("VAVO_PG_URI is not set: no PostgreSQL server to test on (eval \"$(bash scripts/pg-test-server.sh "
                     "start)\" starts one)",
                     __FILE__, __LINE__);
        return false;
    }
    m_dbName = QStringLiteral("vavo_b_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    {
        StoreConnection admin(m_admin, StoreConnection::Mode::Write);
        admin.exec(QStringLiteral("CREATE DATABASE %1").arg(m_dbName));
    }
    QUrl url(m_admin);
    url.setPath(QLatin1Char('/') + m_dbName);
    m_uri = url.toString();
    return true;
}

void TestBulk::cleanup()
{
    if (!m_dbName.isEmpty()) {
        StoreConnection admin(m_admin, StoreConnection::Mode::Write);
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_dbName));
    }
}

// Rows over several batches of three, with the values a catalogue holds at its edges, come
// back byte for byte; a value the binary form does not carry (a number given as text) goes
// in its own statement between batches, in its place.
void TestBulk::exactAcrossBatches()
{
    NEED_SERVER();
    initServerStore(m_uri);
    QByteArray big = "{\\rtf1\\ansi ";
    while (big.size() < 300000)
        big += "Una riga lunga con \\'e8 accenti. ";
    big += '}';
    const QByteArray raw("\x00\xff\xfe\\x41 \"'\t\r\n,;", 16);
    const QList<QVector<QVariant>> rows = {
        memo(1, 1, "PRIMO", QVariant(QMetaType(QMetaType::QByteArray))),
        memo(1, 1, "SECONDO", QByteArray("")),
        memo(1, 1, QByteArray("BYTE \xc3\xa8"), raw),
        memo(1, 1, "GRANDE", big),
        memo(QStringLiteral("7"), 2, "DA TESTO", QStringLiteral("{\\rtf1 è}")),
        memo(2147483647, -2147483647 - 1, QStringLiteral("😀 ∑ \\N"), QStringLiteral("\\.")),
        memo(qint64(3), 1u, "", QByteArray("\\.\n")),
    };
    {
        StoreConnection store(m_uri, StoreConnection::Mode::Write);
        StoreTransaction transaction(store);
        {
            BulkInsert sectors(store, "Settori", {"Id_Settore", "Descrizione"});
            sectors.setBatchLimits(2, 1 << 20);
            sectors.add({1, QVariant(QMetaType(QMetaType::QString))}, "s1");
            sectors.add({2, QStringLiteral("L'altro è qui")}, "s2");
            sectors.add({3, QByteArray("")}, "s3");
            sectors.flush();
            QCOMPARE(sectors.written(), 3);

            BulkInsert memos(store, "Data_Memo", kMemoColumns);
            memos.setBatchLimits(3, 1 << 30);
            for (int i = 0; i < rows.size(); ++i)
                memos.add(rows.at(i), QString::number(i + 1));
            memos.flush();
            QCOMPARE(memos.written(), rows.size());
        }
        transaction.commit();
    }
    StoreConnection store(m_uri, StoreConnection::Mode::Read);
    QSqlQuery q(store.db());
    QVERIFY(q.exec("SELECT id_settore, descrizione IS NULL, convert_to(descrizione, 'UTF8') FROM settori ORDER BY 1"));
    QStringList sectors;
    while (q.next())
        sectors << QStringLiteral("%1|%2|%3").arg(q.value(0).toString(), q.value(1).toString(),
                                                  QString::fromLatin1(q.value(2).toByteArray().toHex()));
    QCOMPARE(sectors, QStringList({"1|true|", "2|false|" + QString::fromLatin1(QByteArray("L'altro \xc3\xa8 qui").toHex()),
                                   "3|false|"}));
    QVERIFY(q.exec("SELECT id_settore, id_argomento, encode(convert_to(titolo, 'UTF8'), 'hex'), "
                   "data_argomento IS NULL, encode(data_argomento, 'hex') FROM data_memo"));
    QStringList got;
    while (q.next())
        got << QStringLiteral("%1|%2|%3|%4|%5").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                                    q.value(3).toString(), q.value(4).toString());
    QStringList expected;
    for (const QVector<QVariant> &r : rows) {
        const auto bytes = [](const QVariant &v) {
            return v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
        };
        expected << QStringLiteral("%1|%2|%3|%4|%5")
                        .arg(r[0].toString(), r[1].toString(), QString::fromLatin1(bytes(r[2]).toHex()),
                             r[3].isNull() ? "true" : "false", QString::fromLatin1(bytes(r[3]).toHex()));
    }
    got.sort();
    expected.sort();
    QCOMPARE(got, expected);
}

// Ten memos in batches of four; row 6, in the second batch, is refused. The error names
// row 6 and, once the caller's transaction is rolled back, nothing of any batch is kept;
// the connection serves the next transaction.
void TestBulk::refusedRowUndoesAll_data()
{
    QTest::addColumn<QVector<QVariant>>("row6");
    QTest::addColumn<QString>("serverSetup"); // run before, on the fresh tables
    QTest::addColumn<QString>("message");     // in the store's message

    QTest::newRow("duplicate key in the same batch") << memo(1, 1, "MEMO 5", "b") << "" << "Esiste già";
    QTest::newRow("duplicate key of an earlier batch") << memo(1, 1, "MEMO 1", "b") << "" << "Esiste già";
    QTest::newRow("title longer than its column") << memo(1, 1, QString(101, 'T'), "b") << "" << "100";
    QTest::newRow("title not UTF-8") << memo(1, 1, QByteArray("MEMO \xff"), "b") << "" << "";
    QTest::newRow("key out of range") << memo(qint64(1) << 40, 1, "MEMO 6", "b") << "" << "";
    QTest::newRow("server refuses the row")
        << memo(1, 1, "RIFIUTATO", "b")
        << "CREATE FUNCTION rifiuta() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
           "IF NEW.titolo = 'RIFIUTATO' THEN RAISE EXCEPTION 'titolo rifiutato dal server'; END IF; RETURN NEW; END $f$;"
           "CREATE TRIGGER rifiuta BEFORE INSERT ON data_memo FOR EACH ROW EXECUTE FUNCTION rifiuta()"
        << "titolo rifiutato dal server";
}

void TestBulk::refusedRowUndoesAll()
{
    QFETCH(QVector<QVariant>, row6);
    QFETCH(QString, serverSetup);
    QFETCH(QString, message);
    NEED_SERVER();
    initServerStore(m_uri);
    StoreConnection store(m_uri, StoreConnection::Mode::Write);
    if (!serverSetup.isEmpty())
        store.exec(serverSetup);
    std::optional<BulkInsertError> error;
    {
        StoreTransaction transaction(store);
        BulkInsert memos(store, "Data_Memo", kMemoColumns);
        memos.setBatchLimits(4, 1 << 30);
        try {
            for (int i = 1; i <= 10; ++i)
                memos.add(i == 6 ? row6 : memo(1, 1, QStringLiteral("MEMO %1").arg(i), QByteArray(i * 100, 'b')),
                          QStringLiteral("riga %1").arg(i));
            memos.flush();
            transaction.commit();
        } catch (const BulkInsertError &e) {
            error = e;
        }
        QVERIFY2(error.has_value(), "the refused row was not reported");
        QCOMPARE(error->label(), QStringLiteral("riga 6"));
        QVERIFY2(error->message().contains(message), qPrintable(error->message()));
        QVERIFY(error->sqlError().isValid());
    }
    QCOMPARE(count(store, "data_memo"), 0);
    // The connection is whole: a later transaction writes.
    StoreTransaction again(store);
    BulkInsert memos(store, "Data_Memo", kMemoColumns);
    memos.add(memo(1, 1, "DOPO", "b"));
    memos.flush();
    again.commit();
    QCOMPARE(count(store, "data_memo"), 1);
}

// vavo-store copy names the row a server refuses in the middle of a table, and leaves the
// server's database as it found it.
void TestBulk::copyNamesRefusedRow_data()
{
    QTest::addColumn<bool>("initFirst"); // the tables made by init, then a trigger refusing a title
    QTest::addColumn<int>("badRow");
    QTest::newRow("title too long, empty database") << false << 23;
    QTest::newRow("server refuses, tables made by init") << true << 37;
}

void TestBulk::copyNamesRefusedRow()
{
    QFETCH(bool, initFirst);
    QFETCH(int, badRow);
    NEED_SERVER();
    QTemporaryDir dir;
    // The copy counts rows in key order: the bad title keeps its place among the others.
    makeStore(dir.path(), 50, [&](int i) {
        const QString title = QStringLiteral("MEMO %1").arg(i, 3, 10, QLatin1Char('0'));
        if (i != badRow)
            return title;
        return initFirst ? title + QStringLiteral(" RIFIUTATO") : title.leftJustified(101, QLatin1Char('T'));
    });
    if (initFirst) {
        QCOMPARE(tool({"init", "--server", m_uri}).code, 0);
        StoreConnection store(m_uri, StoreConnection::Mode::Write);
        store.exec("CREATE FUNCTION rifiuta() RETURNS trigger LANGUAGE plpgsql AS $f$ BEGIN "
                   "IF NEW.titolo LIKE '%RIFIUTATO' THEN RAISE EXCEPTION 'titolo rifiutato dal server'; END IF; "
                   "RETURN NEW; END $f$");
        store.exec("CREATE TRIGGER rifiuta BEFORE INSERT ON data_memo FOR EACH ROW EXECUTE FUNCTION rifiuta()");
    }
    const Run r = tool({"copy", dir.path(), m_uri});
    QCOMPARE(r.code, 1);
    QVERIFY2(!r.err.contains("Unable to free statement"), qPrintable(r.err));
    QVERIFY2(r.err.contains(QStringLiteral("tabella Data_Memo, riga %1:").arg(badRow))
                 && r.err.contains("Niente è stato scritto nella destinazione"),
             qPrintable(r.err));
    StoreConnection store(m_uri, StoreConnection::Mode::Read);
    if (initFirst) {
        for (const QString &table : Dialect::storeTables())
            QCOMPARE(count(store, table), 0);
    } else {
        QCOMPARE(Dialect::postgres().existingStoreTables(store.db()), QStringList());
    }
}

// A copy into an empty database makes the search index after the rows: every memo is in
// its queue, once, and the trigger queues later writes.
void TestBulk::copyQueuesEveryMemoForSearch()
{
    NEED_SERVER();
    QTemporaryDir dir;
    makeStore(dir.path(), 40);
    const Run r = tool({"copy", dir.path(), m_uri});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    StoreConnection store(m_uri, StoreConnection::Mode::Write);
    QSqlQuery q(store.db());
    QVERIFY(q.exec("SELECT count(*), count(DISTINCT (id_settore, id_argomento, titolo)) FROM search_queue") && q.next());
    QCOMPARE(q.value(0).toInt(), 40);
    QCOMPARE(q.value(1).toInt(), 40);
    store.exec("INSERT INTO data_memo VALUES (1, 1, 'NUOVO', NULL)");
    QCOMPARE(count(store, "search_queue"), 41);
}

// A role that may only read the tables: the server refuses the first COPY, no row is to
// blame, and the copy says so and writes nothing.
void TestBulk::copyByRoleWithoutWriteRights()
{
    NEED_SERVER();
    QTemporaryDir dir;
    makeStore(dir.path(), 5);
    QCOMPARE(tool({"init", "--server", m_uri}).code, 0);
    const QString role = m_dbName + QStringLiteral("_lettore");
    {
        StoreConnection store(m_uri, StoreConnection::Mode::Write);
        store.exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'lettura'").arg(role));
        store.exec(QStringLiteral("GRANT SELECT ON settori, argomenti, data_memo TO %1").arg(role));
    }
    QUrl reader(m_uri);
    reader.setUserName(role);
    qputenv("PGPASSWORD", "lettura");
    const Run r = tool({"copy", dir.path(), reader.toString()});
    qunsetenv("PGPASSWORD");
    {
        StoreConnection store(m_uri, StoreConnection::Mode::Write);
        store.exec(QStringLiteral("DROP OWNED BY %1").arg(role));
        store.exec(QStringLiteral("DROP ROLE %1").arg(role));
    }
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("tabella Settori: ") && r.err.contains("Niente è stato scritto nella destinazione")
                 && !r.err.contains("Unable to free statement"),
             qPrintable(r.err));
    StoreConnection store(m_uri, StoreConnection::Mode::Read);
    for (const QString &table : Dialect::storeTables())
        QCOMPARE(count(store, table), 0);
}

QTEST_GUILESS_MAIN(TestBulk)
#include "tst_bulk.moc"
