// Single instance with real processes: a second start, a stale lock after kill -9,
// simultaneous starts, and the quit signals that close the window as the user would.

#include "ProgramFolder.h"
#include "ServerFile.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <memory>

namespace {

constexpr int kStartTimeout = 20000; // generous for a loaded machine; QTRY returns as soon as it holds

// One program folder with a fresh store, its own config and runtime folders.
class Installation {
public:
    Installation()
    {
        program = dir.filePath("program");
        vavo::initProgramFolder(program);
        QFile::copy(VAVO_BINARY, program + "/vavo");
        QFile::setPermissions(program + "/vavo", QFileDevice::ReadOwner | QFileDevice::ExeOwner | QFileDevice::WriteOwner);
        runtime = dir.filePath("runtime");
        QDir().mkpath(runtime);
        QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
        env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", runtime);
        env.insert("XDG_CONFIG_HOME", dir.filePath("config"));
        env.insert("QT_QPA_PLATFORM", "offscreen");
        // The single-instance machinery says what it does on stderr when asked to.
        env.insert("QT_LOGGING_RULES", "vavo.instance.debug=true");
    }

    struct Copy {
        ~Copy()
        {
            if (running()) { // a failed test leaves no copy behind
                process->kill();
                process->waitForFinished();
            }
        }
        std::unique_ptr<QProcess> process = std::make_unique<QProcess>();
        QByteArray err;
        bool said(const char *text) const { return err.contains(text); }
        bool running() const { return process->state() != QProcess::NotRunning; }
    };

    std::unique_ptr<Copy> start()
    {
        auto copy = std::make_unique<Copy>();
        Copy *c = copy.get();
        c->process->setProcessEnvironment(env);
        c->process->setProgram(program + "/vavo");
        QObject::connect(c->process.get(), &QProcess::readyReadStandardError, [c] { c->err += c->process->readAllStandardError(); });
        c->process->start();
        return copy;
    }

