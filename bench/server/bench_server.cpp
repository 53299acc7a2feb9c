// The main window's navigation on a catalogue kept on a PostgreSQL server, through the
// store layer exactly as the window runs it (Query and DataSource, the statements of
// store/Statements.h, master and detail linked as in TForm1), each step against the same
// statement run in the same process through bare libpq (PQprepare once, PQexecPrepared with
// results in binary form, every value of every row read into a QVariant, as the store layer
// keeps them). Then the start-up: from the start of a process to the main window shown with
// the sector list, on the server against the embedded store.
//
//   bench_server --server=URI [--store=DIR] [--quick] [benchmark options]
//   bench_server --server=URI --transfer=DIR [--transfer-runs=N] [--transfer-imports]
//                [--transfer-default-compression]
//
// URI names a database that holds a catalogue (vavo-store copy DIR URI puts one there);
// a socket URI (postgresql://vavo@/postgres?host=/folder) or a TCP one
// (postgresql://vavo@127.0.0.1:PORT/postgres) measures that way in. DIR, a program folder
// with an embedded store (a copy: the program writes its lock and backups there), is the
// start-up's baseline; without it only the navigation runs. --quick: three iterations a
// step and one start-up each (the CI smoke run). --transfer=DIR measures instead the copies
// and imports of DIR's whole catalogue against bare COPY statements (bench_transfer.h), each
// in a database of its own that it makes on the server.
//
// In each iteration of a step both sides run, one after the other, which goes first
// alternating. Steps, each timed from the move of the master to the detail's rows buffered:
//   SectorList    the sector list opened (as at start-up)
//   Topics        the sector list moved to another sector: its topics read
//   Titles        the topic list moved to another topic: its titles read
//   Body          the title list moved to another title: its body read
//   AcceptSector  the sector moved with every detail open: topics, titles, first body
//   BigTopic      the topic list moved to the largest topic: every title read
// The summary gives, per step, the median wall time of each side, its ratio (goal <= 2) and
// the median processor time of this thread (the client's share; the server's own work is
// not in it).
#include "BenchOptions.h"
#include "bench_transfer.h"
#include "DataSource.h"
#include "Database.h"
#include "Dialect.h"
#include "Memo_Unit1.h"
#include "MessageBoxes.h"
#include "ProgramFolder.h"
#include "Query.h"
#include "ServerFile.h"
#include "SqlText.h"
#include "Statements.h"
#include "StoreError.h"
#include "UserFolders.h"

#include <benchmark/benchmark.h>

#include <libpq-fe.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QWindow>

#include <arpa/inet.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VAVO_COLLECT_ON() do { CALLGRIND_START_INSTRUMENTATION; CALLGRIND_TOGGLE_COLLECT; } while (0)
#define VAVO_COLLECT_OFF() CALLGRIND_TOGGLE_COLLECT
#else
#define VAVO_COLLECT_ON() do {} while (0)
#define VAVO_COLLECT_OFF() do {} while (0)
#endif

namespace {

QString g_server;
QString g_store;
bool g_quick = false;
// Under callgrind only the store layer's side is counted when this is set
// (--collect=store), only the bare side with --collect=bare.
std::string g_collect;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

struct Samples {
    std::vector<double> wall, cpu;
};
std::map<std::string, Samples> g_samples;
long g_laps = 0;

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/// Times one iteration for Google Benchmark and the summary.
struct Lap {
    benchmark::State &state;
    Samples &samples;
    bool collect;
    Clock::time_point start;
    double cpuStart;
    Lap(benchmark::State &s, Samples &v, bool bare) : state(s), samples(v)
    {
        collect = g_collect == (bare ? "bare" : "store");
        if (collect) {
            ++g_laps;
            VAVO_COLLECT_ON();
        }
        cpuStart = threadCpuMs();
        start = Clock::now();
    }
    void stop()
    {
        const double ms = msSince(start);
        const double cpu = threadCpuMs() - cpuStart;
        if (collect)
            VAVO_COLLECT_OFF();
        collect = false;
        samples.wall.push_back(ms);
        samples.cpu.push_back(cpu);
    }
    ~Lap()
    {
        if (collect)
            VAVO_COLLECT_OFF();
    }
};

Samples &samplesOf(const std::string &name)
{
    auto &v = g_samples[name];
    v = Samples();
    return v;
}

// ---------------------------------------------------------------- bare libpq

/// One result of a bare statement: every value of every row as a QVariant (integers as
/// int, text as QString, bytea as QByteArray), read from libpq's binary form.
using Rows = std::vector<std::vector<QVariant>>;

/// Its own connection to the server, the four statements prepared once.
class Bare {
public:
    enum Statement { Sectors, Topics, Titles, Body, Count };

