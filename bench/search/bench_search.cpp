// The search index over a sample store:
//  - Build: the whole index made afresh (reindex), its wall and processor time, how much the
//    store file grows (the index's pages against the rest) and how much the peak resident
//    memory of the process grows meanwhile;
//  - Search/<query>: the program's query as the search window asks it (parse, the count of
//    every memo found, the first 50 best first with their names and snippets) against
//    its baselines through the SQLite C API on the same connection: Bare/<query>, the
//    plain ranked FTS5 statement with its snippets (bm25 over every memo found), and
//    Every/<query>, the bare statement that lists every memo found (what an exact count
//    costs at the least).
//
//   bench_search --store=/work/bench-data/ref    the reference store (vavo-sample's default)
//   bench_search --store=DIR --no-build          the queries only, on the index as it is
//   bench_search --quick                        a small store of its own (the CI smoke run)
//   bench_search --server=URI                   a catalogue on a PostgreSQL server (copied there
//                                               with vavo-store copy); the baselines are then the
//                                               plain statements on the server's index: Bare/, the
//                                               first 50 by ts_rank, Every/, every memo found
#include "BenchOptions.h"
#include "SampleStore.h"

#include "Database.h"
#include "ProgramFolder.h"
#include "SearchIndex.h"
#include "ServerSearch.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <sqlite3.h>

#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <vector>

namespace {

QString g_store;
QString g_server;
std::unique_ptr<vavo::Database> g_db;
std::unique_ptr<vavo::search::Index> g_index;
std::map<std::string, double> g_ms;  // name -> median wall ms
std::map<std::string, double> g_cpu; // name -> median processor ms

const std::vector<std::string> kQueries = {"garanzia", "garanzia scadenza", "progetto controllo fornitore",
                                           "\"ordine fornitore\"", "rif 016127", "citt", "progett", "fornitore", "perché città"};

using vavo::bench::statusKb;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

qint64 scalar(const QString &sql)
{
    QSqlQuery q(g_db->connection());
    if (!q.exec(sql) || !q.next())
        return -1;
    return q.value(0).toLongLong();
}

sqlite3 *handle()
{
    const QVariant v = g_db->connection().driver()->handle();
    return *static_cast<sqlite3 *const *>(v.constData());
}

void BM_Search(benchmark::State &state, const std::string &text)
{
    for (auto _ : state) {
        const vavo::search::ParsedQuery q = vavo::search::parseQuery(QString::fromStdString(text));
        qint64 total = 0;
        const QList<vavo::search::Hit> hits = g_index->search(q, 0, 50, &total);
        benchmark::DoNotOptimize(hits.size());
        state.counters["hits"] = double(hits.size());
        state.counters["found"] = double(total);
    }
}

// The server's baselines, through the same connection.
void BM_ServerStatement(benchmark::State &state, const std::string &text, const char *sql)
{
    const QString query = vavo::search::serverQuery(vavo::search::parseQuery(QString::fromStdString(text)));
    QSqlQuery q(g_db->connection());
    q.setForwardOnly(true);
    if (!q.prepare(QString::fromUtf8(sql))) {
        state.SkipWithError(qPrintable(q.lastError().text()));
        return;
    }
    for (auto _ : state) {
        q.bindValue(0, query);
        if (!q.exec()) {
            state.SkipWithError(qPrintable(q.lastError().text()));
            return;
        }
        qint64 rows = 0;
        while (q.next())
            rows += q.value(0).toLongLong() != 0;
        state.counters["found"] = double(rows);
    }
}

// The plain ranked statement with its snippets, the embedded store's bare baseline:
// parameter 1 is ParsedQuery::match, 2 the limit, 3 the offset.
const char kRanked[] = "SELECT rowid, rank, snippet(Search_Text, 1, char(57344), char(57345), '…', 14) AS Snip\n"
                       "FROM Search_Text WHERE Search_Text MATCH ? AND rank MATCH 'bm25(5.0, 1.0)'\n"
                       "ORDER BY rank LIMIT ? OFFSET ?";

const char kServerEvery[] = "SELECT docid FROM search_memo WHERE parole @@ CAST(? AS tsquery)";
const char kServerBare[] = "WITH q AS (SELECT CAST(? AS tsquery) AS q)\n"
                           "SELECT docid FROM search_memo, q WHERE parole @@ q.q\n"
                           "ORDER BY ts_rank('{0.1, 0.1, 0.2, 1.0}', parole, q.q, 1) DESC LIMIT 50";

void BM_Every(benchmark::State &state, const std::string &text)
{
    if (!g_server.isEmpty())
        return BM_ServerStatement(state, text, kServerEvery);
    const QByteArray match = vavo::search::parseQuery(QString::fromStdString(text)).match.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(handle(), "SELECT rowid FROM Search_Text WHERE Search_Text MATCH ?", -1, &stmt, nullptr)
        != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(handle()));
        return;
    }
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, match.constData(), int(match.size()), SQLITE_STATIC);
        qint64 rows = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW)
            rows += sqlite3_column_int64(stmt, 0) != 0;
        sqlite3_reset(stmt);
        state.counters["found"] = double(rows);
    }
    sqlite3_finalize(stmt);
}

