// The item models behind the title list and the picker keep Qt's item-model contract
// over a real query: their rows change only inside a reset, also while the query's
// controls are off, so that no view ever reads a row count the model did not announce.
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "QueryListModel.h"

#include "CatalogueStore.h"
#include "DataSource.h"
#include "Query.h"
#include "Statements.h"

#include <QAbstractItemModelTester>
#include <QListView>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace vavo;
using vavo::testing::CatalogueStore;

namespace {

// Sectors 1 to 3 and the topics of sector 1; a title list and a sector picker over them.
struct Fixture {
    CatalogueStore store;
    Query sectors;
    DataSource sectorSource;
    Query topics;
    DataSource topicSource;
    QWidget window;
    LookupComboBox *picker = nullptr;
    LookupListBox *list = nullptr;

    Fixture()
    {
        for (int s = 1; s <= 3; ++s)
            store.sector(s, QStringLiteral("Settore %1").arg(s));
        for (int t = 1; t <= 4; ++t)
            store.topic(1, t, QStringLiteral("Argomento %1").arg(t));
        sectors.setObjectName(QStringLiteral("qry_Settori"));
        sectors.setDatabase(store.db.get());
        sectors.setSql(Statements::SectorList);
        sectorSource.setDataSet(&sectors);
        topics.setObjectName(QStringLiteral("qry_Argomenti"));
        topics.setDatabase(store.db.get());
        topics.setSql(Statements::TopicList);
        topics.setParamInt(QStringLiteral("Id_Settore"), 1);
        topics.setRequestLive(true);
        topicSource.setDataSet(&topics);

        auto *layout = new QVBoxLayout(&window);
        picker = new LookupComboBox(&window);
        picker->setLookupSource(&sectorSource);
        picker->setLookupField(QStringLiteral("Id_Settore"));
        picker->setLookupDisplay(QStringLiteral("Descrizione"));
        picker->setDisplayEmpty(QStringLiteral("Selezionare un settore dalla lista"));
        list = new LookupListBox(&window);
        list->setListSource(&topicSource);
        list->setListField(QStringLiteral("Descrizione"));
        layout->addWidget(picker);
        layout->addWidget(list);
        window.resize(240, 200);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
    }

    QAbstractItemModel *pickerModel() const { return picker->findChild<QueryListModel *>(); }
};

} // namespace

class TestQueryListModel : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        vavo::testing::isolateUserFolders(m_home);
    }

    // Qt's own checker over both models through opens, moves, row changes, closes and
    // the picker's list: it fails the test on the first broken rule.
    void testerFindsNoFault()
    {
        Fixture f;
        QVERIFY(f.pickerModel());
        QAbstractItemModelTester listTester(f.list->model(), QAbstractItemModelTester::FailureReportingMode::QtTest);
        QAbstractItemModelTester pickerTester(f.pickerModel(), QAbstractItemModelTester::FailureReportingMode::QtTest);

        f.sectors.open();
        f.topics.open();
        QCOMPARE(f.list->model()->rowCount(), 4);
        QCOMPARE(f.pickerModel()->rowCount(), 4); // the prompt, then three sectors
        f.picker->setValue(QStringLiteral("2"));
        f.picker->showList();
        QTest::keyClick(f.picker->listView(), Qt::Key_Down);
        f.picker->hideList(true);
        QTest::keyClick(f.list, Qt::Key_End);

        f.store.topic(1, 5, QStringLiteral("Argomento 5"));
        f.topics.close();
        f.topics.open();
        QCOMPARE(f.list->model()->rowCount(), 5);
        f.topics.edit();
        f.topics.fieldByName(QStringLiteral("Descrizione")).setAsString(QStringLiteral("Rinominato"));
        f.topics.post();
        f.topics.close();
        f.sectors.close();
        QCOMPARE(f.list->model()->rowCount(), 0);
        QCOMPARE(f.pickerModel()->rowCount(), 1);
    }

    // With the controls off the query runs again with other rows and tells nobody: the
    // models keep the count they announced until the controls come back with a reset.
    void rowsChangeOnlyInAReset_data()
    {
        QTest::addColumn<bool>("picker");
        QTest::newRow("title list") << false;
        QTest::newRow("picker") << true;
    }

    void rowsChangeOnlyInAReset()
    {
        QFETCH(bool, picker);
        Fixture f;
        Query &query = picker ? f.sectors : f.topics;
        QAbstractItemModel *model = picker ? f.pickerModel() : f.list->model();
        QAbstractItemModelTester tester(model, QAbstractItemModelTester::FailureReportingMode::QtTest);
        query.open();
        const int before = model->rowCount();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);

        query.disableControls();
        f.store.exec(picker ? QStringLiteral("DELETE FROM Settori WHERE Id_Settore > 1")
                            : QStringLiteral("DELETE FROM Argomenti WHERE Id_Argomento > 1"));
        query.close();
        query.open();
        QCOMPARE(query.recordCount(), 1);
        QCOMPARE(model->rowCount(), before);
        for (int row = 0; row < before; ++row)
            model->data(model->index(row, 0)); // rows past the query's end read as empty
        QCOMPARE(resets.count(), 0);

        query.enableControls();
        QVERIFY(resets.count() > 0);
        QCOMPARE(model->rowCount(), before - 2 + (picker ? 0 : -1));
    }

private:
    QTemporaryDir m_home;
};

QTEST_MAIN(TestQueryListModel)
#include "tst_QueryListModel.moc"
