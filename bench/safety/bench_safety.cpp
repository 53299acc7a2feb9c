// What keeping the user's work safe costs:
//  - DraftWrite: what one draft of an 8 KB body costs the user-interface thread (the RTF
//    of the editor's document, handed to the writer thread), as the main window makes it
//    every 750 ms while the user types; DraftOnDisk: the same until the draft is on
//    disk; against DraftRtfOnly (the RTF alone) and DraftSaveOnly (the durable write alone).
//  - DraftFirstOnDisk: from the first change of an edit to its draft on disk, on the
//    keeper's own timer (what a crash right after a short edit can lose). DraftWhileTyping:
//    a key every 30 ms for three seconds; max_behind_ms is the longest any key waited
//    until a draft holding it was on disk.
//  - StartupBackup: the online backup of a store as the program makes it at start (the
//    copy checked by its make-up: the store has just passed quick_check), against FileCopy
//    (a plain copy of the same file with fsync: what the disk allows). BackupQuickCheck
//    and BackupIntegrityCheck: the same copy re-read with quick_check (a backup of a
//    program left open past midnight) and with integrity_check (vavo-store backup).
//  - WindowWithBackup: the main window built and shown over that store with the day's
//    backup due, against WindowWithoutBackup (backup already made that day); the counters
//    say how long the user-interface thread stalled at most while the backup ran.
//
//   bench_safety                    a store of about 200 MB (made once in a temporary folder)
//   bench_safety --store=FOLDER     a program folder of your own (the reference store)
//   bench_safety --quick            a store of about 10 MB, short runs (the CI smoke run)
#include "BenchOptions.h"
#include "Backup.h"
#include "DBRichEdit.h"
#include "DraftKeeper.h"
#include "DraftStore.h"
#include "Memo_Unit1.h"
#include "MessageBoxes.h"
#include "ProgramFolder.h"
#include "Rtf.h"
#include "SampleStore.h"
#include "StoreCare.h"
#include "UserFolders.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>
#include <QThread>
#include <QTimer>
#include <QFileInfo>

#include <cstring>
#include <map>
#include <vector>
#include <fcntl.h>
#include <memory>
#include <unistd.h>

