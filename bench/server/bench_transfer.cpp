// Whole catalogues moved to and from a server, against the same rows moved by bare COPY
// statements through libpq in the same run (see bench_transfer.h).
#include "bench_transfer.h"

#include "Dialect.h"
#include "FolderImport.h"
#include "ParadoxImport.h"
#include "ParadoxWriter.h"
#include "ProgramFolder.h"
#include "StoreCopy.h"
#include "StoreError.h"
#include "StoreExport.h"

#include <libpq-fe.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QUrl>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <ctime>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vavo::Dialect;

// Returns the CPU time used so far by every thread of this process, in seconds, so a measure can
// set work done here against wall time spent waiting on the server. For example, tv_sec 2 and
// tv_nsec 500000000 give 2.5.
double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) / 1e9;
}

// Every failure in this file becomes a std::runtime_error. runTransfers catches it, prints the
// text and returns 1.
[[noreturn]] void failWith(const QString &what) { throw std::runtime_error(what.toStdString()); }

/// A database of its own on the server for one measure, dropped at the end.
class ScratchDatabase {
public:
    // The name joins the purpose to the first 8 of the 32 hex digits of a fresh UUID, such as
    // vavo_bench_bare_ followed by 8 hex digits, so repeated measures do not meet an existing
    // database. The database is created through the admin URI. Its own URI is the admin URI with
    // only the path replaced by the new name, so host, user and query options carry over.
    ScratchDatabase(const QString &adminUri, const char *purpose) : m_admin(adminUri)
    {
        m_name = QStringLiteral("vavo_bench_%1_%2")
                     .arg(QLatin1String(purpose), QUuid::createUuid().toString(QUuid::Id128).left(8));
        adminExec(QStringLiteral("CREATE DATABASE %1").arg(m_name));
        QUrl url(adminUri);
        url.setPath(QLatin1Char('/') + m_name);
        m_uri = url.toString();
    }
    // FORCE drops the database even while connections to it are still open. Errors are swallowed
    // because this destructor may run while a failure is already unwinding the stack.
    ~ScratchDatabase()
    {
        try {
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_name));
        } catch (...) {
        }
    }
    const QString &uri() const { return m_uri; }

private:
    // Each statement gets a fresh write connection on the admin URI. The scratch database itself
    // cannot serve, since it is the one being created or dropped.
    void adminExec(const QString &sql)
    {
        vavo::StoreConnection admin(m_admin, vavo::StoreConnection::Mode::Write);
        admin.exec(sql);
    }
    QString m_admin, m_name, m_uri;
};