    Bare()
    {
        m_conn = PQconnectdb(g_server.toUtf8().constData());
        if (PQstatus(m_conn) != CONNECTION_OK)
            throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(m_conn));
        run("SET client_encoding TO 'UTF8'");
        const QStringList *lines[Count] = {&vavo::Statements::SectorList, &vavo::Statements::TopicList,
                                           &vavo::Statements::TitleList, &vavo::Statements::Body};
        for (int s = 0; s < Count; ++s) {
            // The program's statement as the server gets it (NULLs ordered as on SQLite),
            // with libpq's numbered markers.
            const vavo::sqltext::Positional p = vavo::sqltext::toPositional(vavo::Statements::joined(*lines[s]));
            QString sql = vavo::Dialect::postgres().adaptSelect(p.sql);
            for (int n = 1; sql.contains(QLatin1Char('?')); ++n)
                sql.replace(sql.indexOf(QLatin1Char('?')), 1, QStringLiteral("$%1").arg(n));
            m_params[s] = int(p.names.size());
            const QByteArray name = "bare" + QByteArray::number(s);
            PGresult *r = PQprepare(m_conn, name.constData(), sql.toUtf8().constData(), m_params[s], nullptr);
            const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
            if (!ok)
                throw std::runtime_error(std::string("PQprepare: ") + PQerrorMessage(m_conn));
        }
    }
    ~Bare() { PQfinish(m_conn); }
    Bare(const Bare &) = delete;
    Bare &operator=(const Bare &) = delete;

    Rows exec(Statement s, const std::vector<QByteArray> &params = {})
    {
        const char *values[3] = {};
        for (size_t i = 0; i < params.size(); ++i)
            values[i] = params[i].constData();
        const QByteArray name = "bare" + QByteArray::number(int(s));
        PGresult *r = PQexecPrepared(m_conn, name.constData(), m_params[s], values, nullptr, nullptr, 1);
        if (PQresultStatus(r) != PGRES_TUPLES_OK) {
            PQclear(r);
            throw std::runtime_error(std::string("PQexecPrepared: ") + PQerrorMessage(m_conn));
        }
        const int rows = PQntuples(r), columns = PQnfields(r);
        std::vector<Oid> types(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c)
            types[size_t(c)] = PQftype(r, c);
        Rows out(static_cast<size_t>(rows));
        for (int i = 0; i < rows; ++i) {
            std::vector<QVariant> &row = out[size_t(i)];
            row.resize(size_t(columns));
            for (int c = 0; c < columns; ++c) {
                if (PQgetisnull(r, i, c))
                    continue;
                const char *v = PQgetvalue(r, i, c);
                const int length = PQgetlength(r, i, c);
                switch (types[size_t(c)]) {
                case 23: { // int4
                    uint32_t n;
                    std::memcpy(&n, v, 4);
                    row[size_t(c)] = QVariant(qint32(ntohl(n)));
                    break;
                }
                case 17: // bytea
                    row[size_t(c)] = QVariant(QByteArray(v, length));
                    break;
                default: // text, varchar
                    row[size_t(c)] = QVariant(QString::fromUtf8(v, length));
                    break;
                }
            }
        }
        PQclear(r);
        return out;
    }