namespace {

QString g_store;           // a program folder
std::unique_ptr<QTemporaryDir> g_home;

// An editor holding about 8 KB of RTF: paragraphs with bold, italic and colour runs.
struct Editor {
    QWidget window;
    vavo::DBRichEdit *edit = new vavo::DBRichEdit(&window);
    Editor()
    {
        QTextCursor c(edit->document());
        QTextCharFormat plain, bold, coloured;
        bold.setFontWeight(QFont::Bold);
        coloured.setForeground(QColor(0x80, 0x10, 0x10));
        coloured.setFontItalic(true);
        while (vavo::rtf::write(*edit->document()).size() < 8 * 1024) {
            c.insertText(QStringLiteral("Riunione di lunedì: "), bold);
            c.insertText(QStringLiteral("però è già stato detto che la consegna "), plain);
            c.insertText(QStringLiteral("slitta di una settimana"), coloured);
            c.insertText(QStringLiteral(", così il collaudo può partire dopo."), plain);
            c.insertBlock();
        }
    }
};

void DraftWrite(benchmark::State &state)
{
    QTemporaryDir dir;
    Editor e;
    vavo::DraftKeeper keeper(&e.window, e.edit, dir.filePath("bozze.sqlite"));
    vavo::Draft memo;
    memo.store = QStringLiteral("/archivio/Vavo.sqlite");
    memo.sector = 1;
    memo.topic = 10;
    memo.title = QStringLiteral("RIUNIONE");
    keeper.begin(memo);
    for (auto _ : state) {
        keeper.markChanged();
        keeper.writeNow();
        if (state.range(0)) // on disk
            keeper.waitForWrites();
    }
    keeper.waitForWrites();
    state.counters["body_bytes"] = double(vavo::rtf::write(*e.edit->document()).size());
}

void DraftRtfOnly(benchmark::State &state)
{
    Editor e;
    for (auto _ : state)
        benchmark::DoNotOptimize(vavo::rtf::write(*e.edit->document()));
}

void DraftSaveOnly(benchmark::State &state)
{
    QTemporaryDir dir;
    Editor e;
    vavo::DraftStore store(dir.filePath("bozze.sqlite"));
    vavo::Draft d;
    d.store = QStringLiteral("/archivio/Vavo.sqlite");
    d.title = QStringLiteral("RIUNIONE");
    d.body = vavo::rtf::write(*e.edit->document());
    for (auto _ : state)
        store.save(d);
}

vavo::Draft draftMemo(int n)
{
    vavo::Draft memo;
    memo.store = QStringLiteral("/archivio/Vavo.sqlite");
    memo.sector = 1;
    memo.topic = 10;
    memo.title = QStringLiteral("RIUNIONE %1").arg(n);
    return memo;
}

void DraftFirstOnDisk(benchmark::State &state)
{
    QTemporaryDir dir;
    Editor e;
    vavo::DraftKeeper keeper(&e.window, e.edit, dir.filePath("bozze.sqlite"));
    int n = 0;
    for (auto _ : state) {
        keeper.begin(draftMemo(++n));
        QEventLoop loop;
        const auto done = QObject::connect(&keeper, &vavo::DraftKeeper::written, &loop, &QEventLoop::quit);
        QElapsedTimer took;
        took.start();
        e.edit->textCursor().insertText(QStringLiteral("x"));
        loop.exec();
        state.SetIterationTime(double(took.nsecsElapsed()) / 1e9);
        QObject::disconnect(done);
        keeper.end();
    }
}

void DraftWhileTyping(benchmark::State &state)
{
    QTemporaryDir dir;
    Editor e;
    vavo::DraftKeeper keeper(&e.window, e.edit, dir.filePath("bozze.sqlite"));
    for (auto _ : state) {
        keeper.begin(draftMemo(0));
        QElapsedTimer clock;
        clock.start();
        std::vector<qint64> typedAt;          // when each key was typed
        std::map<quint64, size_t> keysIn;    // draft number -> keys it holds
        size_t onDisk = 0;
        qint64 behind = 0;
        QEventLoop loop;
        QObject::connect(&keeper, &vavo::DraftKeeper::queued, &loop, [&](quint64 serial) { keysIn[serial] = typedAt.size(); });
        QObject::connect(&keeper, &vavo::DraftKeeper::written, &loop, [&](quint64 serial) {
            const qint64 now = clock.elapsed();
            for (; onDisk < keysIn[serial]; ++onDisk)
                behind = std::max(behind, now - typedAt[onDisk]);
            if (onDisk == 100)
                loop.quit();
        });
        QTimer keys;
        keys.setInterval(30);
        QObject::connect(&keys, &QTimer::timeout, &loop, [&] {
            if (typedAt.size() == 100)
                return;
            typedAt.push_back(clock.elapsed());
            e.edit->textCursor().insertText(QStringLiteral("x"));
        });
        keys.start();
        loop.exec();
        state.counters["max_behind_ms"] = double(behind);
        keeper.end();
    }
}

double storeMb() { return double(QFileInfo(vavo::storeFilePath(g_store)).size()) / (1024.0 * 1024.0); }

void clearBackups() { QDir(vavo::backup::backupDirPath(g_store)).removeRecursively(); }

// The one-minute load average: on a shared machine, what the wall clock is to be read against.
double loadAverage()
{
    QFile f(QStringLiteral("/proc/loadavg"));
    return f.open(QIODevice::ReadOnly) ? f.readAll().split(' ').value(0).toDouble() : -1;
}

void backup(benchmark::State &state, vavo::backup::Verify verify)
{
    double copyMb = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearBackups();
        state.ResumeTiming();
        const QString file = vavo::backup::backupNow(g_store, QDateTime::currentDateTime(), nullptr, verify).file;
        copyMb = double(QFileInfo(file).size()) / (1024.0 * 1024.0);
    }
    clearBackups();
    state.counters["MB"] = storeMb();
    state.counters["backup_MB"] = copyMb; // the compressed copy kept in database/backup/
    state.counters["MB/s"] = benchmark::Counter(storeMb() * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["load"] = loadAverage();
}

void StartupBackup(benchmark::State &state) { backup(state, vavo::backup::Verify::Structure); }
void BackupQuickCheck(benchmark::State &state) { backup(state, vavo::backup::Verify::Quick); }
void BackupIntegrityCheck(benchmark::State &state) { backup(state, vavo::backup::Verify::Full); }

void FileCopy(benchmark::State &state)
{
    QTemporaryDir dir;
    const QString target = dir.filePath("copia.sqlite");
    for (auto _ : state) {
        QFile::remove(target);
        QFile::copy(vavo::storeFilePath(g_store), target);
        const int fd = ::open(QFile::encodeName(target).constData(), O_RDONLY);
        ::fsync(fd);
        ::close(fd);
    }
    state.counters["MB/s"] = benchmark::Counter(storeMb() * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["load"] = loadAverage();
}

// Builds and shows the main window; then, until the worker is done, ticks every 5 ms on
// the user-interface thread and keeps the longest gap between ticks.
void window(benchmark::State &state, bool backupDue)
{
    vavo::RecordingMessageBoxes boxes;
    double maxStall = 0, work = 0;
    for (auto _ : state) {
        state.PauseTiming();
        clearBackups();
        if (!backupDue)
            vavo::backup::backupNow(g_store, QDateTime::currentDateTime());
        state.ResumeTiming();
        QElapsedTimer shown;
        shown.start();
        TForm1 form(g_store);
        form.show();
        QCoreApplication::processEvents();
        state.PauseTiming();
        const double shownMs = double(shown.elapsed());
        (void)shownMs;
        QElapsedTimer since;
        since.start();
        qint64 last = 0;
        while (form.storeCare->busy() || since.elapsed() < 50) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            const qint64 now = since.elapsed();
            maxStall = std::max(maxStall, double(now - last));
            last = now;
            QThread::msleep(1);
        }
        work = std::max(work, double(since.elapsed()));
        form.close();
        state.ResumeTiming();
    }
    clearBackups();
    state.counters["max_stall_ms"] = maxStall;
    state.counters["backup_after_show_ms"] = work;
    state.counters["load"] = loadAverage();
}

void WindowWithBackup(benchmark::State &state) { window(state, true); }
void WindowWithoutBackup(benchmark::State &state) { window(state, false); }

} // namespace

