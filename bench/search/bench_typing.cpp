// Typing in the search window never blocks it: the real window "Cerca" (offscreen) over a
// store, with the program's search service, while a user types a sequence of queries key
// by key at a typist's pace, pauses to read, replaces the query, erases, asks for more
// results. A 5 ms timer of the user-interface thread measures the stalls: the longest gap
// between its ticks (wall clock, which on a shared machine also counts the time other
// processes held the cores) and the longest processor time the thread spent between two
// ticks (what the window itself did). For each query, the time from its last key to its
// results on screen (the window's pause of 150 ms included) and the count found.
//
//   bench_typing --store=/work/bench-data/ref     the reference store (copy it: the first
//                                                  open may add to its index)
//   bench_typing --quick                           a small store of its own, fast typing (CI)
#include "BenchOptions.h"
#include "SampleStore.h"

#include "Cerca_Unit.h"
#include "ProgramFolder.h"
#include "SearchService.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <vector>

namespace {

using vavo::bench::statusKb;

double threadCpuMs()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec * 1e3 + t.tv_nsec / 1e6;
}

// One step of the user: a key (or keys) at a time after the previous one.
struct Action {
    int afterMs;
    std::function<void()> act;
    QString label; // non-empty: the query complete after this action
};

// The event loop for ms milliseconds, as the application's would run.
void runFor(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec();
}

struct Outcome {
    QString query;
    double shownAfterMs = -1; // from the last key to the results on screen
    qint64 found = -1;
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    bool quick = false;
    QString store;
    QString grab; // --grab=FILE: a picture of the window with the results of the first query
    for (int k = 1; k < argc; ++k) {
        if (std::strncmp(argv[k], "--grab=", 7) == 0)
            grab = QString::fromLocal8Bit(argv[k] + 7);
        if (std::strcmp(argv[k], "--quick") == 0)
            quick = true;
        else if (std::strncmp(argv[k], "--store=", 8) == 0)
            store = QString::fromLocal8Bit(argv[k] + 8);
    }
    QApplication app(argc, argv);
    QTemporaryDir own;
    if (store.isEmpty() || quick) {
        store = own.filePath(QStringLiteral("sample"));
        vavo::sample::Plan plan;
        plan.sectors = 3;
        plan.topicsPerSector = 3;
        plan.memosPerTopic = 20;
        plan.bigTopicTitles = 200;
        vavo::sample::generate(store, plan);
    }

    // The process's peak resident memory before the search starts (the window of the
    // program is shown first, so the growth is the search's own).
    auto *before = new QWidget;
    before->resize(560, 420);
    before->show();
    runFor(100);
    delete before;
    const long rssBefore = statusKb("VmHWM:");
    vavo::search::SearchService service;
    QElapsedTimer clock;
    clock.start();
    bool ready = false;
    QObject::connect(&service, &vavo::search::SearchService::ready, [&] { ready = true; });
    service.start(vavo::databaseDirPath(store));
    while (!ready && clock.elapsed() < 30 * 60 * 1000) {
        runFor(50);
        if (!service.error().isEmpty()) {
            std::fprintf(stderr, "Ricerca non disponibile: %s\n", qPrintable(service.error()));
            return 1;
        }
    }
    std::printf("Store: %s; index ready in %.1f s\n", qPrintable(store), clock.elapsed() / 1000.0);

    Tfrm_Cerca window(&service, nullptr);
    window.showSearch();
    QLineEdit *field = window.findChild<QLineEdit *>(QStringLiteral("edt_Cerca"));
    QListWidget *list = window.findChild<QListWidget *>(QStringLiteral("lst_Risultati"));
    QPushButton *more = window.findChild<QPushButton *>(QStringLiteral("btn_Altri"));
    QLabel *status = window.findChild<QLabel *>(QStringLiteral("lbl_Esito"));
    if (!field || !list || !more || !status)
        return 1;