    Rows sectors() { return exec(Sectors); }
    Rows topics(qint32 sector) { return exec(Topics, {QByteArray::number(sector)}); }
    Rows titles(qint32 sector, qint32 topic)
    {
        return exec(Titles, {QByteArray::number(sector), QByteArray::number(topic)});
    }
    Rows body(qint32 sector, qint32 topic, const QString &title)
    {
        return exec(Body, {QByteArray::number(sector), QByteArray::number(topic), title.toUtf8()});
    }

private:
    void run(const char *sql)
    {
        PGresult *r = PQexec(m_conn, sql);
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
        PQclear(r);
        if (!ok)
            throw std::runtime_error(std::string("libpq: ") + PQerrorMessage(m_conn));
    }

    PGconn *m_conn = nullptr;
    int m_params[Count] = {};
};

// ---------------------------------------------------------------- the store layer

/// The window's four queries over the server, linked as TForm1 links them.
struct Chain {
    vavo::Database db;
    vavo::Query settori, argomenti, titoli, blob;
    vavo::DataSource dsSettori, dsArgomenti, dsTitoli, dsBlob;

    Chain()
    {
        db.setDatabaseName(QStringLiteral("DB_Master"));
        db.setServer(g_server);
        db.setConnected(true);
        auto make = [this](vavo::Query &q, const char *name, const QStringList &sql, bool live) {
            q.setObjectName(QLatin1String(name));
            q.setDatabase(&db);
            q.setSql(sql);
            q.setRequestLive(live);
        };
        make(settori, "qry_Settori", vavo::Statements::SectorList, false);
        make(argomenti, "qry_Argomenti", vavo::Statements::TopicList, false);
        make(titoli, "qry_Titoli", vavo::Statements::TitleList, true);
        make(blob, "qry_Argomenti_Blob", vavo::Statements::Body, true);
        dsSettori.setDataSet(&settori);
        dsArgomenti.setDataSet(&argomenti);
        dsTitoli.setDataSet(&titoli);
        dsBlob.setDataSet(&blob);
        argomenti.setDataSource(&dsSettori);
        titoli.setDataSource(&dsArgomenti);
        blob.setDataSource(&dsTitoli);
    }

    /// Opens the first `depth` queries of the chain (1: sectors only ... 4: to the body)
    /// and closes the rest.
    void openTo(int depth)
    {
        vavo::Query *queries[] = {&settori, &argomenti, &titoli, &blob};
        for (int i = 3; i >= depth; --i)
            queries[i]->close();
        for (int i = 0; i < depth; ++i)
            queries[i]->open();
    }

    static int rowOf(vavo::Query &q, const char *field, qint32 key)
    {
        const int column = q.fieldIndex(QLatin1String(field));
        for (int r = 0; r < q.recordCount(); ++r) {
            if (q.value(r, column).toInt() == key)
                return r;
        }
        throw std::runtime_error(std::string("key not found in ") + q.objectName().toStdString());
    }
};

/// What the steps choose from, read once through bare libpq.
struct Catalogue {
    QList<qint32> sectors;      // in list order
    QList<qint32> plainSectors; // without the largest topic's sector
    qint32 sector = 0;          // a plain sector with two topics or more
    QList<qint32> topics;       // its topics in list order
    QStringList titles;         // the titles of its first topic
    qint32 bigSector = 0, bigTopic = 0;
    int bigTitles = 0;