/// A bare libpq connection to a server URI.
class Bare {
public:
    // libpq accepts the whole URI as its connection string. A failed connection throws at once
    // with the server's message.
    explicit Bare(const QString &uri)
    {
        m_conn = PQconnectdb(uri.toUtf8().constData());
        if (PQstatus(m_conn) != CONNECTION_OK)
            failWith(QStringLiteral("libpq: ") + QString::fromUtf8(PQerrorMessage(m_conn)));
    }
    ~Bare() { PQfinish(m_conn); }
    // Both command and row-returning results count as success, so BEGIN, SET and COMMIT all pass.
    // The error text is read from the connection after the result is cleared, and it is still held
    // there.
    void exec(const QByteArray &sql)
    {
        PGresult *r = PQexec(m_conn, sql.constData());
        const bool ok = PQresultStatus(r) == PGRES_COMMAND_OK || PQresultStatus(r) == PGRES_TUPLES_OK;
        PQclear(r);
        if (!ok)
            failWith(QStringLiteral("libpq: %1: %2").arg(QString::fromUtf8(sql), QString::fromUtf8(PQerrorMessage(m_conn))));
    }
    /// COPY ... FROM STDIN fed from file in pieces of 1 MB.
    void copyIn(const QByteArray &sql, const QString &file)
    {
        // The file is opened before the COPY starts, so a missing file fails before the server is
        // put into copy state.
        QFile in(file);
        if (!in.open(QIODevice::ReadOnly))
            failWith(QStringLiteral("cannot read ") + file);
        PGresult *r = PQexec(m_conn, sql.constData());
        if (PQresultStatus(r) != PGRES_COPY_IN) {
            PQclear(r);
            failWith(QStringLiteral("libpq: ") + QString::fromUtf8(PQerrorMessage(m_conn)));
        }
        PQclear(r);
        // One 1 MiB buffer is reused for every read. Each piece is at most 1 << 20 bytes, so
        // int(n) cannot overflow.
        QByteArray piece(1 << 20, Qt::Uninitialized);
        qint64 n;
        while ((n = in.read(piece.data(), piece.size())) > 0)
            PQputCopyData(m_conn, piece.constData(), int(n));
        // A null error message ends the copy normally. finish then collects the server's verdict
        // on the whole COPY.
        PQputCopyEnd(m_conn, nullptr);
        finish();
    }
    /// COPY ... TO STDOUT, every row taken; returns the bytes received.
    qint64 copyOut(const QByteArray &sql)
    {
        PGresult *r = PQexec(m_conn, sql.constData());
        if (PQresultStatus(r) != PGRES_COPY_OUT) {
            PQclear(r);
            failWith(QStringLiteral("libpq: ") + QString::fromUtf8(PQerrorMessage(m_conn)));
        }
        PQclear(r);
        qint64 bytes = 0;
        char *row = nullptr;
        int n;
        // With the blocking mode (0), each call waits for one row and returns its length. It
        // returns -1 at the end and -2 on error, and both stop the loop, leaving finish to report
        // any error. Every row buffer is freed as soon as its length is counted.
        while ((n = PQgetCopyData(m_conn, &row, 0)) > 0) {
            bytes += n;
            PQfreemem(row);
        }
        finish();
        return bytes;
    }

private:
    // Every pending result is drained and cleared before deciding, as libpq needs before the
    // connection takes another command. Any result other than COMMAND_OK marks the whole step as
    // failed.
    void finish()
    {
        bool ok = true;
        while (PGresult *r = PQgetResult(m_conn)) {
            ok = ok && PQresultStatus(r) == PGRES_COMMAND_OK;
            PQclear(r);
        }
        if (!ok)
            failWith(QStringLiteral("libpq: ") + QString::fromUtf8(PQerrorMessage(m_conn)));
    }
    PGconn *m_conn = nullptr;
};

// Row counts per table and raw body bytes, filled by writeCsv. They are used for the printed
// header and to check that each import wrote every memo.
struct Catalogue {
    qint64 sectors = 0, topics = 0, memos = 0, bodyBytes = 0;
};

// COPY in CSV format reads an unquoted empty field as NULL and a quoted one as text. So every
// non-null value is quoted, and an empty string becomes "". Embedded quotes are doubled, so a"b is
// written as "a""b".
void csvText(QByteArray &out, const QVariant &v)
{
    if (v.isNull())
        return; // empty and unquoted: NULL
    QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
    bytes.replace('"', "\"\"");
    out += '"';
    out += bytes;
    out += '"';
}