    // The user's steps: keys at a typist's pace (90 to 210 ms apart, a fixed sequence),
    // a pause to read, then the next query typed over the selected one.
    const QStringList queries = {QStringLiteral("garanzia"),
                                 QStringLiteral("garanzia scadenza"),
                                 QStringLiteral("progetto controllo fornitore"),
                                 QStringLiteral("\"ordine fornitore\""),
                                 QStringLiteral("rif 016127"),
                                 QStringLiteral("citt"),
                                 QStringLiteral("perché città"),
                                 QStringLiteral("fornitore -garanzia")};
    const int readMs = quick ? 300 : 1500;
    std::vector<Action> script;
    unsigned seed = 7;
    const auto keyGap = [&] {
        seed = seed * 1103515245u + 12345u;
        return quick ? 20 : 90 + int((seed >> 16) % 121);
    };
    const auto typeChar = [field](QChar c) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QApplication::sendEvent(field, &press);
        QApplication::sendEvent(field, &release);
    };
    const auto typeQuery = [&](const QString &q) {
        script.push_back({readMs, [field] { field->selectAll(); }, {}});
        for (const QChar c : q)
            script.push_back({keyGap(), [typeChar, c] { typeChar(c); }, {}});
        script.back().label = q;
    };
    for (const QString &q : queries)
        typeQuery(q);
    // More results of a query that finds many, then the field erased key by key.
    typeQuery(QStringLiteral("fornitore"));
    script.push_back({readMs, [more] {
                          if (more->isVisible())
                              QTest::mouseClick(more, Qt::LeftButton);
                      },
                      QStringLiteral("fornitore")});
    for (int i = 0; i < 9; ++i)
        script.push_back({i == 0 ? readMs : keyGap(), [field] { QTest::keyClick(field, Qt::Key_Backspace); }, {}});

    // The probe.
    double maxGap = 0, maxCpu = 0, lastTick = 0, lastCpu = threadCpuMs();
    int over50 = 0, ticks = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        const double now = clock.nsecsElapsed() / 1e6;
        const double cpu = threadCpuMs();
        if (ticks++ > 0) {
            maxGap = std::max(maxGap, now - lastTick);
            maxCpu = std::max(maxCpu, cpu - lastCpu);
            if (now - lastTick > 50)
                ++over50;
        }
        lastTick = now;
        lastCpu = cpu;
    });

    // The results of the query on screen: the list shows the query typed.
    std::vector<Outcome> outcomes;
    double lastKey = 0;
    QString awaited;
    QObject::connect(&service, &vavo::search::SearchService::results, &window,
                     [&](int, const QString &text, int offset, const QList<vavo::search::Hit> &, qint64 total) {
                         if (awaited.isEmpty() || window.shownQuery() != awaited || text != awaited)
                             return;
                         Outcome o{awaited, clock.nsecsElapsed() / 1e6 - lastKey, offset == 0 ? total : list->count()};
                         outcomes.push_back(o);
                         awaited.clear();
                         if (!grab.isEmpty() && outcomes.size() == 3) {
                             window.grab().save(grab);
                             grab.clear();
                         }
                     });

    const double cpuStart = threadCpuMs();
    const double wallStart = clock.nsecsElapsed() / 1e6;
    probe.start();
    for (const Action &a : script) {
        runFor(a.afterMs);
        if (!awaited.isEmpty())
            outcomes.push_back({awaited, -1, -1}); // no results before the next step
        a.act();
        lastKey = clock.nsecsElapsed() / 1e6;
        awaited = a.label;
    }
    runFor(readMs);
    probe.stop();
    const double wall = clock.nsecsElapsed() / 1e6 - wallStart;
    const double cpu = threadCpuMs() - cpuStart;

    std::printf("\n%-36s %16s %10s\n", "Query typed (then more results)", "Shown after (ms)", "Found/listed");
    for (const Outcome &o : outcomes)
        std::printf("%-36s %16.1f %10lld\n", qPrintable(o.query), o.shownAfterMs, o.found);
    std::printf("\nUser-interface thread over %.1f s of typing (%d ticks of 5 ms): %.1f s of processor time\n",
                wall / 1000, ticks, cpu / 1000);
    std::printf("Longest gap between ticks: %.1f ms (wall clock); gaps over 50 ms: %d\n", maxGap, over50);
    std::printf("Longest processor time of the thread between two ticks: %.1f ms (goal: no stall over 50 ms)\n", maxCpu);
    const long rssAfter = statusKb("VmHWM:");
    std::printf("Peak resident memory of the process: %.1f MB, +%.1f MB since before the search started\n",
                rssAfter / 1024.0, (rssAfter - rssBefore) / 1024.0);
    double load[3] = {0, 0, 0};
    if (getloadavg(load, 3) == 3)
        std::printf("Load average at the end: %.2f %.2f %.2f\n", load[0], load[1], load[2]);
    service.stop();
    return 0;
}
