// What keeps the user's work safe, with real processes: the running program's backup,
// a restore refused while the program runs on the store.

#include "Backup.h"
#include "ProgramFolder.h"
#include "SqliteHandle.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

constexpr int kStartTimeout = 30000; // generous for a loaded machine

class Installation {
public:
    Installation()
    {
        program = dir.filePath("program");
        vavo::initProgramFolder(program);
        vavo::sqlite::Connection db(vavo::storeFilePath(program), vavo::sqlite::Connection::Mode::ReadWrite);
        db.exec("INSERT INTO Settori VALUES (1, 'Lavoro'); INSERT INTO Argomenti VALUES (1, 10, 'Note');"
                "INSERT INTO Data_Memo VALUES (1, 10, 'ALFA', 'alpha body')");
        QFile::copy(VAVO_BINARY, program + "/vavo");
        QFile::setPermissions(program + "/vavo", QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        const QString runtime = dir.filePath("runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("XDG_DATA_HOME", dir.filePath("data"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
    }
    ~Installation()
    {
        if (copy && copy->state() != QProcess::NotRunning) {
            copy->kill();
            copy->waitForFinished();
        }
    }

    void start(const QStringList &extraEnv = {})
    {
        copy = std::make_unique<QProcess>();
        QProcessEnvironment e = env;
        for (const QString &pair : extraEnv)
            e.insert(pair.section('=', 0, 0), pair.section('=', 1));
        copy->setProcessEnvironment(e);
        copy->setProgram(program + "/vavo");
        copy->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        copy->start();
        QVERIFY(copy->waitForStarted());
    }

    /// Ends the running copy as the desktop would (SIGTERM closes the window).
    void stop()
    {
        ::kill(pid_t(copy->processId()), SIGTERM);
        QVERIFY(copy->waitForFinished(kStartTimeout));
        QCOMPARE(copy->exitStatus(), QProcess::NormalExit);
    }

    bool storeLocked() const
    {
        QLockFile probe(vavo::backup::storeLockPath(vavo::storeFilePath(program)));
        if (!probe.tryLock(0))
            return true;
        probe.unlock();
        return false;
    }

    QStringList backups() const { return QDir(vavo::backup::backupDirPath(program)).entryList({"Vavo-*.sqlite"}, QDir::Files); }

    QTemporaryDir dir;
    QString program;
    QProcessEnvironment env;
    std::unique_ptr<QProcess> copy;
};

struct ToolRun {
    int code;
    QString out;
    QString err;
};

ToolRun runTool(const QStringList &args)
{
    QProcess p;
    p.start(VAVO_STORE_TOOL, args);
    p.waitForFinished(60000);
    return {p.exitCode(), QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestSafety : public QObject {
    Q_OBJECT
private slots:
    void startupBackupAndRestoreRefusedWhileRunning();
};

void TestSafety::startupBackupAndRestoreRefusedWhileRunning()
{
    Installation inst;
    const QString copy = inst.dir.filePath("copia.sqlite");
    vavo::backup::copyStore(vavo::storeFilePath(inst.program), copy);

    inst.start();
    QTRY_VERIFY_WITH_TIMEOUT(inst.storeLocked(), kStartTimeout);
    // The day's backup is made once the window is up.
    QTRY_COMPARE_WITH_TIMEOUT(inst.backups().size(), 1, kStartTimeout);

    const ToolRun refused = runTool({"restore", inst.program, copy});
    QCOMPARE(refused.code, 1);
    QVERIFY2(refused.err.contains("chiudere Vavo"), qPrintable(refused.err));
    QCOMPARE(inst.backups().size(), 1); // nothing kept, nothing touched

    inst.stop();
    QVERIFY(!inst.storeLocked());
    const ToolRun restored = runTool({"restore", inst.program, copy});
    QCOMPARE(restored.code, 0);
    QVERIFY2(restored.out.contains("prima-del-ripristino"), qPrintable(restored.out));
}

QTEST_GUILESS_MAIN(TestSafety)
#include "tst_safety.moc"
