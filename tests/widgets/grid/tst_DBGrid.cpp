// The one-column data grid over a real query on a fresh store.

#include "DBGrid.h"
#include "DataSource.h"
#include "Database.h"
#include "ProgramFolder.h"
#include "Query.h"
#include "Statements.h"
#include "UserFolders.h"

#include <QApplication>
#include <QDir>
#include <QHeaderView>
#include <QSignalSpy>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace vavo;

namespace {

// Each Store has a new program folder with the DB_Master database open in it. dir is declared
// before db, so the database is destroyed before its folder is removed.
struct Store {
    QTemporaryDir dir;
    std::unique_ptr<Database> db;

    Store()
    {
        initProgramFolder(dir.path());
        db = std::make_unique<Database>();
        db->setDatabaseName(QStringLiteral("DB_Master"));
        db->setDirectory(databaseDirPath(dir.path()));
        db->setConnected(true);
    }

    // Prepares the statement, binds the values in order, then runs it. A failed QVERIFY2 here
    // returns only from this helper, not from the calling test.
    void exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(db->connection());
        QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
        for (const QVariant &v : values)
            q.addBindValue(v);
        QVERIFY2(q.exec(), qPrintable(q.lastError().text()));
    }

    // All the rows go in one transaction, with consecutive keys starting at firstKey.
    void addSectors(const QStringList &names, int firstKey = 1) const
    {
        exec(QStringLiteral("BEGIN"));
        int key = firstKey;
        for (const QString &n : names)
            exec(QStringLiteral("INSERT INTO Settori (Id_Settore, Descrizione) VALUES (?, ?)"), {key++, n});
        exec(QStringLiteral("COMMIT"));
    }
};

// Reads the display text of column 0 for every row the grid's model reports.
QStringList shown(const DBGrid &grid)
{
    QStringList out;
    const QAbstractItemModel *m = grid.model();
    for (int r = 0; r < m->rowCount(); ++r)
        out << m->index(r, 0).data().toString();
    return out;
}

} // namespace

class TestDBGrid : public QObject {
    Q_OBJECT

    std::unique_ptr<Store> store;
    // cleanup resets these in reverse order, so the grid goes before its source and query, and the
    // store goes last.
    std::unique_ptr<Query> query;
    std::unique_ptr<DataSource> source;
    std::unique_ptr<DBGrid> grid;

    // With open false the query stays closed, so the test can check the grid's empty state before
    // opening it.
    void makeGrid(bool open = true)
    {
        query = std::make_unique<Query>();
        query->setObjectName(QStringLiteral("qry_Lista"));
        query->setDatabase(store->db.get());
        query->setSql(Statements::DialogSectorList);
        source = std::make_unique<DataSource>();
        source->setDataSet(query.get());
        source->setAutoEdit(false);
        grid = std::make_unique<DBGrid>();
        grid->resize(342, 258);
        grid->setDataSource(source.get());
        grid->setColumn(QStringLiteral("Descrizione"), QStringLiteral("Settori esistenti"), 310);
        grid->show();
        if (open)
            query->open();
    }

private slots:
    void initTestCase()
    {
        // The folder is static so the isolated user folders stay in place for every test in the
        // class.
        static QTemporaryDir home;
        vavo::testing::isolateUserFolders(home);
    }

    void init() { store = std::make_unique<Store>(); }

    void cleanup()
    {
        grid.reset();
        source.reset();
        query.reset();
        store.reset();
    }

