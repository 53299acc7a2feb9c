// The engine on a topic of N titles (bodies of 2 KB):
//  - OpenTitles: qry_Titoli opened (every title buffered), against the bare prepared SELECT
//    read to the end;
//  - TitleMove: a move of qry_Titoli to another title, which re-runs the body query
//    (chain rule 2), against the bare body SELECT;
//  - TopicRerun: a move of qry_Argomenti to the big topic and back, re-running the
//    title and body queries, against the two bare title SELECTs;
//  - PostBody: edit, set and post of one body (with the read-back), against a bare UPDATE.
//
//   bench_store           a topic of 20,000 titles
//   bench_store --quick   a topic of 2,000 titles, short runs (the CI smoke run)
#include "BenchOptions.h"
#include "DataSource.h"
#include "Database.h"
#include "ProgramFolder.h"
#include "Query.h"
#include "Statements.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

namespace {

// Number of titles in topic 1; it must be set before sample() first runs, because the fill reads
// it once, and main lowers it to 2,000 for --quick before any benchmark starts.
int g_titles = 20000;

// Turns a failed step into an exception carrying the driver's error text, so a broken fill or bare
// statement stops the run rather than timing a failed query.
void check(QSqlQuery &q, bool ok)
{
    if (!ok)
        throw std::runtime_error(q.lastError().text().toStdString());
}

// Sector 1 with topic 1 (the big one) and topic 2 (one memo).
struct Sample {
    // Declared first so it is destroyed last, after the queries and the database that use files
    // inside it.
    QTemporaryDir dir;
    std::unique_ptr<vavo::Database> db;
    // Declared after db, so they are destroyed before the database they point at.
    std::unique_ptr<vavo::Query> settori, argomenti, titoli, blob;
    // Each data source wraps a master query; argomenti follows dsSettori, titoli follows
    // dsArgomenti, blob follows dsTitoli.
    vavo::DataSource dsSettori, dsArgomenti, dsTitoli;

