// Master and detail over the main window's four statements, on a seeded store.

#include "StoreFixture.h"

#include "DataSource.h"
#include "Statements.h"

#include <QSignalSpy>

using namespace vavo;
using namespace vavo::testing;

namespace {

// Sectors 1 "Alfa" and 2 "Beta"; topics 10, 11 in sector 1 and 20 in sector 2;
// memos in topics 10 and 20.
struct Chain {
    // Rows are inserted out of key order (sector 2 before 1, topic 11 before 10, memo B before A),
    // so the ordering the tests check comes from the queries, not from insertion.
    Chain()
    {
        f.exec({"INSERT INTO Settori VALUES (2, 'Beta')", "INSERT INTO Settori VALUES (1, 'Alfa')",
                "INSERT INTO Argomenti VALUES (1, 11, 'Secondo')", "INSERT INTO Argomenti VALUES (1, 10, 'Primo')",
                "INSERT INTO Argomenti VALUES (2, 20, 'Unico')",
                "INSERT INTO Data_Memo VALUES (1, 10, 'B', 'corpo 1-10-B')",
                "INSERT INTO Data_Memo VALUES (1, 10, 'A', 'corpo 1-10-A')",
                "INSERT INTO Data_Memo VALUES (2, 20, 'Z', 'corpo 2-20-Z')"});
        settori = f.query("qry_Settori", Statements::SectorList);
        argomenti = f.query("qry_Argomenti", Statements::TopicList);
        titoli = f.query("qry_Titoli", Statements::TitleList, true);
        blob = f.query("qry_Argomenti_Blob", Statements::Body, true);
        // Wiring the chain: each detail takes as its data source the DataSource wrapping the query
        // above it, giving settori → argomenti → titoli → blob.
        dsSettori.setDataSet(settori.get());
        dsArgomenti.setDataSet(argomenti.get());
        dsTitoli.setDataSet(titoli.get());
        argomenti->setDataSource(&dsSettori);
        titoli->setDataSource(&dsArgomenti);
        blob->setDataSource(&dsTitoli);
    }
    // Opens top-down, because a detail opened while its master is closed comes up empty, as
    // openFillsFromMaster shows.
    void openAll()
    {
        settori->open();
        argomenti->open();
        titoli->open();
        blob->open();
    }
    QString body() const { return blob->active() && !blob->isEmpty() ? blob->fieldByName("Data_Argomento").asString() : "<none>"; }
    // Reads the Titolo column of every titoli row by index, in row order.
    QStringList titles() const
    {
        QStringList out;
        for (int r = 0; r < titoli->recordCount(); ++r)
            out << titoli->value(r, titoli->fieldIndex("Titolo")).toString();
        return out;
    }

    // Members are constructed in declaration order, so the fixture's store exists before the
    // queries, and the data sources are destroyed before the queries they wrap.
    StoreFixture f;
    std::unique_ptr<Query> settori, argomenti, titoli, blob;
    DataSource dsSettori, dsArgomenti, dsTitoli;
};

} // namespace

class TestChain : public QObject {
    Q_OBJECT

private slots:
    // m_home is a member, so the temporary directory lives as long as the test object and covers
    // every test function that runs after this one.
    void initTestCase() { isolateUserFolders(m_home); }

    void openFillsFromMaster();
    void masterMoveReruns();
    void masterOpenAndRowChangesRerun();
    void closingMasterLeavesDetail();
    void closedDetailStaysClosed();
    void linkAndUnlink();
    void programParamsWin();
    void firstRowAfterOpen();
    void detailEditOnMasterMove_data();
    void detailEditOnMasterMove();
    void controlsOff();
    void dataSourceSignals();

private:
    QTemporaryDir m_home;
};

void TestChain::openFillsFromMaster()
{
    Chain c;
    c.openAll();
    QCOMPARE(c.settori->fieldByName("Descrizione").asString(), QString("Alfa"));
    QCOMPARE(c.argomenti->fieldByName("Id_Argomento").asInteger(), 10); // "Primo" sorts first
    // Topic 10 holds memos B and A; they come back as A, B, and blob follows row 0, memo A.
    QCOMPARE(c.titles(), (QStringList{"A", "B"}));
    QCOMPARE(c.body(), QString("corpo 1-10-A"));
    // A detail opened while its master is closed gets NULL values and no rows.
    Chain d;
    d.argomenti->open();
    QVERIFY(d.argomenti->isEmpty());
}

