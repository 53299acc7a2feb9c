// The sector dialog on a store of N sectors:
//  - OpenSectorDialog: the dialog built, shown (its list read) and closed, against the
//    bare SELECT of every sector in description order;
//  - AddSector: "Salva" with a new text (the duplicate check over the list, the new key,
//    the insert in its own transaction, the list read again), against the bare SELECT,
//    MAX, INSERT in a transaction and SELECT again;
//  - GridWalk: 500 presses of the Down key in the grid (each makes the next row current),
//    against the same 500 moves of the query alone.
//
//   bench_catalogue           stores of 1,000 and 20,000 sectors
//   bench_catalogue --quick   one store of 200 sectors, short runs (the CI smoke run)
#include "BenchOptions.h"
#include "DBGrid.h"
#include "Database.h"
#include "MessageBoxes.h"
#include "Nuovo_Settore_Unit.h"
#include "ProgramFolder.h"
#include "Query.h"
#include "UserFolders.h"
#include "WindowChildren.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

using vavo::testing::child;

namespace {

constexpr int Moves = 500;

void check(QSqlQuery &q, bool ok)
{
    if (!ok)
        throw std::runtime_error(q.lastError().text().toStdString());
}

/// A store of n sectors, connected.
struct SampleStore {
    QTemporaryDir dir;
    std::unique_ptr<vavo::Database> db;

    explicit SampleStore(int n)
    {
        vavo::initProgramFolder(dir.path());
        db = std::make_unique<vavo::Database>();
        db->setDatabaseName(QStringLiteral("DB_Master"));
        db->setDirectory(vavo::databaseDirPath(dir.path()));
        db->setConnected(true);
        QSqlDatabase c = db->connection();
        QSqlQuery q(c);
        c.transaction();
        check(q, q.prepare(QStringLiteral("INSERT INTO Settori (Id_Settore, Descrizione) VALUES (?, ?)")));
        for (int i = 1; i <= n; ++i) {
            q.addBindValue(i);
            q.addBindValue(QStringLiteral("SETTORE %1").arg((i * 7919) % 1000003, 7, 10, QLatin1Char('0')));
            check(q, q.exec());
        }
        c.commit();
    }
};

int readSectors(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    check(q, q.exec(QStringLiteral("SELECT * FROM Settori S ORDER BY S.Descrizione ASC")));
    QStringList names;
    while (q.next())
        names << q.value(1).toString();
    return int(names.size());
}

bool failed(const vavo::RecordingMessageBoxes &boxes, benchmark::State &state)
{
    if (boxes.boxes().empty())
        return false;
    state.SkipWithError(boxes.boxes().front().text.toStdString().c_str());
    return true;
}

void BM_OpenSectorDialog(benchmark::State &state)
{
    SampleStore store(int(state.range(0)));
    vavo::RecordingMessageBoxes boxes;
    for (auto _ : state) {
        TNuovo_Settore dialog(store.db.get());
        dialog.show();
        benchmark::DoNotOptimize(child<vavo::Query>(dialog, "qry_Lista")->recordCount());
        dialog.close();
    }
    failed(boxes, state);
}

void BM_OpenSectorDialog_BareSqlite(benchmark::State &state)
{
    SampleStore store(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(readSectors(store.db->connection()));
}

void BM_AddSector(benchmark::State &state)
{
    SampleStore store(int(state.range(0)));
    vavo::RecordingMessageBoxes boxes;
    TNuovo_Settore dialog(store.db.get());
    dialog.show();
    QLineEdit *text = child<QLineEdit>(dialog, "Edit1");
    QPushButton *salva = child<QPushButton>(dialog, "BitBtn2");
    int serial = 0;
    for (auto _ : state) {
        text->setText(QStringLiteral("NUOVO %1").arg(++serial));
        QTest::mouseClick(salva, Qt::LeftButton);
    }
    if (!failed(boxes, state) && child<vavo::Query>(dialog, "qry_Lista")->recordCount() != state.range(0) + serial)
        state.SkipWithError("the new sectors are not listed");
}

void BM_AddSector_BareSqlite(benchmark::State &state)
{
    SampleStore store(int(state.range(0)));
    QSqlDatabase db = store.db->connection();
    int serial = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(readSectors(db));
        QSqlQuery q(db);
        check(q, q.exec(QStringLiteral("SELECT MAX(Settori.Id_Settore) AS Valore FROM Settori")));
        q.next();
        const int key = q.value(0).toInt() + 1;
        q.finish();
        db.transaction();
        check(q, q.prepare(QStringLiteral("INSERT INTO Settori (Id_Settore, Descrizione) VALUES (?, ?)")));
        q.addBindValue(key);
        q.addBindValue(QStringLiteral("NUOVO %1").arg(++serial));
        check(q, q.exec());
        db.commit();
        benchmark::DoNotOptimize(readSectors(db));
    }
}

void BM_GridWalk(benchmark::State &state)
{
    SampleStore store(int(state.range(0)));
    vavo::RecordingMessageBoxes boxes;
    TNuovo_Settore dialog(store.db.get());
    dialog.show();
    vavo::Query *list = child<vavo::Query>(dialog, "qry_Lista");
    vavo::DBGrid *grid = child<vavo::DBGrid>(dialog, "DBGrid1");
    for (auto _ : state) {
        list->first();
        for (int i = 0; i < Moves; ++i)
            QTest::keyClick(grid, Qt::Key_Down);
    }
    if (!failed(boxes, state) && grid->selectedRow() != std::min<int>(Moves, int(state.range(0)) - 1))
        state.SkipWithError("the grid did not follow");
}

void BM_GridWalk_QueryOnly(benchmark::State &state)
{
    SampleStore store(int(state.range(0)));
    vavo::Query q;
    q.setDatabase(store.db.get());
    q.setSql({QStringLiteral("SELECT *"), QStringLiteral("FROM Settori S"), QStringLiteral("Order By S.Descrizione ASC")});
    q.open();
    for (auto _ : state) {
        q.first();
        for (int i = 0; i < Moves; ++i)
            q.next();
    }
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir userDirs;
    vavo::testing::isolateUserFolders(userDirs);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");

    vavo::bench::Options options = vavo::bench::takeOptions(argc, argv, false);
    const bool quick = options.quick;
    std::vector<char *> &args = options.rest;
    int n = int(args.size());
    QApplication app(n, args.data());
    benchmark::Initialize(&n, args.data());

    const std::vector<int64_t> sizes = quick ? std::vector<int64_t>{200} : std::vector<int64_t>{1000, 20000};
    for (auto [name, fn] : {std::pair{"OpenSectorDialog", &BM_OpenSectorDialog},
                            std::pair{"OpenSectorDialog_BareSqlite", &BM_OpenSectorDialog_BareSqlite},
                            std::pair{"AddSector", &BM_AddSector}, std::pair{"AddSector_BareSqlite", &BM_AddSector_BareSqlite},
                            std::pair{"GridWalk", &BM_GridWalk}, std::pair{"GridWalk_QueryOnly", &BM_GridWalk_QueryOnly}}) {
        auto *b = benchmark::RegisterBenchmark(name, fn);
        for (int64_t size : sizes)
            b->Arg(size);
        b->Unit(benchmark::kMillisecond);
        if (quick)
            b->Iterations(3);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
