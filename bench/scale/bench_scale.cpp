// The steps a user waits for in the main window, driven through its real controls
// offscreen over a sample store (vavo-sample), each against a baseline measured in the
// same run: the bare SQLite statements of that step through QSqlQuery, prepared once,
// every row fetched.
//
//   bench_scale --store=DIR            the program folder made by vavo-sample
//   bench_scale --store=DIR --quick    three iterations a step (the CI smoke run)
//
// Steps: start-up (window made and shown, sector list open); accepting a sector in its
// dropped-down list (topics, titles, body shown); choosing a topic the same way (titles,
// body); clicking a title (body); saving an edited body with the edit bar's button
// (RTF written, posted, committed with fsync); choosing the store's largest topic; and a
// walk through every topic of every sector, after which the peak resident memory of the
// process is read. The summary at the end gives each step's median, its baseline's
// median and their ratio. The save benchmark writes a body and puts it back, so the
// store is left as it was.
#include "DBRichEdit.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "Memo_Unit1.h"
#include "WindowChildren.h"
#include "MessageBoxes.h"
#include "ProgramFolder.h"
#include "Statements.h"
#include "UserFolders.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QFile>
#include <QListView>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// Under callgrind with --collect-atstart=no --instr-atstart=no, only the timed part of
// each step is counted: instructions per step = the total / the laps printed at the end.
#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#define VAVO_COLLECT_ON() do { CALLGRIND_START_INSTRUMENTATION; CALLGRIND_TOGGLE_COLLECT; } while (0)
#define VAVO_COLLECT_OFF() CALLGRIND_TOGGLE_COLLECT
#else
#define VAVO_COLLECT_ON() do {} while (0)
#define VAVO_COLLECT_OFF() do {} while (0)
#endif

using namespace vavo::testing;

