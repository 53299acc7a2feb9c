// What keeps the user's work safe, with real processes: the running program's backup,
// a restore refused while the program runs on the store, and the draft of a body being
// typed when the program is killed, offered at the next start.

#include "Backup.h"
#include "DBRichEdit.h"
#include "DraftStore.h"
#include "Memo_Unit1.h"
#include "WindowChildren.h"
#include "MessageBoxes.h"
#include "ProgramFolder.h"
#include "SqliteHandle.h"

#include <QDir>
#include <QFile>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <memory>

using namespace vavo::testing;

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

    QStringList backups() const { return QDir(vavo::backup::backupDirPath(program)).entryList({"Vavo-*.sqlite", "Vavo-*.sqlite.zst"}, QDir::Files); }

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
    void programRefusesStoreWhileRestoreRuns();
    void draftSurvivesKill();
    void draftOfChangedMemoBecomesNewMemo_data();
    void draftOfChangedMemoBecomesNewMemo();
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

void TestSafety::programRefusesStoreWhileRestoreRuns()
{
    Installation inst;
    const QString copy = inst.dir.filePath("copia.sqlite");
    vavo::backup::copyStore(vavo::storeFilePath(inst.program), copy);
    {
        vavo::sqlite::Connection db(copy, vavo::sqlite::Connection::Mode::ReadWrite);
        db.exec("UPDATE Data_Memo SET Titolo = 'DALLA COPIA'");
    }
    // A real restore, held up halfway: it has taken the store's lock and waits (up to
    // its busy timeout, 5 s) to read the copy, which this test keeps locked meanwhile.
    vavo::sqlite::Connection holder(copy, vavo::sqlite::Connection::Mode::ReadWrite);
    holder.exec("BEGIN EXCLUSIVE");
    QProcess restore;
    restore.start(VAVO_STORE_TOOL, {"restore", inst.program, copy});
    QVERIFY(restore.waitForStarted());
    const auto lockHolder = [&] {
        QLockFile probe(vavo::backup::storeLockPath(vavo::storeFilePath(inst.program)));
        qint64 pid = 0;
        QString host, app;
        return probe.getLockInfo(&pid, &host, &app) && pid == restore.processId() ? app : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(lockHolder(), QString("vavo-store"), kStartTimeout);

    for (const char *name : {"XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
        qputenv(name, QFile::encodeName(inst.env.value(name)));
    vavo::RecordingMessageBoxes boxes;
    {
        // The program does not open the store: it says why, and reads and writes nothing.
        TForm1 window(inst.program);
        QCOMPARE(boxes.boxes().size(), size_t(1));
        QVERIFY2(boxes.boxes().front().text.contains("È in corso il ripristino dell'archivio"), qPrintable(boxes.texts().join('\n')));
        QVERIFY(!window.Database1->connected());
    }
    holder.exec("ROLLBACK");
    QVERIFY(restore.waitForFinished(60000));
    QVERIFY2(restore.exitCode() == 0, restore.readAllStandardError().constData());

    // Once the restore is done, the program opens the restored store.
    boxes.clear();
    {
        TForm1 window(inst.program);
        QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.texts().join('\n')));
        QVERIFY(window.Database1->connected());
        window.close();
    }
    vavo::sqlite::Connection db(vavo::storeFilePath(inst.program), vavo::sqlite::Connection::Mode::ReadOnly);
    QCOMPARE(db.column("SELECT Titolo FROM Data_Memo"), QStringList{"DALLA COPIA"});
}

void TestSafety::draftSurvivesKill()
{
    Installation inst;
    // Accented letters, a tab and Unicode beyond Latin-1 go through the RTF of the draft.
    const QString script = QString::fromUtf8(" Testo scritto prima del crollo: è già più così.\tFine? €αβγ 0123456789")
                               .repeated(3);
    QProcess child;
    QProcessEnvironment e = inst.env;
    child.setProcessEnvironment(e);
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    child.start(DRAFT_CHILD, {inst.program, script});
    QVERIFY(child.waitForStarted());
    int drafted = 0;
    QByteArray out;
    // Killed while typing, after a few drafts and before the end of the script.
    QTRY_VERIFY_WITH_TIMEOUT((out += child.readAllStandardOutput(), out.count("BOZZA") >= 3), kStartTimeout);
    ::kill(pid_t(child.processId()), SIGKILL);
    QVERIFY(child.waitForFinished());
    QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    out += child.readAllStandardOutput();
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("BOZZA "))
            drafted = line.mid(6).toInt();
    }
    QVERIFY(drafted > 0);

    // The next start, in this process: the box names the memo; "Sì" opens it in edit mode
    // with the drafted text.
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(inst.env.value("XDG_RUNTIME_DIR")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(inst.env.value("XDG_CONFIG_HOME")));
    vavo::RecordingMessageBoxes boxes;
    boxes.setNextAnswer(vavo::MessageBoxes::Answer::Yes);
    {
        TForm1 window(inst.program);
        window.show();
        QTRY_COMPARE(boxes.boxes().size(), size_t(1));
        const auto box = boxes.boxes().front();
        QCOMPARE(box.kind, vavo::MessageBoxes::Kind::Question);
        QVERIFY2(box.text.contains("\"ALFA\" (settore Lavoro, argomento Note)"), qPrintable(box.text));
        QVERIFY(window.Database1->inTransaction());
        const QString text = bodyEditor(window)->toPlainText();
        const QString full = "alpha body" + script;
        QVERIFY2(full.startsWith(text), qPrintable(text));
        QVERIFY2(text.size() >= QString("alpha body").size() + drafted, qPrintable(QString("%1 < %2").arg(text.size()).arg(drafted)));
        // Saving settles the memo's fate: the body is stored, the draft goes.
        window.Button1Click();
        QVERIFY(!window.Database1->inTransaction());
        QCOMPARE(vavo::DraftStore(vavo::DraftStore::defaultFile(inst.program)).drafts(window.Database1->storeFile()).size(), 0);
        window.close();
    }
    {
        vavo::sqlite::Connection db(vavo::storeFilePath(inst.program), vavo::sqlite::Connection::Mode::ReadOnly);
        QVERIFY(db.column("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = 'ALFA'").first().startsWith("{\\rtf"));
    }
    // Owner-only: the draft store holds the user's own text.
    QCOMPARE(QFile::permissions(vavo::DraftStore::defaultFile(inst.program)) & 0x0077, QFileDevice::Permissions());
    // A normal start after that offers nothing.
    boxes.clear();
    {
        TForm1 window(inst.program);
        window.show();
        // The drafts are looked for on the event queue once the window shows: a call queued
        // after the show runs after that look.
        bool lookedFor = false;
        QTimer::singleShot(0, &window, [&lookedFor] { lookedFor = true; });
        QTRY_VERIFY(lookedFor);
        QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.texts().join('\n')));
        window.close();
    }
}

