// Backups of the store: the copy, its check, the rotation by date, restore, and the
// store check's findings on small damaged stores; the same through vavo-store.

#include "Backup.h"
#include "HotJournal.h"
#include "ProgramFolder.h"
#include "SqliteHandle.h"
#include "StoreCheck.h"
#include "StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <chrono>
#include <thread>

using namespace vavo;

namespace {

// A program folder whose store holds two sectors, a topic each and a memo each.
QString makeProgram(const QTemporaryDir &dir, const QString &name = QStringLiteral("prog"))
{
    // Sectors 1 and 2. Topics are given as (sector, topic, name), and memos as (sector, topic,
    // title, body), so LISTA is under sector 1, topic 10, and LUNEDI under sector 2, topic 20.
    const QString program = dir.filePath(name);
    initProgramFolder(program);
    sqlite::Connection db(storeFilePath(program), sqlite::Connection::Mode::ReadWrite);
    db.exec("INSERT INTO Settori VALUES (1, 'Casa'), (2, 'Lavoro');"
            "INSERT INTO Argomenti VALUES (1, 10, 'Spesa'), (2, 20, 'Riunioni');"
            "INSERT INTO Data_Memo VALUES (1, 10, 'LISTA', '{\\rtf1 pane}'), (2, 20, 'LUNEDI', 'ordine del giorno');");
    return program;
}

QStringList titles(const QString &file)
{
    sqlite::Connection db(file, sqlite::Connection::Mode::ReadOnly);
    // Titles are sorted, so comparisons do not depend on row order.
    return db.column("SELECT Titolo FROM Data_Memo ORDER BY Titolo");
}

// The titles of a backup, compressed or not.
QStringList backupTitles(const QString &file)
{
    if (!backup::isCompressedCopy(file))
        return titles(file);
    // A side file next to the copy receives the decompressed store. It is removed first in case a
    // failed run left one, and removed again after reading.
    const QString plain = file + ".test-plain";
    QFile::remove(plain);
    backup::decompressCopy(file, plain);
    const QStringList out = titles(plain);
    QFile::remove(plain);
    return out;
}

// Overwrites bytes in the middle of a file: for a compressed copy, damage its frame's
// checksum or its blocks show.
void damageMiddle(const QString &file)
{
    QFile f(file);
    // QVERIFY inside a helper only returns from the helper, so the calling test goes on after a
    // failure here.
    QVERIFY(f.open(QIODevice::ReadWrite));
    QVERIFY(f.size() > 64);
    // Sixteen bytes of 0xA5 halfway into the file.
    f.seek(f.size() / 2);
    f.write(QByteArray(16, '\xA5'));
}

QStringList backupNames(const QString &program)
{
    // Sorted by name. The names carry the date and time in descending order of significance, so
    // name order is time order.
    return QDir(backup::backupDirPath(program)).entryList(QDir::Files, QDir::Name);
}

// Overwrites the header of every page after the first (the schema's), as a disk that
// lost sectors would: the tables' pages no longer read as pages.
void damagePages(const QString &file)
{
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    const qint64 size = f.size();
    // Page size 4096 is assumed. The file must have at least a second page to damage.
    QVERIFY(size > 4096);
    // Page 1 holds the schema and is left alone. Every later page gets 16 bytes of 0xA5 at its
    // start.
    for (qint64 at = 4096; at < size; at += 4096) {
        f.seek(at);
        f.write(QByteArray(16, '\xA5'));
    }
}

// Parses "yyyy-MM-dd HH:mm". Text in any other form gives an invalid QDateTime.
QDateTime at(const QString &text) { return QDateTime::fromString(text, "yyyy-MM-dd HH:mm"); }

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
    // A crash gives code -1, so it can never pass for a tool's own exit code.
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAllStandardOutput()),
            QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestBackup : public QObject {
    Q_OBJECT

private slots:
    void copyIsCompleteAndChecked();
    void copyWhileAnotherConnectionWrites();
    void copyNeverOverwrites();
    void copyInPartsWhileCommitsGoOn();
    void damagedSourceLeavesNothing();
    void rotation_data();
    void rotation();
    void dailyStartsKeepSevenDaysAndFourWeeks();
    void failedBackupRemovesNothing_data();
    void failedBackupRemovesNothing();
    void structureCheck_data();
    void structureCheck();
    void latestGoodBackupSkipsDamagedOnes();
    void compressedBackupRestores();
    void restorePutsCopyBackAndKeepsCurrent();
    void restoreRefusesWhileStoreIsLocked();
    void restoreRefusesUnsoundCopy();
    void check_data();
    void check();
    void checkPlaysBackAnInterruptedWrite();
    void checkStops();
    void toolBackupAndCheck();
    void toolRestore();
};

