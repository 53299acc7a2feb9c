// Stores on a PostgreSQL server: naming the server, making the tables, copying a catalogue
// between the two engines. Runs against the real server named by VAVO_PG_URI (see
// scripts/pg-test-server.sh); each test gets a database of its own.

#include "Dialect.h"
#include "ProgramFolder.h"
#include "StoreCopy.h"
#include "StoreError.h"

#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QUuid>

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

// The rows of a SQLite store, each value with its SQLite type, in key order.
QStringList dumpSqlite(const QString &programDir)
{
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "dump");
        db.setDatabaseName(storeFilePath(programDir));
        db.open();
        QSqlQuery q(db);
        for (const char *sql :
             {"SELECT Id_Settore, quote(Descrizione), typeof(Descrizione) FROM Settori ORDER BY 1",
              "SELECT Id_Settore, Id_Argomento, quote(Descrizione), typeof(Descrizione) FROM Argomenti ORDER BY 2",
              "SELECT Id_Settore, Id_Argomento, quote(Titolo), hex(Data_Argomento), typeof(Data_Argomento) "
              "FROM Data_Memo ORDER BY 1, 2, 3"}) {
            if (!q.exec(sql))
                out << q.lastError().text();
            while (q.next()) {
                QStringList row;
                for (int i = 0; i < q.record().count(); ++i)
                    row << q.value(i).toString();
                out << row.join('|');
            }
        }
    }
    QSqlDatabase::removeDatabase("dump");
    return out;
}

} // namespace

class TestServer : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void parseUri_data();
    void parseUri();
    void badUriHidesPassword();
    void serverDown();

    void initMakesTables();
    void initRefusesExistingTables_data();
    void initRefusesExistingTables();
    void columnSizes();
    void descriptionOrder();
    void roundTrip();
    void copyFailureWritesNothing();
    void copyRefusesNonEmptyTarget();

private:
    void needServer();
    QSqlDatabase testDb();

    QString m_admin; // the server's URI, from VAVO_PG_URI
    QString m_dbName;
    QString m_uri; // this test's own database
    QString m_connection;
};

void TestServer::init()
{
    m_admin = qEnvironmentVariable("VAVO_PG_URI");
    m_dbName.clear();
    m_uri.clear();
}

void TestServer::needServer()
{
    if (m_admin.isEmpty())
        QSKIP("VAVO_PG_URI is not set: no PostgreSQL server to test on (eval \"$(bash scripts/pg-test-server.sh "
              "start)\" starts one)");
    m_dbName = QStringLiteral("vavo_t_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    {
        StoreConnection admin(m_admin, StoreConnection::Mode::Write);
        admin.exec(QStringLiteral("CREATE DATABASE %1").arg(m_dbName));
    }
    QUrl url(m_admin);
    url.setPath(QLatin1Char('/') + m_dbName);
    m_uri = url.toString();
}

QSqlDatabase TestServer::testDb()
{
    if (m_connection.isEmpty()) {
        m_connection = QStringLiteral("test-") + m_dbName;
        openServer(ServerAddress::parse(m_uri), m_connection);
    }
    return QSqlDatabase::database(m_connection, false);
}

void TestServer::cleanup()
{
    if (!m_connection.isEmpty()) {
        QSqlDatabase::database(m_connection, false).close();
        QSqlDatabase::removeDatabase(m_connection);
        m_connection.clear();
    }
    if (!m_dbName.isEmpty()) {
        StoreConnection admin(m_admin, StoreConnection::Mode::Write);
        admin.exec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_dbName));
    }
}

void TestServer::parseUri_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("extra"); // key=value of one more keyword, or empty

    QTest::newRow("socket folder") << "postgresql://anna@/catalogo?host=/var/run/postgresql"
                                   << "anna@/var/run/postgresql/catalogo" << "/var/run/postgresql" << "";
    QTest::newRow("host, port, sslmode, password")
        << "postgresql://anna:segreto@db.example.it:5433/catalogo?sslmode=verify-full"
        << "anna@db.example.it:5433/catalogo" << "db.example.it" << "sslmode=verify-full";
    QTest::newRow("percent-encoded") << "postgres://%61nna@localhost/cat%20alogo"
                                     << "anna@localhost/cat alogo" << "localhost" << "";
    QTest::newRow("no user, no host") << "postgresql:///catalogo" << "localhost/catalogo" << "" << "";
}

void TestServer::parseUri()
{
    QFETCH(QString, uri);
    QFETCH(QString, display);
    QFETCH(QString, host);
    QFETCH(QString, extra);
    QVERIFY(ServerAddress::isServerUri(uri));
    const ServerAddress server = ServerAddress::parse(uri);
    QCOMPARE(server.displayName(), display);
    QCOMPARE(server.option("host"), host);
    QVERIFY(!server.displayName().contains("segreto"));
    if (!extra.isEmpty())
        QCOMPARE(server.option(extra.section('=', 0, 0)), extra.section('=', 1));
    QVERIFY(!ServerAddress::isServerUri("/home/anna/vavo"));
}