    Catalogue()
    {
        Bare bare;
        for (const auto &row : bare.sectors())
            sectors << row[0].toInt();
        PGconn *conn = PQconnectdb(g_server.toUtf8().constData());
        PGresult *r = PQexec(conn, "SELECT Id_Settore, Id_Argomento, COUNT(*) AS n FROM Data_Memo "
                                   "GROUP BY Id_Settore, Id_Argomento ORDER BY n DESC LIMIT 1");
        if (PQresultStatus(r) == PGRES_TUPLES_OK && PQntuples(r) == 1) {
            bigSector = std::atoi(PQgetvalue(r, 0, 0));
            bigTopic = std::atoi(PQgetvalue(r, 0, 1));
            bigTitles = std::atoi(PQgetvalue(r, 0, 2));
        }
        PQclear(r);
        PQfinish(conn);
        for (qint32 s : std::as_const(sectors)) {
            if (s == bigSector)
                continue;
            plainSectors << s;
            if (!sector) {
                const Rows t = bare.topics(s);
                if (t.size() >= 2) {
                    sector = s;
                    for (const auto &row : t)
                        topics << row[1].toInt();
                }
            }
        }
        if (sector) {
            for (const auto &row : bare.titles(sector, topics.first()))
                titles << row[2].toString();
        }
    }
};

const Catalogue &catalogue()
{
    static const Catalogue c;
    return c;
}

// ---------------------------------------------------------------- navigation steps

/// Each iteration times both sides of a step, one after the other (which goes first
/// alternates), so that a change of load on the machine touches both alike. Google
/// Benchmark reports the store layer's lap; the summary gives both.
template <typename StoreLap, typename BareLap>
void paired(benchmark::State &state, const char *name, StoreLap storeLap, BareLap bareLap)
{
    auto &store = samplesOf(name);
    auto &bare = samplesOf(std::string(name) + "_Bare");
    int i = 0;
    for (auto _ : state) {
        for (int side = 0; side < 2; ++side) {
            if ((side + i) % 2 == 0) {
                if (!storeLap(i, state, store))
                    return;
            } else {
                bareLap(i, state, bare);
            }
        }
        if (!store.wall.empty())
            state.SetIterationTime(store.wall.back() / 1000.0);
        ++i;
    }
}

void BM_SectorList(benchmark::State &state)
{
    Chain chain;
    chain.openTo(1);
    Bare bare;
    paired(state, "SectorList",
        [&](int, benchmark::State &st, Samples &v) {
            chain.settori.close();
            Lap lap(st, v, false);
            chain.settori.open();
            lap.stop();
            return true;
        },
        [&](int, benchmark::State &st, Samples &v) {
            Lap lap(st, v, true);
            benchmark::DoNotOptimize(bare.sectors());
            lap.stop();
        });
    state.counters["rows"] = chain.settori.recordCount();
}

void BM_Topics(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Chain chain;
    chain.openTo(2);
    Bare bare;
    paired(state, "Topics",
        [&](int i, benchmark::State &st, Samples &v) {
            const int row = Chain::rowOf(chain.settori, "Id_Settore", c.sectors.at(i % c.sectors.size()));
            if (row == chain.settori.recNo()) // the first sector is open: the next one is shown
                chain.settori.moveTo(row == 0 ? 1 : 0);
            Lap lap(st, v, false);
            chain.settori.moveTo(row);
            lap.stop();
            return true;
        },
        [&](int i, benchmark::State &st, Samples &v) {
            const qint32 sector = c.sectors.at(i % c.sectors.size());
            Lap lap(st, v, true);
            benchmark::DoNotOptimize(bare.topics(sector));
            lap.stop();
        });
    state.counters["rows"] = chain.argomenti.recordCount();
}

void BM_Titles(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Chain chain;
    chain.openTo(1);
    chain.settori.moveTo(Chain::rowOf(chain.settori, "Id_Settore", c.sector));
    chain.openTo(3);
    Bare bare;
    paired(state, "Titles",
        [&](int i, benchmark::State &st, Samples &v) {
            const int row = Chain::rowOf(chain.argomenti, "Id_Argomento", c.topics.at((i + 1) % c.topics.size()));
            Lap lap(st, v, false);
            chain.argomenti.moveTo(row);
            lap.stop();
            return true;
        },
        [&](int i, benchmark::State &st, Samples &v) {
            const qint32 topic = c.topics.at((i + 1) % c.topics.size());
            Lap lap(st, v, true);
            benchmark::DoNotOptimize(bare.titles(c.sector, topic));
            lap.stop();
        });
    state.counters["rows"] = chain.titoli.recordCount();
}

