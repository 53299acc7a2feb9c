// Making a program folder: only what is missing, never touching an existing store.

#include "ProgramFolder.h"
#include "StoreError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace vavo;

namespace {

QByteArray digest(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

QStringList schemaOf(const QString &file)
{
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "schema");
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        q.exec("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
        while (q.next())
            out << q.value(0).toString();
        for (const char *table : {"Settori", "Argomenti", "Data_Memo"}) {
            q.exec(QString("PRAGMA table_info(%1)").arg(table));
            while (q.next())
                out << QString("%1.%2 %3").arg(table, q.value(1).toString(), q.value(2).toString());
        }
    }
    QSqlDatabase::removeDatabase("schema");
    return out;
}

} // namespace

class TestInit : public QObject {
    Q_OBJECT

private slots:
    void freshFolder();
    void onlyWhatIsMissing_data();
    void onlyWhatIsMissing();
    void existingStoreUntouched();
    void storeIsAFolder();
    void tool();
    void toolHelp_data();
    void toolHelp();
};

void TestInit::freshFolder()
{
    QTemporaryDir dir;
    const QString program = dir.filePath("nuova cartella");
    const QStringList created = initProgramFolder(program);
    QCOMPARE(created, (QStringList{program, program + "/database", program + "/database/Vavo.sqlite", program + "/Priv",
                                   program + "/Net"}));
    QCOMPARE(storeFilePath(program), program + "/database/Vavo.sqlite");
    const QStringList schema = schemaOf(storeFilePath(program));
    for (const char *item : {"Argomenti", "Argomenti_Settore", "Data_Memo", "Data_Memo_Triple", "Settori",
                             "Settori.Id_Settore INTEGER", "Settori.Descrizione VARCHAR(40)",
                             "Argomenti.Id_Argomento INTEGER", "Argomenti.Descrizione VARCHAR(100)",
                             "Data_Memo.Titolo VARCHAR(100)", "Data_Memo.Data_Argomento TEXT"})
        QVERIFY2(schema.contains(item), item);
    // No leftovers of the build-then-rename.
    QCOMPARE(QDir(program + "/database").entryList(QDir::Files), QStringList{"Vavo.sqlite"});
}

void TestInit::onlyWhatIsMissing_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("expected");
    QTest::newRow("Priv only") << QStringList{"Priv"} << QStringList{"database", "database/Vavo.sqlite", "Net"};
    QTest::newRow("empty database folder") << QStringList{"database", "Net"} << QStringList{"database/Vavo.sqlite", "Priv"};
    QTest::newRow("all there") << QStringList{"database", "database/Vavo.sqlite", "Priv", "Net"} << QStringList{};
}

void TestInit::onlyWhatIsMissing()
{
    QFETCH(QStringList, present);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    for (const QString &p : present) {
        if (p.endsWith(".sqlite")) {
            QTemporaryDir other;
            initProgramFolder(other.path());
            QVERIFY(QFile::copy(storeFilePath(other.path()), dir.filePath(p)));
        } else {
            QVERIFY(QDir().mkpath(dir.filePath(p)));
        }
    }
    QStringList created = initProgramFolder(dir.path());
    for (QString &c : created)
        c = QDir(dir.path()).relativeFilePath(c);
    QCOMPARE(created, expected);
    QCOMPARE(initProgramFolder(dir.path()), QStringList()); // again: nothing to do
}

void TestInit::existingStoreUntouched()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("database"));
    // Even a file that is not a store is left exactly as it is.
    QFile f(storeFilePath(dir.path()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("dati dell'utente");
    f.close();
    const QByteArray before = digest(f.fileName());
    const QDateTime modified = QFileInfo(f.fileName()).lastModified();
    QCOMPARE(initProgramFolder(dir.path()), (QStringList{dir.filePath("Priv"), dir.filePath("Net")}));
    QCOMPARE(digest(f.fileName()), before);
    QCOMPARE(QFileInfo(f.fileName()).lastModified(), modified);
}

void TestInit::storeIsAFolder()
{
    QTemporaryDir dir;
    QDir().mkpath(storeFilePath(dir.path()));
    try {
        initProgramFolder(dir.path());
        QFAIL("no error");
    } catch (const StoreError &e) {
        QCOMPARE(e.message(), QString("%1 è una cartella, non un archivio.").arg(storeFilePath(dir.path())));
    }
}

void TestInit::tool()
{
    QTemporaryDir dir;
    QProcess p;
    p.start(VAVO_STORE_TOOL, {"init", dir.path()});
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
    const QString first = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(first.contains("Creato l'archivio vuoto " + storeFilePath(dir.path()) + "\n"), qPrintable(first));
    QVERIFY(first.contains("Creata la cartella " + dir.filePath("Priv") + "\n"));

    const QByteArray before = digest(storeFilePath(dir.path()));
    p.start(VAVO_STORE_TOOL, {"init", dir.path()});
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
             QString("L'archivio %1 esiste già: lasciato com'è\nNiente da fare: %2 è già pronta\n").arg(storeFilePath(dir.path()), dir.path()));
    QCOMPARE(digest(storeFilePath(dir.path())), before);

    p.start(VAVO_STORE_TOOL, {"init"});
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardError().startsWith("Uso: vavo-store init CARTELLA_DEL_PROGRAMMA\n"));
}

void TestInit::toolHelp_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStdout");
    QTest::addColumn<QString>("start");
    const QString general = "Uso: vavo-store COMANDO [ARGOMENTI]\n";
    QTest::newRow("no arguments") << QStringList{} << 2 << false << general;
    QTest::newRow("--help") << QStringList{"--help"} << 0 << true << general;
    QTest::newRow("-h") << QStringList{"-h"} << 0 << true << general;
    QTest::newRow("unknown command") << QStringList{"esporta"} << 2 << false
                                     << "vavo-store: comando sconosciuto \"esporta\"\n" + general;
    QTest::newRow("init --help") << QStringList{"init", "--help"} << 0 << true
                                 << "Uso: vavo-store init CARTELLA_DEL_PROGRAMMA\n";
    QTest::newRow("import-paradox --help") << QStringList{"import-paradox", "--help"} << 0 << true
                                           << "Uso: vavo-store import-paradox ";
    QTest::newRow("paradox-dump -h") << QStringList{"paradox-dump", "-h"} << 0 << true << "Uso: vavo-store paradox-dump ";
    QTest::newRow("init, unknown option") << QStringList{"init", "--forza"} << 2 << false
                                          << "Uso: vavo-store init CARTELLA_DEL_PROGRAMMA\n";
    QTest::newRow("import-paradox, unknown option")
        << QStringList{"import-paradox", "--forza", "a", "b"} << 2 << false
        << "vavo-store import-paradox: opzione sconosciuta --forza\n";
}

void TestInit::toolHelp()
{
    // The tool speaks Italian, and its exit status says what happened: 0 done,
    // 1 failed, 2 bad usage.
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(bool, onStdout);
    QFETCH(QString, start);
    QProcess p;
    p.start(VAVO_STORE_TOOL, args);
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), exitCode);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    const QString text = onStdout ? out : err;
    QVERIFY2(text.startsWith(start), qPrintable(text));
    QVERIFY2((onStdout ? err : out).isEmpty(), qPrintable(onStdout ? err : out));
    if (start.contains("COMANDO")) {
        // The general help lists every command.
        for (const char *command : {"vavo-store init ", "vavo-store import-paradox ", "vavo-store paradox-dump "})
            QVERIFY2(text.contains(command), command);
    }
}

QTEST_GUILESS_MAIN(TestInit)
#include "tst_init.moc"