// The three tables of the program folder's store as CSV files for COPY (bodies as bytea
// hex), written once before anything is timed.
Catalogue writeCsv(const QString &programDir, const QString &folder)
{
    Catalogue c;
    // A named connection keeps the default one untouched. The inner scope ends db before
    // removeDatabase, as Qt requires for a connection to be removed cleanly.
    const QString connection = QStringLiteral("bench-transfer-csv");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(vavo::storeFilePath(programDir));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            failWith(db.lastError().text());
        // The columns come from Dialect in the same order the COPY statements list them, so CSV
        // fields line up with the target columns.
        for (const QString &table : Dialect::storeTables()) {
            QFile out(folder + QLatin1Char('/') + table + QStringLiteral(".csv"));
            if (!out.open(QIODevice::WriteOnly))
                failWith(QStringLiteral("cannot write ") + out.fileName());
            const QStringList columns = Dialect::storeColumns(table);
            QSqlQuery q(db);
            q.setForwardOnly(true);
            if (!q.exec(QStringLiteral("SELECT %1 FROM %2").arg(columns.join(QStringLiteral(", ")), table)))
                failWith(q.lastError().text());
            QByteArray line;
            while (q.next()) {
                line.clear();
                for (int i = 0; i < columns.size(); ++i) {
                    if (i)
                        line += ',';
                    const QVariant v = q.value(i);
                    // Id_ columns are written as bare integers. A NULL id would come out as 0,
                    // since a null QVariant converts to 0.
                    if (columns.at(i).startsWith(QLatin1String("Id_"))) {
                        line += QByteArray::number(v.toLongLong());
                    } else if (columns.at(i) == QLatin1String("Data_Argomento")) {
                        if (!v.isNull()) {
                            const QByteArray bytes = v.typeId() == QMetaType::QByteArray ? v.toByteArray() : v.toString().toUtf8();
                            c.bodyBytes += bytes.size();
                            line += "\\x";
                            line += bytes.toHex();
                        }
                    } else {
                        csvText(line, v);
                    }
                }
                line += '\n';
                out.write(line);
                // Rows are tallied by table name, and any table other than Settori and Argomenti
                // is counted as memos.
                if (table == QLatin1String("Settori"))
                    ++c.sectors;
                else if (table == QLatin1String("Argomenti"))
                    ++c.topics;
                else
                    ++c.memos;
            }
        }
    }
    QSqlDatabase::removeDatabase(connection);
    return c;
}

// The three tables, made afresh in database uri, as vavo-store init makes them (without the
// search index, whose trigger is not part of a bare COPY).
void makeTables(const QString &uri)
{
    vavo::StoreConnection store(uri, vavo::StoreConnection::Mode::Write);
    // The Postgres dialect's schema statements are run one by one, in the order given, on a single
    // write connection.
    for (const QString &statement : Dialect::postgres().schemaStatements())
        store.exec(statement);
}

// compression: the method the server compresses bodies with, as the copy sets it for its
// transaction (lz4), or empty for the server's default.
double bareCopyIn(const QString &admin, const QString &csvFolder, const QByteArray &compression)
{
    // Creating the database and its tables happens before the timer starts, and the drop happens
    // when the function returns, after the time is taken. Only the COPY transaction is measured.
    ScratchDatabase db(admin, "bare");
    makeTables(db.uri());
    Bare bare(db.uri());
    QElapsedTimer t;
    t.start();
    // One transaction covers all three COPYs, so SET LOCAL applies to each of them, and the
    // COMMIT's cost falls inside the time.
    bare.exec("BEGIN");
    if (!compression.isEmpty())
        bare.exec("SET LOCAL default_toast_compression = " + compression);
    for (const QString &table : Dialect::storeTables())
        bare.copyIn(QStringLiteral("COPY %1 (%2) FROM STDIN (FORMAT csv)")
                        .arg(table, Dialect::storeColumns(table).join(QStringLiteral(", ")))
                        .toUtf8(),
                    csvFolder + QLatin1Char('/') + table + QStringLiteral(".csv"));
    bare.exec("COMMIT");
    return t.nsecsElapsed() / 1e9;
}

// Repeatable read gives the three COPYs one snapshot, as a consistent export would need. Ordering
// by the key columns puts the server's sort inside the time. The byte counts copyOut returns are
// not used.
double bareCopyOut(const QString &uri)
{
    Bare bare(uri);
    QElapsedTimer t;
    t.start();
    bare.exec("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY");
    for (const QString &table : Dialect::storeTables())
        bare.copyOut(QStringLiteral("COPY (SELECT %1 FROM %2 ORDER BY %3) TO STDOUT (FORMAT csv)")
                         .arg(Dialect::storeColumns(table).join(QStringLiteral(", ")), table,
                              Dialect::keyColumns(table).join(QStringLiteral(", ")))
                         .toUtf8());
    bare.exec("COMMIT");
    return t.nsecsElapsed() / 1e9;
}

