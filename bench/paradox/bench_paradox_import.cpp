// Times the import of the legacy tables: MEMOS memos of BODY bytes each (by
// default 100,000 of 8 KB) spread over 20 sectors of 10 topics, written with
// the tests' Paradox writer. Reports the seconds of the whole import and, as
// the baseline, of reading every memo through the reader alone.
//
//   bench_paradox_import [MEMOS [BODY [SERVER_URI]]]
//
// With SERVER_URI the import goes into that server's catalogue (its tables made by
// vavo-store init --server, and empty) instead of a fresh embedded store.
#include "ParadoxImport.h"
#include "ParadoxTable.h"
#include "ParadoxWriter.h"
#include "Dialect.h"
#include "ProgramFolder.h"
#include "TableFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <cstdio>
#include <ctime>

using namespace vavo::paradox;
using namespace vavo::paradox::testing;

namespace {

// CPU seconds of the whole process: the machine may be shared, wall time alone misleads.
double cpuSeconds()
{
    // CLOCK_PROCESS_CPUTIME_ID counts the CPU time of every thread in the process, so work the
    // import hands to worker threads is included; seconds and nanoseconds are joined into one
    // double.
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + ts.tv_nsec / 1e9;
}

bool save(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // Succeeds only when the file opens and every byte is written; a short write counts as a
    // failure, so a truncated fixture stops the bench instead of being imported.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

QByteArray body(int size, int variant)
{
    // The memo is exactly size bytes: a header naming the variant, the phrase repeated until size
    // - 1 is reached, a cut to size - 1 and a closing brace. With size 64, the text is cut to 63
    // bytes and the brace makes it 64; a header longer than size - 1 is cut as well.
    QByteArray head = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 Memo " + QByteArray::number(variant) + "\\par\r\n";
    QByteArray text = head;
    static const char words[] = "la citt\xe0 \xe8 bella e il verbale della riunione ";
    while (text.size() < size - 1)
        text += words;
    text.resize(size - 1);
    text += '}';
    return text;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int memos = argc > 1 ? std::atoi(argv[1]) : 100000;
    const int bodySize = argc > 2 ? std::atoi(argv[2]) : 8192;
    const QString server = argc > 3 ? QString::fromLocal8Bit(argv[3]) : QString();
    // atoi gives 0 for text that is not a number, so a bad MEMOS fails the memos <= 0 test. A
    // third argument must parse as a server URI or the usage is printed.
    if (memos <= 0 || bodySize < 64 || (!server.isEmpty() && !vavo::ServerAddress::isServerUri(server))) {
        std::fprintf(stderr, "usage: bench_paradox_import [MEMOS [BODY_BYTES >= 64 [postgresql://...]]]\n");
        return 2;
    }
    QTemporaryDir dir;
    if (!dir.isValid())
        return 1;
    const QString source = dir.filePath(QStringLiteral("legacy"));
    const QString program = dir.filePath(QStringLiteral("program"));
    QDir().mkpath(source);
    QDir().mkpath(program);
    vavo::initProgramFolder(program);

    QElapsedTimer timer;
    // The first timing covers building the rows and writing the four files, not the import.
    timer.start();
    {
        QList<WRow> sectors, topics, rows;
        // Topic ids are s * 10 + t, so sector 3 owns topics 30 to 39 and every id is unique across
        // the 200 topics.
        for (int s = 1; s <= 20; ++s) {
            sectors.append(WRow{qint64(s), QByteArray("Settore ") + QByteArray::number(s)});
            for (int t = 0; t < 10; ++t)
                topics.append(WRow{qint64(s), qint64(s * 10 + t), QByteArray("Argomento ") + QByteArray::number(t)});
        }
        QList<QByteArray> bodies;
        for (int v = 0; v < 16; ++v)
            bodies.append(body(bodySize, v)); // shared: the writer's memory stays near the size of the .MB
        // Rows only refer to the 16 shared bodies, and reserving avoids regrowing a list of up to
        // MEMOS entries.
        rows.reserve(memos);
        for (int i = 0; i < memos; ++i) {
            // Memos cycle over the 200 topics. For example, i = 457 gives topic 57, which is
            // sector 57 / 10 + 1 = 6 and topic id 6 * 10 + 7 = 67, one of sector 6's ids.
            const int topic = i % 200;
            rows.append(WRow{qint64(topic / 10 + 1), qint64((topic / 10 + 1) * 10 + topic % 10),
                             QByteArray("MEMO ") + QByteArray::number(i), bodies[i % 16]});
        }
        const QList<WField> memoFields = {{"Id_Settore", 0x04, 4}, {"Id_Argomento", 0x04, 4}, {"Titolo", 0x01, 100},
                                          {"Data_Argomento", 0x0E, 110}};
        const WTable s = writeTable({{"Id_Settore", 0x04, 4}, {"Descrizione", 0x01, 40}}, sectors);
        const WTable t = writeTable({{"Id_Settore", 0x04, 4}, {"Id_Argomento", 0x04, 4}, {"Descrizione", 0x01, 100}},
                                    topics);
        WOptions o;
        // Only the memo table gets its own writer options; the two small tables use the defaults.
        o.blockSizeK = 4;
        const WTable m = writeTable(memoFields, rows, o);
        if (!save(source + QStringLiteral("/Settori.DB"), s.db) || !save(source + QStringLiteral("/Argomenti.DB"), t.db)
            || !save(source + QStringLiteral("/Data_Memo.DB"), m.db) || !save(source + QStringLiteral("/Data_Memo.MB"), m.mb)) {
            std::fprintf(stderr, "cannot write the fixtures in %s\n", qPrintable(source));
            return 1;
        }
    }
    const double writeSeconds = timer.nsecsElapsed() / 1e9;
    // Decimal megabytes: the default 100,000 × 8192 bytes is about 819 MB, the figure both MB/s
    // rates divide.
    const double megabytes = double(memos) * bodySize / 1e6;
    std::printf("paradox import: %d memos of %d bytes (%.0f MB of text)\n", memos, bodySize, megabytes);
    std::printf("  fixtures written in        %8.2f s\n", writeSeconds);

    // Baseline: every memo read and decoded, nothing stored.
    timer.restart();
    double cpu = cpuSeconds();
    // The decoded length is summed so that after the import it can be compared with memos ×
    // bodySize; a memo that is skipped or decodes to another length fails the run.
    qint64 characters = 0;
    {
        // The block ends the TableFile's life before the timed import opens the same files.
        const TableFile file(source + QStringLiteral("/Data_Memo.DB"));
        const Table &table = file.table();
        const int bodyField = table.fieldIndex(QStringLiteral("Data_Argomento"));
        auto cursor = table.records();
        // A record whose blob lookup yields nothing adds no characters, which the final check then
        // reports.
        while (cursor.next())
            if (const auto bytes = table.blob(cursor.record(), bodyField))
                characters += memoText(*bytes, table.codePage()).size();
    }
    const double readSeconds = timer.nsecsElapsed() / 1e9;
    const double readCpu = cpuSeconds() - cpu;
    std::printf("  read only (baseline)       %8.2f s  %7.0f MB/s  cpu %6.2f s\n", readSeconds, megabytes / readSeconds,
                readCpu);

    timer.restart();
    cpu = cpuSeconds();
    // With no server the import goes into the program folder prepared above; otherwise the URI
    // itself is the destination.
    const ImportResult result = importParadox({source, server.isEmpty() ? program : server, false});
    const double importSeconds = timer.nsecsElapsed() / 1e9;
    const double importCpu = cpuSeconds() - cpu;
    if (!result.ok) {
        std::fprintf(stderr, "import failed: %s\n", qPrintable(result.error));
        return 1;
    }
    // The third table in the result must report exactly MEMOS rows written. Both counts must
    // match, or the timing is not printed.
    if (result.tables[2].written != memos || characters != qint64(memos) * bodySize) {
        std::fprintf(stderr, "import wrote %lld of %d memos\n", result.tables[2].written, memos);
        return 1;
    }
    // The ratio is wall time over wall time, so a shared machine affects both figures.
    std::printf("  import                     %8.2f s  %7.0f MB/s  cpu %6.2f s  (%.1fx the baseline; target <= 10 s "
                "for 100,000 of 8 KB)\n",
                importSeconds, megabytes / importSeconds, importCpu, importSeconds / readSeconds);
    // A file size exists only for the embedded store; for a server just its display name is
    // printed.
    if (server.isEmpty())
        std::printf("  store size                 %8.0f MB\n", QFileInfo(vavo::storeFilePath(program)).size() / 1e6);
    else
        std::printf("  into the server's catalogue %s\n", qPrintable(vavo::ServerAddress::parse(server).displayName()));
    return 0;
}