    Sample()
    {
        vavo::initProgramFolder(dir.path());
        db = std::make_unique<vavo::Database>();
        db->setDatabaseName(QStringLiteral("DB_Master"));
        db->setDirectory(vavo::databaseDirPath(dir.path()));
        db->setConnected(true);
        QSqlDatabase c = db->connection();
        QSqlQuery q(c);
        // The whole fill runs in one transaction, so it commits once rather than once per row.
        check(q, q.exec(QStringLiteral("BEGIN")));
        check(q, q.exec(QStringLiteral("INSERT INTO Settori VALUES (1, 'Settore')")));
        check(q, q.exec(QStringLiteral("INSERT INTO Argomenti VALUES (1, 1, 'A grande'), (1, 2, 'B piccolo')")));
        check(q, q.prepare(QStringLiteral("INSERT INTO Data_Memo VALUES (1, ?, ?, ?)")));
        // A 12-character RTF header, 2,000 'x' and a closing brace: 2,013 characters, shared by
        // every memo.
        const QString body = QStringLiteral("{\\rtf1\\ansi ") + QString(2000, QLatin1Char('x')) + QLatin1Char('}');
        for (int i = 0; i < g_titles; ++i) {
            q.bindValue(0, 1);
            // Zero-padded to six digits, e.g. i = 42 gives "TITOLO 000042", so ordering by Titolo
            // matches insertion order and TitleMove_Bare can rebuild any title from its index.
            q.bindValue(1, QStringLiteral("TITOLO %1").arg(i, 6, 10, QLatin1Char('0')));
            q.bindValue(2, body);
            check(q, q.exec());
        }
        // Topic 2 gets a single memo, the small topic that TopicRerun switches to.
        q.bindValue(0, 2);
        q.bindValue(1, QStringLiteral("SOLO"));
        q.bindValue(2, body);
        check(q, q.exec());
        check(q, q.exec(QStringLiteral("COMMIT")));
        // Releases the prepared insert before the engine's queries open on the same connection.
        q.finish();

        // Builds a named query on db; only titoli and blob are live, since they are the ones moved
        // and edited.
        auto make = [&](const char *name, const QStringList &sql, bool live) {
            auto query = std::make_unique<vavo::Query>();
            query->setObjectName(QLatin1String(name));
            query->setDatabase(db.get());
            query->setSql(sql);
            query->setRequestLive(live);
            return query;
        };
        settori = make("qry_Settori", vavo::Statements::SectorList, false);
        argomenti = make("qry_Argomenti", vavo::Statements::TopicList, false);
        titoli = make("qry_Titoli", vavo::Statements::TitleList, true);
        blob = make("qry_Argomenti_Blob", vavo::Statements::Body, true);
        dsSettori.setDataSet(settori.get());
        dsArgomenti.setDataSet(argomenti.get());
        dsTitoli.setDataSet(titoli.get());
        argomenti->setDataSource(&dsSettori);
        titoli->setDataSource(&dsArgomenti);
        blob->setDataSource(&dsTitoli);
        // Opened in the order of the links above, from sector down to body.
        settori->open();
        argomenti->open();
        titoli->open();
        blob->open();
    }
};

// Built once on first call, outside any timed loop since every benchmark calls it before
// iterating; its cursor positions and edited body carry over from one benchmark to the next.
Sample &sample()
{
    static Sample s;
    return s;
}

// Binds sector 1 and the topic, reads three columns of every row to the end and counts them;
// finish frees the result so the same prepared query can run again.
void bareTitles(QSqlQuery &q, int topic)
{
    q.bindValue(0, 1);
    q.bindValue(1, topic);
    check(q, q.exec());
    int n = 0;
    while (q.next()) {
        benchmark::DoNotOptimize(q.value(0));
        benchmark::DoNotOptimize(q.value(1));
        benchmark::DoNotOptimize(q.value(2));
        ++n;
    }
    q.finish();
    benchmark::DoNotOptimize(n);
}

void OpenTitles(benchmark::State &state)
{
    Sample &s = sample();
    s.argomenti->first();
    for (auto _ : state) {
        s.titoli->close();
        s.titoli->open();
        benchmark::DoNotOptimize(s.titoli->recordCount());
    }
    // Row count of the last open, e.g. 20,000, or 2,000 with --quick.
    state.counters["titles"] = s.titoli->recordCount();
}

void OpenTitles_Bare(benchmark::State &state)
{
    QSqlQuery q(sample().db->connection());
    q.setForwardOnly(true);
    check(q, q.prepare(QStringLiteral("SELECT DM.rowid, DM.Id_Settore, DM.Id_Argomento, DM.Titolo FROM Data_Memo DM "
                                      "WHERE DM.Id_Settore = ? AND DM.Id_Argomento = ? ORDER BY DM.Titolo ASC")));
    for (auto _ : state)
        bareTitles(q, 1);
}

void TitleMove(benchmark::State &state)
{
    Sample &s = sample();
    s.argomenti->first();
    int row = 0;
    for (auto _ : state) {
        // 7919 shares no factor with 2,000 or 20,000, so the walk visits every row before
        // repeating and each move lands on a new title; e.g. with 2,000 rows: 1919, 1838, 1757.
        row = (row + 7919) % s.titoli->recordCount();
        s.titoli->moveTo(row);
        benchmark::DoNotOptimize(s.blob->fieldByName(QStringLiteral("Data_Argomento")).asString());
    }
}

void TitleMove_Bare(benchmark::State &state)
{
    QSqlQuery q(sample().db->connection());
    q.setForwardOnly(true);
    check(q, q.prepare(QStringLiteral("SELECT DM.rowid, DM.Data_Argomento FROM Data_Memo DM WHERE DM.Id_Settore = ? "
                                      "AND DM.id_Argomento = ? AND DM.Titolo = ?")));
    int row = 0;
    for (auto _ : state) {
        // Same walk as TitleMove, with the title rebuilt in the fill's padded form.
        row = (row + 7919) % g_titles;
        q.bindValue(0, 1);
        q.bindValue(1, 1);
        q.bindValue(2, QStringLiteral("TITOLO %1").arg(row, 6, 10, QLatin1Char('0')));
        check(q, q.exec());
        q.next();
        benchmark::DoNotOptimize(q.value(1).toString());
        q.finish();
    }
}

void TopicRerun(benchmark::State &state)
{
    Sample &s = sample();
    for (auto _ : state) {
        // Row 1 is the one-memo topic and row 0 the big one, so each iteration re-reads the small
        // title list and then the big one.
        s.argomenti->moveTo(1);
        s.argomenti->moveTo(0);
        benchmark::DoNotOptimize(s.titoli->recordCount());
    }
}

void TopicRerun_Bare(benchmark::State &state)
{
    QSqlQuery q(sample().db->connection());
    q.setForwardOnly(true);
    check(q, q.prepare(QStringLiteral("SELECT DM.rowid, DM.Id_Settore, DM.Id_Argomento, DM.Titolo FROM Data_Memo DM "
                                      "WHERE DM.Id_Settore = ? AND DM.Id_Argomento = ? ORDER BY DM.Titolo ASC")));
    for (auto _ : state) {
        // Small topic first, then the big one, as in TopicRerun.
        bareTitles(q, 2);
        bareTitles(q, 1);
    }
}

void PostBody(benchmark::State &state)
{
    Sample &s = sample();
    s.argomenti->first();
    s.titoli->first();
    int i = 0;
    for (auto _ : state) {
        // Edits the body of the first title; ++i makes each posted value differ from the last.
        s.blob->edit();
        s.blob->fieldByName(QStringLiteral("Data_Argomento")).setAsString(QStringLiteral("{\\rtf1 %1}").arg(++i));
        s.blob->post();
    }
}

void PostBody_Bare(benchmark::State &state)
{
    QSqlQuery q(sample().db->connection());
    // Targets TITOLO 000000, the first title by Titolo, which is the row PostBody edits.
    check(q, q.prepare(QStringLiteral("UPDATE Data_Memo SET Data_Argomento = ? WHERE Id_Settore = 1 AND "
                                      "Id_Argomento = 1 AND Titolo = 'TITOLO 000000'")));
    int i = 0;
    for (auto _ : state) {
        q.bindValue(0, QStringLiteral("{\\rtf1 %1}").arg(++i));
        check(q, q.exec());
    }
}

} // namespace

