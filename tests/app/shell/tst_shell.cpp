// The main window's shell: start-up over the alias configuration, the working folders,
// the connection and the sector list; shutdown that removes the alias.

#include "StoreFixture.h"

#include "LookupComboBox.h"
#include "Memo_Unit1.h"
#include "WindowChildren.h"
#include "MessageBoxes.h"
#include "SingleInstance.h"

#include <QApplication>
#include <QLockFile>
#include <QSettings>

#include <pwd.h>
#include <unistd.h>

using namespace vavo;
using namespace vavo::testing;

namespace {

QString configFile() { return Session::defaultConfigFile(); }

QByteArray configBytes()
{
    QFile f(configFile());
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAlias(const QString &name, const QString &path, const QString &program = {})
{
    QSettings ini(configFile(), QSettings::IniFormat);
    ini.beginGroup(name);
    ini.setValue("Type", "STANDARD");
    ini.setValue("Driver", "SQLITE");
    ini.setValue("Path", path);
    if (!program.isEmpty())
        ini.setValue("Program", program);
    ini.endGroup();
    ini.sync();
}

QStringList sectors(TForm1 &form)
{
    QStringList out;
    Query *q = form.qry_Settori;
    for (int r = 0; r < q->recordCount(); ++r)
        out << q->value(r, q->fieldIndex("Descrizione")).toString();
    return out;
}

// A program folder whose store holds one sector.
struct Program {
    explicit Program(const QString &sector)
    {
        store.exec({QString("INSERT INTO Settori VALUES (1, '%1')").arg(sector)});
        store.db->setConnected(false);
    }
    StoreFixture store;
};

} // namespace

class TestShell : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { isolateUserFolders(m_home); }
    void cleanup() { QFile::remove(configFile()); }

    void startAndClose();
    void existingAlias_data();
    void existingAlias();
    void leftoverAliasOfAnotherCopy_data();
    void leftoverAliasOfAnotherCopy();
    void missingFolder_data();
    void missingFolder();
    void storeNotADatabase();
    void activation();
    void noActivationOnceClosed();
    void lateCloseUpOpensNothing();
    void sharedTemporaryFolderNamesCarryTheUser();

private:
    QTemporaryDir m_home;
};

void TestShell::startAndClose()
{
    RecordingMessageBoxes boxes;
    StoreFixture store;
    store.exec({"INSERT INTO Settori VALUES (1, 'Uno')"});
    store.db->setConnected(false);
    TForm1 form(store.programDir());
    QCOMPARE(boxes.texts(), QStringList());
    // The alias exists while the program runs, pointing at the program's database folder.
    Session other;
    QVERIFY(other.hasAlias("Vavo"));
    QCOMPARE(other.aliasPath("vavo"), QDir(store.programDir()).filePath("database"));
    QCOMPARE(other.aliasProgram("vavo"), QDir(store.programDir()).absolutePath()); // recorded by this copy
    const Session *session = form.findChild<Database *>("Database1")->session();
    QCOMPARE(session->privateDir(), QDir(store.programDir()).filePath("Priv"));
    QCOMPARE(session->netFileDir(), QDir(store.programDir()).filePath("Net"));
    QVERIFY(form.Database1->connected());
    QCOMPARE(form.Database1->databaseName(), QString("DB_Master"));
    QVERIFY(form.qry_Settori->active());
    QCOMPARE(sectors(form), QStringList{"Uno"});
    for (Query *q : {form.qry_Argomenti, form.qry_Titoli, form.qry_Argomenti_Blob})
        QVERIFY2(!q->active(), qPrintable(q->objectName()));
    QCOMPARE(form.findChild<Query *>("qry_Titoli"), form.qry_Titoli);
    QCOMPARE(form.qry_Argomenti->dataSource(), form.ds_Settori);
    QCOMPARE(form.qry_Titoli->dataSource(), form.ds_Argomenti);
    QCOMPARE(form.qry_Argomenti_Blob->dataSource(), form.ds_Titoli);
    QVERIFY(form.activationServer->listening());

    form.show();
    QVERIFY(form.close());
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(!Session().hasAlias("Vavo"));
    QVERIFY(!form.Database1->connected());
    for (Query *q : {form.qry_Settori, form.qry_Argomenti, form.qry_Titoli, form.qry_Argomenti_Blob}) {
        QVERIFY(!q->active());
        QVERIFY(!q->prepared());
    }
}