namespace {

QString g_programDir;
bool g_quick = false;

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

/// CPU time of this thread: on a shared machine the wall clock also counts the time other
/// processes held the cores, the thread's CPU time does not (nor waits for the disk).
double threadCpuMs()
{
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

/// Per-iteration wall and CPU times (ms) of each benchmark's last run, for the summary.
struct Samples {
    std::vector<double> wall, cpu;
};
std::map<std::string, Samples> g_samples;
std::map<std::string, double> g_values;

long g_laps = 0; // timed iterations, for instruction counts per step

/// Times one iteration: reports it to Google Benchmark and keeps it for the summary.
struct Lap {
    benchmark::State &state;
    Samples &samples;
    Clock::time_point start;
    double cpuStart;
    bool running = true;
    Lap(benchmark::State &s, Samples &v) : state(s), samples(v)
    {
        ++g_laps;
        VAVO_COLLECT_ON();
        cpuStart = threadCpuMs();
        start = Clock::now();
    }
    ~Lap()
    {
        if (running)
            VAVO_COLLECT_OFF();
    }
    void stop()
    {
        const double ms = msSince(start);
        VAVO_COLLECT_OFF();
        running = false;
        samples.wall.push_back(ms);
        samples.cpu.push_back(threadCpuMs() - cpuStart);
        state.SetIterationTime(ms / 1000.0);
    }
};

/// The samples of the benchmark function named (BM_ and the step's name).
Samples &samplesOf(const char *function)
{
    auto &v = g_samples[function + 3];
    v = Samples();
    return v;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

/// kB of a /proc/self/status line ("VmHWM", "VmRSS").
double procStatusMb(const char *key)
{
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    const QByteArray prefix = QByteArray(key) + ':';
    for (const QByteArray &line : f.readAll().split('\n')) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size()).trimmed().split(' ').constFirst().toDouble() / 1024.0;
    }
    return 0;
}

/// Lets the window do what it deferred (layout, painting of what changed).
void settle()
{
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

// ---------------------------------------------------------------- bare SQLite

void check(QSqlQuery &q, bool ok)
{
    if (!ok)
        throw std::runtime_error(q.lastError().text().toStdString());
}

/// Its own connection to the store, set up as the engine sets up its own, and the
/// window's statements prepared once.
struct Bare {
    QString name;
    QSqlDatabase db;
    std::unique_ptr<QSqlQuery> sectors, topics, titles, body;

    explicit Bare(const QString &connection = QStringLiteral("bench-bare")) : name(connection)
    {
        db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(vavo::storeFilePath(g_programDir));
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            throw std::runtime_error("cannot open the store: " + db.lastError().text().toStdString());
        QSqlQuery pragma(db);
        check(pragma, pragma.exec(QStringLiteral("PRAGMA synchronous=FULL")));
        auto prepare = [this](const QStringList &sql) {
            auto q = std::make_unique<QSqlQuery>(db);
            q->setForwardOnly(true);
            check(*q, q->prepare(vavo::Statements::joined(sql)));
            return q;
        };
        sectors = prepare(vavo::Statements::SectorList);
        topics = prepare(vavo::Statements::TopicList);
        titles = prepare(vavo::Statements::TitleList);
        body = prepare(vavo::Statements::Body);
    }
    ~Bare()
    {
        sectors.reset();
        topics.reset();
        titles.reset();
        body.reset();
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
    }

    /// Runs the prepared statement and buffers every value of every row; returns the
    /// values of column `keep` in row order.
    static QVariantList fetch(QSqlQuery &q, int keep)
    {
        check(q, q.exec());
        QVariantList kept;
        std::vector<QVariant> row;
        const int columns = q.record().count();
        while (q.next()) {
            row.assign(size_t(columns), QVariant());
            for (int c = 0; c < columns; ++c)
                row[size_t(c)] = q.value(c);
            kept << row[size_t(keep)];
        }
        q.finish();
        return kept;
    }
    QList<qint32> sectorIds()
    {
        QList<qint32> ids;
        for (const QVariant &v : fetch(*sectors, 0))
            ids << v.toInt();
        return ids;
    }
    QList<qint32> topicIds(qint32 sector)
    {
        topics->bindValue(QStringLiteral(":Id_Settore"), sector);
        QList<qint32> ids;
        for (const QVariant &v : fetch(*topics, 1))
            ids << v.toInt();
        return ids;
    }
    QStringList titleList(qint32 sector, qint32 topic)
    {
        titles->bindValue(QStringLiteral(":Id_Settore"), sector);
        titles->bindValue(QStringLiteral(":Id_Argomento"), topic);
        QStringList out;
        for (const QVariant &v : fetch(*titles, 2))
            out << v.toString();
        return out;
    }
    QString bodyOf(qint32 sector, qint32 topic, const QString &title)
    {
        body->bindValue(QStringLiteral(":Id_Settore"), sector);
        body->bindValue(QStringLiteral(":Id_Argomento"), topic);
        body->bindValue(QStringLiteral(":Titolo"), title);
        const QVariantList v = fetch(*body, 0);
        return v.isEmpty() ? QString() : v.first().toString();
    }
    /// A topic's titles, then the first title's body: what the window reads for a topic.
    void topicStep(qint32 sector, qint32 topic)
    {
        const QStringList t = titleList(sector, topic);
        if (!t.isEmpty())
            benchmark::DoNotOptimize(bodyOf(sector, topic, t.first()));
    }
    /// A sector's topics, then its first topic's titles and body.
    void sectorStep(qint32 sector)
    {
        const QList<qint32> t = topicIds(sector);
        if (!t.isEmpty())
            topicStep(sector, t.first());
    }
};

/// What the benchmarks choose from: sectors in list order, the largest topic.
struct Catalogue {
    QList<qint32> sectors;       // in the sector list's order
    QList<qint32> plainSectors;  // without the largest topic's sector
    qint32 bigSector = 0, bigTopic = 0;
    int bigTitles = 0;
    qint32 sector = 0;           // a plain sector with at least two topics, for the topic steps
    QList<qint32> topics;        // its topics in list order

    Catalogue()
    {
        Bare bare(QStringLiteral("bench-catalogue"));
        sectors = bare.sectorIds();
        QSqlQuery q(bare.db);
        check(q, q.exec(QStringLiteral("SELECT Id_Settore, Id_Argomento, COUNT(*) AS n FROM Data_Memo "
                                       "GROUP BY Id_Settore, Id_Argomento ORDER BY n DESC LIMIT 1")));
        if (q.next()) {
            bigSector = q.value(0).toInt();
            bigTopic = q.value(1).toInt();
            bigTitles = q.value(2).toInt();
        }
        q.finish();
        for (qint32 s : std::as_const(sectors)) {
            if (s == bigSector)
                continue;
            plainSectors << s;
            if (!sector) {
                const QList<qint32> t = bare.topicIds(s);
                if (t.size() >= 2) {
                    sector = s;
                    topics = t;
                }
            }
        }
    }
};

const Catalogue &catalogue()
{
    static const Catalogue c;
    return c;
}

// ---------------------------------------------------------------- the window

/// The main window over the store, shown offscreen, with message boxes recorded.
struct Window {
    vavo::RecordingMessageBoxes boxes;
    std::unique_ptr<TForm1> form;

    Window() { open(); }
    ~Window() { shut(); }

    void open()
    {
        form = std::make_unique<TForm1>(g_programDir);
        form->show();
        // Exposed and painted: the window as the user first sees it.
        const auto start = Clock::now();
        while (!(form->windowHandle() && form->windowHandle()->isExposed()) && msSince(start) < 5000)
            QCoreApplication::processEvents();
        settle();
    }
    void shut()
    {
        if (!form)
            return;
        form->FormClose(); // also removes the alias, as the program does at exit
        form.reset();
        settle();
    }

    /// The text of the first error box, empty when none was shown.
    QString error() const
    {
        for (const auto &b : boxes.boxes()) {
            if (b.kind == vavo::MessageBoxes::Kind::Error)
                return b.text;
        }
        return QString();
    }

    /// Drops a picker's list down and scrolls to the row holding key (untimed part of a step).
    QModelIndex dropDownAt(vavo::LookupComboBox *picker, qint32 key) const
    {
        QTest::mouseClick(picker, Qt::LeftButton);
        settle();
        QListView *list = picker->listView();
        if (!picker->listVisible() || !list)
            throw std::runtime_error("the picker's list did not drop down");
        const int row = picker->query()->fieldIndex(picker->lookupField());
        vavo::Query *q = picker->query();
        for (int r = 0; r < q->recordCount(); ++r) {
            if (q->value(r, row).toInt() == key) {
                const QModelIndex index = list->model()->index(r + 1, 0); // row 0 is the prompt
                list->scrollTo(index);
                return index;
            }
        }
        throw std::runtime_error("key not in the picker's list");
    }
    /// Accepts a row of the dropped-down list with the mouse, as the user does.
    static void clickRow(vavo::LookupComboBox *picker, const QModelIndex &index)
    {
        QListView *list = picker->listView();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
    }
    void chooseSector(qint32 key)
    {
        const QModelIndex index = dropDownAt(sectorPicker(*form), key);
        clickRow(sectorPicker(*form), index);
        settle();
    }
    void chooseTopic(qint32 key)
    {
        const QModelIndex index = dropDownAt(topicPicker(*form), key);
        clickRow(topicPicker(*form), index);
        settle();
    }

    /// The body of a memo is on screen.
    bool bodyShown() const
    {
        return form->qry_Argomenti_Blob->active() && form->qry_Argomenti_Blob->recordCount() == 1
               && bodyEditor(*form)->document()->characterCount() > 1;
    }

    bool failed(benchmark::State &state, bool ok, const char *what) const
    {
        const QString err = error();
        if (!err.isEmpty()) {
            state.SkipWithError(("error box: " + err.toStdString()).c_str());
            return true;
        }
        if (!ok) {
            state.SkipWithError(what);
            return true;
        }
        return false;
    }
};

// ---------------------------------------------------------------- benchmarks

void BM_StartUp(benchmark::State &state)
{
    auto &samples = samplesOf(__func__);
    double first = -1;
    for (auto _ : state) {
        Lap lap(state, samples);
        Window w;
        lap.stop();
        if (first < 0)
            first = samples.wall.back();
        if (w.failed(state, w.form->qry_Settori->active(), "the sector list is not open"))
            break;
    }
    if (first >= 0 && !g_values.count("first_start_up"))
        g_values["first_start_up"] = first; // the first window of the process: fonts, plugins
}

void BM_StartUp_BareSql(benchmark::State &state)
{
    auto &samples = samplesOf(__func__);
    for (auto _ : state) {
        Lap lap(state, samples);
        {
            Bare bare;
            benchmark::DoNotOptimize(bare.sectorIds());
        }
        lap.stop();
    }
}

void BM_AcceptSector(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Window w;
    auto &samples = samplesOf(__func__);
    int i = 0;
    for (auto _ : state) {
        const qint32 key = c.plainSectors.at(i++ % c.plainSectors.size());
        const QModelIndex row = w.dropDownAt(sectorPicker(*w.form), key);
        Lap lap(state, samples);
        Window::clickRow(sectorPicker(*w.form), row);
        settle();
        lap.stop();
        if (w.failed(state, sectorPicker(*w.form)->value() == QString::number(key) && w.bodyShown(),
                     "the sector's body is not shown"))
            break;
    }
}

void BM_AcceptSector_BareSql(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Bare bare;
    auto &samples = samplesOf(__func__);
    int i = 0;
    for (auto _ : state) {
        const qint32 key = c.plainSectors.at(i++ % c.plainSectors.size());
        Lap lap(state, samples);
        bare.sectorStep(key);
        lap.stop();
    }
}

void BM_ChooseTopic(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Window w;
    w.chooseSector(c.sector);
    auto &samples = samplesOf(__func__);
    int i = 1; // the first topic is already shown
    for (auto _ : state) {
        const qint32 key = c.topics.at(i++ % c.topics.size());
        const QModelIndex row = w.dropDownAt(topicPicker(*w.form), key);
        Lap lap(state, samples);
        Window::clickRow(topicPicker(*w.form), row);
        settle();
        lap.stop();
        if (w.failed(state, topicPicker(*w.form)->value() == QString::number(key) && w.bodyShown(),
                     "the topic's body is not shown"))
            break;
    }
}

void BM_ChooseTopic_BareSql(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Bare bare;
    auto &samples = samplesOf(__func__);
    int i = 1;
    for (auto _ : state) {
        const qint32 key = c.topics.at(i++ % c.topics.size());
        Lap lap(state, samples);
        bare.topicStep(c.sector, key);
        lap.stop();
    }
}

/// The rows of the title list visible without scrolling.
QList<QModelIndex> visibleTitles(vavo::LookupListBox *list)
{
    QList<QModelIndex> rows;
    const QRect view = list->viewport()->rect();
    for (int r = 0; r < list->model()->rowCount(); ++r) {
        const QModelIndex index = list->model()->index(r, 0);
        const QRect rect = list->visualRect(index);
        if (rect.top() < view.top() || rect.bottom() > view.bottom())
            break;
        rows << index;
    }
    return rows;
}

void BM_ClickTitle(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Window w;
    w.chooseSector(c.sector);
    vavo::LookupListBox *list = titleList(*w.form);
    const QList<QModelIndex> rows = visibleTitles(list);
    if (rows.size() < 2) {
        state.SkipWithError("fewer than two titles visible");
        return;
    }
    auto &samples = samplesOf(__func__);
    int i = 1; // the first title is already shown
    for (auto _ : state) {
        const QModelIndex index = rows.at(i++ % rows.size());
        Lap lap(state, samples);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(index).center());
        settle();
        lap.stop();
        if (w.failed(state, w.form->qry_Titoli->recNo() == index.row() && w.bodyShown(),
                     "the title's body is not shown"))
            break;
    }
}

void BM_ClickTitle_BareSql(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Bare bare;
    const QStringList titles = bare.titleList(c.sector, c.topics.first());
    const int visible = std::min<int>(int(titles.size()), 20);
    auto &samples = samplesOf(__func__);
    int i = 1;
    for (auto _ : state) {
        const QString &title = titles.at(i++ % visible);
        Lap lap(state, samples);
        benchmark::DoNotOptimize(bare.bodyOf(c.sector, c.topics.first(), title));
        lap.stop();
    }
}

/// Toggles a mark at the start of the body being edited: added on odd edits, taken away
/// on even ones, so an even number of saves leaves the body as it was.
void toggleMark(QTextDocument *doc, int edit)
{
    QTextCursor cursor(doc);
    if (edit % 2) {
        cursor.insertText(QStringLiteral("x"));
    } else {
        cursor.movePosition(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
        cursor.removeSelectedText();
    }
}

void BM_SaveBody(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Window w;
    w.chooseSector(c.sector);
    TForm1 *f = w.form.get();
    auto &samples = samplesOf(__func__);
    int edits = 0;
    auto edit = [&] {
        f->edita1Click();
        toggleMark(bodyEditor(*f)->document(), ++edits);
    };
    for (auto _ : state) {
        edit();
        Lap lap(state, samples);
        QTest::mouseClick(child<QPushButton>(*f, "Button1"), Qt::LeftButton); // "Salva modifiche" on the edit bar
        settle();
        lap.stop();
        if (w.failed(state, !f->Database1->inTransaction() && w.bodyShown(), "the body was not saved"))
            break;
    }
    if (edits % 2 && w.error().isEmpty()) {
        edit(); // the mark comes out again
        f->Salvamodifiche1Click();
    }
}

void BM_SaveBody_BareSql(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Bare bare;
    const QString title = bare.titleList(c.sector, c.topics.first()).value(0);
    QSqlQuery find(bare.db);
    check(find, find.prepare(QStringLiteral("SELECT rowid, Data_Argomento FROM Data_Memo "
                                            "WHERE Id_Settore = ? AND Id_Argomento = ? AND Titolo = ?")));
    find.addBindValue(c.sector);
    find.addBindValue(c.topics.first());
    find.addBindValue(title);
    check(find, find.exec());
    if (!find.next()) {
        state.SkipWithError("no memo to save");
        return;
    }
    const qint64 rowid = find.value(0).toLongLong();
    const QString original = find.value(1).toString();
    find.finish();
    const QString changed = original + QStringLiteral(" ");
    QSqlQuery begin(bare.db), update(bare.db), commit(bare.db);
    check(update, update.prepare(QStringLiteral("UPDATE Data_Memo SET Data_Argomento = ? WHERE rowid = ?")));
    auto write = [&](const QString &text) {
        check(begin, begin.exec(QStringLiteral("BEGIN")));
        update.addBindValue(text);
        update.addBindValue(rowid);
        check(update, update.exec());
        check(commit, commit.exec(QStringLiteral("COMMIT")));
    };
    auto &samples = samplesOf(__func__);
    int n = 0;
    for (auto _ : state) {
        Lap lap(state, samples);
        write(++n % 2 ? changed : original);
        lap.stop();
    }
    if (n % 2)
        write(original);
}

void BM_BigTopic(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Window w;
    w.chooseSector(c.bigSector);
    const QList<qint32> topics = Bare(QStringLiteral("bench-big")).topicIds(c.bigSector);
    qint32 other = 0;
    for (qint32 t : topics) {
        if (t != c.bigTopic)
            other = t;
    }
    if (!other) {
        state.SkipWithError("the largest topic's sector has no other topic");
        return;
    }
    auto &samples = samplesOf(__func__);
    for (auto _ : state) {
        w.chooseTopic(other);
        const QModelIndex row = w.dropDownAt(topicPicker(*w.form), c.bigTopic);
        Lap lap(state, samples);
        Window::clickRow(topicPicker(*w.form), row);
        settle();
        lap.stop();
        if (w.failed(state, w.form->qry_Titoli->recordCount() == c.bigTitles && w.bodyShown(),
                     "the large topic is not shown"))
            break;
    }
    state.counters["titles"] = c.bigTitles;
}

void BM_BigTopic_BareSql(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Bare bare;
    auto &samples = samplesOf(__func__);
    for (auto _ : state) {
        Lap lap(state, samples);
        bare.topicStep(c.bigSector, c.bigTopic);
        lap.stop();
    }
}

/// Every sector chosen in turn, and in each every topic; then the peak resident memory.
void BM_Walk(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    auto &samples = samplesOf(__func__);
    int steps = 0;
    for (auto _ : state) {
        Window w;
        Lap lap(state, samples);
        for (qint32 sector : c.sectors) {
            w.chooseSector(sector);
            ++steps;
            const int topics = w.form->qry_Argomenti->recordCount();
            for (int t = 1; t < topics; ++t) {
                w.chooseTopic(w.form->qry_Argomenti->value(t, w.form->qry_Argomenti->fieldIndex(QStringLiteral("Id_Argomento"))).toInt());
                ++steps;
            }
            if (!w.error().isEmpty())
                break;
        }
        lap.stop();
        if (w.failed(state, true, ""))
            break;
    }
    g_values["peak_rss"] = procStatusMb("VmHWM");
    g_values["rss"] = procStatusMb("VmRSS");
    state.counters["steps"] = steps;
    state.counters["peak_rss_MB"] = g_values["peak_rss"];
    state.counters["rss_MB"] = g_values["rss"];
}

void BM_Walk_BareSql(benchmark::State &state)
{
    const Catalogue &c = catalogue();
    Bare bare;
    auto &samples = samplesOf(__func__);
    for (auto _ : state) {
        Lap lap(state, samples);
        for (qint32 sector : c.sectors) {
            const QList<qint32> topics = bare.topicIds(sector);
            for (qint32 t : topics)
                bare.topicStep(sector, t);
        }
        lap.stop();
    }
}

struct Step {
    const char *name;
    void (*window)(benchmark::State &);
    void (*bare)(benchmark::State &);
    const char *what;
    double targetMs;
    double targetRatio;
};

const Step kSteps[] = {
    {"StartUp", BM_StartUp, BM_StartUp_BareSql, "Start-up to the shown window", 300, 0},
    {"AcceptSector", BM_AcceptSector, BM_AcceptSector_BareSql, "Accept a sector", 5, 5},
    {"ChooseTopic", BM_ChooseTopic, BM_ChooseTopic_BareSql, "Choose a topic", 5, 5},
    {"ClickTitle", BM_ClickTitle, BM_ClickTitle_BareSql, "Click a title", 5, 5},
    {"SaveBody", BM_SaveBody, BM_SaveBody_BareSql, "Save an edited body", 30, 0},
    {"BigTopic", BM_BigTopic, BM_BigTopic_BareSql, "Open the largest topic", 50, 0},
    {"Walk", BM_Walk, BM_Walk_BareSql, "Walk every sector and topic", 0, 0},
};

void printSummary()
{
    std::printf("\n%-28s %10s %10s %10s %7s   %s\n", "Step (median)", "window ms", "(CPU ms)", "bare SQL", "ratio",
                "target");
    for (const Step &s : kSteps) {
        const auto w = g_samples.find(s.name);
        const auto b = g_samples.find(std::string(s.name) + "_BareSql");
        if (w == g_samples.end() || w->second.wall.empty())
            continue;
        const double wm = median(w->second.wall);
        const double wc = median(w->second.cpu);
        const double bm = b == g_samples.end() ? 0 : median(b->second.wall);
        std::string target;
        if (s.targetMs > 0) {
            // Each target on its own: the time a user waits, then the ratio to bare SQL.
            target = "<= " + std::to_string(int(s.targetMs)) + " ms " + (wm <= s.targetMs ? "(met)" : "(missed)");
            if (s.targetRatio > 0 && bm > 0)
                target += ", <= " + std::to_string(int(s.targetRatio)) + "x "
                          + (wm <= s.targetRatio * bm ? "(met)" : "(missed)");
        }
        std::printf("%-28s %10.3f %10.3f %10.3f %7.1f   %s\n", s.what, wm, wc, bm, bm > 0 ? wm / bm : 0.0,
                    target.c_str());
    }
    if (g_values.count("first_start_up"))
        std::printf("First window of the process: %.1f ms\n", g_values["first_start_up"]);
    if (g_values.count("peak_rss"))
        std::printf("Peak RSS after the walk: %.1f MB (target <= 120 MB: %s); RSS then %.1f MB\n", g_values["peak_rss"],
                    g_values["peak_rss"] <= 120 ? "met" : "missed", g_values["rss"]);
}

} // namespace

int main(int argc, char **argv)
{
    // Own alias configuration and activation socket: the user's own are never touched.
    QTemporaryDir userDirs;
    vavo::testing::isolateUserFolders(userDirs);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The offscreen platform says so each time a picker's list pops up; nothing to see.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if (type == QtWarningMsg && message.startsWith(QLatin1String("This plugin does not support")))
            return;
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    });

    std::vector<char *> args;
    for (int k = 0; k < argc; ++k) {
        if (std::strcmp(argv[k], "--quick") == 0)
            g_quick = true;
        else if (std::strncmp(argv[k], "--store=", 8) == 0)
            g_programDir = QString::fromLocal8Bit(argv[k] + 8);
        else
            args.push_back(argv[k]);
    }
    int n = int(args.size());
    QApplication app(n, args.data());
    benchmark::Initialize(&n, args.data());
    if (g_programDir.isEmpty() || !QFile::exists(vavo::storeFilePath(g_programDir))) {
        std::fprintf(stderr, "usage: bench_scale --store=DIR [--quick] [benchmark options]\n"
                             "DIR: a program folder made by vavo-sample (DIR/database/Vavo.sqlite)\n");
        return 2;
    }
    try {
        const Catalogue &c = catalogue();
        if (c.plainSectors.isEmpty() || !c.sector || !c.bigTopic) {
            std::fprintf(stderr, "bench_scale: the store needs a sector with two topics or more and a large topic\n");
            return 2;
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_scale: %s\n", e.what());
        return 1;
    }

    for (const Step &s : kSteps) {
        for (auto [suffix, fn] : {std::pair{"", s.window}, std::pair{"_BareSql", s.bare}}) {
            auto *b = benchmark::RegisterBenchmark((std::string(s.name) + suffix).c_str(), fn);
            b->UseManualTime()->Unit(benchmark::kMillisecond);
            if (g_quick || fn == BM_Walk || fn == BM_Walk_BareSql)
                b->Iterations(g_quick ? (fn == BM_Walk || fn == BM_Walk_BareSql ? 1 : 3) : 1);
        }
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    printSummary();
    std::printf("timed laps: %ld\n", g_laps);
    return 0;
}