void BM_Body(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Chain chain;
    chain.openTo(1);
    chain.settori.moveTo(Chain::rowOf(chain.settori, "Id_Settore", c.sector));
    chain.openTo(4);
    Bare bare;
    const int titles = std::min<int>({chain.titoli.recordCount(), int(c.titles.size()), 50});
    paired(state, "Body",
        [&](int i, benchmark::State &st, Samples &v) {
            Lap lap(st, v, false);
            chain.titoli.moveTo((i + 1) % titles);
            lap.stop();
            if (chain.blob.recordCount() != 1) {
                st.SkipWithError("no body read");
                return false;
            }
            return true;
        },
        [&](int i, benchmark::State &st, Samples &v) {
            const QString &title = c.titles.at((i + 1) % titles);
            Lap lap(st, v, true);
            benchmark::DoNotOptimize(bare.body(c.sector, c.topics.first(), title));
            lap.stop();
        });
    state.counters["bytes"] = double(chain.blob.value(0, 0).toByteArray().size());
}

void BM_AcceptSector(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Chain chain;
    chain.openTo(4);
    Bare bare;
    paired(state, "AcceptSector",
        [&](int i, benchmark::State &st, Samples &v) {
            const int row = Chain::rowOf(chain.settori, "Id_Settore", c.plainSectors.at(i % c.plainSectors.size()));
            if (row == chain.settori.recNo())
                chain.settori.moveTo(row == 0 ? 1 : 0);
            Lap lap(st, v, false);
            chain.settori.moveTo(row);
            lap.stop();
            if (chain.blob.recordCount() != 1) {
                st.SkipWithError("no body read");
                return false;
            }
            return true;
        },
        [&](int i, benchmark::State &st, Samples &v) {
            const qint32 sector = c.plainSectors.at(i % c.plainSectors.size());
            Lap lap(st, v, true);
            const Rows topics = bare.topics(sector);
            if (!topics.empty()) {
                const qint32 topic = topics[0][1].toInt();
                const Rows titles = bare.titles(sector, topic);
                if (!titles.empty())
                    benchmark::DoNotOptimize(bare.body(sector, topic, titles[0][2].toString()));
            }
            lap.stop();
        });
}

void BM_BigTopic(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Chain chain;
    chain.openTo(1);
    chain.settori.moveTo(Chain::rowOf(chain.settori, "Id_Settore", c.bigSector));
    chain.openTo(3);
    if (chain.argomenti.recordCount() < 2) {
        state.SkipWithError("the largest topic's sector has no other topic");
        return;
    }
    const int big = Chain::rowOf(chain.argomenti, "Id_Argomento", c.bigTopic);
    const int other = big == 0 ? 1 : 0;
    Bare bare;
    paired(state, "BigTopic",
        [&](int, benchmark::State &st, Samples &v) {
            chain.argomenti.moveTo(other);
            Lap lap(st, v, false);
            chain.argomenti.moveTo(big);
            lap.stop();
            return true;
        },
        [&](int, benchmark::State &st, Samples &v) {
            Lap lap(st, v, true);
            benchmark::DoNotOptimize(bare.titles(c.bigSector, c.bigTopic));
            lap.stop();
        });
    state.counters["rows"] = chain.titoli.recordCount();
}

// ---------------------------------------------------------------- start-up

/// The start-up child's boxes: each one written to stderr and answered with its default
/// button. A box would wait for a click that never comes, and the parent would only see a
/// child that does not end; its text says what went wrong.
class PrintedMessageBoxes : public vavo::MessageBoxes {
public:
    Answer show(Kind kind, const QString &text, const QString &caption, QWidget *) override
    {
        std::fprintf(stderr, "message box \"%s\": %s\n", qPrintable(caption), qPrintable(text));
        std::fflush(stderr);
        return kind == Kind::Question ? Answer::Yes : Answer::Ok;
    }
};