BENCHMARK(DraftWrite)->Unit(benchmark::kMillisecond)->Arg(0)->Name("DraftWrite");
BENCHMARK(DraftWrite)->Unit(benchmark::kMillisecond)->Arg(1)->Name("DraftOnDisk");
BENCHMARK(DraftFirstOnDisk)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(10);
BENCHMARK(DraftWhileTyping)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(DraftRtfOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(DraftSaveOnly)->Unit(benchmark::kMillisecond);
BENCHMARK(StartupBackup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(FileCopy)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BackupQuickCheck)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BackupIntegrityCheck)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WindowWithBackup)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(WindowWithoutBackup)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    g_home = std::make_unique<QTemporaryDir>();
    vavo::testing::isolateUserFolders(*g_home);
    QApplication app(argc, argv);
    vavo::bench::Options options = vavo::bench::takeOptions(argc, argv, true);
    const bool quick = options.quick;
    g_store = options.store;
    std::vector<char *> &args = options.rest;
    QTemporaryDir made;
    if (g_store.isEmpty()) {
        vavo::sample::Plan plan;
        plan.sectors = quick ? 5 : 25;
        plan.topicsPerSector = quick ? 5 : 20;
        plan.memosPerTopic = quick ? 20 : 50;
        plan.bigTopicTitles = 0;
        g_store = made.filePath("program");
        vavo::sample::generate(g_store, plan);
    }
    static char minTime[] = "--benchmark_min_time=0.01";
    if (quick)
        args.push_back(minTime);
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