    QString aliasFile() const { return dir.filePath("config/Vavo/aliases.ini"); }
    QByteArray aliases() const
    {
        QFile f(aliasFile());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    QTemporaryDir dir;
    QString program;
    QString runtime;
    QProcessEnvironment env;
};

} // namespace

class TestInstance : public QObject {
    Q_OBJECT

private slots:
    void secondStartActivatesFirst();
    void quitSignalsCloseTheWindow_data();
    void quitSignalsCloseTheWindow();
    void quitSignalEndsTheStartUpErrorBox_data();
    void quitSignalEndsTheStartUpErrorBox();
    void staleLockAfterKill();
    void simultaneousStarts();
    void runningCopyDoesNotAnswer();
};

void TestInstance::secondStartActivatesFirst()
{
    Installation inst;
    auto first = inst.start();
    QTRY_VERIFY_WITH_TIMEOUT(first->said("listening on"), kStartTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(inst.aliases().contains("[Vavo]"), kStartTimeout);
    QVERIFY(inst.aliases().contains(QDir(inst.program).filePath("database").toUtf8()));

    auto second = inst.start();
    QVERIFY(second->process->waitForFinished(kStartTimeout));
    QCOMPARE(second->process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(second->process->exitCode(), 0);
    QVERIFY2(second->said("running copy answered \"ok\""), second->err);
    QTRY_VERIFY_WITH_TIMEOUT(first->said("activation requested"), kStartTimeout);
    QVERIFY(first->running());

    first->process->terminate();
    QVERIFY(first->process->waitForFinished(kStartTimeout));
    QCOMPARE(first->process->exitCode(), 0);
}

void TestInstance::quitSignalsCloseTheWindow_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestInstance::quitSignalsCloseTheWindow()
{
    QFETCH(int, signal);
    Installation inst;
    auto copy = inst.start();
    QTRY_VERIFY_WITH_TIMEOUT(copy->said("listening on"), kStartTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(inst.aliases().contains("[Vavo]"), kStartTimeout);
    ::kill(pid_t(copy->process->processId()), signal);
    QVERIFY(copy->process->waitForFinished(kStartTimeout));
    QCOMPARE(copy->process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy->process->exitCode(), 0);
    // The window closed as the user would close it: the alias is gone, so are lock and socket.
    QVERIFY2(!inst.aliases().contains("Vavo"), inst.aliases());
    QVERIFY(!QFile::exists(inst.runtime + "/Vavo.lock"));
    QVERIFY(!QFile::exists(inst.runtime + "/Vavo.socket"));
}

void TestInstance::quitSignalEndsTheStartUpErrorBox_data()
{
    QTest::addColumn<int>("signal");
    QTest::newRow("SIGTERM") << int(SIGTERM);
    QTest::newRow("SIGINT") << int(SIGINT);
}

void TestInstance::quitSignalEndsTheStartUpErrorBox()
{
    // A catalogue on a server nobody runs: the start-up ends in its error box, which waits
    // for the user; a quit signal ends the program there as at any other time.
    QFETCH(int, signal);
    Installation inst;
    QTemporaryDir nowhere;
    QVERIFY(QFile::remove(vavo::storeFilePath(inst.program)));
    QFile server(vavo::serverFilePath(inst.program));
    QVERIFY(server.open(QIODevice::WriteOnly));
    server.write("[server]\nuri=postgresql://vavo@/catalogo?host=" + QFile::encodeName(nowhere.path()) + "\n");
    server.close();
    inst.env.insert("QT_LOGGING_RULES", "vavo.instance.debug=true\nvavo.start.debug=true");
    auto copy = inst.start();
    QTRY_VERIFY_WITH_TIMEOUT(copy->said("showing its error box"), kStartTimeout);
    // The box waits: nothing ends the program until the signal.
    QVERIFY(copy->running());
    ::kill(pid_t(copy->process->processId()), signal);
    QVERIFY2(copy->process->waitForFinished(kStartTimeout), copy->err);
    QCOMPARE(copy->process->exitStatus(), QProcess::NormalExit);
    QCOMPARE(copy->process->exitCode(), 1); // the start failed, as when the box is answered
    QVERIFY(!QFile::exists(inst.runtime + "/Vavo.lock"));
}

void TestInstance::staleLockAfterKill()
{
    Installation inst;
    auto crashed = inst.start();
    QTRY_VERIFY_WITH_TIMEOUT(crashed->said("listening on"), kStartTimeout);
    // The copy listens before it writes the alias: kill it only once the alias is there.
    QTRY_VERIFY_WITH_TIMEOUT(inst.aliases().contains("[Vavo]"), kStartTimeout);
    crashed->process->kill(); // SIGKILL: no shutdown at all
    QVERIFY(crashed->process->waitForFinished(kStartTimeout));
    QVERIFY(QFile::exists(inst.runtime + "/Vavo.lock"));
    QVERIFY(QFile::exists(inst.runtime + "/Vavo.socket"));
    const QByteArray leftBehind = inst.aliases();
    QVERIFY(leftBehind.contains("[Vavo]"));

    // The next start takes the lock over, replaces the dead socket and uses the alias as it is.
    auto next = inst.start();
    QTRY_VERIFY_WITH_TIMEOUT(next->said("listening on"), kStartTimeout);
    QVERIFY(next->running());
    QCOMPARE(inst.aliases(), leftBehind);
    auto second = inst.start();
    QVERIFY(second->process->waitForFinished(kStartTimeout));
    QCOMPARE(second->process->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(next->said("activation requested"), kStartTimeout);

    next->process->terminate();
    QVERIFY(next->process->waitForFinished(kStartTimeout));
    QVERIFY(!inst.aliases().contains("Vavo"));
}

void TestInstance::simultaneousStarts()
{
    Installation inst;
    auto a = inst.start();
    auto b = inst.start();
    QTRY_VERIFY_WITH_TIMEOUT(!a->running() || !b->running(), kStartTimeout);
    Installation::Copy *ended = a->running() ? b.get() : a.get();
    Installation::Copy *survivor = a->running() ? a.get() : b.get();
    QCOMPARE(ended->process->exitCode(), 0);
    QTRY_VERIFY_WITH_TIMEOUT(survivor->said("listening on"), kStartTimeout);
    QVERIFY(survivor->running());
    survivor->process->terminate();
    QVERIFY(survivor->process->waitForFinished(kStartTimeout));
    QCOMPARE(survivor->process->exitCode(), 0);
}

void TestInstance::runningCopyDoesNotAnswer()
{
    Installation inst;
    // A copy that holds the lock but does not listen yet (still starting, or ending).
    QLockFile held(inst.runtime + "/Vavo.lock");
    QVERIFY(held.tryLock(0));
    auto second = inst.start();
    QVERIFY(second->process->waitForFinished(kStartTimeout));
    QCOMPARE(second->process->exitCode(), 0);
    QVERIFY2(second->said("no running copy answers"), second->err);
    QVERIFY(inst.aliases().isEmpty()); // it touched nothing
}

QTEST_GUILESS_MAIN(TestInstance)
#include "tst_instance.moc"