/// In a child process: the main window over programDir, shown offscreen with the sector
/// list open; prints the milliseconds since `since` (the parent's steady clock just before
/// it started this process) and ends at once.
int startupChild(const QString &programDir, qint64 since, int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    PrintedMessageBoxes boxes;
    vavo::MessageBoxes::install(&boxes);
    TForm1 form(programDir);
    form.show();
    const auto start = Clock::now();
    // A loaded machine may take a while to expose even an offscreen window.
    while (!(form.windowHandle() && form.windowHandle()->isExposed()) && msSince(start) < 60000)
        QCoreApplication::processEvents();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const qint64 now = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    if (!form.qry_Settori->active() || form.qry_Settori->recordCount() == 0) {
        std::fprintf(stderr, "the sector list is not open (%s, %d sectors, window %s)\n",
                     form.qry_Settori->active() ? "active" : "not active", form.qry_Settori->recordCount(),
                     form.windowHandle() && form.windowHandle()->isExposed() ? "shown" : "never shown");
        std::fflush(stderr);
        std::_Exit(1);
    }
    std::printf("startup_ms=%.3f sectors=%d\n", double(now - since) / 1e6, form.qry_Settori->recordCount());
    std::fflush(stdout);
    // The store's check and backup threads are not waited for: the figure is taken.
    std::_Exit(0);
}

struct StartUps {
    std::vector<double> server, embedded;
    QString error;
};

/// One start-up of a child over programDir: its milliseconds, or -1 with *error set.
double startOnce(const QString &programDir, QString *error)
{
    QTemporaryDir home; // the child's own alias configuration and single-instance lock
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    QDir().mkpath(home.filePath(QStringLiteral("config")));
    QDir().mkpath(home.filePath(QStringLiteral("runtime")));
    QFile::setPermissions(home.filePath(QStringLiteral("runtime")), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), home.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("runtime")));
    if (env.value(QStringLiteral("QT_QPA_PLATFORM")).isEmpty())
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    QProcess child;
    child.setProcessEnvironment(env);
    child.setProgram(QCoreApplication::applicationFilePath());
    const qint64 since = std::chrono::duration_cast<std::chrono::nanoseconds>(Clock::now().time_since_epoch()).count();
    child.setArguments({QStringLiteral("--startup-child=") + programDir, QStringLiteral("--since=%1").arg(since)});
    child.start();
    // Generous: on a machine busy with builds a start-up has taken over a minute; a child
    // that fails says how, with all it wrote.
    const int limitMs = 300000;
    const bool finished = child.waitForFinished(limitMs);
    if (!finished || child.exitStatus() != QProcess::NormalExit || child.exitCode() != 0) {
        QString how;
        if (!finished)
            how = child.state() == QProcess::NotRunning ? QStringLiteral("could not start: ") + child.errorString()
                                                         : QStringLiteral("did not end within %1 s and was killed").arg(limitMs / 1000);
        else if (child.exitStatus() == QProcess::CrashExit)
            how = QStringLiteral("crashed (%1)").arg(child.errorString());
        else
            how = QStringLiteral("ended with exit status %1").arg(child.exitCode());
        if (child.state() != QProcess::NotRunning) {
            child.kill();
            child.waitForFinished();
        }
        const QString err = QString::fromLocal8Bit(child.readAllStandardError()).trimmed();
        const QString out = QString::fromLocal8Bit(child.readAllStandardOutput()).trimmed();
        *error = QStringLiteral("the start-up child over %1 %2").arg(programDir, how);
        *error += err.isEmpty() ? QStringLiteral("; it wrote nothing on stderr") : QStringLiteral("; its stderr:\n") + err;
        if (!out.isEmpty())
            *error += QStringLiteral("\nits stdout:\n") + out;
        std::fprintf(stderr, "bench_server: %s\n", qPrintable(*error));
        std::fflush(stderr);
        return -1;
    }
    const QByteArray out = child.readAllStandardOutput();
    const int at = int(out.indexOf("startup_ms="));
    if (at < 0) {
        *error = QStringLiteral("the start-up child printed no figure");
        return -1;
    }
    return out.mid(at + 11).split(' ').first().toDouble();
}

