// RTF codec throughput on a generated rich-edit document of about 10 MB with dense
// formatting (about 115,000 runs in charsets 0, 204 and 238, \'hh and \uN escapes,
// bullets), against the baseline of filling a QTextDocument with the same runs
// through QTextCursor (undo off, one edit block). Also the peak memory of each, and
// long lists (bullets and numbers, 5,000 to 20,000 items) read and written, whose
// time per item must not grow with the list.
//
// The summary's rates are medians of paired repetitions: each repetition fills once
// and reads (then writes) once, one right after the other, so that a change in the
// machine's load touches both sides of a ratio alike. Each side runs in a child
// process of its own, forked from the same heap, so that neither finds pages the
// other freed; the order alternates from one repetition to the next. Each side
// works twice in its child and times the second round; both time the filling of
// the document, not its destruction.
//
//   bench_rtf            the full document; Google Benchmark options apply
//   bench_rtf --quick    a small document, one short pass (the CI smoke run)
//   bench_rtf --runs=N   a document of N runs instead (115,000 in full)
//   bench_rtf --pairs=N  N paired repetitions for the summary (5 in full, 1 quick)
//   bench_rtf --save=F   also writes the generated document to file F
#include "Rtf.h"

#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// One run of the generated document, as the baseline inserts it.
struct Run
{
    QString text;
    int format = 0;
    bool endsParagraph = false;
    bool bullet = false; // of the paragraph it ends
};

struct Sample
{
    QString rtf;
    std::vector<Run> runs;
    std::vector<QTextCharFormat> formats;
};

struct Word
{
    const char *rtf;
    const char *utf8;
};

// Words per font: cp1252 (Italian), cp1251 (Russian), cp1250 (Polish), with escapes.
const Word kItalian[] = {{"perch\\'e9", "perché"}, {"citt\\'e0", "città"}, {"\\'e8", "è"}, {"pi\\'f9", "più"},
                         {"memo", "memo"}, {"settore", "settore"}, {"argomento", "argomento"},
                         {"caff\\'e8", "caffè"}, {"\\'80", "€"}, {"cos\\'ec", "così"}, {"per\\'f2", "però"},
                         {"\\u945?\\u946?", "αβ"}, {"testo", "testo"}, {"\\u8470?", "№"}};
const Word kRussian[] = {{"\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2", "Привет"}, {"\\'ec\\'e8\\'f0", "мир"},
                         {"\\'f2\\'e5\\'ea\\'f1\\'f2", "текст"}, {"\\'e4\\'e0", "да"}, {"\\u1025?", "Ё"},
                         {"\\'e7\\'e0\\'ec\\'e5\\'f2\\'ea\\'e0", "заметка"}};
const Word kPolish[] = {{"za\\'bf\\'f3\\'b3\\'e6", "zażółć"}, {"g\\'ea\\'9cl\\'b9", "gęślą"}, {"ja\\'9f\\'f1", "jaźń"},
                        {"tekst", "tekst"}, {"\\u8364?", "€"}, {"\\'9c", "ś"}};

struct Style
{
    int font = 0; // 0, 1, 2: charsets 0, 204, 238
    int size = 20;
    bool bold = false, italic = false, underline = false;
    int colour = 0;
    bool operator<(const Style &o) const
    {
        return std::tie(font, size, bold, italic, underline, colour)
               < std::tie(o.font, o.size, o.bold, o.italic, o.underline, o.colour);
    }
};