void BM_Bare(benchmark::State &state, const std::string &text)
{
    if (!g_server.isEmpty())
        return BM_ServerStatement(state, text, kServerBare);
    const QByteArray match = vavo::search::parseQuery(QString::fromStdString(text)).match.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(handle(), kRanked, -1, &stmt, nullptr) != SQLITE_OK) {
        state.SkipWithError(sqlite3_errmsg(handle()));
        return;
    }
    for (auto _ : state) {
        sqlite3_bind_text(stmt, 1, match.constData(), int(match.size()), SQLITE_STATIC);
        sqlite3_bind_int(stmt, 2, 50);
        sqlite3_bind_int(stmt, 3, 0);
        int rows = 0;
        size_t bytes = 0;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            ++rows;
            bytes += size_t(sqlite3_column_bytes(stmt, 2));
        }
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(bytes);
        state.counters["hits"] = rows;
    }
    sqlite3_finalize(stmt);
}

// Collects each benchmark's median (or single run's) time for the summary.
class Collector : public benchmark::ConsoleReporter {
public:
    Collector() : ConsoleReporter(OO_Tabular) {}
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median") {
                g_ms[r.run_name.function_name] = r.GetAdjustedRealTime(); // in ms, the unit of every run
                g_cpu[r.run_name.function_name] = r.GetAdjustedCPUTime();
            }
        }
        ConsoleReporter::ReportRuns(runs);
    }
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bool quick = false;
    bool build = true;
    std::vector<char *> args;
    for (int k = 0; k < argc; ++k) {
        if (std::strcmp(argv[k], "--quick") == 0)
            quick = true;
        else if (std::strcmp(argv[k], "--no-build") == 0)
            build = false;
        else if (std::strncmp(argv[k], "--store=", 8) == 0)
            g_store = QString::fromLocal8Bit(argv[k] + 8);
        else if (std::strncmp(argv[k], "--server=", 9) == 0)
            g_server = QString::fromLocal8Bit(argv[k] + 9);
        else
            args.push_back(argv[k]);
    }
    QGuiApplication app(argc, argv);
    QTemporaryDir own;
    if (!g_server.isEmpty()) {
        g_store = g_server;
    } else if (g_store.isEmpty() || quick) {
        g_store = own.filePath(QStringLiteral("sample"));
        vavo::sample::Plan plan;
        plan.sectors = 3;
        plan.topicsPerSector = 3;
        plan.memosPerTopic = 20;
        plan.bigTopicTitles = 200;
        vavo::sample::generate(g_store, plan);
    }
    g_db = std::make_unique<vavo::Database>();
    g_db->setDatabaseName(QStringLiteral("DB_Bench"));
    if (!g_server.isEmpty())
        g_db->setServer(g_server);
    else
        g_db->setDirectory(vavo::databaseDirPath(g_store));
    g_db->setConnected(true);
    g_index = std::make_unique<vavo::search::Index>(g_db->connection());

    // The whole index afresh, as on the first open of a store made before it.
    const long rssBefore = statusKb("VmHWM:");
    QElapsedTimer wall;
    wall.start();
    const double cpu0 = threadCpuMs();
    qint64 memos = 0;
    if (build) {
        g_index->queueAll();
        memos = g_index->pending();
    } else {
        g_index->ensure();
    }
    g_index->indexAll();
    const double buildCpu = threadCpuMs() - cpu0;
    const double buildWall = double(wall.elapsed());
    const long rssAfter = statusKb("VmHWM:");
    vavo::search::tuneForSearches(g_db->connection()); // as the search service's connection once built
    // The sizes read the whole file: only with the build.
    qint64 indexBytes = 0;
    qint64 allBytes = 0;
    if (build && !g_server.isEmpty()) {
        indexBytes = scalar(QStringLiteral("SELECT pg_total_relation_size('search_memo') + "
                                           "pg_total_relation_size('search_queue') + pg_total_relation_size('search_info')"));
        allBytes = indexBytes + scalar(QStringLiteral("SELECT pg_total_relation_size('settori') + "
                                                      "pg_total_relation_size('argomenti') + "
                                                      "pg_total_relation_size('data_memo')"));
    } else if (build) {
        indexBytes = scalar(QStringLiteral("SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'Search%' "
                                           "OR name LIKE 'sqlite_autoindex_Search%'"));
        allBytes = scalar(QStringLiteral("SELECT sum(pgsize) FROM dbstat"));
    }

    for (const std::string &q : kQueries) {
        benchmark::RegisterBenchmark(("Search/" + q).c_str(), BM_Search, q)->Unit(benchmark::kMillisecond)
            ->Iterations(quick ? 3 : 20);
        benchmark::RegisterBenchmark(("Bare/" + q).c_str(), BM_Bare, q)->Unit(benchmark::kMillisecond)
            ->Iterations(quick ? 3 : 10);
        benchmark::RegisterBenchmark(("Every/" + q).c_str(), BM_Every, q)->Unit(benchmark::kMillisecond)
            ->Iterations(quick ? 3 : 20);
    }
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    Collector reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);

    std::printf("\nStore: %s, %lld memos indexed\n", qPrintable(g_server.isEmpty() ? g_store : g_db->storeName()), memos);
    if (build)
        std::printf("Index build: %.1f s wall, %.1f s processor time of the building thread\n", buildWall / 1000,
                    buildCpu / 1000);
    if (indexBytes > 0 && allBytes > indexBytes)
        std::printf("Store growth: index %.1f MB on %.1f MB without it (+%.1f %%)\n", indexBytes / 1048576.0,
                    (allBytes - indexBytes) / 1048576.0, 100.0 * indexBytes / double(allBytes - indexBytes));
    std::printf("Peak resident memory during the build: +%.1f MB (%.1f MB before)\n", (rssAfter - rssBefore) / 1024.0,
                rssBefore / 1024.0);
    std::printf("\nFirst 50 with snippets, median ms, wall (processor time of the thread)\n");
    std::printf("%-30s %17s %17s %7s %17s\n", "Query", "Search", "Bare ranked", "Ratio", "Every (count)");
    for (const std::string &q : kQueries) {
        const auto cell = [](const std::string &name) {
            char buf[64];
            std::snprintf(buf, sizeof buf, "%.1f (%.1f)", g_ms[name], g_cpu[name]);
            return std::string(buf);
        };
        const double s = g_ms["Search/" + q];
        const double b = g_ms["Bare/" + q];
        std::printf("%-30s %17s %17s %7.2f %17s\n", q.c_str(), cell("Search/" + q).c_str(), cell("Bare/" + q).c_str(),
                    b > 0 ? s / b : 0.0, cell("Every/" + q).c_str());
    }
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("Load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    g_index.reset();
    g_db.reset();
    return 0;
}