StartUps g_startUps;
bool g_startUpsRun = false;

/// A program folder whose server file names the server.
QString serverProgramFolder(QTemporaryDir &dir)
{
    const QString program = dir.filePath(QStringLiteral("program"));
    QDir().mkpath(program);
    vavo::initProgramFolder(program);
    QFile file(vavo::serverFilePath(program));
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write the server file");
    file.write("[server]\nuri=" + g_server.toUtf8() + "\n");
    return program;
}

void runStartUps()
{
    QTemporaryDir dir;
    const QString serverFolder = serverProgramFolder(dir);
    const int runs = g_quick ? 1 : 7;
    // The two in turn, so that a change of load touches both alike.
    for (int i = 0; i < runs && g_startUps.error.isEmpty(); ++i) {
        const double s = startOnce(serverFolder, &g_startUps.error);
        if (s >= 0)
            g_startUps.server.push_back(s);
        if (g_store.isEmpty())
            continue;
        const double e = startOnce(g_store, &g_startUps.error);
        if (e >= 0)
            g_startUps.embedded.push_back(e);
    }
    g_startUpsRun = true;
}

// ---------------------------------------------------------------- summary

struct Step {
    const char *name;
    void (*run)(benchmark::State &);
    const char *what;
};

const Step kSteps[] = {
    {"SectorList", BM_SectorList, "Sector list"},
    {"Topics", BM_Topics, "Topics of a sector"},
    {"Titles", BM_Titles, "Titles of a topic"},
    {"Body", BM_Body, "Body of a title"},
    {"AcceptSector", BM_AcceptSector, "Sector accepted (whole chain)"},
    {"BigTopic", BM_BigTopic, "Largest topic's titles"},
};

QString wayIn()
{
    try {
        const vavo::ServerAddress a = vavo::ServerAddress::parse(g_server);
        const QString host = a.option(QStringLiteral("host"));
        if (host.isEmpty() || host.startsWith(QLatin1Char('/')))
            return QStringLiteral("Unix socket");
        return QStringLiteral("TCP ") + host + QLatin1Char(':') + a.option(QStringLiteral("port"));
    } catch (const vavo::StoreError &) {
        return QStringLiteral("?");
    }
}

void printSummary()
{
    std::printf("\nServer: %s (%s)\n", qPrintable(vavo::ServerAddress::parse(g_server).displayName()),
                qPrintable(wayIn()));
    std::printf("%-32s %10s %10s %10s %10s %7s   %s\n", "Step (median)", "store ms", "(CPU ms)", "libpq ms", "(CPU ms)",
                "ratio", "goal <= 2x");
    for (const Step &s : kSteps) {
        const auto w = g_samples.find(s.name);
        const auto b = g_samples.find(std::string(s.name) + "_Bare");
        if (w == g_samples.end() || w->second.wall.empty() || b == g_samples.end() || b->second.wall.empty())
            continue;
        const double wm = median(w->second.wall), bm = median(b->second.wall);
        std::printf("%-32s %10.3f %10.3f %10.3f %10.3f %7.2f   %s\n", s.what, wm, median(w->second.cpu), bm,
                    median(b->second.cpu), wm / bm, wm <= 2 * bm ? "met" : "missed");
    }
    if (g_startUpsRun) {
        if (!g_startUps.error.isEmpty())
            std::printf("Start-up: %s\n", qPrintable(g_startUps.error));
        if (!g_startUps.server.empty()) {
            const double s = median(g_startUps.server);
            std::printf("Start-up to the window with the sector list, median of %zu: server %.1f ms", g_startUps.server.size(), s);
            if (!g_startUps.embedded.empty()) {
                const double e = median(g_startUps.embedded);
                std::printf(", embedded store %.1f ms, ratio %.2f (goal <= 2x: %s)", e, s / e, s <= 2 * e ? "met" : "missed");
            }
            std::printf("\n");
        }
    }
}

} // namespace