void TestSafety::draftOfChangedMemoBecomesNewMemo_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("news"); // what the first box says became of the memo
    QTest::addColumn<QString>("kept"); // the title the draft is filed under
    QTest::newRow("changed") << QString("ALFA") << QString("modificato") << QString("ALFA (BOZZA)");
    // The mark takes the place of the title's end: the cut falls between the two fish, a
    // character each but two UTF-16 units each.
    const QString fish = QString::fromUtf8("\xF0\x9F\x90\xA0");
    QTest::newRow("gone, cut between emoji") << QString(91, 'A') + fish + fish << QString("cancellato")
                                             << QString(91, 'A') + fish + " (BOZZA)";
}

void TestSafety::draftOfChangedMemoBecomesNewMemo()
{
    QFETCH(QString, title);
    QFETCH(QString, news);
    QFETCH(QString, kept);
    Installation inst;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(inst.env.value("XDG_RUNTIME_DIR")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(inst.env.value("XDG_CONFIG_HOME")));
    const QString store = QFileInfo(vavo::storeFilePath(inst.program)).absoluteFilePath();
    vavo::DraftStore drafts(vavo::DraftStore::defaultFile(inst.program));
    vavo::Draft d;
    d.store = store;
    d.sector = 1;
    d.topic = 10;
    d.title = title;
    d.sectorName = "Lavoro";
    d.topicName = "Note";
    d.baseDigest = vavo::DraftStore::bodyDigest("alpha body");
    d.body = "testo della bozza";
    drafts.save(d);
    // Someone saved the memo since the draft was taken.
    vavo::sqlite::Connection(store, vavo::sqlite::Connection::Mode::ReadWrite)
        .exec("UPDATE Data_Memo SET Data_Argomento = 'cambiato' WHERE Titolo = 'ALFA'");

    vavo::RecordingMessageBoxes boxes;
    boxes.setNextAnswer(vavo::MessageBoxes::Answer::Yes);
    TForm1 window(inst.program);
    window.show();
    QTRY_COMPARE(boxes.boxes().size(), size_t(2));
    QVERIFY2(boxes.boxes().at(0).text.contains(news), qPrintable(boxes.boxes().at(0).text));
    QVERIFY2(boxes.boxes().at(1).text.contains("\"" + kept + "\""), qPrintable(boxes.boxes().at(1).text));
    QCOMPARE(bodyEditor(window)->toPlainText(), QString("testo della bozza"));
    QVERIFY(!window.Database1->inTransaction());
    QCOMPARE(drafts.drafts(store).size(), 0);
    window.close();
    vavo::sqlite::Connection db(store, vavo::sqlite::Connection::Mode::ReadOnly);
    QVERIFY2(db.column("SELECT Titolo FROM Data_Memo").contains(kept), qPrintable(db.column("SELECT Titolo FROM Data_Memo").join('|')));
}

QTEST_MAIN(TestSafety)
#include "tst_safety.moc"