Sample generate(int runCount)
{
    static const char *const families[] = {"Arial", "Times New Roman", "Courier New"};
    static const int charsets[] = {0, 204, 238};
    static const QColor colours[] = {QColor(), QColor(255, 0, 0), QColor(0, 128, 0), QColor(0, 0, 255)};

    Sample s;
    std::string rtf;
    rtf.reserve(size_t(runCount) * 96 + 1024);
    rtf += "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
           "{\\f1\\froman\\fcharset204 Times New Roman;}{\\f2\\fmodern\\fcharset238 Courier New;}"
           "{\\f3\\fnil\\fcharset2 Symbol;}}\r\n"
           "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green128\\blue0;\\red0\\green0\\blue255;}\r\n"
           "\\viewkind4\\uc1\\pard\\f0\\fs20 ";
    std::map<Style, int> formatIndex;
    uint32_t seed = 12345;
    const auto rnd = [&seed](uint32_t n) {
        seed = seed * 1664525u + 1013904223u;
        return (seed >> 8) % n;
    };
    Style cur;
    bool inBullets = false;
    int paragraph = 0;
    for (int r = 0; r < runCount; ++r) {
        const bool startsParagraph = r % 10 == 0;
        if (startsParagraph) {
            // Every fourth group of paragraphs is a bulleted list.
            const bool bullet = (paragraph / 3) % 4 == 1;
            if (bullet && !inBullets)
                rtf += "\\pard{\\*\\pn\\pnlvlblt\\pnf3\\pnindent0{\\pntxtb\\'B7}}\\fi-360\\li720 ";
            else if (!bullet && inBullets)
                rtf += "\\pard ";
            if (bullet)
                rtf += "{\\pntext\\f3\\'B7\\tab}";
            inBullets = bullet;
        }
        Style st;
        st.font = int(rnd(3));
        st.size = 16 + 2 * int(rnd(6));
        st.bold = rnd(3) == 0;
        st.italic = rnd(4) == 0;
        st.underline = rnd(6) == 0;
        st.colour = int(rnd(4));
        // Changed properties only, as the rich-edit control writes them.
        if (st.font != cur.font)
            rtf += "\\f" + std::to_string(st.font);
        if (st.size != cur.size)
            rtf += "\\fs" + std::to_string(st.size);
        if (st.bold != cur.bold)
            rtf += st.bold ? "\\b" : "\\b0";
        if (st.italic != cur.italic)
            rtf += st.italic ? "\\i" : "\\i0";
        if (st.underline != cur.underline)
            rtf += st.underline ? "\\ul" : "\\ulnone";
        if (st.colour != cur.colour)
            rtf += "\\cf" + std::to_string(st.colour);
        rtf += ' ';
        cur = st;

        auto fi = formatIndex.find(st);
        if (fi == formatIndex.end()) {
            QTextCharFormat f;
            f.setFontFamilies({QString::fromLatin1(families[st.font])});
            if (charsets[st.font])
                f.setProperty(QTextFormat::UserProperty + 0x5201, charsets[st.font]);
            f.setFontPointSize(st.size / 2.0);
            if (st.bold)
                f.setFontWeight(QFont::Bold);
            f.setFontItalic(st.italic);
            f.setFontUnderline(st.underline);
            if (st.colour)
                f.setForeground(colours[st.colour]);
            fi = formatIndex.emplace(st, int(s.formats.size())).first;
            s.formats.push_back(f);
        }
        Run run;
        run.format = fi->second;
        const Word *words = st.font == 0 ? kItalian : st.font == 1 ? kRussian : kPolish;
        const int wordCount = st.font == 0 ? int(std::size(kItalian)) : st.font == 1 ? int(std::size(kRussian)) : int(std::size(kPolish));
        for (int w = 0; w < 6; ++w) {
            const Word &word = words[rnd(uint32_t(wordCount))];
            if (w) {
                rtf += ' ';
                run.text += QLatin1Char(' ');
            }
            rtf += word.rtf;
            run.text += QString::fromUtf8(word.utf8);
        }
        rtf += ' ';
        run.text += QLatin1Char(' ');
        if (r % 10 == 9 || r + 1 == runCount) {
            rtf += "\\par\r\n";
            run.endsParagraph = true;
            run.bullet = inBullets;
            ++paragraph;
        }
        s.runs.push_back(std::move(run));
    }
    rtf += "}";
    s.rtf = QString::fromLatin1(rtf.data(), qsizetype(rtf.size()));
    return s;
}