void TestServer::badUriHidesPassword()
{
    QString message;
    try {
        ServerAddress::parse("postgresql://anna:segr%ZZeto@host/catalogo");
    } catch (const StoreError &e) {
        message = e.message();
    }
    QVERIFY2(message.startsWith("Indirizzo del server non valido"), qPrintable(message));
    QVERIFY(!message.contains("segr"));
}

// Nobody listening: the tool says which server and why, never the password, and fails.
void TestServer::serverDown()
{
    QTemporaryDir nowhere;
    const QString uri = "postgresql://anna:segreto@/catalogo?host=" + nowhere.path() + "&connect_timeout=5";
    const Run r = tool({"init", "--server", uri});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("Impossibile collegarsi al server anna@" + nowhere.path() + "/catalogo: "), qPrintable(r.err));
    QVERIFY(!r.err.contains("segreto") && !r.out.contains("segreto"));
}

void TestServer::initMakesTables()
{
    needServer();
    const Run r = tool({"init", "--server", m_uri});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(r.out.startsWith("Create le tabelle Settori, Argomenti e Data_Memo sul server vavo@"));

    QSqlQuery q(testDb());
    // Keys: the memo triple is Data_Memo's key; the topic index by sector exists.
    QVERIFY(q.exec("SELECT c.relname, string_agg(a.attname, ',' ORDER BY array_position(i.indkey, a.attnum)), "
                   "i.indisprimary FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                   "JOIN pg_class t ON t.oid = i.indrelid AND t.relnamespace = current_schema()::regnamespace "
                   "JOIN pg_attribute a ON a.attrelid = i.indrelid AND a.attnum = ANY(i.indkey) "
                   "GROUP BY c.relname, i.indisprimary ORDER BY 1"));
    QStringList indexes;
    while (q.next())
        indexes << QString("%1(%2)%3").arg(q.value(0).toString(), q.value(1).toString(),
                                            q.value(2).toBool() ? " key" : "");
    QCOMPARE(indexes, (QStringList{"argomenti_pkey(id_argomento) key", "argomenti_settore(id_settore,descrizione)",
                                   "data_memo_triple(id_settore,id_argomento,titolo) key",
                                   "settori_pkey(id_settore) key"}));
    QVERIFY(q.exec("SELECT data_type FROM information_schema.columns WHERE table_name = 'data_memo' "
                   "AND column_name = 'data_argomento'")
            && q.next());
    QCOMPARE(q.value(0).toString(), "bytea");
    QCOMPARE(Dialect::postgres().existingStoreTables(testDb()), Dialect::storeTables());
}

void TestServer::initRefusesExistingTables_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("named");
    QTest::newRow("the tables") << "" << "Settori, Argomenti, Data_Memo";
    QTest::newRow("another table named Argomenti") << "CREATE TABLE argomenti (nota text)" << "Argomenti";
    QTest::newRow("quoted upper case") << "CREATE TABLE \"DATA_MEMO\" (x int)" << "Data_Memo";
}

void TestServer::initRefusesExistingTables()
{
    QFETCH(QString, before);
    QFETCH(QString, named);
    needServer();
    if (before.isEmpty())
        QCOMPARE(tool({"init", "--server", m_uri}).code, 0);
    else
        QVERIFY(QSqlQuery(testDb()).exec(before));
    const QStringList tablesBefore = Dialect::postgres().existingStoreTables(testDb());
    const Run r = tool({"init", "--server", m_uri});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("ha già le tabelle " + named + ": lasciato com'è"), qPrintable(r.err));
    // Nothing was added beside what was there.
    QCOMPARE(Dialect::postgres().existingStoreTables(testDb()), tablesBefore);
}

void TestServer::columnSizes()
{
    needServer();
    QCOMPARE(tool({"init", "--server", m_uri}).code, 0);
    QTemporaryDir dir;
    initProgramFolder(dir.path());
    StoreConnection lite(dir.path(), StoreConnection::Mode::Read);
    for (const char *table : {"Settori", "Argomenti", "DATA_MEMO"}) {
        QStringList server, embedded;
        for (const ColumnInfo &c : Dialect::postgres().columns(testDb(), table))
            server << QString("%1 %2").arg(c.name.toLower()).arg(c.size);
        for (const ColumnInfo &c : Dialect::sqlite().columns(lite.db(), table))
            embedded << QString("%1 %2").arg(c.name.toLower()).arg(c.size);
        QCOMPARE(server, embedded);
    }
    QCOMPARE(Dialect::postgres().columns(testDb(), "Settori").value(1).size, 40);
    QVERIFY(Dialect::postgres().columns(testDb(), "Nessuna").isEmpty());
}