void TestShell::existingAlias_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("elsewhere");
    QTest::newRow("left by a crash") << "Vavo" << false;
    QTest::newRow("pointing to another folder") << "Vavo" << true;
    QTest::newRow("other letter case") << "VAVO" << true;
}

void TestShell::existingAlias()
{
    QFETCH(QString, name);
    QFETCH(bool, elsewhere);
    RecordingMessageBoxes boxes;
    Program own("Nostro");
    Program other("Altrove");
    const Program &target = elsewhere ? other : own;
    writeAlias(name, QDir(target.store.programDir()).filePath("database"));
    const QByteArray before = configBytes();

    TForm1 form(own.store.programDir());
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(configBytes(), before); // used unchanged: nothing added, nothing rewritten
    QCOMPARE(sectors(form), QStringList{elsewhere ? "Altrove" : "Nostro"});
    QVERIFY(form.close());
    QVERIFY(!Session().hasAlias("Vavo")); // deleted at the normal exit, whatever its case
}

void TestShell::leftoverAliasOfAnotherCopy_data()
{
    QTest::addColumn<bool>("addedByACopy"); // the alias records the program folder of the copy that added it
    QTest::addColumn<bool>("lockHeld");     // this process holds the single-instance lock
    QTest::addColumn<bool>("repointed");
    QTest::newRow("left by another copy's crash") << true << true << true;
    QTest::newRow("made by hand") << false << true << false;
    QTest::newRow("without the single-instance lock") << true << false << false;
}

// A portable copy and the installed program of one user never run together (the single-
// instance lock), so an alias that the other copy added, still there while this one holds
// the lock, was left by its crash: it is pointed at this copy's store, never used to open
// the other's. An alias made any other way is used unchanged, wherever it points.
void TestShell::leftoverAliasOfAnotherCopy()
{
    QFETCH(bool, addedByACopy);
    QFETCH(bool, lockHeld);
    QFETCH(bool, repointed);
    RecordingMessageBoxes boxes;
    Program own("Nostro");
    Program other("Altrove");
    const QString otherDatabase = QDir(other.store.programDir()).filePath("database");
    writeAlias("Vavo", otherDatabase, addedByACopy ? other.store.programDir() : QString());
    const QByteArray before = configBytes();
    std::unique_ptr<QLockFile> lock;
    if (lockHeld) {
        lock = instance::tryLock();
        QVERIFY(lock);
    }
    QCOMPARE(instance::heldByThisProcess(), lockHeld);

    TForm1 form(own.store.programDir());
    QCOMPARE(boxes.texts(), QStringList());
    QCOMPARE(sectors(form), QStringList{repointed ? "Nostro" : "Altrove"});
    if (repointed) {
        QCOMPARE(Session().aliasPath("Vavo"), QDir(own.store.programDir()).filePath("database"));
        QCOMPARE(Session().aliasProgram("Vavo"), QDir(own.store.programDir()).absolutePath());
    } else {
        QCOMPARE(configBytes(), before);
    }
    QVERIFY(form.close());
    QVERIFY(!Session().hasAlias("Vavo"));
}

void TestShell::missingFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("connected");
    QTest::newRow("database") << "database" << "La cartella dell'archivio %1 non esiste." << false;
    QTest::newRow("Priv") << "Priv" << "La cartella privata %1 non esiste." << false;
    QTest::newRow("Net") << "Net" << "La cartella di rete %1 non esiste." << false;
}

void TestShell::missingFolder()
{
    QFETCH(QString, folder);
    QFETCH(QString, message);
    QFETCH(bool, connected);
    RecordingMessageBoxes boxes;
    QTemporaryDir dir;
    initProgramFolder(dir.path());
    const QString path = QDir(dir.path()).filePath(folder);
    QVERIFY(QDir(path).removeRecursively());

    TForm1 form(dir.path());
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QCOMPARE(int(boxes.boxes()[0].kind), int(MessageBoxes::Kind::Error));
    QCOMPARE(boxes.boxes()[0].caption, QString("Vavo 1.0"));
    QCOMPARE(boxes.boxes()[0].text, message.arg(path));
    QCOMPARE(form.Database1->connected(), connected);
    QVERIFY(!form.qry_Settori->active()); // the sector list stays empty
    QVERIFY(Session().hasAlias("Vavo"));  // steps before the failing one stay done

    boxes.clear();
    QVERIFY(form.close());
    QCOMPARE(boxes.texts(), QStringList());
    QVERIFY(!Session().hasAlias("Vavo"));
    QVERIFY(!QDir(path).exists()); // the program creates no folder
}