// One printed row: the vavo-store operation's wall and CPU seconds and the bare COPY's seconds it
// is set against. With goal 2 and a baseline of 10 s, the goal is met at 20 s or less.
struct Measure {
    const char *what;
    double seconds = 0, cpu = 0, baseline = 0;
    const char *baselineName = "";
    double goal = 0; // ratio; 0: none
};

// The vector is taken by value, so sorting leaves the caller's samples as they were. An empty
// vector gives 0, {3,1,2} gives 2, and {4,1,3,2} gives (2+3)/2 = 2.5.
double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
}

// The catalogue's rows as the legacy tables (writer of the tests' fixtures), for the import.
void writeParadox(const QString &programDir, const QString &folder)
{
    using namespace vavo::paradox::testing;
    // The read-only SQLite connection is opened the same way as in writeCsv, under its own name,
    // and removed only after the inner scope has closed it.
    const QString connection = QStringLiteral("bench-transfer-paradox");
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(vavo::storeFilePath(programDir));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open())
            failWith(db.lastError().text());
        const auto text = [](const QVariant &v) -> WValue {
            if (v.isNull())
                return Null{};
            // The legacy tables hold code page 1252; the catalogue's words are Latin.
            return v.toString().toLatin1();
        };
        QList<WRow> sectors, topics, memos;
        QSqlQuery q(db);
        q.setForwardOnly(true);
        q.exec(QStringLiteral("SELECT Id_Settore, Descrizione FROM Settori"));
        while (q.next())
            sectors.append(WRow{q.value(0).toLongLong(), text(q.value(1))});
        q.exec(QStringLiteral("SELECT Id_Settore, Id_Argomento, Descrizione FROM Argomenti"));
        while (q.next())
            topics.append(WRow{q.value(0).toLongLong(), q.value(1).toLongLong(), text(q.value(2))});
        q.exec(QStringLiteral("SELECT Id_Settore, Id_Argomento, Titolo, Data_Argomento FROM Data_Memo"));
        while (q.next())
            memos.append(WRow{q.value(0).toLongLong(), q.value(1).toLongLong(), text(q.value(2)),
                              q.value(3).isNull() ? WValue(Null{}) : WValue(q.value(3).toString().toLatin1())});
        // A short write counts as a failure as well as a failed open.
        const auto save = [&](const QString &name, const QByteArray &bytes) {
            QFile f(folder + QLatin1Char('/') + name);
            if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size())
                failWith(QStringLiteral("cannot write ") + f.fileName());
        };
        // The 4 KB block size is passed only to the memo table, so Settori and Argomenti are
        // written with the writer's default options. Only the memo table's result supplies both a
        // .DB and a .MB file.
        WOptions o;
        o.blockSizeK = 4;
        save(QStringLiteral("Settori.DB"), writeTable({{"Id_Settore", 0x04, 4}, {"Descrizione", 0x01, 40}}, sectors).db);
        save(QStringLiteral("Argomenti.DB"),
             writeTable({{"Id_Settore", 0x04, 4}, {"Id_Argomento", 0x04, 4}, {"Descrizione", 0x01, 100}}, topics).db);
        const WTable m = writeTable({{"Id_Settore", 0x04, 4}, {"Id_Argomento", 0x04, 4}, {"Titolo", 0x01, 100},
                                     {"Data_Argomento", 0x0E, 110}},
                                    memos, o);
        save(QStringLiteral("Data_Memo.DB"), m.db);
        save(QStringLiteral("Data_Memo.MB"), m.mb);
    }
    QSqlDatabase::removeDatabase(connection);
}

} // namespace