// The baseline: the same runs straight through QTextCursor.
void fill(const Sample &s, QTextDocument *doc)
{
    doc->setUndoRedoEnabled(false);
    doc->clear();
    QTextCursor c(doc);
    c.beginEditBlock();
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    bullets.setIndent(0);
    QTextBlockFormat listBlock;
    listBlock.setLeftMargin(48);
    QTextList *list = nullptr;
    for (const Run &run : s.runs) {
        c.insertText(run.text, s.formats[size_t(run.format)]);
        if (!run.endsParagraph)
            continue;
        if (run.bullet) {
            c.setBlockFormat(listBlock);
            if (list)
                list->add(c.block());
            else
                list = c.createList(bullets);
        } else {
            list = nullptr;
        }
        if (&run != &s.runs.back())
            c.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    c.endEditBlock();
}

Sample &sample()
{
    static Sample s;
    return s;
}

double megabytes(qsizetype chars) { return double(chars) / 1e6; }

void BM_BaselineFill(benchmark::State &state)
{
    const Sample &s = sample();
    for (auto _ : state) {
        QTextDocument doc;
        fill(s, &doc);
        benchmark::DoNotOptimize(doc.characterCount());
    }
    state.counters["MB/s"] = benchmark::Counter(megabytes(s.rtf.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Read(benchmark::State &state)
{
    const Sample &s = sample();
    for (auto _ : state) {
        QTextDocument doc;
        vavo::rtf::read(s.rtf, &doc);
        benchmark::DoNotOptimize(doc.characterCount());
    }
    state.counters["MB/s"] = benchmark::Counter(megabytes(s.rtf.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_PlainText(benchmark::State &state)
{
    const Sample &s = sample();
    for (auto _ : state) {
        const QString text = vavo::rtf::plainText(s.rtf);
        benchmark::DoNotOptimize(text.size());
    }
    state.counters["MB/s"] = benchmark::Counter(megabytes(s.rtf.size()), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_Write(benchmark::State &state)
{
    const Sample &s = sample();
    QTextDocument doc;
    vavo::rtf::read(s.rtf, &doc);
    qsizetype bytes = 0;
    for (auto _ : state) {
        const QString out = vavo::rtf::write(doc);
        bytes = out.size();
        benchmark::DoNotOptimize(bytes);
    }
    state.counters["MB/s"] = benchmark::Counter(megabytes(bytes), benchmark::Counter::kIsIterationInvariantRate);
}

BENCHMARK(BM_BaselineFill)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Read)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Write)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainText)->Unit(benchmark::kMillisecond);

// A rich-edit list of short items, bullets or numbers, as the control writes it.
const QString &listRtf(bool numbered, int items)
{
    static std::map<std::pair<bool, int>, QString> cache;
    QString &rtf = cache[{numbered, items}];
    if (!rtf.isEmpty())
        return rtf;
    std::string s = "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}"
                    "{\\f1\\fnil\\fcharset2 Symbol;}}\r\n\\viewkind4\\uc1\\pard";
    s += numbered ? "{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pndec{\\pntxta.}}"
                  : "{\\*\\pn\\pnlvlblt\\pnf1\\pnindent0{\\pntxtb\\'B7}}";
    s += "\\fi-360\\li720\\f0\\fs20 ";
    for (int k = 1; k <= items; ++k) {
        const std::string number = std::to_string(k);
        if (numbered) {
            s += "{\\pntext\\f0 ";
            s += number;
            s += ".\\tab}";
        } else {
            s += "{\\pntext\\f1\\'B7\\tab}";
        }
        s += "voce ";
        s += number;
        s += "\\par\r\n";
    }
    s += "}";
    rtf = QString::fromLatin1(s.data(), qsizetype(s.size()));
    return rtf;
}

void BM_ReadList(benchmark::State &state)
{
    const QString &rtf = listRtf(state.range(0) != 0, int(state.range(1)));
    for (auto _ : state) {
        QTextDocument doc;
        vavo::rtf::read(rtf, &doc);
        benchmark::DoNotOptimize(doc.blockCount());
    }
}

void BM_WriteList(benchmark::State &state)
{
    QTextDocument doc;
    vavo::rtf::read(listRtf(state.range(0) != 0, int(state.range(1))), &doc);
    for (auto _ : state) {
        const QString out = vavo::rtf::write(doc);
        benchmark::DoNotOptimize(out.size());
    }
}

double cpuSeconds()
{
    timespec t;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

long minorFaults()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_minflt;
}

// Wall and processor time of one call, and the fresh pages it touched.
struct Timing
{
    double wall = 0, cpu = 0;
    long faults = 0;
};
template<typename Op>
Timing timed(Op op)
{
    const long f0 = minorFaults();
    const auto w0 = std::chrono::steady_clock::now();
    const double c0 = cpuSeconds();
    op();
    const double c1 = cpuSeconds();
    const auto w1 = std::chrono::steady_clock::now();
    return {std::chrono::duration<double>(w1 - w0).count(), c1 - c0, minorFaults() - f0};
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t m = v.size() / 2;
    return v.size() % 2 ? v[m] : (v[m - 1] + v[m]) / 2;
}

// Collects each benchmark's rate for the summary.
class Reporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run> &runs) override
    {
        for (const Run &r : runs) {
            if (r.run_type == Run::RT_Iteration || r.aggregate_name == "median")
                times[r.benchmark_name()] = r.GetAdjustedRealTime();
            const auto it = r.counters.find("MB/s");
            if (it == r.counters.end())
                continue;
            // With --benchmark_repetitions the median stands for the benchmark.
            if (r.run_type == Run::RT_Iteration)
                rates[r.run_name.function_name] = it->second.value;
            else if (r.aggregate_name == "median")
                medians[r.run_name.function_name] = it->second.value;
        }
        ConsoleReporter::ReportRuns(runs);
    }
    std::map<std::string, double> rates;
    std::map<std::string, double> medians;
    std::map<std::string, double> times; // ms per iteration (the median with repetitions)
};

long statusKb(const char *field)
{
    FILE *f = std::fopen("/proc/self/status", "r");
    if (!f)
        return -1;
    char line[256];
    long value = -1;
    const size_t n = std::strlen(field);
    while (std::fgets(line, sizeof line, f)) {
        if (std::strncmp(line, field, n) == 0) {
            value = std::strtol(line + n + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(f);
    return value;
}

// What op returns (a plain value), computed in a forked child process, so that every
// call starts from the parent's heap as it stands; nothing when the child failed.
template<typename Result, typename Op>
std::optional<Result> inChild(Op op)
{
    int fds[2];
    if (pipe(fds) != 0)
        return std::nullopt;
    const pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const Result result = op();
        _exit(write(fds[1], &result, sizeof result) == ssize_t(sizeof result) ? 0 : 1);
    }
    close(fds[1]);
    Result result{};
    bool ok = pid > 0 && read(fds[0], &result, sizeof result) == ssize_t(sizeof result);
    close(fds[0]);
    if (pid > 0) {
        int status = 0;
        ok = waitpid(pid, &status, 0) == pid && ok && WIFEXITED(status) && WEXITSTATUS(status) == 0;
    }
    return ok ? std::optional<Result>(result) : std::nullopt;
}

// Peak resident memory an operation adds, in kB, measured in a child process so that
// every operation starts from the same heap. -1 where the kernel cannot reset the peak.
template<typename Op>
long peakKb(Op op)
{
    return inChild<long>([&op] {
               long result = -1;
               FILE *clear = std::fopen("/proc/self/clear_refs", "w");
               if (clear && std::fputs("5", clear) >= 0 && std::fclose(clear) == 0) {
                   const long before = statusKb("VmRSS:");
                   op();
                   result = statusKb("VmHWM:") - before;
               }
               return result;
           })
        .value_or(-1);
}

// One repetition's read side: the read, then the write of what was read, then the
// plain text of the same RTF.
struct ReadTimings
{
    Timing read, write, text;
    qsizetype written = 0;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bool quick = false;
    int runs = 0;
    int pairs = -1;
    const char *save = nullptr;
    std::vector<char *> args;
    for (int k = 0; k < argc; ++k) {
        if (std::strcmp(argv[k], "--quick") == 0)
            quick = true;
        else if (std::strncmp(argv[k], "--runs=", 7) == 0)
            runs = std::max(1, std::atoi(argv[k] + 7));
        else if (std::strncmp(argv[k], "--pairs=", 8) == 0)
            pairs = std::max(0, std::atoi(argv[k] + 8));
        else if (std::strncmp(argv[k], "--save=", 7) == 0)
            save = argv[k] + 7;
        else
            args.push_back(argv[k]);
    }
    static char minTime[] = "--benchmark_min_time=0.01";
    if (quick)
        args.push_back(minTime);
    int qtArgc = 1;
    QGuiApplication app(qtArgc, argv);

    sample() = generate(runs ? runs : quick ? 2000 : 115000);
    if (pairs < 0)
        pairs = quick ? 1 : 5;
    const std::vector<int> listSizes = quick ? std::vector<int>{1000, 2000} : std::vector<int>{5000, 10000, 20000};
    for (const bool numbered : {false, true}) {
        for (const int n : listSizes) {
            benchmark::RegisterBenchmark("BM_ReadList", BM_ReadList)->Args({numbered, n})->Unit(benchmark::kMillisecond);
            benchmark::RegisterBenchmark("BM_WriteList", BM_WriteList)->Args({numbered, n})->Unit(benchmark::kMillisecond);
        }
    }
    std::printf("document: %.2f MB of RTF, %zu runs\n", megabytes(sample().rtf.size()), sample().runs.size());
    if (save) {
        FILE *f = std::fopen(save, "wb");
        const QByteArray bytes = sample().rtf.toLatin1();
        if (!f || std::fwrite(bytes.constData(), 1, size_t(bytes.size()), f) != size_t(bytes.size()) || std::fclose(f) != 0) {
            std::fprintf(stderr, "cannot write %s\n", save);
            return 1;
        }
    }

    // Memory first, in fresh children, before the timing runs grow the heap.
    const long fillKb = peakKb([] {
        QTextDocument doc;
        fill(sample(), &doc);
    });
    const long readKb = peakKb([] {
        QTextDocument doc;
        vavo::rtf::read(sample().rtf, &doc);
    });

    int benchArgc = int(args.size());
    benchmark::Initialize(&benchArgc, args.data());
    Reporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    // Paired repetitions, each side in a child of its own. One round in this process
    // first, not counted, so that the children find the code pages and other shared
    // caches ready.
    if (pairs > 0) {
        QTextDocument warm;
        fill(sample(), &warm);
        vavo::rtf::read(sample().rtf, &warm);
        benchmark::DoNotOptimize(vavo::rtf::write(warm).size());
        benchmark::DoNotOptimize(vavo::rtf::plainText(sample().rtf).size());
    }
    // Each side does its work twice and times the second round, on the heap the
    // first one left: the steady state of a program at work, not the cost of
    // fetching fresh pages from the system.
    const auto fillSide = [] {
        {
            QTextDocument warm;
            fill(sample(), &warm);
        }
        QTextDocument doc;
        return timed([&doc] { fill(sample(), &doc); });
    };
    const auto readSide = [] {
        ReadTimings t;
        for (int round = 0; round < 2; ++round) {
            QTextDocument doc;
            t.read = timed([&doc] { vavo::rtf::read(sample().rtf, &doc); });
            t.write = timed([&doc, &t] { t.written = vavo::rtf::write(doc).size(); });
            t.text = timed([] { benchmark::DoNotOptimize(vavo::rtf::plainText(sample().rtf).size()); });
        }
        return t;
    };
    std::vector<double> readShareWall, readShareCpu, writeWall, writeCpu, fillWall, readWall, textWall, textCpu;
    for (int p = 0; p < pairs; ++p) {
        // The order alternates: the fill first in even repetitions, the read in odd ones.
        std::optional<Timing> fillT;
        std::optional<ReadTimings> readT;
        if (p % 2 == 0) {
            fillT = inChild<Timing>(fillSide);
            readT = inChild<ReadTimings>(readSide);
        } else {
            readT = inChild<ReadTimings>(readSide);
            fillT = inChild<Timing>(fillSide);
        }
        if (!fillT || !readT) {
            std::fprintf(stderr, "repetition %d: a child process failed\n", p + 1);
            return 1;
        }
        if (std::getenv("VAVO_BENCH_DEBUG"))
            std::printf("pair %d (%s first): fill %.0f/%.0f ms %ld faults, read %.0f/%.0f ms %ld faults, write %.0f/%.0f ms %ld faults\n",
                        p + 1, p % 2 == 0 ? "fill" : "read", fillT->wall * 1e3, fillT->cpu * 1e3, fillT->faults,
                        readT->read.wall * 1e3, readT->read.cpu * 1e3, readT->read.faults, readT->write.wall * 1e3,
                        readT->write.cpu * 1e3, readT->write.faults);
        readShareWall.push_back(fillT->wall / readT->read.wall);
        readShareCpu.push_back(fillT->cpu / readT->read.cpu);
        writeWall.push_back(megabytes(readT->written) / readT->write.wall);
        writeCpu.push_back(megabytes(readT->written) / readT->write.cpu);
        fillWall.push_back(megabytes(sample().rtf.size()) / fillT->wall);
        readWall.push_back(megabytes(sample().rtf.size()) / readT->read.wall);
        textWall.push_back(megabytes(sample().rtf.size()) / readT->text.wall);
        textCpu.push_back(megabytes(sample().rtf.size()) / readT->text.cpu);
    }
    std::printf(quick ? "\nsummary (small document: a smoke run, the goals apply to the full one)\n" : "\nsummary\n");
    if (pairs > 0) {
        const auto range = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return std::make_pair(v.front(), v.back());
        };
        std::printf("  medians of %d paired repetitions, each side in a fresh child process (wall clock; processor time in brackets)\n", pairs);
        std::printf("  baseline QTextCursor fill  %8.1f MB/s\n", median(fillWall));
        std::printf("  read into QTextDocument    %8.1f MB/s  %.0f%% of the fill (%.0f%%), pairs %.0f%% to %.0f%%; goal >= 85%%\n",
                    median(readWall), 100 * median(readShareWall), 100 * median(readShareCpu),
                    100 * range(readShareWall).first, 100 * range(readShareWall).second);
        std::printf("  write RTF                  %8.1f MB/s  (%.1f), %.1f to %.1f; goal >= 150 MB/s of RTF written\n",
                    median(writeWall), median(writeCpu), range(writeWall).first, range(writeWall).second);
        std::printf("  plain text, no document    %8.1f MB/s  (%.1f), %.1f to %.1f; goal >= 100 MB/s of RTF read\n",
                    median(textWall), median(textCpu), range(textWall).first, range(textWall).second);
    }
    // A list's time per item must stay the same as the list grows.
    for (const bool numbered : {false, true}) {
        for (const int n : listSizes) {
            char args[32];
            std::snprintf(args, sizeof args, "/%d/%d", int(numbered), n);
            const double readMs = reporter.times[std::string("BM_ReadList") + args];
            const double writeMs = reporter.times[std::string("BM_WriteList") + args];
            std::printf("  %-8s list of %5d: read %7.1f ms (%5.2f us an item; goal < 200 ms for 20000), write %6.1f ms\n",
                        numbered ? "numbered" : "bulleted", n, readMs, 1000 * readMs / n, writeMs);
        }
    }
    if (fillKb > 0 && readKb > 0)
        std::printf("  peak memory: fill %ld kB, read %ld kB  (%.2fx; goal <= 2x)\n", fillKb, readKb,
                    double(readKb) / double(fillKb));
    else
        std::printf("  peak memory: not measurable here (/proc/self/clear_refs unavailable)\n");
    return 0;
}
