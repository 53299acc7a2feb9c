// Navigation on a large catalogue, in the real main window (offscreen):
//   bench_navigation [--small] [--benchmark_filter=...]
// One sector holds 2,000 topics; one of its topics holds 20,000 memos with 2 KB bodies
// (--small: a tenth of that, for a quick proof that the benchmark still runs).
#include "Memo_Unit1.h"
#include "WindowChildren.h"

#include "CatalogueStore.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "Statements.h"

#include <QApplication>
#include <QListView>
#include <QScrollBar>
#include <QSqlQuery>
#include <QTest>

#include <benchmark/benchmark.h>

#include <memory>

using namespace vavo::testing;

namespace {

int kTopics = 2000;
int kTitles = 20000;
int kBigTopic = 1000;

struct Catalogue {
    QTemporaryDir home;
    std::unique_ptr<vavo::testing::CatalogueStore> store;
    std::unique_ptr<TForm1> form;

    Catalogue()
    {
        vavo::testing::isolateUserFolders(home);
        store = std::make_unique<vavo::testing::CatalogueStore>();
        store->sector(1, QStringLiteral("Grande"));
        QSqlDatabase c = store->db->connection();
        c.transaction();
        QSqlQuery q(c);
        q.prepare(QStringLiteral("INSERT INTO Argomenti (Id_Settore, Id_Argomento, Descrizione) VALUES (1, ?, ?)"));
        for (int i = 0; i < kTopics; ++i) {
            q.bindValue(0, i);
            q.bindValue(1, QStringLiteral("Argomento %1").arg(i, 4, 10, QLatin1Char('0')));
            q.exec();
        }
        q.prepare(QStringLiteral("INSERT INTO Data_Memo VALUES (1, ?, ?, ?)"));
        const QString body = QStringLiteral("x").repeated(2048);
        for (int i = 0; i < kTitles; ++i) {
            q.bindValue(0, kBigTopic);
            q.bindValue(1, QStringLiteral("TITOLO %1").arg(i, 5, 10, QLatin1Char('0')));
            q.bindValue(2, body);
            q.exec();
        }
        q.finish();
        c.commit();

        form = std::make_unique<TForm1>(store->programDir());
        form->show();
        if (!QTest::qWaitForWindowExposed(form.get()))
            qFatal("the main window was never shown");
        sectorPicker(*form)->setValue(QStringLiteral("1"));
        form->rxlc_SettoreCloseUp();
        topicPicker(*form)->setValue(QString::number(kBigTopic));
        form->RxLC_ArgomentiCloseUp();
    }
};

Catalogue *g_catalogue = nullptr;

void BM_OpenTopic20000_Window(benchmark::State &state)
{
    TForm1 *f = g_catalogue->form.get();
    for (auto _ : state) {
        f->qry_Titoli->close();
        f->qry_Titoli->open();
        titleList(*f)->viewport()->repaint();
    }
    state.counters["rows"] = titleList(*f)->model()->rowCount();
}

void BM_OpenTopic20000_BareSql(benchmark::State &state)
{
    QSqlDatabase c = g_catalogue->form->Database1->connection();
    for (auto _ : state) {
        QSqlQuery q(c);
        q.setForwardOnly(true);
        q.prepare(vavo::Statements::joined(vavo::Statements::TitleList));
        q.bindValue(0, 1);
        q.bindValue(1, kBigTopic);
        q.exec();
        int rows = 0;
        while (q.next()) {
            benchmark::DoNotOptimize(q.value(2));
            ++rows;
        }
        benchmark::DoNotOptimize(rows);
    }
}

void BM_ScrollTopic20000(benchmark::State &state)
{
    vavo::LookupListBox *list = titleList(*g_catalogue->form);
    QScrollBar *bar = list->verticalScrollBar();
    int pages = 0;
    for (auto _ : state) {
        for (int v = 0; v <= bar->maximum(); v += bar->pageStep()) {
            bar->setValue(v);
            list->viewport()->repaint();
            ++pages;
        }
    }
    state.counters["pages"] = benchmark::Counter(pages, benchmark::Counter::kAvgIterations);
}

void BM_PickTitle_Window(benchmark::State &state)
{
    TForm1 *f = g_catalogue->form.get();
    int row = 0;
    for (auto _ : state) {
        row = (row + 7919) % kTitles;
        f->qry_Titoli->moveTo(row);
    }
}

void BM_PickTitle_BareSql(benchmark::State &state)
{
    QSqlDatabase c = g_catalogue->form->Database1->connection();
    int row = 0;
    for (auto _ : state) {
        row = (row + 7919) % kTitles;
        QSqlQuery q(c);
        q.prepare(vavo::Statements::joined(vavo::Statements::Body));
        q.bindValue(0, 1);
        q.bindValue(1, kBigTopic);
        q.bindValue(2, QStringLiteral("TITOLO %1").arg(row, 5, 10, QLatin1Char('0')));
        q.exec();
        q.next();
        benchmark::DoNotOptimize(q.value(0));
    }
}

void BM_DropDownTopics2000(benchmark::State &state)
{
    vavo::LookupComboBox *picker = topicPicker(*g_catalogue->form);
    for (auto _ : state) {
        picker->showList();
        picker->listView()->viewport()->repaint();
        picker->hideList(false);
    }
    state.counters["rows"] = kTopics;
}

BENCHMARK(BM_OpenTopic20000_Window)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenTopic20000_BareSql)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ScrollTopic20000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PickTitle_Window)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickTitle_BareSql)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DropDownTopics2000)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    for (int i = 1; i < argc; ++i) {
        if (qstrcmp(argv[i], "--small") == 0) {
            kTopics /= 10;
            kTitles /= 10;
            kBigTopic /= 10;
            for (int j = i; j + 1 < argc; ++j)
                argv[j] = argv[j + 1];
            --argc;
            break;
        }
    }
    benchmark::Initialize(&argc, argv);
    Catalogue catalogue;
    g_catalogue = &catalogue;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    catalogue.form->close();
    return 0;
}
