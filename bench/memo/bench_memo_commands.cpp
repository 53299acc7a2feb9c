// Filing and deleting a memo in a topic of N titles through the main window's commands
// (the new memo dialog's save, then the title list read again; "Cancella memo", then the
// title list read again), against the bare SQLite baseline of the same work on the same
// store: the INSERT or DELETE, then the SELECT of the topic's titles, every row fetched.
// NewMemoDialogOpenClose is the wait between Ctrl+M and a dialog ready for typing.
//
//   bench_memo_commands           topics of 1,000 and 20,000 titles
//   bench_memo_commands --quick   one topic of 200 titles, short runs (the CI smoke run)
#include "BenchOptions.h"
#include "Database.h"
#include "LookupComboBox.h"
#include "Memo_Unit1.h"
#include "WindowChildren.h"
#include "MessageBoxes.h"
#include "ModalWindows.h"
#include "Nuovo_Memo_Unit.h"
#include "ProgramFolder.h"
#include "UserFolders.h"

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <cstring>
#include <memory>
#include <stdexcept>
#include <vector>

using namespace vavo::testing;

namespace {

constexpr qint32 Sector = 1;
constexpr qint32 Topic = 0;

void check(QSqlQuery &q, bool ok)
{
    if (!ok)
        throw std::runtime_error(q.lastError().text().toStdString());
}

/// A program folder whose store holds one sector, one topic and n memos of about 1 KB.
struct SampleStore {
    QTemporaryDir dir;

    explicit SampleStore(int n)
    {
        vavo::initProgramFolder(dir.path());
        const QString name = QStringLiteral("bench-seed");
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(vavo::storeFilePath(dir.path()));
            if (!db.open())
                throw std::runtime_error("cannot open the sample store");
            QSqlQuery q(db);
            check(q, q.exec(QStringLiteral("INSERT INTO Settori VALUES (1, 'Lavoro')")));
            check(q, q.exec(QStringLiteral("INSERT INTO Argomenti VALUES (1, 0, 'Riunioni')")));
            db.transaction();
            check(q, q.prepare(QStringLiteral("INSERT INTO Data_Memo (Id_Settore, Id_Argomento, Titolo, Data_Argomento) "
                                              "VALUES (?, ?, ?, ?)")));
            const QString body = QStringLiteral("Testo del memo, riga di prova. ").repeated(32);
            for (int i = 0; i < n; ++i) {
                q.addBindValue(Sector);
                q.addBindValue(Topic);
                q.addBindValue(QStringLiteral("TITOLO %1").arg(i, 6, 10, QLatin1Char('0')));
                q.addBindValue(body);
                check(q, q.exec());
            }
            db.commit();
        }
        QSqlDatabase::removeDatabase(name);
    }
};

/// The main window over a sample store, with the sector and the topic chosen.
struct Window {
    SampleStore store;
    vavo::RecordingMessageBoxes boxes; // questions answered Yes, nothing blocks
    vavo::ScriptedModalWindows modals; // the new memo dialog, driven by each benchmark
    std::unique_ptr<TForm1> form;

    explicit Window(int n) : store(n)
    {
        form = std::make_unique<TForm1>(store.dir.path());
        sectorPicker(*form)->setValue(QString::number(Sector));
        form->rxlc_SettoreCloseUp();
        topicPicker(*form)->setValue(QString::number(Topic));
        if (form->qry_Titoli->recordCount() != n)
            throw std::runtime_error("the title list does not show the sample topic");
    }
    ~Window()
    {
        form->FormClose(); // removes the alias, so the next window opens its own store
    }

    bool failed(benchmark::State &state) const
    {
        for (const auto &b : boxes.boxes()) {
            if (b.kind == vavo::MessageBoxes::Kind::Error) {
                state.SkipWithError(b.text.toStdString().c_str());
                return true;
            }
        }
        return false;
    }
};

/// Fetches every title of the topic, as the title list's query does.
int readTitles(QSqlDatabase db)
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    check(q, q.prepare(QStringLiteral("SELECT DM.Id_Settore, DM.Id_Argomento, DM.Titolo FROM Data_Memo DM "
                                      "WHERE DM.Id_Settore = ? AND DM.Id_Argomento = ? ORDER BY DM.Titolo ASC")));
    q.addBindValue(Sector);
    q.addBindValue(Topic);
    check(q, q.exec());
    int rows = 0;
    QStringList titles;
    while (q.next()) {
        titles << q.value(2).toString();
        ++rows;
    }
    return rows;
}