void TestBackup::copyIsCompleteAndChecked()
{
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    const QString target = dir.filePath("copia.sqlite");
    backup::copyStore(storeFilePath(program), target);
    QCOMPARE(titles(target), (QStringList{"LISTA", "LUNEDI"}));
    // The copy must pass SQLite's integrity check with no findings.
    QVERIFY(backup::integrityProblems(target).isEmpty());
    // Only regular files are listed, so the program folder is ignored. Any temporary file left by
    // the copy would show here.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList{"copia.sqlite"}); // no leftovers
}

void TestBackup::copyWhileAnotherConnectionWrites()
{
    // A write transaction open on the store (as the program's edit mode) does not keep
    // the copy from being made, and the copy holds the last committed state.
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    sqlite::Connection writer(storeFilePath(program), sqlite::Connection::Mode::ReadWrite);
    // The transaction stays open and uncommitted while the copy is made.
    writer.exec("BEGIN; UPDATE Data_Memo SET Titolo = 'NON SALVATO' WHERE Titolo = 'LISTA'");
    const QString target = dir.filePath("copia.sqlite");
    backup::copyStore(storeFilePath(program), target);
    writer.exec("COMMIT");
    // The copy holds "LISTA", not the uncommitted title.
    QCOMPARE(titles(target), (QStringList{"LISTA", "LUNEDI"}));
}

