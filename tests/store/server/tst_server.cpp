// Stores on a PostgreSQL server: naming the server, making the tables, copying a catalogue
// between the two engines. Runs against the real server named by VAVO_PG_URI (see
// scripts/pg-test-server.sh); each test gets a database of its own.

#include "Database.h"
#include "Dialect.h"
#include "Keys.h"
#include "Query.h"
#include "ServerFile.h"
#include "Session.h"
#include "Statements.h"
#include "ProgramFolder.h"
#include "StoreCopy.h"
#include "StoreError.h"

#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QScopeGuard>
#include <QUuid>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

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

#define NEED_SERVER()          \
    do {                       \
        if (!needServer())     \
            return;            \
    } while (false)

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
    void copyKeepsStoredBytes();
    void copyToServerRefusesTextItCannotKeep_data();
    void copyToServerRefusesTextItCannotKeep();

    void serverFile_data();
    void serverFile();
    void aliasOpensServer();
    void startChecks_data();
    void startChecks();
    void roleWithoutWriteRights();
    void savepointKeepsTransaction();
    void lostConnectionDuringEdit();

private:
    bool needServer();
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

// Makes this test's own database. Without a server it marks the test skipped and
// returns false: the caller must then return (NEED_SERVER does), since a skip
// called from a helper ends only the helper.
bool TestServer::needServer()
{
    if (m_admin.isEmpty()) {
        QTest::qSkip("VAVO_PG_URI is not set: no PostgreSQL server to test on (eval \"$(bash scripts/pg-test-server.sh "
                     "start)\" starts one)",
                     __FILE__, __LINE__);
        return false;
    }
    m_dbName = QStringLiteral("vavo_t_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    {
        StoreConnection admin(m_admin, StoreConnection::Mode::Write);
        admin.exec(QStringLiteral("CREATE DATABASE %1").arg(m_dbName));
    }
    QUrl url(m_admin);
    url.setPath(QLatin1Char('/') + m_dbName);
    m_uri = url.toString();
    return true;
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
    NEED_SERVER();
    const Run r = tool({"init", "--server", m_uri});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QVERIFY(r.out.startsWith("Create le tabelle Settori, Argomenti e Data_Memo sul server vavo@"));

    QSqlQuery q(testDb());
    // Keys: the memo triple is Data_Memo's key; the topic index by sector exists.
    QVERIFY(q.exec("SELECT c.relname, string_agg(a.attname, ',' ORDER BY array_position(i.indkey, a.attnum)), "
                   "i.indisprimary FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid "
                   "JOIN pg_class t ON t.oid = i.indrelid AND t.relnamespace = current_schema()::regnamespace "
                   "AND t.relname IN ('settori', 'argomenti', 'data_memo') "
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
    // Beside them, the search index: its table and the trigger that queues every change.
    QVERIFY(q.exec("SELECT count(*) FROM pg_trigger WHERE tgname = 'data_memo_search' "
                   "AND tgrelid = to_regclass('data_memo')") && q.next());
    QCOMPARE(q.value(0).toInt(), 1);
    QVERIFY(q.exec("SELECT to_regclass('search_memo') IS NOT NULL") && q.next() && q.value(0).toBool());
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
    NEED_SERVER();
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
    NEED_SERVER();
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
    NEED_SERVER();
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
    NEED_SERVER();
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
    NEED_SERVER();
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
    NEED_SERVER();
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

namespace {

// Every value of a SQLite store as its storage class and bytes, in key order: nothing
// passes through a decoding, so a changed byte shows.
QStringList storedBytes(const QString &programDir)
{
    StoreConnection lite(programDir, StoreConnection::Mode::Read);
    QStringList out;
    QSqlQuery q(lite.db());
    for (const char *sql :
         {"SELECT Id_Settore, typeof(Descrizione), hex(Descrizione) FROM Settori ORDER BY 1",
          "SELECT Id_Settore, Id_Argomento, typeof(Descrizione), hex(Descrizione) FROM Argomenti ORDER BY 2",
          "SELECT Id_Settore, Id_Argomento, typeof(Titolo), hex(Titolo), typeof(Data_Argomento), hex(Data_Argomento) "
          "FROM Data_Memo ORDER BY 1, 2, hex(Titolo)"}) {
        if (!q.exec(sql))
            out << q.lastError().text();
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            out << row.join('|');
        }
    }
    return out;
}

// A store whose texts hold bytes that are not UTF-8, as legacy stores do: a Windows-1252
// "è", a cut character, a surrogate stored on its own.
void fillWithLegacyBytes(const QString &programDir, bool titles)
{
    StoreConnection lite(programDir, StoreConnection::Mode::Write);
    lite.exec(titles ? "INSERT INTO Settori VALUES (1, CAST(X'4341534520E8' AS TEXT)), (2, '')"
                     : "INSERT INTO Settori VALUES (1, 'CASE'), (2, '')");
    lite.exec(titles ? "INSERT INTO Argomenti VALUES (1, 10, CAST(X'5045524348C3' AS TEXT)), (2, 20, NULL)"
                     : "INSERT INTO Argomenti VALUES (1, 10, 'NOTE'), (2, 20, NULL)");
    lite.exec(titles ? "INSERT INTO Data_Memo VALUES (1, 10, CAST(X'5045534345F09F90' AS TEXT), 'corpo'),"
                       " (1, 10, CAST(X'41EDA080' AS TEXT), NULL)"
                     : "INSERT INTO Data_Memo VALUES (1, 10, 'PESCE', 'corpo'), (1, 10, 'A', NULL)");
    lite.exec("INSERT INTO Data_Memo VALUES (1, 10, 'TESTO', CAST(X'7B5C727466312063696E7175652093E894207D' AS TEXT)),"
              " (1, 10, 'BYTE', X'00FFFE'), (2, 20, 'VUOTO', ''), (2, 20, 'UTF-8 è', 'corpo è'),"
              " (2, 20, CAST(X'EFBBBF424F4D' AS TEXT), CAST(X'EFBBBF636F72706F' AS TEXT))"); // UTF-8 with a byte-order mark
}

} // namespace

// A copy between embedded stores keeps every byte and every storage class, also of texts
// that are not UTF-8; its checksum reads the same bytes, so "verificata" means that.
void TestServer::copyKeepsStoredBytes()
{
    QTemporaryDir dir;
    const QString first = dir.filePath("prima"), second = dir.filePath("seconda");
    initProgramFolder(first);
    fillWithLegacyBytes(first, true);
    const Run r = tool({"copy", first, second});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    const QStringList before = storedBytes(first);
    QCOMPARE(before.size(), 2 + 2 + 7);
    QCOMPARE(storedBytes(second), before);
    StoreConnection a(first, StoreConnection::Mode::Read), b(second, StoreConnection::Mode::Read);
    QCOMPARE(storeChecksums(b).constLast().checksum, storeChecksums(a).constLast().checksum);

    // A changed byte in a title that is not UTF-8 changes the checksum.
    StoreConnection(second, StoreConnection::Mode::Write)
        .exec("UPDATE Data_Memo SET Titolo = CAST(X'5045534345F09F91' AS TEXT) WHERE hex(Titolo) = '5045534345F09F90'");
    StoreConnection c(second, StoreConnection::Mode::Read);
    QVERIFY(storeChecksums(c).constLast().checksum != storeChecksums(a).constLast().checksum);
}

void TestServer::copyToServerRefusesTextItCannotKeep_data()
{
    QTest::addColumn<bool>("legacyTitles");
    QTest::newRow("titles not UTF-8") << true;
    QTest::newRow("only bodies not UTF-8") << false;
}

// A server's text columns hold UTF-8 only: a title or description that is not is refused
// by name before anything is written, never changed. Bodies are bytes there and keep them.
void TestServer::copyToServerRefusesTextItCannotKeep()
{
    QFETCH(bool, legacyTitles);
    NEED_SERVER();
    QTemporaryDir dir;
    const QString first = dir.filePath("prima"), second = dir.filePath("seconda");
    initProgramFolder(first);
    fillWithLegacyBytes(first, legacyTitles);
    Run r = tool({"copy", first, m_uri});
    if (legacyTitles) {
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains("La descrizione del settore 1 (\"CASE \uFFFD\") contiene byte che non sono testo UTF-8"),
                 qPrintable(r.err));
        QCOMPARE(Dialect::postgres().existingStoreTables(testDb()), QStringList());
        return;
    }
    QVERIFY2(r.code == 0, qPrintable(r.err));
    r = tool({"copy", m_uri, second});
    QVERIFY2(r.code == 0, qPrintable(r.err));
    QStringList expected = storedBytes(first);
    // The server keeps a body as bytes, not as text: one that is not UTF-8 comes back a blob.
    expected.replaceInStrings("|text|7B5C727466312063696E7175652093E894207D", "|blob|7B5C727466312063696E7175652093E894207D");
    QCOMPARE(storedBytes(second), expected);
}

void TestServer::serverFile_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("connection"); // the alias's path, or the start of the error
    QTest::newRow("uri") << "[server]\nuri=postgresql://anna@db.example.it:5433/catalogo?sslmode=verify-full\n"
                         << "dbname='catalogo' host='db.example.it' port='5433' sslmode='verify-full' user='anna'";
    QTest::newRow("keywords") << "[Server]\nhost=/var/run/postgresql\ndatabase=catalogo\nuser=anna\n"
                              << "dbname='catalogo' host='/var/run/postgresql' user='anna'";
    QTest::newRow("uri and a keyword") << "[server]\nuri=postgresql:///catalogo\nsslmode=require\n"
                                       << "dbname='catalogo' sslmode='require'";
    QTest::newRow("two hosts") << "[server]\nhost=uno,due\ndatabase=c\n" << "dbname='c' host='uno,due'";
    QTest::newRow("password") << "[server]\nhost=h\ndatabase=c\npassword=segreto\n" << "ERROR contiene una password";
    QTest::newRow("password in uri") << "[server]\nuri=postgresql://anna:segreto@h/c\n" << "ERROR contiene una password";
    QTest::newRow("no database") << "[server]\nhost=h\nuser=anna\n" << "ERROR non indica il database";
    QTest::newRow("typo") << "[server]\nhots=h\ndatabase=c\n" << "ERROR contiene la voce sconosciuta 'hots'";
    QTest::newRow("not a uri") << "[server]\nuri=/home/anna\n" << "ERROR Nel file";
}