// Descriptions sort without regard to case, an accented letter right after its base letter.
void TestServer::descriptionOrder()
{
    needServer();
    QCOMPARE(tool({"init", "--server", m_uri}).code, 0);
    QSqlQuery q(testDb());
    QVERIFY(q.exec("INSERT INTO settori VALUES (1, 'b'), (2, 'a'), (3, 'Z'), (4, 'à'), (5, 'A'), (6, 'Ab'), (7, 'ab')"));
    QVERIFY(q.exec("SELECT Descrizione FROM Settori S ORDER BY S.Descrizione ASC"));
    QStringList order;
    while (q.next())
        order << q.value(0).toString();
    QCOMPARE(order, (QStringList{"A", "a", "à", "Ab", "ab", "b", "Z"}));
}

// SQLite -> PostgreSQL -> SQLite gives back the same rows, types included.
void TestServer::roundTrip()
{
    needServer();
    QTemporaryDir dir;
    const QString first = dir.filePath("prima"), second = dir.filePath("seconda");
    initProgramFolder(first);
    QByteArray big = "{\\rtf1\\ansi ";
    while (big.size() < 300000)
        big += "Una riga lunga con \\'e8 accenti e parole. ";
    big += '}';
    {
        StoreConnection lite(first, StoreConnection::Mode::Write);
        QSqlQuery q(lite.db());
        QVERIFY(q.exec("INSERT INTO Settori VALUES (1, 'Lavoro'), (2, 'L''altro è qui'), (3, NULL), (2147483647, '😀 ∑')"));
        QVERIFY(q.exec("INSERT INTO Argomenti VALUES (1, 0, 'Note'), (2, 1, ''), (9, 2, NULL)"));
        QVERIFY(q.prepare("INSERT INTO Data_Memo VALUES (?, ?, ?, ?)"));
        const QList<QVariantList> rows = {
            {1, 0, "PRIMO", "{\\rtf1 ciao è}"},
            {1, 0, "Primo", QVariant(QMetaType(QMetaType::QString))},
            {1, 0, "SECONDO 'VIRGOLETTE'", ""},
            {2, 1, "GRANDE", QString::fromLatin1(big)},
            {2, 1, "BYTE", QByteArray("\xff\xfe\x00 non UTF-8", 15)},
            {9, 2, "SENZA ARGOMENTO", "testo semplice"},
        };
        for (const QVariantList &row : rows) {
            for (int i = 0; i < row.size(); ++i)
                q.bindValue(i, row.at(i));
            QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
        }
    }
    Run r = tool({"copy", first, m_uri});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(r.out.contains("Data_Memo: 6 righe, somma di controllo"));
    r = tool({"copy", m_uri, second});
    QVERIFY2(r.code == 0, qPrintable(r.err));

    const QStringList before = dumpSqlite(first), after = dumpSqlite(second);
    QCOMPARE(before.size(), 4 + 3 + 6);
    QCOMPARE(after, before);
    // The server holds the same rows as the source, by the engine-neutral checksums.
    StoreConnection lite(first, StoreConnection::Mode::Read);
    StoreConnection server(m_uri, StoreConnection::Mode::Read);
    const QVector<TableCopy> a = storeChecksums(lite), b = storeChecksums(server);
    for (int i = 0; i < a.size(); ++i) {
        QCOMPARE(b.at(i).rows, a.at(i).rows);
        QCOMPARE(b.at(i).checksum, a.at(i).checksum);
    }
}

// A row the server refuses (a description longer than its column) undoes the whole copy.
void TestServer::copyFailureWritesNothing()
{
    needServer();
    QTemporaryDir dir;
    initProgramFolder(dir.path());
    {
        StoreConnection lite(dir.path(), StoreConnection::Mode::Write);
        lite.exec("INSERT INTO Settori VALUES (1, 'Breve')");
        lite.exec("INSERT INTO Argomenti VALUES (1, 1, '" + QString(101, 'x') + "')");
    }
    const Run r = tool({"copy", dir.path(), m_uri});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("tabella Argomenti, riga 1") && r.err.contains("Niente è stato scritto nella destinazione"),
             qPrintable(r.err));
    QCOMPARE(Dialect::postgres().existingStoreTables(testDb()), QStringList());
}

void TestServer::copyRefusesNonEmptyTarget()
{
    needServer();
    QCOMPARE(tool({"init", "--server", m_uri}).code, 0);
    QVERIFY(QSqlQuery(testDb()).exec("INSERT INTO data_memo VALUES (1, 1, 'GIÀ QUI', NULL)"));
    QTemporaryDir dir;
    initProgramFolder(dir.path());
    const Run r = tool({"copy", dir.path(), m_uri});
    QCOMPARE(r.code, 1);
    QVERIFY2(r.err.contains("non è vuota (la tabella Data_Memo ha già delle righe)"), qPrintable(r.err));
    QSqlQuery q(testDb());
    QVERIFY(q.exec("SELECT count(*) FROM data_memo") && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
