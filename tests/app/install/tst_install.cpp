// The program started as an installed copy (no database folder beside it) and as a portable
// one, and its --help and --version, with real processes.

#include "ProgramFolder.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr int kTimeout = 20000; // generous for a loaded machine; QTRY returns as soon as it holds

// A copy of the program in DIR/usr/bin with its own data, config and runtime folders.
class Copy {
public:
    Copy()
    {
        bin = dir.filePath("usr/bin");
        QDir().mkpath(bin);
        QFile::copy(VAVO_BINARY, bin + "/vavo");
        QFile::setPermissions(bin + "/vavo", QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        runtime = dir.filePath("runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QT_LOGGING_RULES", "vavo.instance.debug=true");
    }
    ~Copy()
    {
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished();
        }
    }

    void start(const QStringList &args = {})
    {
        process.setProcessEnvironment(env);
        process.start(bin + "/vavo", args);
    }
    QByteArray aliases() const
    {
        QFile f(dir.filePath("config/Vavo/aliases.ini"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QString userFolder() const { return dir.filePath("data/Vavo"); }

    QTemporaryDir dir;
    QString bin;
    QString runtime;
    QProcessEnvironment env;
    QProcess process;
};

QStringList sectorsOf(const QString &file)
{
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "check");
        db.setDatabaseName(file);
        db.setConnectOptions("QSQLITE_OPEN_READONLY");
        db.open();
        QSqlQuery q("SELECT Descrizione FROM Settori", db);
        while (q.next())
            out << q.value(0).toString();
    }
    QSqlDatabase::removeDatabase("check");
    return out;
}

} // namespace

class TestInstall : public QObject {
    Q_OBJECT

private slots:
    void firstStartInUserFolder();
    void portableCopy();
    void helpAndVersion_data();
    void helpAndVersion();
    void helpWhileRunning();
    void noDisplay();
};

void TestInstall::firstStartInUserFolder()
{
    Copy copy;
    copy.start();
    // The main window's start-up registers the alias over the user's folder, which now holds
    // a store with the guide, and the working folders.
    QTRY_VERIFY_WITH_TIMEOUT(copy.aliases().contains("[Vavo]"), kTimeout);
    QVERIFY2(copy.aliases().contains(QDir(copy.userFolder()).filePath("database").toUtf8()), copy.aliases());
    QCOMPARE(sectorsOf(vavo::storeFilePath(copy.userFolder())), QStringList{"GUIDA"});
    QVERIFY(QFileInfo(copy.userFolder() + "/Priv").isDir());
    QVERIFY(QFileInfo(copy.userFolder() + "/Net").isDir());
    QVERIFY(!QFileInfo::exists(copy.bin + "/database"));
    QCOMPARE(copy.process.state(), QProcess::Running);

    copy.process.terminate();
    QVERIFY(copy.process.waitForFinished(kTimeout));
    QCOMPARE(copy.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.process.exitCode(), 0);
    QVERIFY(!copy.aliases().contains("Vavo"));

    // The second start finds the store as the first one left it.
    copy.start();
    QTRY_VERIFY_WITH_TIMEOUT(copy.aliases().contains("[Vavo]"), kTimeout);
    QCOMPARE(sectorsOf(vavo::storeFilePath(copy.userFolder())), QStringList{"GUIDA"});
    copy.process.terminate();
    QVERIFY(copy.process.waitForFinished(kTimeout));
    QCOMPARE(copy.process.exitCode(), 0);
}

void TestInstall::portableCopy()
{
    Copy copy;
    vavo::initProgramFolder(copy.bin); // a database folder beside the program: the build's and a portable copy's layout
    copy.start();
    QTRY_VERIFY_WITH_TIMEOUT(copy.aliases().contains("[Vavo]"), kTimeout);
    QVERIFY2(copy.aliases().contains(QDir(copy.bin).filePath("database").toUtf8()), copy.aliases());
    QVERIFY(!QFileInfo::exists(copy.userFolder()));
    QCOMPARE(sectorsOf(vavo::storeFilePath(copy.bin)), QStringList()); // the build's store stays empty
    copy.process.terminate();
    QVERIFY(copy.process.waitForFinished(kTimeout));
    QCOMPARE(copy.process.exitCode(), 0);
}

void TestInstall::helpAndVersion_data()
{
    QTest::addColumn<QString>("option");
    QTest::addColumn<bool>("portable");
    QTest::addColumn<QString>("firstLine");
    QTest::newRow("--help") << "--help" << false << "Uso: vavo [--help | --version]";
    QTest::newRow("-h, portable") << "-h" << true << "Uso: vavo [--help | --version]";
    QTest::newRow("--version") << "--version" << false << "Vavo 1.0.0.9";
    QTest::newRow("--version, portable") << "--version" << true << "Vavo 1.0.0.9";
}

// They answer in Italian without a display, take no lock, make no folder and open no window.
void TestInstall::helpAndVersion()
{
    QFETCH(QString, option);
    QFETCH(bool, portable);
    QFETCH(QString, firstLine);
    Copy copy;
    if (portable)
        QDir().mkpath(copy.bin + "/database");
    copy.env.remove("QT_QPA_PLATFORM");
    copy.env.remove("DISPLAY");
    copy.env.remove("WAYLAND_DISPLAY");
    copy.start({option});
    QVERIFY(copy.process.waitForFinished(kTimeout));
    QCOMPARE(copy.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.process.exitCode(), 0);
    const QString out = QString::fromUtf8(copy.process.readAllStandardOutput());
    QCOMPARE(out.section('\n', 0, 0), firstLine);
    const QString folderLine = portable
        ? QString("Cartella dei dati: %1 (copia portatile: la cartella database sta accanto al programma)").arg(copy.bin)
        : QString("Cartella dei dati: %1 (cartella dell'utente)").arg(copy.userFolder());
    QVERIFY2(out.split('\n').contains(folderLine), qPrintable(out));
    QCOMPARE(copy.process.readAllStandardError(), QByteArray());
    QCOMPARE(QDir(copy.runtime).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFileInfo::exists(copy.userFolder()));
    QVERIFY(!QFileInfo::exists(copy.dir.filePath("config")));
}

// With a copy running (its lock held), --version still answers instead of activating it.
void TestInstall::helpWhileRunning()
{
    Copy copy;
    QLockFile running(copy.runtime + "/Vavo.lock");
    QVERIFY(running.tryLock(0));
    copy.start({"--version"});
    QVERIFY(copy.process.waitForFinished(kTimeout));
    QCOMPARE(copy.process.exitCode(), 0);
    QVERIFY(copy.process.readAllStandardOutput().startsWith("Vavo 1.0.0.9\n"));
    QCOMPARE(copy.process.readAllStandardError(), QByteArray());
}

// Started outside a desktop session: it says so in Italian and ends with status 1.
void TestInstall::noDisplay()
{
    Copy copy;
    copy.env.remove("QT_QPA_PLATFORM");
    copy.env.remove("DISPLAY");
    copy.env.remove("WAYLAND_DISPLAY");
    copy.start();
    QVERIFY(copy.process.waitForFinished(kTimeout));
    QCOMPARE(copy.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy.process.exitCode(), 1);
    const QString err = QString::fromUtf8(copy.process.readAllStandardError());
    QCOMPARE(err, QString("vavo: nessuno schermo disponibile (DISPLAY e WAYLAND_DISPLAY non sono impostate); "
                          "avviare Vavo da una sessione grafica.\n"));
}

QTEST_GUILESS_MAIN(TestInstall)
#include "tst_install.moc"