int main(int argc, char **argv)
{
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--startup-child=", 16) == 0) {
            qint64 since = 0;
            for (int j = 1; j < argc; ++j) {
                if (std::strncmp(argv[j], "--since=", 8) == 0)
                    since = std::atoll(argv[j] + 8);
            }
            int n = 1;
            return startupChild(QString::fromLocal8Bit(argv[k] + 16), since, n, argv);
        }
    }

    QTemporaryDir userDirs;
    vavo::testing::isolateUserFolders(userDirs);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    std::vector<char *> args;
    bool startUp = true;
    QString transferStore;
    TransferOptions transfer;
    for (int k = 0; k < argc; ++k) {
        if (std::strncmp(argv[k], "--transfer=", 11) == 0)
            transferStore = QString::fromLocal8Bit(argv[k] + 11);
        else if (std::strncmp(argv[k], "--transfer-runs=", 16) == 0)
            transfer.runs = std::max(1, std::atoi(argv[k] + 16));
        else if (std::strcmp(argv[k], "--transfer-imports") == 0)
            transfer.imports = true;
        else if (std::strcmp(argv[k], "--transfer-default-compression") == 0)
            transfer.defaultCompression = true;
        else if (std::strcmp(argv[k], "--quick") == 0)
            g_quick = true;
        else if (std::strncmp(argv[k], "--server=", 9) == 0)
            g_server = QString::fromLocal8Bit(argv[k] + 9);
        else if (std::strncmp(argv[k], "--store=", 8) == 0)
            g_store = QString::fromLocal8Bit(argv[k] + 8);
        else if (std::strncmp(argv[k], "--collect=", 10) == 0)
            g_collect = argv[k] + 10;
        else if (std::strcmp(argv[k], "--no-startup") == 0)
            startUp = false;
        else
            args.push_back(argv[k]);
    }
    int n = int(args.size());
    QApplication app(n, args.data());
    benchmark::Initialize(&n, args.data());
    if (!transferStore.isEmpty() && vavo::ServerAddress::isServerUri(g_server)
        && QFile::exists(vavo::storeFilePath(transferStore)))
        return runTransfers(g_server, transferStore, transfer);
    if (g_server.isEmpty() || !vavo::ServerAddress::isServerUri(g_server)
        || (!g_store.isEmpty() && !QFile::exists(vavo::storeFilePath(g_store)))) {
        std::fprintf(stderr, "usage: bench_server --server=postgresql://... [--store=DIR] [--quick] [--no-startup] "
                             "[--collect=store|bare] [benchmark options]\n"
                             "       bench_server --server=postgresql://... --transfer=DIR [--transfer-runs=N] "
                             "[--transfer-imports] [--transfer-default-compression]\n"
                             "The server's database holds a catalogue (vavo-store copy DIR URI); DIR is a program\n"
                             "folder with an embedded store, a copy (the program writes its lock and backups there).\n");
        return 2;
    }
    try {
        const Catalogue &c = catalogue();
        if (c.plainSectors.isEmpty() || !c.sector || c.titles.size() < 2 || !c.bigTopic) {
            std::fprintf(stderr, "bench_server: the catalogue needs a sector with two topics or more, a topic with "
                                 "two titles or more and a large topic\n");
            return 2;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        return 1;
    }

    for (const Step &s : kSteps) {
        auto *b = benchmark::RegisterBenchmark(s.name, s.run);
        b->UseManualTime()->Unit(benchmark::kMillisecond);
        if (g_quick)
            b->Iterations(3);
    }
    try {
        benchmark::RunSpecifiedBenchmarks();
        if (startUp)
            runStartUps();
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
        return 1;
    }
    benchmark::Shutdown();
    printSummary();
    if (!g_collect.empty())
        std::printf("timed laps: %ld\n", g_laps);
    return g_startUps.error.isEmpty() ? 0 : 1;
}
