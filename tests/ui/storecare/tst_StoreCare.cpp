// The main window's care of its store: a store that fails its check at start is never
// written to and the user is told which backup to restore; the automatic backup runs
// after the window is shown, at most once a day, dated by the clock given.
#include "Memo_Unit1.h"
#include "WindowChildren.h"

#include "Backup.h"
#include "DBRichEdit.h"
#include "HotJournal.h"
#include "MessageBoxes.h"
#include "ProgramFolder.h"
#include "SearchService.h"
#include "SqliteHandle.h"
#include "StoreCare.h"
#include "UserFolders.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>

#include <memory>

using vavo::MessageBoxes;

using namespace vavo::testing;

namespace {

QByteArray digest(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// One page more than the header counts on, referenced by nothing: the tables read as
// before, but quick_check finds the page that is never used.
void addStrayPage(const QString &file)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 pages = f.size() / 4096;
    f.seek(f.size());
    f.write(QByteArray(4096, '\0'));
    f.seek(28);
    const quint32 count = quint32(pages + 1);
    const char bigEndian[4] = {char(count >> 24), char(count >> 16), char(count >> 8), char(count)};
    f.write(bigEndian, 4);
}

QDateTime at(const char *text) { return QDateTime::fromString(QString::fromLatin1(text), "yyyy-MM-dd HH:mm"); }

class Program {
public:
    Program()
    {
        vavo::testing::isolateUserFolders(root);
        dir = root.filePath("program");
        vavo::initProgramFolder(dir);
        vavo::sqlite::Connection db(store(), vavo::sqlite::Connection::Mode::ReadWrite);
        db.exec("INSERT INTO Settori VALUES (1, 'Lavoro'); INSERT INTO Argomenti VALUES (1, 10, 'Note');"
                "INSERT INTO Data_Memo VALUES (1, 10, 'ALFA', 'alpha body')");
    }
    QString store() const { return vavo::storeFilePath(dir); }
    QStringList backups() const { return QDir(vavo::backup::backupDirPath(dir)).entryList(QDir::Files, QDir::Name); }

    /// The window over the program; *clockReads counts the times the store care looks at
    /// the clock (each look whether the day's backup is due).
    std::unique_ptr<TForm1> open(const QDateTime &now, bool waitForWork, std::atomic_int *clockReads = nullptr)
    {
        auto window = std::make_unique<TForm1>(dir);
        window->storeCare->setClock([now, clockReads] {
            if (clockReads)
                ++*clockReads;
            return now;
        });
        QSignalSpy done(window->storeCare, &vavo::StoreCare::workFinished);
        window->show();
        if (waitForWork && !QTest::qWaitFor([&] { return done.count() == 1; }, 30000))
            qWarning("the store care's work did not finish");
        QCoreApplication::processEvents();
        return window;
    }

    QTemporaryDir root;
    QString dir;
};

} // namespace

class TestStoreCare : public QObject {
    Q_OBJECT
private slots:
    void backupAfterShowOnceADay();
    void damagedStoreIsNeverWrittenTo();
    void damagedStoreWithoutBackupSaysSo();
    void startAfterACrashMidWrite_data();
    void startAfterACrashMidWrite();
    void failedBackupWarnsOnce();
    void runningProgramBacksUpOnTheNextDay();
    void searchWaitsForTheCheckOfALargeStore_data();
    void searchWaitsForTheCheckOfALargeStore();
};

void TestStoreCare::backupAfterShowOnceADay()
{
    Program program;
    vavo::RecordingMessageBoxes boxes;
    {
        auto window = program.open(at("2026-12-15 09:00"), true);
        QCOMPARE(program.backups(), QStringList{"Vavo-2026-12-15_090000.sqlite.zst"});
        QCOMPARE(window->storeCare->health(), vavo::StoreCare::Health::Sound);
        window->close();
    }
    {
        // Started again the same day: once the care has looked whether a copy is due, no
        // second copy.
        std::atomic_int clockReads = 0;
        auto window = program.open(at("2026-12-15 17:30"), false, &clockReads);
        QTRY_VERIFY(clockReads > 0);
        QVERIFY(!window->storeCare->busy());
        QCOMPARE(program.backups(), QStringList{"Vavo-2026-12-15_090000.sqlite.zst"});
        window->close();
    }
    {
        auto window = program.open(at("2026-12-16 08:00"), true);
        QCOMPARE(program.backups(), (QStringList{"Vavo-2026-12-15_090000.sqlite.zst", "Vavo-2026-12-16_080000.sqlite.zst"}));
        window->close();
    }
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.texts().join('\n')));
    QVERIFY(vavo::backup::copyProblems(QDir(vavo::backup::backupDirPath(program.dir)).filePath(program.backups().last())).isEmpty());
}