void TestBackup::copyInPartsWhileCommitsGoOn()
{
    // Another connection commits all the time while the store is copied in parts of one page:
    // the parts are of one committed state or the copy starts again, so the copy is sound
    // and holds one of the bodies that were committed.
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    {
        sqlite::Connection db(storeFilePath(program), sqlite::Connection::Mode::ReadWrite);
        // 200 bodies of 30000 characters make a store of many pages, so a copy in one-page slices
        // takes long enough for commits to fall between slices.
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                "INSERT INTO Data_Memo SELECT 2, 20, 'RIEMPITIVO ' || i, printf('%.*c', 30000, 'y') FROM n");
    }
    backup::setCopySliceBytes(4096);
    // The scope guard sets 32 MiB again when the test ends, even after a failed check, so later
    // tests copy in large slices.
    const auto restore = qScopeGuard([] { backup::setCopySliceBytes(32 * 1024 * 1024); });
    std::atomic_bool copying{true};
    std::atomic<int> commits{0};
    std::thread writer([&] {
        sqlite::Connection db(storeFilePath(program), sqlite::Connection::Mode::ReadWrite);
        for (int n = 1; copying; ++n) {
            // Body of commit n is "n:" followed by 1000 + (n % 7) × 9000 z's, so its length tells
            // which commit it came from. For n = 3 that is "3:" and 28000 z's.
            db.exec(QString("UPDATE Data_Memo SET Data_Argomento = '%1:' || printf('%.*c', %2, 'z') WHERE Titolo = 'LISTA'")
                        .arg(n)
                        .arg(1000 + (n % 7) * 9000));
            commits = n;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    const auto stopWriter = [&] {
        copying = false;
        // The lambda runs here and again from the guard. After the first join the thread is not
        // joinable, so the second call does nothing.
        if (writer.joinable())
            writer.join();
    };
    const auto join = qScopeGuard(stopWriter);
    // The writer must already be committing before the copy starts.
    while (commits < 3)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const QString target = dir.filePath("copia.sqlite");
    const int before = commits;
    backup::copyStore(storeFilePath(program), target, nullptr, backup::Verify::Structure);
    stopWriter();
    // Without more than three commits during the copy, concurrent writing was not tested.
    QVERIFY2(commits - before > 3, "the writer did not commit during the copy");
    QCOMPARE(backup::integrityProblems(target), QStringList());
    sqlite::Connection copy(target, sqlite::Connection::Mode::ReadOnly);
    const QString body = copy.column("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = 'LISTA'").value(0);
    const int n = body.section(':', 0, 0).toInt();
    // The copied body comes from a commit made between the start and the end of the copy.
    QVERIFY2(n >= before && n <= commits, qPrintable(body.left(20)));
    // The body's length must fit its own n: for n = 12, 2 digits + 1 colon + 1000 + 5 × 9000 =
    // 46003. A body mixed from two commits would not fit.
    QCOMPARE(body.size(), QString::number(n).size() + 1 + 1000 + (n % 7) * 9000);
    // 200 filler rows plus the two memos from makeProgram.
    QCOMPARE(copy.column("SELECT count(*) FROM Data_Memo").value(0), QString("202"));
}

void TestBackup::copyNeverOverwrites()
{
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    const QString target = dir.filePath("copia.sqlite");
    QFile f(target);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("mio");
    f.close();
    // The target already exists, so the copy throws and the three bytes stay as written.
    QVERIFY_THROWS_EXCEPTION(StoreError, backup::copyStore(storeFilePath(program), target));
    QVERIFY(f.open(QIODevice::ReadOnly));
    QCOMPARE(f.readAll(), QByteArray("mio"));
}

void TestBackup::damagedSourceLeavesNothing()
{
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    damagePages(storeFilePath(program));
    const QString target = dir.filePath("copia.sqlite");
    QVERIFY_THROWS_EXCEPTION(StoreError, backup::copyStore(storeFilePath(program), target));
    // A failed copy leaves neither the target nor its ".part" file.
    QVERIFY(!QFileInfo::exists(target));
    QVERIFY(!QFileInfo::exists(target + ".part"));
}

void TestBackup::rotation_data()
{
    QTest::addColumn<QStringList>("names");
    QTest::addColumn<QStringList>("removed");
    QTest::newRow("few") << QStringList{"Vavo-2026-12-14_090000.sqlite", "Vavo-2026-12-15_090000.sqlite"} << QStringList{};
    // "-1" marks a second copy from the same second. Only the newest copy of a day stays.
    QTest::newRow("same day: newest stays")
        << QStringList{"Vavo-2026-12-15_080000.sqlite", "Vavo-2026-12-15_090000.sqlite", "Vavo-2026-12-15_090000-1.sqlite"}
        << QStringList{"Vavo-2026-12-15_080000.sqlite", "Vavo-2026-12-15_090000.sqlite"};
    // Names with a suffix, names of another form, and ".part" files are not rotation candidates,
    // so none is removed.
    QTest::newRow("other files are never touched")
        << QStringList{"Vavo-2026-01-01_090000-prima-del-ripristino.sqlite", "mia-copia.sqlite", "Vavo-2026-12-15_090000.sqlite",
                       "Vavo-2020-01-01_090000.sqlite.part"}
        << QStringList{};
    // Eight days in a row, Tuesday 2026-12-08 to Tuesday 2026-12-15: the oldest day is
    // past the seven, and its week (ISO week 50) has a newer copy, Sunday the 13th.
    QStringList eight;
    for (int d = 8; d <= 15; ++d)
        eight << QString("Vavo-2026-12-%1_090000.sqlite").arg(d, 2, 10, QChar('0'));
    // Eight consecutive days: only the oldest is past the seven kept, and a newer copy in its week
    // means it is not kept as that week's copy.
    QTest::newRow("eight days") << eight << QStringList{"Vavo-2026-12-08_090000.sqlite"};
    // The seven days of week 50 and the Sundays before it: weeks 49, 48 and 47 stay
    // with week 50, the Sundays of weeks 46 and 45 go.
    QStringList weeks{"Vavo-2026-11-08_090000.sqlite", "Vavo-2026-11-15_090000.sqlite", "Vavo-2026-11-22_090000.sqlite",
                      "Vavo-2026-11-29_090000.sqlite", "Vavo-2026-12-06_090000.sqlite"};
    for (int d = 7; d <= 13; ++d)
        weeks << QString("Vavo-2026-12-%1_090000.sqlite").arg(d, 2, 10, QChar('0'));
    // Weeks are kept by their newest copy. The two oldest Sundays are in weeks past the four kept.
    QTest::newRow("four weeks") << weeks << QStringList{"Vavo-2026-11-08_090000.sqlite", "Vavo-2026-11-15_090000.sqlite"};
}

void TestBackup::rotation()
{
    QFETCH(QStringList, names);
    QFETCH(QStringList, removed);
    QStringList got = backup::filesToRotate(names);
    // Only the set of names is checked, so both lists are sorted first.
    got.sort();
    removed.sort();
    QCOMPARE(got, removed);
}

void TestBackup::dailyStartsKeepSevenDaysAndFourWeeks()
{
    // Sixty days of starts, one a day, through the clock: the last seven days stay, and
    // the newest copy of each of the four last weeks.
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    const QDateTime first = at("2026-10-01 08:30");
    for (int day = 0; day < 60; ++day) {
        const QDateTime now = first.addDays(day);
        // Each day starts with no backup for that date, and the backup made then is reported for
        // it.
        QVERIFY(!backup::backedUpOn(program, now.date()));
        backup::backupNow(program, now);
        QVERIFY(backup::backedUpOn(program, now.date()));
    }
    // The last day is Sunday 2026-11-29; weeks 48 (23-29), 47, 46, 45 end on Sundays.
    QCOMPARE(backupNames(program), (QStringList{"Vavo-2026-11-08_083000.sqlite.zst", "Vavo-2026-11-15_083000.sqlite.zst",
                                                "Vavo-2026-11-22_083000.sqlite.zst", "Vavo-2026-11-23_083000.sqlite.zst",
                                                "Vavo-2026-11-24_083000.sqlite.zst", "Vavo-2026-11-25_083000.sqlite.zst",
                                                "Vavo-2026-11-26_083000.sqlite.zst", "Vavo-2026-11-27_083000.sqlite.zst",
                                                "Vavo-2026-11-28_083000.sqlite.zst", "Vavo-2026-11-29_083000.sqlite.zst"}));
    // A second backup on the same day takes the place of the first in the rotation.
    const backup::Result again = backup::backupNow(program, at("2026-11-29 18:00"));
    // The later backup of the same day removes the morning one. Removed files are reported by full
    // path.
    QCOMPARE(again.removed, QStringList{QDir(backup::backupDirPath(program)).filePath("Vavo-2026-11-29_083000.sqlite.zst")});
    QCOMPARE(backupTitles(again.file), (QStringList{"LISTA", "LUNEDI"}));
}

void TestBackup::failedBackupRemovesNothing_data()
{
    QTest::addColumn<backup::Verify>("verify");
    QTest::newRow("structure") << backup::Verify::Structure;
    QTest::newRow("quick_check") << backup::Verify::Quick;
    QTest::newRow("integrity_check") << backup::Verify::Full;
}

void TestBackup::failedBackupRemovesNothing()
{
    QFETCH(backup::Verify, verify);
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    // Twelve days of backups, more than the seven days kept, so rotation has files it could
    // remove.
    for (int day = 0; day < 12; ++day)
        backup::backupNow(program, at("2026-12-01 08:00").addDays(day), nullptr, verify);
    const QStringList before = backupNames(program);
    damagePages(storeFilePath(program));
    // The damaged store makes the backup fail at each verify level.
    QVERIFY_THROWS_EXCEPTION(StoreError, backup::backupNow(program, at("2026-12-20 08:00"), nullptr, verify));
    // Nothing is added and nothing is rotated away by the failed backup.
    QCOMPARE(backupNames(program), before);
}

namespace {

quint32 readBigEndian(QFile &f, qint64 at)
{
    f.seek(at);
    const QByteArray b = f.read(4);
    // Reads a big-endian 32-bit integer, the form SQLite's file header and free-list pages use.
    return quint32(quint8(b[0])) << 24 | quint32(quint8(b[1])) << 16 | quint32(quint8(b[2])) << 8 | quint32(quint8(b[3]));
}

void writeBigEndian(QFile &f, qint64 at, quint32 value)
{
    f.seek(at);
    const char b[4] = {char(value >> 24), char(value >> 16), char(value >> 8), char(value)};
    f.write(b, 4);
}

} // namespace

void TestBackup::structureCheck_data()
{
    QTest::addColumn<QString>("damage");
    // An empty finding means the copy must be sound. Otherwise the first problem must contain the
    // given text.
    QTest::addColumn<QString>("finding"); // empty: sound
    QTest::newRow("sound copy") << "" << "";
    QTest::newRow("not a database") << "magic" << "non è un archivio SQLite";
    QTest::newRow("cut inside a page") << "cut-half" << "non è un multiplo della pagina";
    QTest::newRow("last page lost") << "cut-page" << "l'intestazione conta";
    QTest::newRow("fewer pages than the source had") << "expect-more" << "invece di";
    QTest::newRow("free list starts past the end") << "trunk-out" << "pagine libere non valido";
    QTest::newRow("free page past the end") << "leaf-out" << "pagine libere non valido";
    QTest::newRow("free page count wrong") << "free-count" << "pagine libere, l'elenco ne ha";
    QTest::newRow("a table's pages overwritten") << "table-root" << "malformed";
}

void TestBackup::structureCheck()
{
    QFETCH(QString, damage);
    QFETCH(QString, finding);
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    {
        // Free pages: long bodies written, then deleted.
        sqlite::Connection db(storeFilePath(program), sqlite::Connection::Mode::ReadWrite);
        db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 20) "
                "INSERT INTO Data_Memo SELECT 1, 10, 'LUNGO ' || i, printf('%.*c', 20000, 'x') FROM n;"
                "DELETE FROM Data_Memo WHERE Titolo LIKE 'LUNGO %'");
        // About 20 × 20000 bytes were freed, well over 50 free pages of 4096 bytes.
        QVERIFY(db.column("PRAGMA freelist_count").value(0).toInt() > 50);
    }
    const QString file = dir.filePath("copia.sqlite");
    backup::copyStore(storeFilePath(program), file, nullptr, backup::Verify::Structure);
    QVERIFY(backup::integrityProblems(file).isEmpty());
    qint64 rootOfMemos = 0;
    {
        sqlite::Connection db(file, sqlite::Connection::Mode::ReadOnly);
        // The table's root page number, counted from 1.
        rootOfMemos = db.column("SELECT rootpage FROM sqlite_master WHERE name = 'Data_Memo'").value(0).toLongLong();
    }
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadWrite));
    // The page count of the sound file, given to structureProblems as the count the source had,
    // unless a row raises it.
    const qint64 pages = f.size() / 4096;
    qint64 expected = pages;
    if (damage == "magic") {
        f.seek(0);
        // The header's magic string no longer reads as format 3.
        f.write("SQLite format 2");
    } else if (damage == "cut-half") {
        // Half a page cut off, so the size is no longer a multiple of 4096.
        f.resize(f.size() - 2048);
    } else if (damage == "cut-page") {
        // A whole page cut off, so the page count in the header exceeds the file.
        f.resize(f.size() - 4096);
    } else if (damage == "expect-more") {
        // The file is intact, but three more pages are expected than it has.
        expected = pages + 3;
    } else if (damage == "trunk-out") {
        // Header offset 32 holds the first free-list trunk page. It now points five pages past the
        // end.
        writeBigEndian(f, 32, quint32(pages + 5));
    } else if (damage == "leaf-out") {
        const quint32 trunk = readBigEndian(f, 32);
        // Trunk pages hold the next trunk at offset 0, a leaf count at 4, and leaf numbers from 8.
        // There must be at least one leaf to damage.
        QVERIFY(readBigEndian(f, (trunk - 1) * 4096 + 4) > 0);
        writeBigEndian(f, (trunk - 1) * 4096 + 8, quint32(pages + 9));
    } else if (damage == "free-count") {
        // Header offset 36 holds the count of free pages. One too many is written there.
        writeBigEndian(f, 36, readBigEndian(f, 36) + 1);
    } else if (damage == "table-root") {
        // Pages are numbered from 1, so the table's root page starts at (root − 1) × 4096.
        f.seek((rootOfMemos - 1) * 4096);
        f.write(QByteArray(4096, '\xA5'));
    }
    f.close();
    const QStringList problems = backup::structureProblems(file, expected);
    if (finding.isEmpty())
        QVERIFY2(problems.isEmpty(), qPrintable(problems.join('\n')));
    else
        QVERIFY2(!problems.isEmpty() && problems.first().contains(finding), qPrintable(problems.join('\n')));
}

