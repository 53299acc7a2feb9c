// The export of a whole store to files, as vavo-store export runs it:
//  - Export/txt: every body's plain text (RTF read, text only) into its own file;
//  - Export/html: every body through the RTF reader into a text document, written as HTML;
//  - ReadBodies_BareSql: the baseline, the same topic-by-topic SELECTs read to the end.
// Each run writes into a fresh folder, removed afterwards outside the timing; the
// files are flushed to the disk once at the end of each export, as the command does.
// The counter memos_per_s is the rate; the peak resident memory (VmHWM) is printed at
// the end, to show that it does not grow with the store.
//
//   bench_export                       a generated store: 10 x 10 topics x 50 memos of 8 KB
//   bench_export --store=DIR           an existing program folder (the reference store:
//                                      build/bench/sample/vavo-sample DIR), one run each
//   bench_export --quick               3 x 3 topics x 20 memos, short runs (the CI smoke run)
#include "BenchOptions.h"
#include "SampleStore.h"
#include "StoreExport.h"

#include "ProgramFolder.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

QString g_store;
bool g_once = false;

void exportOnce(benchmark::State &state, vavo::transfer::Format format)
{
    qint64 memos = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto dest = std::make_unique<QTemporaryDir>();
        state.ResumeTiming();
        vavo::transfer::ExportOptions o;
        o.programFolder = g_store;
        o.destination = dest->filePath(QStringLiteral("out"));
        o.format = format;
        const vavo::transfer::ExportResult r = vavo::transfer::exportStore(o);
        if (!r.ok)
            throw std::runtime_error(r.error.toStdString());
        memos += r.memos;
        state.PauseTiming();
        dest.reset(); // removing thousands of files is not the export's time
        state.ResumeTiming();
    }
    state.counters["memos_per_s"] = benchmark::Counter(double(memos), benchmark::Counter::kIsRate);
    state.counters["memos"] = double(memos) / double(state.iterations());
}

void BM_Export_txt(benchmark::State &state) { exportOnce(state, vavo::transfer::Format::Txt); }
void BM_Export_html(benchmark::State &state) { exportOnce(state, vavo::transfer::Format::Html); }

void BM_ReadBodies_BareSql(benchmark::State &state)
{
    qint64 memos = 0;
    for (auto _ : state) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        db.setDatabaseName(vavo::storeFilePath(g_store));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        db.open();
        {
            QSqlQuery topics(db);
            topics.setForwardOnly(true);
            topics.exec(QStringLiteral("SELECT Id_Settore, Id_Argomento FROM Argomenti"));
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral(
                "SELECT Titolo, Data_Argomento FROM Data_Memo WHERE Id_Settore = ? AND Id_Argomento = ? ORDER BY Titolo"));
            while (topics.next()) {
                q.bindValue(0, topics.value(0));
                q.bindValue(1, topics.value(1));
                q.exec();
                while (q.next()) {
                    benchmark::DoNotOptimize(q.value(1).toString());
                    ++memos;
                }
            }
        }
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    }
    state.counters["memos_per_s"] = benchmark::Counter(double(memos), benchmark::Counter::kIsRate);
}


} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    vavo::bench::Options options = vavo::bench::takeOptions(argc, argv, true);
    const bool quick = options.quick;
    g_store = options.store;
    std::vector<char *> &args = options.rest;
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    QTemporaryDir made;
    if (g_store.isEmpty()) {
        vavo::sample::Plan plan;
        plan.sectors = quick ? 3 : 10;
        plan.topicsPerSector = quick ? 3 : 10;
        plan.memosPerTopic = quick ? 20 : 50;
        plan.bodyKb = 8;
        plan.bigTopicTitles = 0;
        g_store = made.filePath(QStringLiteral("store"));
        vavo::sample::generate(g_store, plan);
    } else {
        g_once = true; // the reference store: one run of each is minutes of work
    }
    std::printf("store: %s\n", qPrintable(QDir::toNativeSeparators(g_store)));

    static char minTime[] = "--benchmark_min_time=0.01";
    if (quick)
        args.push_back(minTime);
    for (auto [name, fn] : {std::pair{"BM_ReadBodies_BareSql", &BM_ReadBodies_BareSql},
                            std::pair{"BM_Export/txt", &BM_Export_txt}, std::pair{"BM_Export/html", &BM_Export_html}}) {
        auto *b = benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kSecond)->UseRealTime();
        if (g_once || quick)
            b->Iterations(1);
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    std::printf("peak resident memory (VmHWM): %ld KB\n", vavo::bench::statusKb("VmHWM:"));
    return 0;
}