// Returns 0 once the table is printed, or 1 after printing the message of any StoreError or
// std::exception. The temporary folder, and with it every file written here, is removed when work
// goes out of scope, on failure as well.
int runTransfers(const QString &server, const QString &programDir, const TransferOptions &options)
{
    try {
        QTemporaryDir work;
        if (!work.isValid())
            failWith(QStringLiteral("no temporary folder"));
        std::fprintf(stderr, "transfers: writing the rows as CSV for the bare COPY...\n");
        // The CSV is written once, untimed, and every run's bare COPY reads the same files.
        const Catalogue c = writeCsv(programDir, work.path());
        std::printf("\nTransfers of %s: %lld sectors, %lld topics, %lld memos, %.0f MB of bodies\n",
                    qPrintable(QDir::toNativeSeparators(programDir)), c.sectors, c.topics, c.memos, c.bodyBytes / 1e6);

        // Each vector gets one sample per run, except bareDefault, which gets at most one.
        std::vector<double> bareIn, bareDefault, copyIn, copyInCpu, verify, verifyCpu, bareOut, copyOut, copyOutCpu;
        for (int run = 0; run < options.runs; ++run) {
            // In turn, so that a change of load touches both alike.
            std::fprintf(stderr, "transfers: run %d: bare COPY...\n", run + 1);
            // The bare COPY forces lz4, matching the compression the copy is taken to use, so the
            // two move bodies under the same setting.
            bareIn.push_back(bareCopyIn(server, work.path(), "lz4"));
            std::fprintf(stderr, "transfers: run %d: vavo-store copy to the server...\n", run + 1);
            // target lives for one loop pass, so each run's database is dropped only after the
            // copy back and before the next run.
            ScratchDatabase target(server, "copy");
            QElapsedTimer t;
            t.start();
            double cpu = cpuSeconds();
            vavo::copyStore(programDir, target.uri());
            copyIn.push_back(t.nsecsElapsed() / 1e9);
            copyInCpu.push_back(cpuSeconds() - cpu);
            // The share of the copy's own read-back: the rows read again and summed.
            t.restart();
            cpu = cpuSeconds();
            {
                // The read connection is closed at the end of this scope, before the bare COPY out
                // opens its own.
                vavo::StoreConnection written(target.uri(), vavo::StoreConnection::Mode::Read);
                vavo::storeChecksums(written);
            }
            verify.push_back(t.nsecsElapsed() / 1e9);
            verifyCpu.push_back(cpuSeconds() - cpu);

            std::fprintf(stderr, "transfers: run %d: copy back...\n", run + 1);
            // The bare COPY out and the copy back both read the database the copy has just
            // written, so both move the same rows.
            bareOut.push_back(bareCopyOut(target.uri()));
            // Each run's embedded copy goes to its own back folder and is removed straight after,
            // so runs never share a destination.
            const QString back = work.filePath(QStringLiteral("back%1").arg(run));
            t.restart();
            cpu = cpuSeconds();
            vavo::copyStore(target.uri(), back);
            copyOut.push_back(t.nsecsElapsed() / 1e9);
            copyOutCpu.push_back(cpuSeconds() - cpu);
            QDir(back).removeRecursively();
        }
        // The default-compression COPY is measured once, after all runs, so its median is a single
        // sample.
        if (options.defaultCompression) {
            std::fprintf(stderr, "transfers: bare COPY, the server's default compression...\n");
            bareDefault.push_back(bareCopyIn(server, work.path(), QByteArray()));
        }
        std::vector<Measure> measures;
        // Goal 2: the copy to the server should take at most twice as long as the bare lz4 COPY.
        // The read-back check is set against the bare COPY out, which reads the same rows.
        measures.push_back({"vavo-store copy to the server", median(copyIn), median(copyInCpu), median(bareIn),
                            "COPY FROM csv, lz4 as the copy", 2});
        measures.push_back({"  of which the read-back check", median(verify), median(verifyCpu), median(bareOut),
                            "COPY TO csv", 0});
        if (!bareDefault.empty())
            measures.push_back({"vavo-store copy to the server", median(copyIn), median(copyInCpu), median(bareDefault),
                                "COPY FROM csv, server's default compression", 2});
        measures.push_back({"vavo-store copy back (embedded)", median(copyOut), median(copyOutCpu), median(bareOut),
                            "COPY TO csv", 0});

        // Each import is timed once, not per run. Its target store is initialised before the timer
        // starts, and its source is exported or written before that.
        if (options.imports) {
            std::fprintf(stderr, "transfers: exporting to a folder tree...\n");
            const QString tree = work.filePath(QStringLiteral("tree"));
            vavo::transfer::ExportOptions exportOptions;
            exportOptions.programFolder = programDir;
            exportOptions.destination = tree;
            const vavo::transfer::ExportResult exported = vavo::transfer::exportStore(exportOptions);
            if (!exported.ok)
                failWith(exported.error);
            std::fprintf(stderr, "transfers: import-folder...\n");
            {
                ScratchDatabase target(server, "folder");
                vavo::initServerStore(target.uri());
                QElapsedTimer t;
                t.start();
                const double cpu = cpuSeconds();
                vavo::transfer::FolderImportOptions importOptions;
                importOptions.programFolder = target.uri();
                importOptions.source = tree;
                const vavo::transfer::FolderImportResult r = vavo::transfer::importFolder(importOptions);
                if (!r.ok)
                    failWith(r.error);
                // A short memo count fails the benchmark, so a time is only reported for an import
                // that wrote every memo.
                if (r.written != c.memos)
                    failWith(QStringLiteral("import-folder wrote %1 memos of %2").arg(r.written).arg(c.memos));
                measures.push_back({"vavo-store import-folder", t.nsecsElapsed() / 1e9, cpuSeconds() - cpu,
                                    median(bareIn), "COPY FROM csv, lz4", 0});
            }
            QDir(tree).removeRecursively();

            std::fprintf(stderr, "transfers: writing the legacy tables...\n");
            const QString legacy = work.filePath(QStringLiteral("legacy"));
            QDir().mkpath(legacy);
            writeParadox(programDir, legacy);
            std::fprintf(stderr, "transfers: import-paradox...\n");
            {
                ScratchDatabase target(server, "paradox");
                vavo::initServerStore(target.uri());
                QElapsedTimer t;
                t.start();
                const double cpu = cpuSeconds();
                vavo::paradox::ImportOptions importOptions;
                importOptions.sourceFolder = legacy;
                importOptions.programFolder = target.uri();
                const vavo::paradox::ImportResult r = vavo::paradox::importParadox(importOptions);
                if (!r.ok)
                    failWith(r.error);
                // The memo table is expected as the third of exactly three results. value(2) gives
                // an empty entry when fewer came back, so the message can still be built.
                if (r.tables.size() != 3 || r.tables.at(2).written != c.memos)
                    failWith(QStringLiteral("import-paradox wrote %1 memos of %2")
                                 .arg(r.tables.value(2).written)
                                 .arg(c.memos));
                measures.push_back({"vavo-store import-paradox", t.nsecsElapsed() / 1e9, cpuSeconds() - cpu,
                                    median(bareIn), "COPY FROM csv, lz4", 0});
            }
        }

        // ratio is seconds over baseline: 12 s against a 5 s bare COPY prints 2.40.
        std::printf("%-32s %10s %10s %10s %7s   %s\n", "Transfer (median)", "s", "(CPU s)", "bare s", "ratio",
                    "baseline");
        for (const Measure &m : measures) {
            std::printf("%-32s %10.2f %10.2f %10.2f %7.2f   %s", m.what, m.seconds, m.cpu, m.baseline,
                        m.seconds / m.baseline, m.baselineName);
            if (m.goal > 0)
                std::printf(" (goal <= %.0fx: %s)", m.goal, m.seconds <= m.goal * m.baseline ? "met" : "missed");
            std::printf("\n");
        }
        return 0;
    } catch (const vavo::StoreError &e) {
        std::fprintf(stderr, "bench_server: %s\n", qPrintable(e.message()));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_server: %s\n", e.what());
    }
    return 1;
}