void TestBackup::latestGoodBackupSkipsDamagedOnes()
{
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    // No backups yet gives an empty path.
    QCOMPARE(backup::latestGoodBackup(program), QString());
    const QString older = backup::backupNow(program, at("2026-12-01 08:00")).file;
    const QString newer = backup::backupNow(program, at("2026-12-02 08:00")).file;
    QCOMPARE(backup::latestGoodBackup(program), newer);
    damageMiddle(newer);
    // The damaged newer copy is skipped, and the older one is chosen.
    QCOMPARE(backup::latestGoodBackup(program), older);
    // A copy made before backups were compressed counts as well.
    const QString plain = QDir(backup::backupDirPath(program)).filePath("Vavo-2026-11-30_080000.sqlite");
    backup::copyStore(storeFilePath(program), plain);
    damageMiddle(older);
    // With both compressed copies damaged, the plain copy is chosen even though its name has the
    // earliest time.
    QCOMPARE(backup::latestGoodBackup(program), plain);
    // Checking compressed copies leaves no decompressed side files behind.
    QCOMPARE(QDir(backup::backupDirPath(program)).entryList(QDir::Files).size(), 3); // nothing left by the checks
}

// The daily copy is compressed with zstd, owner-only, and restores as a plain one does,
// through the library and vavo-store; a damaged or cut copy is refused, the store untouched.
void TestBackup::compressedBackupRestores()
{
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    const QString store = storeFilePath(program);
    sqlite::Connection(store, sqlite::Connection::Mode::ReadWrite)
        .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 400) "
              "INSERT INTO Data_Memo SELECT 1, 10, 'T' || i, '{\\rtf1\\ansi ' || replace(printf('%.2000c', '*'), '*', "
              "'parole ripetute ') || i || '}' FROM n");
    const QStringList before = titles(store);
    const QString copy = backup::backupNow(program, at("2026-12-15 10:00")).file;
    QVERIFY(copy.endsWith(".sqlite.zst"));
    QVERIFY(backup::isCompressedCopy(copy));
    QVERIFY2(QFileInfo(copy).size() * 5 < QFileInfo(store).size(),
             qPrintable(QString("%1 of %2 bytes").arg(QFileInfo(copy).size()).arg(QFileInfo(store).size())));
    // Neither group nor others may read the copy.
    QCOMPARE(QFileInfo(copy).permissions() & (QFile::ReadGroup | QFile::ReadOther), QFile::Permissions());
    QCOMPARE(backupNames(program), QStringList{QFileInfo(copy).fileName()});

    sqlite::Connection(store, sqlite::Connection::Mode::ReadWrite).exec("DELETE FROM Data_Memo");
    backup::restoreStore(program, copy, at("2026-12-15 11:00"));
    QCOMPARE(titles(store), before);

    sqlite::Connection(store, sqlite::Connection::Mode::ReadWrite).exec("DELETE FROM Data_Memo WHERE Titolo LIKE 'T%'");
    const ToolRun run = runTool({"restore", program, copy});
    QVERIFY2(run.code == 0, qPrintable(run.err));
    QCOMPARE(titles(store), before);

    // Cut short, or damaged inside: refused, and the store stays as it is.
    sqlite::Connection(store, sqlite::Connection::Mode::ReadWrite).exec("DELETE FROM Data_Memo WHERE Titolo = 'T1'");
    const QStringList current = titles(store);
    const QString cut = dir.filePath("tagliata.sqlite.zst");
    QVERIFY(QFile::copy(copy, cut));
    QVERIFY(QFile::resize(cut, QFileInfo(cut).size() - 100));
    const QString damaged = dir.filePath("danneggiata.sqlite.zst");
    QVERIFY(QFile::copy(copy, damaged));
    damageMiddle(damaged);
    for (const QString &bad : {cut, damaged}) {
        try {
            backup::restoreStore(program, bad, at("2026-12-15 12:00"));
            QFAIL("restored a bad copy");
        } catch (const StoreError &e) {
            // The message for a cut or damaged copy must contain "danneggiata".
            QVERIFY2(e.message().contains("danneggiata"), qPrintable(e.message()));
        }
        // The copy check alone also reports both files.
        QVERIFY(!backup::copyProblems(bad).isEmpty());
    }
    QCOMPARE(titles(store), current);
    // Only the store file remains beside itself: the refused restores left no side files.
    QCOMPARE(QDir(QFileInfo(store).absolutePath()).entryList({"Vavo.sqlite*"}, QDir::Files), QStringList{"Vavo.sqlite"});
}