void TestStoreCare::damagedStoreIsNeverWrittenTo()
{
    Program program;
    const QString good = vavo::backup::backupNow(program.dir, at("2026-12-14 09:00")).file;
    addStrayPage(program.store());
    const QByteArray before = digest(program.store());

    vavo::RecordingMessageBoxes boxes;
    auto window = program.open(at("2026-12-15 09:00"), false);
    QTRY_COMPARE(boxes.boxes().size(), size_t(1));
    const auto box = boxes.boxes().front();
    QCOMPARE(box.kind, MessageBoxes::Kind::Warning);
    QVERIFY2(box.text.contains("non ha superato il controllo di integrità"), qPrintable(box.text));
    QVERIFY2(box.text.contains(QDir::toNativeSeparators(good)), qPrintable(box.text));
    QVERIFY2(box.text.contains("restore \"" + QDir::toNativeSeparators(program.dir) + "\""), qPrintable(box.text));
    QCOMPARE(window->storeCare->health(), vavo::StoreCare::Health::Damaged);
    // No backup of a damaged store takes the place of a good one.
    QCOMPARE(program.backups(), QStringList{QFileInfo(good).fileName()});

    // The memos can be read; a save is refused with the reason, and the file stays as it was.
    boxes.clear();
    window->qry_Settori->locate("Id_Settore", 1);
    window->qry_Argomenti->open();
    window->qry_Titoli->open();
    window->qry_Argomenti_Blob->open();
    QCOMPARE(bodyEditor(*window)->toPlainText(), QString("alpha body"));
    window->edita1Click();
    QVERIFY(window->Database1->inTransaction());
    bodyEditor(*window)->setFocus();
    QTest::keyClicks(bodyEditor(*window), "nuovo ");
    window->Button1Click();
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QVERIFY2(boxes.boxes().front().text.contains("danneggiato: Vavo non vi scrive nulla"), qPrintable(boxes.texts().join('\n')));
    QVERIFY(window->Database1->inTransaction()); // the text stays in the editor
    window->CancelChanges();
    window->close();
    window.reset();
    QCOMPARE(digest(program.store()), before);
}

void TestStoreCare::damagedStoreWithoutBackupSaysSo()
{
    Program program;
    addStrayPage(program.store());
    vavo::RecordingMessageBoxes boxes;
    auto window = program.open(at("2026-12-15 09:00"), false);
    QTRY_COMPARE(boxes.boxes().size(), size_t(1));
    QVERIFY2(boxes.boxes().front().text.contains("non c'è una copia di sicurezza buona"), qPrintable(boxes.texts().join('\n')));
    window->close();
}

void TestStoreCare::startAfterACrashMidWrite_data()
{
    QTest::addColumn<bool>("large");
    QTest::newRow("checked at once") << false;
    QTest::newRow("checked on the worker") << true;
}

// A write cut short by a crash leaves a hot journal: the start's check plays it back and
// finds the store sound, so writes stay allowed, no damage is reported, and the memos read
// as before the interrupted write.
void TestStoreCare::startAfterACrashMidWrite()
{
    QFETCH(bool, large);
    Program program;
    vavo::sqlite::Connection(program.store(), vavo::sqlite::Connection::Mode::ReadWrite)
        .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 40) "
              "INSERT INTO Data_Memo SELECT 1, 10, 'T' || i, 'corpo' FROM n");
    QVERIFY(vavo::testing::leaveHotJournal(program.store()));
    vavo::StoreCare::setCheckAtOnceLimit(large ? 0 : vavo::StoreCare::kCheckAtOnceBytes);
    const auto restore = qScopeGuard([] { vavo::StoreCare::setCheckAtOnceLimit(vavo::StoreCare::kCheckAtOnceBytes); });
    vavo::RecordingMessageBoxes boxes;
    auto window = program.open(at("2026-12-15 09:00"), true);
    QCOMPARE(window->storeCare->health(), vavo::StoreCare::Health::Sound);
    QCOMPARE(window->Database1->writesBlocked(), QString());
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.texts().join('\n')));
    QCOMPARE(program.backups(), QStringList{"Vavo-2026-12-15_090000.sqlite.zst"});
    window->qry_Settori->locate("Id_Settore", 1);
    window->qry_Argomenti->open();
    window->qry_Titoli->open();
    window->qry_Argomenti_Blob->open();
    QCOMPARE(bodyEditor(*window)->toPlainText(), QString("alpha body"));
    window->close();
}