BENCHMARK(OpenTitles)->Unit(benchmark::kMillisecond);
BENCHMARK(OpenTitles_Bare)->Unit(benchmark::kMillisecond);
BENCHMARK(TitleMove)->Unit(benchmark::kMicrosecond);
BENCHMARK(TitleMove_Bare)->Unit(benchmark::kMicrosecond);
BENCHMARK(TopicRerun)->Unit(benchmark::kMillisecond);
BENCHMARK(TopicRerun_Bare)->Unit(benchmark::kMillisecond);
BENCHMARK(PostBody)->Unit(benchmark::kMillisecond);
BENCHMARK(PostBody_Bare)->Unit(benchmark::kMillisecond);

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    vavo::bench::Options options = vavo::bench::takeOptions(argc, argv, false);
    const bool quick = options.quick;
    std::vector<char *> &args = options.rest;
    // Static and writable because args holds char pointers that must stay valid through Initialize
    // and the runs.
    static char minTime[] = "--benchmark_min_time=0.01";
    if (quick) {
        // Set here, before RunSpecifiedBenchmarks, so the lazily built sample fills only 2,000
        // titles.
        g_titles = 2000;
        args.push_back(minTime);
    }
    // Initialize reads the count and arguments and may remove the flags it consumes, adjusting n.
    int n = int(args.size());
    benchmark::Initialize(&n, args.data());
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