void TestBackup::restorePutsCopyBackAndKeepsCurrent()
{
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    const QString copy = dir.filePath("copia.sqlite");
    backup::copyStore(storeFilePath(program), copy);
    {
        sqlite::Connection db(storeFilePath(program), sqlite::Connection::Mode::ReadWrite);
        db.exec("DELETE FROM Data_Memo WHERE Titolo = 'LISTA'");
    }
    const QString kept = backup::restoreStore(program, copy, at("2026-12-15 10:00"));
    // The store as it was before the restore is kept under the restore's time, with a
    // "prima-del-ripristino" suffix.
    QCOMPARE(QFileInfo(kept).fileName(), QString("Vavo-2026-12-15_100000-prima-del-ripristino.sqlite"));
    // The kept file holds the state before the restore, with LISTA deleted.
    QCOMPARE(titles(kept), QStringList{"LUNEDI"});
    QCOMPARE(titles(storeFilePath(program)), (QStringList{"LISTA", "LUNEDI"}));
    // The restore leaves no other files in the database folder.
    QCOMPARE(QDir(program + "/database").entryList(QDir::Files), QStringList{"Vavo.sqlite"});
    // The copy kept before a restore is never rotated away.
    for (int day = 0; day < 40; ++day)
        backup::backupNow(program, at("2027-01-01 08:00").addDays(day));
    QVERIFY(QFileInfo::exists(kept));
}