void TestStoreCare::failedBackupWarnsOnce()
{
    Program program;
    // The backup folder cannot be made: a file stands in its place.
    QFile blocker(vavo::backup::backupDirPath(program.dir));
    QVERIFY(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    vavo::RecordingMessageBoxes boxes;
    auto window = program.open(at("2026-12-15 09:00"), true);
    QTRY_COMPARE(boxes.boxes().size(), size_t(1));
    QCOMPARE(boxes.boxes().front().kind, MessageBoxes::Kind::Warning);
    QVERIFY2(boxes.boxes().front().text.contains("copia di sicurezza automatica"), qPrintable(boxes.texts().join('\n')));
    // The window works on: the store is written as usual.
    boxes.clear();
    window->qry_Settori->locate("Id_Settore", 1);
    window->qry_Argomenti->open();
    window->qry_Titoli->open();
    window->qry_Argomenti_Blob->open();
    window->edita1Click();
    bodyEditor(*window)->setFocus();
    QTest::keyClicks(bodyEditor(*window), "x");
    window->Button1Click();
    QVERIFY(!window->Database1->inTransaction());
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.texts().join('\n')));
    window->close();
}

void TestStoreCare::runningProgramBacksUpOnTheNextDay()
{
    // A program left open: the timer that looks whether the day's backup is due (every
    // 50 ms here instead of every hour) makes the next day's copy. A later copy is read
    // again in full: damage that reached the store since the start fails it, and the
    // good copies stay.
    Program program;
    vavo::RecordingMessageBoxes boxes;
    auto now = std::make_shared<QDateTime>(at("2026-12-15 09:00"));
    auto clockReads = std::make_shared<std::atomic_int>(0);
    TForm1 window(program.dir);
    window.storeCare->setClock([now, clockReads] {
        ++*clockReads;
        return *now;
    });
    window.storeCare->setDueCheckInterval(50);
    QSignalSpy done(window.storeCare, &vavo::StoreCare::workFinished);
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QCOMPARE(program.backups(), QStringList{"Vavo-2026-12-15_090000.sqlite.zst"});
    // The timer fires a few times, each look at the clock finding nothing due.
    const int reads = *clockReads;
    QTRY_VERIFY(*clockReads >= reads + 3);
    QVERIFY(!window.storeCare->busy());
    QCOMPARE(done.count(), 1);

    *now = at("2026-12-16 08:00");
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 2, 30000);
    QCOMPARE(program.backups(), (QStringList{"Vavo-2026-12-15_090000.sqlite.zst", "Vavo-2026-12-16_080000.sqlite.zst"}));
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.texts().join('\n')));

    addStrayPage(program.store());
    *now = at("2026-12-17 08:00");
    QTRY_COMPARE_WITH_TIMEOUT(boxes.boxes().size(), size_t(1), 30000);
    QVERIFY2(boxes.boxes().front().text.contains("non supera il controllo di integrità"), qPrintable(boxes.texts().join('\n')));
    window.close();
    QCOMPARE(program.backups(), (QStringList{"Vavo-2026-12-15_090000.sqlite.zst", "Vavo-2026-12-16_080000.sqlite.zst"}));
}

void TestStoreCare::searchWaitsForTheCheckOfALargeStore_data()
{
    QTest::addColumn<bool>("damaged");
    QTest::newRow("sound") << false;
    QTest::newRow("damaged") << true;
}

void TestStoreCare::searchWaitsForTheCheckOfALargeStore()
{
    // Every store counts as large: its check runs on the worker once the window shows,
    // and the search index, which reads and writes the whole store too, waits for it.
    QFETCH(bool, damaged);
    Program program;
    if (damaged)
        addStrayPage(program.store());
    vavo::StoreCare::setCheckAtOnceLimit(0);
    const auto restore = qScopeGuard([] { vavo::StoreCare::setCheckAtOnceLimit(vavo::StoreCare::kCheckAtOnceBytes); });
    vavo::RecordingMessageBoxes boxes;
    TForm1 window(program.dir);
    window.storeCare->setClock([] { return at("2026-12-15 09:00"); });
    const auto *search = vavo::testing::child<vavo::search::SearchService>(window, "searchService");
    QCOMPARE(window.storeCare->health(), vavo::StoreCare::Health::Unknown);
    QVERIFY(!search->running());
    QSignalSpy done(window.storeCare, &vavo::StoreCare::workFinished);
    window.show();
    QTRY_COMPARE_WITH_TIMEOUT(done.count(), 1, 30000);
    QCoreApplication::processEvents();
    if (damaged) {
        QCOMPARE(window.storeCare->health(), vavo::StoreCare::Health::Damaged);
        // The window has told the user: it is done with the check's outcome.
        QTRY_COMPARE(boxes.boxes().size(), size_t(1));
        QVERIFY(!search->running());
    } else {
        QCOMPARE(window.storeCare->health(), vavo::StoreCare::Health::Sound);
        QTRY_VERIFY(search->running());
        QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.texts().join('\n')));
    }
    window.close();
}

QTEST_MAIN(TestStoreCare)
#include "tst_StoreCare.moc"