void TestChain::masterMoveReruns()
{
    Chain c;
    c.openAll();
    c.titoli->next();
    QCOMPARE(c.body(), QString("corpo 1-10-B"));
    c.argomenti->next(); // topic 11: no memos
    QVERIFY(c.titoli->active());
    QVERIFY(c.titoli->isEmpty());
    QVERIFY(c.blob->active());
    QVERIFY(c.blob->isEmpty());
    c.settori->next(); // sector 2 down the whole chain
    QCOMPARE(c.argomenti->fieldByName("Descrizione").asString(), QString("Unico"));
    QCOMPARE(c.titles(), QStringList{"Z"});
    QCOMPARE(c.body(), QString("corpo 2-20-Z"));
    // Moving the top master back to sector 1 re-runs every level, landing on topic 10 and memo A
    // again.
    QVERIFY(c.settori->locate("Id_Settore", 1));
    QCOMPARE(c.body(), QString("corpo 1-10-A"));
}

void TestChain::masterOpenAndRowChangesRerun()
{
    Chain c;
    c.openAll();
    // A memo filed behind the chain's back shows up when the master's rows change.
    c.f.exec({"INSERT INTO Data_Memo VALUES (1, 10, '0', 'nuovo')"});
    // The new memo is not seen yet: nothing on the master has changed.
    QCOMPARE(c.titles(), (QStringList{"A", "B"}));
    c.argomenti->close();
    c.argomenti->open();
    // Reopening the master re-runs titoli; '0' sorts before 'A', so blob follows the new row 0 and
    // shows its body.
    QCOMPARE(c.titles(), (QStringList{"0", "A", "B"}));
    QCOMPARE(c.body(), QString("nuovo"));
    // A post on the master re-runs its open details.
    c.f.exec({"DELETE FROM Data_Memo WHERE Titolo = '0'"});
    // A second query over sector 1's topics, used as an alternative master for titoli; its first
    // row is topic 10.
    auto live = c.f.query("qry_Live", Statements::DialogTopicList, true);
    live->setParamInt("Id_Settore", 1);
    live->open();
    DataSource ds;
    ds.setDataSet(live.get());
    // Rebinding re-runs titoli at once on live's current row, so the deleted '0' memo is gone.
    c.titoli->setDataSource(&ds);
    QCOMPARE(c.titles(), (QStringList{"A", "B"}));
    c.f.exec({"INSERT INTO Data_Memo VALUES (1, 10, '1', 'uno')"});
    live->edit();
    live->fieldByName("Descrizione").setAsString("Primo!");
    QCOMPARE(c.titles(), (QStringList{"A", "B"})); // nothing yet: the edit is not posted
    live->post();
    // Only the post re-runs the detail, picking up memo '1', which sorts first.
    QCOMPARE(c.titles(), (QStringList{"1", "A", "B"}));
}

void TestChain::closingMasterLeavesDetail()
{
    Chain c;
    c.openAll();
    // Closing a master neither closes nor clears its open detail.
    c.argomenti->close();
    QVERIFY(c.titoli->active());
    QCOMPARE(c.titles(), (QStringList{"A", "B"}));
    QCOMPARE(c.body(), QString("corpo 1-10-A"));
}

void TestChain::closedDetailStaysClosed()
{
    Chain c;
    c.settori->open();
    c.argomenti->open();
    // Counts re-runs of titoli, which was never opened.
    QSignalSpy opened(c.titoli.get(), &Query::afterOpen);
    c.argomenti->next();
    c.settori->next();
    c.settori->close();
    c.settori->open();
    QVERIFY(!c.titoli->active());
    QVERIFY(!c.blob->active());
    // Moving, closing and reopening masters above a closed detail never opens it.
    QCOMPARE(opened.count(), 0);
    QVERIFY(c.argomenti->active()); // the open detail followed
    QCOMPARE(c.argomenti->fieldByName("Id_Settore").asInteger(), 1);
}

void TestChain::linkAndUnlink()
{
    Chain c;
    c.openAll();
    // Detached from its master, titoli keeps its rows while the masters move.
    c.titoli->setDataSource(nullptr);
    c.argomenti->next();
    c.settori->next();
    QCOMPARE(c.titles(), (QStringList{"A", "B"})); // unlinked: rows stay
    QCOMPARE(c.body(), QString("corpo 1-10-A"));
    QSignalSpy opened(c.titoli.get(), &Query::afterOpen);
    c.titoli->setDataSource(&c.dsArgomenti); // linking re-runs at once
    QCOMPARE(opened.count(), 1);
    QCOMPARE(c.titles(), QStringList{"Z"});
    QCOMPARE(c.body(), QString("corpo 2-20-Z"));
    // Linking a closed query leaves it closed.
    c.blob->setDataSource(nullptr);
    c.blob->close();
    c.blob->setDataSource(&c.dsTitoli);
    QVERIFY(!c.blob->active());
}

