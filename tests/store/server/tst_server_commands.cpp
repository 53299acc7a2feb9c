// Every vavo-store command given a server URI in place of a program folder: it works on the
// server, or refuses in Italian with a non-zero status and says what to use instead. Never
// a crash, and never the password of the URI in a message. Runs the real tool against the
// server named by VAVO_PG_URI; skipped without one.
#include "ServerStore.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

namespace {

struct Run {
    int code = -1;
    bool crashed = false;
    QString out;
    QString err;
};

Run tool(const QStringList &args)
{
    QProcess p;
    p.start(QStringLiteral(VAVO_STORE_TOOL), args);
    p.waitForFinished(120000);
    return {p.exitCode(), p.exitStatus() != QProcess::NormalExit, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestServerCommands : public QObject {
    Q_OBJECT

    QString m_uri;       // the test's server store
    QString m_withSecret; // the same, with a password in the URI

    void exec(const QString &sql)
    {
        vavo::StoreConnection store(m_uri, vavo::StoreConnection::Mode::Write);
        store.exec(sql);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("VAVO_PG_URI"))
            QSKIP("VAVO_PG_URI is not set: no PostgreSQL server to run on");
    }

    void init()
    {
        m_uri = vavo::testing::freshServerStore();
        QUrl url(m_uri);
        url.setPassword(QStringLiteral("segretissima"));
        m_withSecret = url.toString();
        exec(QStringLiteral("INSERT INTO Settori VALUES (1, 'Lavoro')"));
        exec(QStringLiteral("INSERT INTO Argomenti VALUES (1, 10, 'Riunioni')"));
        exec(QStringLiteral("INSERT INTO Data_Memo VALUES (1, 10, 'VERBALE', convert_to('{\\rtf1 testo}', 'UTF8'))"));
    }

    // Commands that cannot work on a server: a refusal naming the server's own tools.
    void refusals_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("backup") << QStringList{QStringLiteral("backup")}
                                << QStringList{QStringLiteral("server PostgreSQL"), QStringLiteral("pg_dump --format=custom"),
                                               QStringLiteral("vavo-store copy")};
        QTest::newRow("backup to a file") << QStringList{QStringLiteral("backup"), QStringLiteral("/tmp/copia.sqlite")}
                                          << QStringList{QStringLiteral("pg_dump")};
        QTest::newRow("restore") << QStringList{QStringLiteral("restore"), QStringLiteral("/tmp/copia.sqlite")}
                                 << QStringList{QStringLiteral("pg_restore"), QStringLiteral("vavo-store copy")};
    }

    void refusals()
    {
        QFETCH(QStringList, args);
        QFETCH(QStringList, said);
        args.insert(1, m_withSecret);
        const Run r = tool(args);
        QVERIFY(!r.crashed);
        QCOMPARE(r.code, 1);
        for (const QString &text : said)
            QVERIFY2(r.err.contains(text), qPrintable(r.err));
        QVERIFY2(r.err.contains(QStringLiteral("vavo@")), qPrintable(r.err)); // names the server
        QVERIFY(!(r.out + r.err).contains(QStringLiteral("segretissima")));
        QVERIFY(!QFile::exists(QStringLiteral("/tmp/copia.sqlite")));
    }

    // A server named where init wants a folder: bad usage, and no folder made of the URI.
    void initWithoutServerOption()
    {
        QTemporaryDir work;
        for (const QStringList &args : {QStringList{QStringLiteral("init"), m_uri},
                                        QStringList{QStringLiteral("init"), QStringLiteral("--guida"), m_uri}}) {
            QProcess p;
            p.setWorkingDirectory(work.path());
            p.start(QStringLiteral(VAVO_STORE_TOOL), args);
            QVERIFY(p.waitForFinished(60000));
            QCOMPARE(p.exitCode(), 2);
            QVERIFY(QString::fromUtf8(p.readAllStandardError()).contains(QStringLiteral("vavo-store init --server")));
        }
        QCOMPARE(QDir(work.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    }

    void check()
    {
        Run r = tool({QStringLiteral("check"), m_uri});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral(": nessun problema trovato")), qPrintable(r.out + r.err));
        exec(QStringLiteral("INSERT INTO Argomenti VALUES (7, 70, 'Orfano')"));
        exec(QStringLiteral("INSERT INTO Data_Memo VALUES (1, 99, 'SPERSO', NULL)"));
        r = tool({QStringLiteral("check"), m_withSecret});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.out.contains(QStringLiteral("Argomento senza settore: argomento 70 \"Orfano\", settore 7 inesistente")),
                 qPrintable(r.out));
        QVERIFY(r.out.contains(QStringLiteral("Memo senza argomento: \"SPERSO\" (settore 1, argomento 99")));
        QVERIFY(r.out.contains(QStringLiteral("2 problemi trovati")));
        QVERIFY(!(r.out + r.err).contains(QStringLiteral("segretissima")));

        // A database without the tables: said so, with the command that makes them.
        exec(QStringLiteral("DROP TABLE Settori, Argomenti, Data_Memo"));
        r = tool({QStringLiteral("check"), m_uri});
        QCOMPARE(r.code, 1);
        QVERIFY2(r.err.contains(QStringLiteral("vavo-store init --server")), qPrintable(r.err));
    }

    void exportAndImportFolder()
    {
        QTemporaryDir dest;
        Run r = tool({QStringLiteral("export"), QStringLiteral("--format=rtf"), m_uri, dest.path()});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("Esportati 1 memo")), qPrintable(r.out + r.err));
        QFile file(dest.filePath(QStringLiteral("Lavoro/Riunioni/VERBALE.rtf")));
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("{\\rtf1 testo}"));

        // Back into the same catalogue: the title its topic holds becomes "VERBALE (2)".
        r = tool({QStringLiteral("import-folder"), m_uri, dest.path()});
        QCOMPARE(r.code, 0);
        QVERIFY2(r.out.contains(QStringLiteral("rinominato \"VERBALE (2)\"")), qPrintable(r.out + r.err));
        vavo::StoreConnection store(m_uri, vavo::StoreConnection::Mode::Read);
        QSqlQuery q(store.db());
        QVERIFY(q.exec(QStringLiteral("SELECT convert_from(Data_Argomento, 'UTF8') FROM Data_Memo "
                                      "WHERE Titolo = 'VERBALE (2)'")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toString(), QStringLiteral("{\\rtf1 testo}"));
    }

    // Server search belongs to its own commands; given a URI today they may refuse, but
    // they end normally with a message.
    void searchCommandsEndNormally_data()
    {
        QTest::addColumn<QStringList>("args");
        QTest::newRow("search") << QStringList{QStringLiteral("search"), QStringLiteral("URI"), QStringLiteral("testo")};
        QTest::newRow("reindex") << QStringList{QStringLiteral("reindex"), QStringLiteral("URI")};
    }

    void searchCommandsEndNormally()
    {
        QFETCH(QStringList, args);
        args.replace(1, m_uri);
        const Run r = tool(args);
        QVERIFY(!r.crashed);
        QVERIFY(r.code == 0 || !r.err.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestServerCommands)
#include "tst_server_commands.moc"