void TestBackup::restoreRefusesWhileStoreIsLocked()
{
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    const QString copy = dir.filePath("copia.sqlite");
    backup::copyStore(storeFilePath(program), copy);
    QLockFile running(backup::storeLockPath(storeFilePath(program)));
    QVERIFY(running.tryLock(0));
    // While another holder has the store's lock, the restore throws.
    QVERIFY_THROWS_EXCEPTION(StoreError, backup::restoreStore(program, copy, at("2026-12-15 10:00")));
    // Not even the pre-restore copy was made.
    QVERIFY(backupNames(program).isEmpty());
    running.unlock();
    backup::restoreStore(program, copy, at("2026-12-15 10:00"));
}

void TestBackup::restoreRefusesUnsoundCopy()
{
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    const QString damaged = dir.filePath("danneggiata.sqlite");
    backup::copyStore(storeFilePath(program), damaged);
    damagePages(damaged);
    const QString other = dir.filePath("altro.sqlite");
    // A database of another shape, with table t only, is refused as well as the damaged copy and a
    // missing file.
    sqlite::Connection(other, sqlite::Connection::Mode::Create).exec("CREATE TABLE t(x)");
    for (const QString &file : {damaged, other, dir.filePath("manca.sqlite")})
        QVERIFY_THROWS_EXCEPTION(StoreError, backup::restoreStore(program, file, at("2026-12-15 10:00")));
    // The store is unchanged after all three refusals.
    QCOMPARE(titles(storeFilePath(program)), (QStringList{"LISTA", "LUNEDI"}));
}