void insertMemo(QSqlDatabase db, const QString &title)
{
    QSqlQuery q(db);
    check(q, q.prepare(QStringLiteral("INSERT INTO Data_Memo (Id_Settore, Id_Argomento, Titolo, Data_Argomento) "
                                      "VALUES (?, ?, ?, ?)")));
    q.addBindValue(Sector);
    q.addBindValue(Topic);
    q.addBindValue(title);
    q.addBindValue(QStringLiteral("corpo"));
    check(q, q.exec());
}

void BM_NewMemo(benchmark::State &state)
{
    Window w(int(state.range(0)));
    int serial = 0;
    w.modals.setHandler([&serial](QDialog &dialog) {
        auto &dlg = dynamic_cast<Tfrm_New_Memo &>(dialog);
        dlg.show();
        child<QLineEdit>(dlg, "Edit1")->setText(QStringLiteral("NUOVO %1").arg(++serial, 8, 10, QLatin1Char('0')));
        child<QPushButton>(dlg, "BitBtn2")->click();
        return dlg.result();
    });
    for (auto _ : state)
        w.form->Nuovomemo1Click();
    if (!w.failed(state) && w.form->qry_Titoli->recordCount() != state.range(0) + serial)
        state.SkipWithError("the new memos are not listed");
}

/// Ctrl+M then "Chiudi": what the user waits for before typing.
void BM_NewMemoDialogOpenClose(benchmark::State &state)
{
    Window w(int(state.range(0)));
    w.modals.setHandler([](QDialog &dialog) {
        auto &dlg = dynamic_cast<Tfrm_New_Memo &>(dialog);
        dlg.show();
        child<QPushButton>(dlg, "BitBtn1")->click();
        return dlg.result();
    });
    for (auto _ : state)
        w.form->Nuovomemo1Click();
    w.failed(state);
}

void BM_NewMemo_BareSqlite(benchmark::State &state)
{
    Window w(int(state.range(0)));
    QSqlDatabase db = w.form->Database1->connection();
    int serial = 0;
    for (auto _ : state) {
        insertMemo(db, QStringLiteral("NUOVO %1").arg(++serial, 8, 10, QLatin1Char('0')));
        benchmark::DoNotOptimize(readTitles(db));
    }
}

void BM_DeleteMemo(benchmark::State &state)
{
    Window w(int(state.range(0)));
    QSqlDatabase db = w.form->Database1->connection();
    int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A title that sorts first, so it is the current row once the list is read again.
        insertMemo(db, QStringLiteral("!DEL %1").arg(++serial));
        w.form->qry_Titoli->close();
        w.form->qry_Titoli->open();
        state.ResumeTiming();
        w.form->Cancellatitolo1Click();
    }
    if (!w.failed(state) && w.form->qry_Titoli->recordCount() != state.range(0))
        state.SkipWithError("the memos were not deleted");
}

void BM_DeleteMemo_BareSqlite(benchmark::State &state)
{
    Window w(int(state.range(0)));
    QSqlDatabase db = w.form->Database1->connection();
    int serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        const QString title = QStringLiteral("!DEL %1").arg(++serial);
        insertMemo(db, title);
        state.ResumeTiming();
        QSqlQuery q(db);
        check(q, q.prepare(QStringLiteral("DELETE FROM Data_Memo WHERE Id_Settore = ? AND Id_Argomento = ? AND Titolo = ?")));
        q.addBindValue(Sector);
        q.addBindValue(Topic);
        q.addBindValue(title);
        check(q, q.exec());
        benchmark::DoNotOptimize(readTitles(db));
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
    for (auto [name, fn] : {std::pair{"NewMemo", &BM_NewMemo}, std::pair{"NewMemo_BareSqlite", &BM_NewMemo_BareSqlite},
                            std::pair{"NewMemoDialogOpenClose", &BM_NewMemoDialogOpenClose},
                            std::pair{"DeleteMemo", &BM_DeleteMemo},
                            std::pair{"DeleteMemo_BareSqlite", &BM_DeleteMemo_BareSqlite}}) {
        auto *b = benchmark::RegisterBenchmark(name, fn);
        for (int64_t size : sizes)
            b->Arg(size);
        b->Unit(benchmark::kMillisecond);
        if (quick)
            b->Iterations(5);
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