void TestChain::programParamsWin()
{
    Chain c;
    c.settori->open();
    // A parameter set by the program, with a lowercase name; the later clearParam with different
    // case shows that the lookup ignores case.
    c.argomenti->setParamInt("id_settore", 2);
    c.argomenti->open();
    QCOMPARE(c.argomenti->fieldByName("Id_Argomento").asInteger(), 20);
    c.settori->next();
    c.settori->first();
    // Returning to sector 1 still gives topic 20: the program's value beats the master's.
    QCOMPARE(c.argomenti->fieldByName("Id_Argomento").asInteger(), 20);
    c.argomenti->clearParam("Id_Settore");
    c.settori->next(); // the master's value counts again
    // Sector 2's first topic is 20, so this check alone cannot tell the two sources apart; the
    // move to sector 1 below does, giving 10.
    QCOMPARE(c.argomenti->fieldByName("Id_Argomento").asInteger(), 20);
    c.settori->first();
    QCOMPARE(c.argomenti->fieldByName("Id_Argomento").asInteger(), 10);
}

void TestChain::firstRowAfterOpen()
{
    Chain c;
    c.openAll();
    c.titoli->last();
    c.titoli->close();
    c.titoli->open();
    // Reopening starts at row 0 even though the cursor was on the last row before closing.
    QCOMPARE(c.titoli->recNo(), 0);
    QCOMPARE(c.body(), QString("corpo 1-10-A"));
}

void TestChain::detailEditOnMasterMove_data()
{
    QTest::addColumn<bool>("change");
    QTest::addColumn<QString>("stored");
    // A changed edit is posted when the master moves; an unchanged one is cancelled and the store
    // keeps the old body.
    QTest::newRow("changed: posted") << true << "cambiato";
    QTest::newRow("unchanged: dropped") << false << "corpo 1-10-A";
}

void TestChain::detailEditOnMasterMove()
{
    QFETCH(bool, change);
    QFETCH(QString, stored);
    Chain c;
    c.openAll();
    c.blob->edit();
    if (change)
        c.blob->fieldByName("Data_Argomento").setAsString("cambiato");
    // Moving blob's master ends its pending edit and re-runs it for memo B.
    c.titoli->next();
    QCOMPARE(c.blob->state(), Query::State::Browse);
    QCOMPARE(c.body(), QString("corpo 1-10-B"));
    // Reads the store directly, so the check sees what was actually written.
    QCOMPARE(c.f.scalar("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = 'A'").toString(), stored);
}

void TestChain::controlsOff()
{
    Chain c;
    c.openAll();
    QSignalSpy moved(&c.dsSettori, &DataSource::currentChanged);
    QSignalSpy reran(c.argomenti.get(), &Query::afterOpen);
    // With controls disabled, moving the master fires no currentChanged and no detail re-run, so
    // argomenti stays on sector 1.
    c.settori->disableControls();
    c.settori->next();
    QCOMPARE(moved.count(), 0);
    QCOMPARE(reran.count(), 0);
    QCOMPARE(c.argomenti->fieldByName("Id_Settore").asInteger(), 1);
    c.settori->enableControls(); // back on: details follow the current row
    QCOMPARE(c.argomenti->fieldByName("Id_Settore").asInteger(), 2);
    QCOMPARE(c.body(), QString("corpo 2-20-Z"));
}

void TestChain::dataSourceSignals()
{
    Chain c;
    QSignalSpy opened(&c.dsTitoli, &DataSource::opened);
    QSignalSpy closed(&c.dsTitoli, &DataSource::closed);
    QSignalSpy current(&c.dsTitoli, &DataSource::currentChanged);
    QSignalSpy record(&c.dsTitoli, &DataSource::recordChanged);
    QSignalSpy state(&c.dsTitoli, &DataSource::stateChanged);
    QSignalSpy update(&c.dsTitoli, &DataSource::updateData);
    c.openAll();
    QCOMPARE(opened.count(), 1);
    c.titoli->next();
    // A cursor move fires currentChanged once.
    QCOMPARE(current.count(), 1);
    c.titoli->edit();
    // Entering edit fires recordChanged once.
    QCOMPARE(record.count(), 1);
    c.titoli->post();
    // Posting fires updateData once and a second recordChanged.
    QCOMPARE(update.count(), 1);
    QCOMPARE(record.count(), 2);
    QVERIFY(state.count() >= 3); // open, edit, post
    c.titoli->close();
    QCOMPARE(closed.count(), 1);
}

// The macro supplies main() without a GUI application; the moc include is needed because
// TestChain, a Q_OBJECT, is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestChain)
#include "tst_chain.moc"