void TestBackup::check_data()
{
    QTest::addColumn<QString>("damage");
    // The kind is stored as int because the test table holds that column type.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("text");
    QTest::newRow("topic without sector") << "INSERT INTO Argomenti VALUES (7, 70, 'Orfano')"
                                          << int(StoreFinding::Kind::TopicWithoutSector)
                                          << "Argomento senza settore: argomento 70 \"Orfano\", settore 7 inesistente";
    QTest::newRow("memo without topic") << "INSERT INTO Data_Memo VALUES (1, 99, 'PERSO', '')"
                                        << int(StoreFinding::Kind::MemoWithoutTopic)
                                        << "Memo senza argomento: \"PERSO\" (settore 1, argomento 99 inesistente in quel settore)";
    QTest::newRow("memo under another sector's topic") << "INSERT INTO Data_Memo VALUES (2, 10, 'SPOSTATO', '')"
                                                       << int(StoreFinding::Kind::MemoWithoutTopic)
                                                       << "Memo senza argomento: \"SPOSTATO\" (settore 2, argomento 10 inesistente in quel settore)";
    // The unique index would reject the duplicate, so it is dropped first.
    QTest::newRow("duplicate triple") << "DROP INDEX Data_Memo_Triple; INSERT INTO Data_Memo VALUES (1, 10, 'LISTA', 'altra')"
                                      << int(StoreFinding::Kind::DuplicateTriple)
                                      << "Memo doppio: \"LISTA\" (settore 1, argomento 10) compare 2 volte";
    // A new table whose foreign key names sector 5, which does not exist.
    QTest::newRow("foreign key") << "CREATE TABLE Allegati (Id_Settore INTEGER REFERENCES Settori (Id_Settore));"
                                    "INSERT INTO Allegati VALUES (5)"
                                 << int(StoreFinding::Kind::ForeignKey)
                                 << "Chiave esterna: la riga 1 di Allegati rimanda a Settori che non esiste";
    // An empty damage means page damage. An empty text means the finding's text is not compared.
    QTest::newRow("damaged pages") << "" << int(StoreFinding::Kind::Integrity) << "";
}

void TestBackup::check()
{
    QFETCH(QString, damage);
    QFETCH(int, kind);
    QFETCH(QString, text);
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    const QString store = storeFilePath(program);
    QVERIFY(checkStoreFile(store).isEmpty());
    if (damage.isEmpty()) {
        // Fifty rows of 1200 hexadecimal characters spread the table over several pages, so
        // damagePages hits table data.
        sqlite::Connection(store, sqlite::Connection::Mode::ReadWrite)
            .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 50) "
                  "INSERT INTO Data_Memo SELECT 1, 10, 'T' || i, hex(randomblob(600)) FROM n");
        damagePages(store);
    } else {
        sqlite::Connection(store, sqlite::Connection::Mode::ReadWrite).exec(damage);
    }
    const QList<StoreFinding> findings = checkStoreFile(store);
    QVERIFY(!findings.isEmpty());
    QCOMPARE(int(findings.first().kind), kind);
    if (!text.isEmpty()) {
        // A row with expected text must give exactly that one finding.
        QCOMPARE(findings.size(), 1);
        QCOMPARE(findings.first().text, text);
    }
    const ToolRun run = runTool({"check", program});
    // The tool exits with 1 when the check finds something, and prints the same text.
    QCOMPARE(run.code, 1);
    QVERIFY2(run.out.contains(findings.first().text), qPrintable(run.out));
}

// A crash in the middle of a write leaves its journal beside a store file that holds
// half the transaction. The check plays it back, as the next writer would, and finds the
// store as it was before the write: sound, never "damaged".
void TestBackup::checkPlaysBackAnInterruptedWrite()
{
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    const QString store = storeFilePath(program);
    sqlite::Connection(store, sqlite::Connection::Mode::ReadWrite)
        .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 60) "
              "INSERT INTO Data_Memo SELECT 1, 10, 'T' || i, 'corpo ' || i FROM n");
    const QStringList before = titles(store);
    QFile f(store);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytesBefore = f.readAll();
    f.close();

    for (const bool throughTool : {false, true}) {
        // Each pass leaves the store with a hot journal, as after a crashed write: first checked
        // by the library, then by the tool.
        QVERIFY(testing::leaveHotJournal(store));
        QVERIFY(f.open(QIODevice::ReadOnly));
        QVERIFY(f.readAll() != bytesBefore); // the child's pages did reach the file
        f.close();
        if (throughTool) {
            const ToolRun run = runTool({"check", program});
            QVERIFY2(run.code == 0, qPrintable(run.out + run.err));
            QVERIFY2(run.out.contains("nessun problema"), qPrintable(run.out));
        } else {
            const QList<StoreFinding> findings = checkStoreFile(store);
            QVERIFY2(findings.isEmpty(), qPrintable(findings.value(0).text));
        }
        // Playing back the journal removes it.
        QVERIFY(!QFile::exists(store + "-journal"));
        QCOMPARE(titles(store), before);
        sqlite::Connection db(store, sqlite::Connection::Mode::ReadOnly);
        // All 60 bodies remain, not only the titles.
        QCOMPARE(db.column("SELECT count(*) FROM Data_Memo WHERE Data_Argomento LIKE 'corpo %'"), QStringList{"60"});
    }
}