    void showsTheFieldOfEveryRowInTheQueryOrder()
    {
        store->addSectors({QStringLiteral("MUSICA"), QStringLiteral("arte"), QStringLiteral("CUCINA")});
        makeGrid();
        // The rows follow the query's order, not the insert order. Here "arte" comes before
        // "CUCINA", so case is ignored.
        QCOMPARE(shown(*grid), (QStringList{QStringLiteral("arte"), QStringLiteral("CUCINA"), QStringLiteral("MUSICA")}));
        QCOMPARE(grid->model()->columnCount(), 1);
        QCOMPARE(grid->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Settori esistenti"));
        QCOMPARE(grid->columnWidth(0), 310);
        // The cells cannot be edited, and opening the query selects row 0.
        QVERIFY(!(grid->model()->flags(grid->model()->index(0, 0)) & Qt::ItemIsEditable));
        QCOMPARE(grid->selectedRow(), 0);
    }

    void closedOrMissingFieldShowsNothing()
    {
        store->addSectors({QStringLiteral("A"), QStringLiteral("B")});
        makeGrid(false);
        QCOMPARE(grid->model()->rowCount(), 0);
        query->open();
        QCOMPARE(grid->model()->rowCount(), 2);
        query->close();
        QCOMPARE(grid->model()->rowCount(), 0);
        // A closed query gives no rows and a selected row of -1.
        QCOMPARE(grid->selectedRow(), -1);
        // A field name that is not in the query still gives one row per record, but each cell is
        // empty.
        grid->setColumn(QStringLiteral("NonEsiste"), QStringLiteral("x"), 100);
        query->open();
        QCOMPARE(grid->model()->rowCount(), 2);
        QVERIFY(grid->model()->index(0, 0).data().toString().isEmpty());
    }

    void clickingARowMakesItCurrent()
    {
        store->addSectors({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C"), QStringLiteral("D")});
        makeGrid();
        const QRect r = grid->visualRect(grid->model()->index(2, 0));
        QTest::mouseClick(grid->viewport(), Qt::LeftButton, {}, r.center());
        // recNo counts from zero, so clicking the third row gives 2.
        QCOMPARE(query->recNo(), 2);
        QCOMPARE(query->fieldByName(QStringLiteral("Descrizione")).asString(), QStringLiteral("C"));
        QCOMPARE(grid->selectedRow(), 2);
    }

    // The row under a right click becomes current first, so a pop-up menu acts on it.
    void rightClickChoosesTheRowUnderThePointer()
    {
        store->addSectors({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        makeGrid();
        const QRect r = grid->visualRect(grid->model()->index(1, 0));
        QTest::mouseClick(grid->viewport(), Qt::RightButton, {}, r.center());
        QCOMPARE(query->recNo(), 1);
        QCOMPARE(grid->selectedRow(), 1);
    }

    void keysMoveTheQuery_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("start");
        QTest::addColumn<int>("expected");
        QTest::newRow("down") << int(Qt::Key_Down) << 0 << 1;
        QTest::newRow("up") << int(Qt::Key_Up) << 3 << 2;
        // Fifty rows make End go to 49. Down on row 49 stays there.
        QTest::newRow("end") << int(Qt::Key_End) << 0 << 49;
        QTest::newRow("home") << int(Qt::Key_Home) << 30 << 0;
        // How far Page Down moves depends on the visible height, so an expected value of -1 only
        // requires a move past the next row.
        QTest::newRow("page down moves on") << int(Qt::Key_PageDown) << 0 << -1;
        QTest::newRow("down at the end stays") << int(Qt::Key_Down) << 49 << 49;
    }

    void keysMoveTheQuery()
    {
        QFETCH(int, key);
        QFETCH(int, start);
        QFETCH(int, expected);
        QStringList names;
        // Names are zero-padded (S000 to S049) so text order matches numeric order.
        for (int i = 0; i < 50; ++i)
            names << QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0'));
        store->addSectors(names);
        makeGrid();
        query->moveTo(start);
        grid->setFocus();
        QTest::keyClick(grid.get(), Qt::Key(key));
        if (expected < 0)
            QVERIFY(query->recNo() > start + 1);
        else
            QCOMPARE(query->recNo(), expected);
        QCOMPARE(grid->selectedRow(), query->recNo());
        // The view's current index and the grid's selected row both follow the query's record.
        QCOMPARE(grid->currentIndex().row(), query->recNo());
    }

    void selectionFollowsTheQuery()
    {
        QStringList names;
        for (int i = 0; i < 200; ++i)
            names << QStringLiteral("S%1").arg(i, 3, 10, QLatin1Char('0'));
        store->addSectors(names);
        makeGrid();
        query->moveTo(150);
        QCOMPARE(grid->selectedRow(), 150);
        // The current row is scrolled into view.
        QVERIFY(grid->viewport()->rect().intersects(grid->visualRect(grid->model()->index(150, 0))));
        // last and first move the selection to 199 and 0.
        query->last();
        QCOMPARE(grid->selectedRow(), 199);
        query->first();
        QCOMPARE(grid->selectedRow(), 0);
        // Re-opening puts the list on its first row.
        query->moveTo(120);
        query->close();
        query->open();
        QCOMPARE(grid->selectedRow(), 0);
        QCOMPARE(grid->model()->rowCount(), 200);
    }

    void movesWhileControlsAreOffReachTheGridAfterwards()
    {
        store->addSectors({QStringLiteral("A"), QStringLiteral("B"), QStringLiteral("C")});
        makeGrid();
        // While controls are disabled the grid stays on row 0. enableControls catches it up to row
        // 2.
        query->disableControls();
        query->last();
        QCOMPARE(grid->selectedRow(), 0);
        query->enableControls();
        QCOMPARE(grid->selectedRow(), 2);
    }

    void rowsChangedBehindTheGridAreShownAfterReopen()
    {
        store->addSectors({QStringLiteral("A"), QStringLiteral("B")});
        makeGrid();
        // Rows changed after opening are shown only after the query is reopened. "AA" sorts
        // between "A" and "BB".
        store->exec(QStringLiteral("INSERT INTO Settori (Id_Settore, Descrizione) VALUES (9, 'AA')"));
        store->exec(QStringLiteral("UPDATE Settori SET Descrizione = 'BB' WHERE Id_Settore = 2"));
        query->close();
        query->open();
        QCOMPARE(shown(*grid), (QStringList{QStringLiteral("A"), QStringLiteral("AA"), QStringLiteral("BB")}));
        // Fewer rows than before.
        store->exec(QStringLiteral("DELETE FROM Settori"));
        query->close();
        query->open();
        QCOMPARE(grid->model()->rowCount(), 0);
        QCOMPARE(grid->selectedRow(), -1);
    }

    // This live query is built without makeGrid and is never shown. Posting an edit updates its
    // row, and an append adds a row that becomes the selected one.
    void editedRowIsRedrawn()
    {
        store->addSectors({QStringLiteral("A"), QStringLiteral("B")});
        query = std::make_unique<Query>();
        query->setDatabase(store->db.get());
        query->setSql(Statements::SectorInsert);
        query->setRequestLive(true);
        source = std::make_unique<DataSource>();
        source->setDataSet(query.get());
        grid = std::make_unique<DBGrid>();
        grid->setDataSource(source.get());
        grid->setColumn(QStringLiteral("Descrizione"), QStringLiteral("t"), 100);
        query->open();
        query->moveTo(1);
        query->edit();
        query->fieldByName(QStringLiteral("Descrizione")).setAsString(QStringLiteral("NUOVO"));
        query->post();
        QCOMPARE(grid->model()->index(1, 0).data().toString(), QStringLiteral("NUOVO"));
        QCOMPARE(grid->selectedRow(), 1);
        query->append();
        query->fieldByName(QStringLiteral("Id_Settore")).setAsInteger(7);
        query->fieldByName(QStringLiteral("Descrizione")).setAsString(QStringLiteral("SETTIMO"));
        query->post();
        QCOMPARE(grid->model()->rowCount(), 3);
        QVERIFY(shown(*grid).contains(QStringLiteral("SETTIMO")));
        QCOMPARE(grid->selectedRow(), query->recNo());
    }

    void destroyedQueryLeavesAnEmptyGrid()
    {
        store->addSectors({QStringLiteral("A")});
        makeGrid();
        // The source and query are destroyed while the grid lives on. The grid must report no
        // rows, and repainting must not reach them.
        source.reset();
        query.reset();
        QCOMPARE(grid->model()->rowCount(), 0);
        grid->repaint();
    }

    // A long list is never rebuilt when the current row moves: the model is reset only
    // when the rows change.
    void movingOnALongListNeverResetsTheModel()
    {
        QStringList names;
        // With 20000 rows, moves every 997 rows, the last row, Home and Page Down must all change
        // only the selection, with no model reset or dataChanged signal.
        for (int i = 0; i < 20000; ++i)
            names << QStringLiteral("S%1").arg(i, 5, 10, QLatin1Char('0'));
        store->addSectors(names);
        makeGrid();
        QSignalSpy resets(grid->model(), &QAbstractItemModel::modelReset);
        QSignalSpy changes(grid->model(), &QAbstractItemModel::dataChanged);
        for (int i = 0; i < 20000; i += 997)
            query->moveTo(i);
        query->last();
        grid->setFocus();
        QTest::keyClick(grid.get(), Qt::Key_Home);
        QTest::keyClick(grid.get(), Qt::Key_PageDown);
        QCOMPARE(resets.count(), 0);
        QCOMPARE(changes.count(), 0);
        QCOMPARE(grid->selectedRow(), query->recNo());
    }
};

QTEST_MAIN(TestDBGrid)
#include "tst_DBGrid.moc"