void TestServer::serverFile()
{
    QFETCH(QString, text);
    QFETCH(QString, connection);
    QTemporaryDir dir;
    initProgramFolder(dir.path());
    QCOMPARE(aliasTargetFor(dir.path()).driver, QString("SQLITE")); // without the file nothing changes
    QFile file(serverFilePath(dir.path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    file.close();
    QString got;
    try {
        const AliasTarget target = aliasTargetFor(dir.path());
        QCOMPARE(target.driver, QString("POSTGRESQL"));
        got = target.path;
    } catch (const StoreError &e) {
        got = "ERROR " + e.message();
    }
    if (connection.startsWith("ERROR"))
        QVERIFY2(got.startsWith("ERROR") && got.contains(connection.mid(6)), qPrintable(got));
    else
        QCOMPARE(got, connection);
    QVERIFY(!got.contains("segreto"));
}

// The alias made from the server file opens the catalogue on the server, and the program's
// statements run there as on the embedded store.
void TestServer::aliasOpensServer()
{
    NEED_SERVER();
    QCOMPARE(tool({"init", "--server", m_uri}).code, 0);
    QVERIFY(QSqlQuery(testDb()).exec("INSERT INTO settori VALUES (1, 'beta'), (2, 'Alfa'), (3, NULL)"));
    QTemporaryDir dir;
    initProgramFolder(dir.path());
    QFile file(serverFilePath(dir.path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[server]\nuri=" + m_uri.toUtf8() + "\n");
    file.close();
    try {
        checkServerCatalogue(dir.path());
    } catch (const StoreError &e) {
        QFAIL(qPrintable(e.message()));
    }

    Session session(dir.filePath("aliases.ini"));
    const AliasTarget target = aliasTargetFor(dir.path());
    session.changeAndSave([&](Session &s) { s.addStandardAlias("Vavo", target.path, target.driver); });
    QCOMPARE(Session(dir.filePath("aliases.ini")).aliasDriver("vavo"), QString("POSTGRESQL"));
    Database db;
    db.setSession(&session);
    db.setAliasName("Vavo");
    QVERIFY(db.storeFile().isEmpty());
    try {
        db.setConnected(true);
    } catch (const StoreError &e) {
        QFAIL(qPrintable(e.message()));
    }
    QVERIFY(db.isServer());
    QCOMPARE(db.storeName(), ServerAddress::parse(m_uri).displayName());
    Query q;
    q.setDatabase(&db);
    q.setSql(Statements::SectorList);
    q.open();
    QStringList order;
    for (q.first(); !q.eof(); q.next())
        order << q.fieldByName("Descrizione").asString();
    QCOMPARE(order, (QStringList{"", "Alfa", "beta"})); // NULL first, as on the embedded store
    QCOMPARE(insertSector(db, "Gamma"), 4);
}

// What the program meets at start on a server: nobody listening, a wrong password, a
// database without the catalogue. The message names the server and the reason; nothing is made.
// A failed connection says first in Italian what happened and what to do, then the
// server's own words.
void TestServer::startChecks_data()
{
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("serverWords"); // after the message; empty: none
    QTest::newRow("server down") << "down"
                                 << "Impossibile collegarsi al server vavo@NOWHERE/catalogo: il server non è in funzione "
                                    "o non accetta connessioni. Avviare il server PostgreSQL"
                                 << "No such file or directory";
    QTest::newRow("server down, TCP") << "down-tcp"
                                      << "il server non è in funzione o non accetta connessioni. Avviare il server"
                                      << "Connection refused";
    QTest::newRow("server silent") << "silent" << "il server non ha risposto in tempo. Controllare"
                                   << "timeout expired";
    QTest::newRow("wrong password") << "password"
                                    << "il server ha rifiutato l'accesso: la password manca o è errata. Vavo non "
                                       "conserva password: libpq la legge dal file ~/.pgpass"
                                    << "password authentication failed";
    QTest::newRow("unknown database") << "no-database" << "il database indicato non esiste sul server"
                                      << "database \"vavo_nessuno\" does not exist";
    QTest::newRow("no catalogue") << "empty" << "non contiene il catalogo di Vavo" << "";
}

void TestServer::startChecks()
{
    QFETCH(QString, what);
    QFETCH(QString, message);
    QFETCH(QString, serverWords);
    QTemporaryDir nowhere;
    QTemporaryDir dir;
    initProgramFolder(dir.path());
    QVERIFY(QFile::remove(storeFilePath(dir.path())));
    QString uri;
    int silent = -1; // a socket that takes connections and never answers
    const auto closeSilent = qScopeGuard([&silent] {
        if (silent >= 0)
            ::close(silent);
    });
    if (what == "down") {
        uri = "postgresql://vavo@/catalogo?host=" + nowhere.path();
        message.replace("NOWHERE", nowhere.path());
    } else if (what == "down-tcp") {
        // A port that was free a moment ago: nobody listens there.
        const int s = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a = {};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        QVERIFY(::bind(s, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0);
        socklen_t len = sizeof a;
        QVERIFY(::getsockname(s, reinterpret_cast<sockaddr *>(&a), &len) == 0);
        ::close(s);
        uri = QStringLiteral("postgresql://vavo@127.0.0.1:%1/catalogo").arg(ntohs(a.sin_port));
    } else if (what == "silent") {
        silent = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a = {};
        a.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(nowhere.filePath(".s.PGSQL.5432"));
        QVERIFY(size_t(path.size()) < sizeof a.sun_path);
        std::memcpy(a.sun_path, path.constData(), size_t(path.size()));
        QVERIFY(::bind(silent, reinterpret_cast<sockaddr *>(&a), sizeof a) == 0);
        QVERIFY(::listen(silent, 4) == 0);
        uri = "postgresql://vavo@/catalogo?host=" + nowhere.path() + "&connect_timeout=2";
    } else {
        NEED_SERVER();
        if (what == "password") {
            QCOMPARE(tool({"init", "--server", m_uri}).code, 0);
            QSqlQuery q(testDb());
            QVERIFY(q.exec("DROP ROLE IF EXISTS vavo_anna"));
            QVERIFY(q.exec("CREATE ROLE vavo_anna LOGIN PASSWORD 'giusta'"));
            QUrl url(m_uri);
            url.setUserName("vavo_anna");
            uri = url.toString();
            qputenv("PGPASSWORD", "sbagliata");
        } else if (what == "no-database") {
            QUrl url(m_uri);
            url.setPath("/vavo_nessuno");
            uri = url.toString();
        } else {
            uri = m_uri;
        }
    }
    QFile file(serverFilePath(dir.path()));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("[server]\nuri=" + uri.toUtf8() + "\n");
    file.close();
    QString got;
    try {
        checkServerCatalogue(dir.path());
    } catch (const StoreError &e) {
        got = e.message();
    }
    qunsetenv("PGPASSWORD");
    QVERIFY2(got.contains(message), qPrintable(got));
    if (!serverWords.isEmpty()) {
        const qsizetype words = got.indexOf(QStringLiteral("Risposta del server: "));
        QVERIFY2(words > got.indexOf(message), qPrintable(got));
        QVERIFY2(got.indexOf(serverWords, words) > words, qPrintable(got));
    }
    QVERIFY(!got.contains("sbagliata"));
    QVERIFY(!QFile::exists(storeFilePath(dir.path())));
    if (what == "password")
        QSqlQuery(testDb()).exec("DROP ROLE IF EXISTS vavo_anna");
}

// A role that may read the catalogue but not write it: the save fails with a clear
// message, the text stays in the edit, the row on the server is unchanged.
void TestServer::roleWithoutWriteRights()
{
    NEED_SERVER();
    QCOMPARE(tool({"init", "--server", m_uri}).code, 0);
    QSqlQuery admin(testDb());
    QVERIFY(admin.exec("INSERT INTO data_memo VALUES (1, 2, 'A', 'prima')"));
    QVERIFY(admin.exec("DROP ROLE IF EXISTS vavo_lettore"));
    QVERIFY(admin.exec("CREATE ROLE vavo_lettore LOGIN PASSWORD 'lettura'"));
    QVERIFY(admin.exec("GRANT SELECT ON settori, argomenti, data_memo TO vavo_lettore"));
    QUrl url(m_uri);
    url.setUserName("vavo_lettore");
    qputenv("PGPASSWORD", "lettura");
    {
        Database db;
        db.setServer(url.toString());
        db.setConnected(true);
        Query q;
        q.setObjectName("qry_Argomenti_Blob");
        q.setDatabase(&db);
        q.setSql(Statements::Body);
        q.setRequestLive(true);
        q.setParamInt("Id_Settore", 1);
        q.setParamInt("Id_Argomento", 2);
        q.setParamText("Titolo", "A");
        q.open();
        db.startTransaction();
        q.edit();
        q.fieldByName("Data_Argomento").setAsString("dopo");
        QString message;
        try {
            q.post();
        } catch (const StoreError &e) {
            message = e.message();
        }
        QCOMPARE(message, QString("Il catalogo sul server %1 è in sola lettura per questo utente: impossibile "
                                  "scrivere. Chiedere all'amministratore del server il permesso di modificarlo")
                              .arg(db.storeName()));
        QCOMPARE(q.state(), Query::State::Edit);
        QCOMPARE(q.fieldByName("Data_Argomento").asString(), QString("dopo"));
        QVERIFY(!db.transactionLost()); // the savepoint kept the transaction usable
        db.rollback();
    }
    qunsetenv("PGPASSWORD");
    QVERIFY(admin.exec("SELECT convert_from(data_argomento, 'UTF8') FROM data_memo") && admin.next());
    QCOMPARE(admin.value(0).toString(), QString("prima"));
    admin.exec("REASSIGN OWNED BY vavo_lettore TO vavo");
    admin.exec("DROP OWNED BY vavo_lettore");
    admin.exec("DROP ROLE IF EXISTS vavo_lettore");
}

// A failed post inside a transaction on the server (a title its topic holds) leaves the
// transaction usable: the next post and the commit go through.
void TestServer::savepointKeepsTransaction()
{
    NEED_SERVER();
    QCOMPARE(tool({"init", "--server", m_uri}).code, 0);
    QVERIFY(QSqlQuery(testDb()).exec("INSERT INTO data_memo VALUES (1, 2, 'A', 'a'), (1, 2, 'B', 'b')"));
    Database db;
    db.setServer(m_uri);
    db.setConnected(true);
    Query q;
    q.setDatabase(&db);
    q.setSql(Statements::TitleList);
    q.setRequestLive(true);
    q.setParamInt("Id_Settore", 1);
    q.setParamInt("Id_Argomento", 2);
    q.open();
    QCOMPARE(q.recordCount(), 2);
    db.startTransaction();
    q.edit();
    q.fieldByName("Titolo").setAsString("B");
    QString message;
    try {
        q.post();
    } catch (const StoreError &e) {
        message = e.message();
    }
    QCOMPARE(message, QString("Esiste già un memo con questo titolo in questo argomento"));
    QVERIFY(!db.transactionLost());
    q.fieldByName("Titolo").setAsString("C");
    q.post();
    db.commit();
    QSqlQuery check(testDb());
    QVERIFY(check.exec("SELECT string_agg(titolo || '=' || convert_from(data_argomento, 'UTF8'), ',' ORDER BY titolo) "
                       "FROM data_memo") && check.next());
    QCOMPARE(check.value(0).toString(), QString("B=b,C=a"));
}

// The connection drops while a memo is being edited: the save fails with a clear message,
// the text stays in the edit, and once the server is back the same save goes through.
void TestServer::lostConnectionDuringEdit()
{
    NEED_SERVER();
    QCOMPARE(tool({"init", "--server", m_uri}).code, 0);
    QVERIFY(QSqlQuery(testDb()).exec("INSERT INTO data_memo VALUES (1, 2, 'A', 'prima')"));
    Database db;
    db.setServer(m_uri);
    db.setConnected(true);
    Query q;
    q.setDatabase(&db);
    q.setSql(Statements::Body);
    q.setRequestLive(true);
    q.setParamInt("Id_Settore", 1);
    q.setParamInt("Id_Argomento", 2);
    q.setParamText("Titolo", "A");
    q.open();
    db.startTransaction();
    q.edit();
    q.fieldByName("Data_Argomento").setAsString("{\\rtf1 dopo \\'e8}");
    // The server ends this client's connection (as a restart or a network cut would).
    QSqlQuery admin(testDb());
    QVERIFY(admin.exec("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                       "AND pid <> pg_backend_pid()"));
    QString message;
    try {
        q.post();
    } catch (const StoreError &e) {
        message = e.message();
    }
    QVERIFY2(message.startsWith("La connessione al server " + db.storeName() + " si è interrotta"), qPrintable(message));
    QCOMPARE(q.state(), Query::State::Edit);
    QVERIFY(db.inTransaction());
    QVERIFY(db.transactionLost());
    // The save again: a new connection, a new transaction, the same text.
    db.resumeTransaction();
    q.post();
    db.commit();
    QVERIFY(admin.exec("SELECT convert_from(data_argomento, 'UTF8') FROM data_memo") && admin.next());
    QCOMPARE(admin.value(0).toString(), QString("{\\rtf1 dopo \\'e8}"));
    // The lists work on the new connection.
    Query list;
    list.setDatabase(&db);
    list.setSql(Statements::TitleList);
    list.setParamInt("Id_Settore", 1);
    list.setParamInt("Id_Argomento", 2);
    list.open();
    QCOMPARE(list.recordCount(), 1);
}

QTEST_GUILESS_MAIN(TestServer)
#include "tst_server.moc"