// A set stop ends a check early (closing the window must not wait for the check of a
// large store), and the check then says it was stopped, never that the store is damaged.
void TestBackup::checkStops()
{
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    const QString store = storeFilePath(program);
    sqlite::Connection(store, sqlite::Connection::Mode::ReadWrite)
        .exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
              "INSERT INTO Data_Memo SELECT 1, 10, 'T' || i, hex(randomblob(200)) FROM n");
    std::atomic_bool stop{false};
    // With the stop flag unset, the full check finds nothing.
    QCOMPARE(backup::integrityProblems(store, true, &stop), QStringList());
    stop = true;
    // With the flag set, either form of the check returns only the stopped text, never a damage
    // finding.
    QCOMPARE(backup::integrityProblems(store, true, &stop), QStringList{backup::checkStoppedText()});
    QCOMPARE(backup::integrityProblems(store, false, &stop), QStringList{backup::checkStoppedText()});
    // A copy that checks with the flag set throws and leaves no file behind.
    QVERIFY_THROWS_EXCEPTION(StoreError, backup::copyStore(store, dir.filePath("copia.sqlite"), &stop, backup::Verify::Quick));
    QVERIFY(!QFile::exists(dir.filePath("copia.sqlite")));
    // Stopping did not harm the store, which checks clean afterwards.
    QVERIFY(backup::integrityProblems(store, true).isEmpty());
}

void TestBackup::toolBackupAndCheck()
{
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    ToolRun run = runTool({"check", program});
    QCOMPARE(run.code, 0);
    QVERIFY(run.out.contains("nessun problema"));

    run = runTool({"backup", program});
    QCOMPARE(run.code, 0);
    QCOMPARE(backupNames(program).size(), 1);
    // The file made by the tool has a name rotatedBackupTime can parse, so rotation will handle
    // it.
    QVERIFY(backup::rotatedBackupTime(backupNames(program).first()).isValid());

    // The space in the name checks that the argument reaches the tool whole.
    const QString target = dir.filePath("mia copia.sqlite");
    run = runTool({"backup", program, target});
    QCOMPARE(run.code, 0);
    QCOMPARE(titles(target), (QStringList{"LISTA", "LUNEDI"}));
    run = runTool({"backup", program, target}); // never overwrites
    // Exit code 1 when the target exists, with the reason on standard error.
    QCOMPARE(run.code, 1);
    QVERIFY(run.err.contains("esiste già"));

    // Missing or extra arguments give exit code 2. A missing program folder gives 1.
    QCOMPARE(runTool({"backup"}).code, 2);
    QCOMPARE(runTool({"check", program, "x"}).code, 2);
    QCOMPARE(runTool({"check", dir.filePath("manca")}).code, 1);
}

void TestBackup::toolRestore()
{
    QTemporaryDir dir;
    const QString program = makeProgram(dir);
    const QString copy = dir.filePath("copia.sqlite");
    backup::copyStore(storeFilePath(program), copy);
    sqlite::Connection(storeFilePath(program), sqlite::Connection::Mode::ReadWrite).exec("DELETE FROM Data_Memo");

    {
        QLockFile running(backup::storeLockPath(storeFilePath(program)));
        QVERIFY(running.tryLock(0));
        const ToolRun refused = runTool({"restore", program, copy});
        // The lock is held, so the restore is refused with code 1 and the store stays empty.
        QCOMPARE(refused.code, 1);
        QVERIFY2(refused.err.contains("chiudere Vavo"), qPrintable(refused.err));
        QVERIFY(titles(storeFilePath(program)).isEmpty());
    }
    // The lock was released when its QLockFile left scope, so this restore succeeds.
    const ToolRun run = runTool({"restore", program, copy});
    QCOMPARE(run.code, 0);
    // The output names the pre-restore copy it kept.
    QVERIFY(run.out.contains("prima-del-ripristino"));
    QCOMPARE(titles(storeFilePath(program)), (QStringList{"LISTA", "LUNEDI"}));
    // Without a copy to restore, the tool exits with 2.
    QCOMPARE(runTool({"restore", program}).code, 2);
}

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