void TestShell::storeNotADatabase()
{
    RecordingMessageBoxes boxes;
    QTemporaryDir dir;
    initProgramFolder(dir.path());
    QFile file(storeFilePath(dir.path()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(QByteArray(4096, 'x'));
    file.close();
    TForm1 form(dir.path());
    QCOMPARE(boxes.texts(),
             // ")" sorts before ".": no full stop is added.
             QStringList{QString("Il file %1 non è un archivio di Vavo (non è un database SQLite)").arg(storeFilePath(dir.path()))});
    QVERIFY(!form.Database1->connected());
    QVERIFY(!form.qry_Settori->active());
    QVERIFY(form.close());
    QCOMPARE(QFileInfo(file.fileName()).size(), qint64(4096)); // left as it was
}

void TestShell::activation()
{
    RecordingMessageBoxes boxes;
    StoreFixture store;
    TForm1 form(store.programDir());
    form.show();
    form.setWindowState(Qt::WindowMinimized);
    emit form.activationServer->activationRequested();
    QVERIFY(!(form.windowState() & Qt::WindowMinimized));
    QVERIFY(form.isVisible());
    // Once destroyed, the window no longer listens.
    form.FormDestroy();
    QVERIFY(!form.activationServer->listening());
    QVERIFY(!QFile::exists(instance::serverPath()));
    QVERIFY(form.close());
}

void TestShell::noActivationOnceClosed()
{
    // Between a successful close and the window's destruction, a second start must not
    // bring back a window whose store is disconnected and whose alias is gone.
    RecordingMessageBoxes boxes;
    StoreFixture store;
    store.db->setConnected(false);
    TForm1 form(store.programDir());
    form.show();
    QVERIFY(form.close());
    QVERIFY(!form.isVisible());
    QVERIFY(!form.activationServer->listening());
    QVERIFY(!QFile::exists(instance::serverPath()));
    emit form.activationServer->activationRequested(); // one already under way
    form.ActivateMainWindow();
    QVERIFY(!form.isVisible());
    QVERIFY(!instance::activateRunningCopy(500)); // a second start finds nobody
    QCOMPARE(boxes.texts(), QStringList());
}

void TestShell::lateCloseUpOpensNothing()
{
    // The sector list closing after the window has closed (its pop-up goes with the
    // window) neither connects the store again nor reports anything.
    RecordingMessageBoxes boxes;
    Program program("Uno");
    TForm1 form(program.store.programDir());
    form.show();
    sectorPicker(form)->setValue("1");
    form.rxlc_SettoreCloseUp();
    QVERIFY(form.qry_Argomenti->active());
    QVERIFY(form.close());
    form.rxlc_SettoreCloseUp(); // throws when it tries to open a query
    QVERIFY(!form.Database1->connected());
    QVERIFY(!form.qry_Argomenti->active());
    QCOMPARE(boxes.texts(), QStringList());
}

void TestShell::sharedTemporaryFolderNamesCarryTheUser()
{
    // Without a usable runtime folder of the user's own, the lock and the socket go to the
    // temporary folder every user shares: their names carry the user's id, so another
    // user's running copy never stops this user's start.
    QTemporaryDir tmp;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    const QByteArray tmpdir = qgetenv("TMPDIR");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    // Qt's own per-user fallback folder cannot be made: a file stands in its place.
    const passwd *user = getpwuid(getuid());
    QVERIFY(user);
    QFile blocker(tmp.filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(user->pw_name)));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();

    QCOMPARE(instance::runtimeDir(), tmp.path());
    const QString uid = QString::number(getuid());
    QCOMPARE(QFileInfo(instance::lockPath()).fileName(), "Vavo-" + uid + ".lock");
    QCOMPARE(QFileInfo(instance::serverPath()).fileName(), "Vavo-" + uid + ".socket");
    // Another user's copy holds the plain name there.
    QLockFile other(tmp.filePath("Vavo.lock"));
    QVERIFY(other.tryLock(0));
    auto mine = instance::tryLock();
    QVERIFY(mine);
    QCOMPARE(mine->fileName(), instance::lockPath());
    QVERIFY(!instance::tryLock()); // and this user's own lock still keeps a second copy out
    mine.reset();

    qputenv("XDG_RUNTIME_DIR", runtime);
    if (tmpdir.isNull())
        qunsetenv("TMPDIR");
    else
        qputenv("TMPDIR", tmpdir);
    QCOMPARE(QFileInfo(instance::lockPath()).fileName(), QStringLiteral("Vavo.lock"));
}

QTEST_MAIN(TestShell)
#include "tst_shell.moc"
