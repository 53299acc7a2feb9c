// The lookup combo box driven on its own over a real store: a sector list query with
// its topic list as a detail, so moving the picker's current row shows in the chain.
#include "LookupComboBox.h"

#include "CatalogueStore.h"
#include "DataSource.h"
#include "Query.h"
#include "Statements.h"

#include <QApplication>
#include <QLineEdit>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace vavo;
using vavo::testing::CatalogueStore;

namespace {

// Set as the combo's empty display and also expected as the first row of the list, so both checks
// use the same string.
const QString kPrompt = QStringLiteral("Selezionare un settore dalla lista");

// Sectors by description: Alfa (2), Beta (1), Delta (3), Gamma (4); each has one topic
// whose key is ten times the sector's.
struct Fixture {
    // Declared first, so it is built before and destroyed after the queries that hold a pointer to
    // its database; members are destroyed in reverse order of declaration.
    CatalogueStore store;
    Query sectors;
    DataSource sectorSource;
    Query topics;
    // Owns the combo and the line edit as children; being declared after the queries and the
    // source, it is destroyed first, so the combo goes before the source it looks up in.
    QWidget window;
    LookupComboBox *combo = nullptr;
    QLineEdit *other = nullptr;
    // Milliseconds returned by the combo's search clock; tests advance it by hand, so the typing
    // timeout depends on these steps and not on real time.
    qint64 now = 0;

    explicit Fixture(int extraSectors = 0)
    {
        store.sector(1, QStringLiteral("Beta"));
        store.sector(2, QStringLiteral("Alfa"));
        store.sector(3, QStringLiteral("Delta"));
        store.sector(4, QStringLiteral("Gamma"));
        // Padded to three digits so the extras sort among themselves, e.g. i = 7 gives "Zeta 007",
        // all after Gamma by description.
        for (int i = 0; i < extraSectors; ++i)
            store.sector(100 + i, QStringLiteral("Zeta %1").arg(i, 3, 10, QLatin1Char('0')));
        // Sector 3, for instance, gets topic 30.
        for (int s = 1; s <= 4; ++s)
            store.topic(s, s * 10, QStringLiteral("Topic of %1").arg(s));
        sectors.setObjectName(QStringLiteral("qry_Settori"));
        sectors.setDatabase(store.db.get());
        sectors.setSql(Statements::SectorList);
        sectorSource.setDataSet(&sectors);
        topics.setObjectName(QStringLiteral("qry_Argomenti"));
        topics.setDatabase(store.db.get());
        topics.setSql(Statements::TopicList);
        // Through the sector source the topic query follows whichever sector row is current, which
        // topicSector() reads back.
        topics.setDataSource(&sectorSource);

        auto *layout = new QVBoxLayout(&window);
        combo = new LookupComboBox(&window);
        combo->setObjectName(QStringLiteral("picker"));
        combo->setLookupSource(&sectorSource);
        combo->setLookupField(QStringLiteral("Id_Settore"));
        combo->setLookupDisplay(QStringLiteral("Descrizione"));
        combo->setDisplayEmpty(kPrompt);
        // The value string the combo reports while nothing is chosen; every test compares against
        // it.
        combo->setEmptyValue(QStringLiteral("null"));
        combo->setDropDownCount(8);
        // The lambda keeps this, so the fixture must stay where it was built while the combo
        // lives.
        combo->setSearchClock([this] { return now; });
        other = new QLineEdit(&window);
        layout->addWidget(combo);
        layout->addWidget(other);
        window.resize(300, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        combo->setFocus();
    }

    int currentKey() const { return sectors.fieldByName(QStringLiteral("Id_Settore")).asInteger(); }
    int topicSector() const
    {
        // Gives -1 when the topics query is closed or has no row, so a comparison with
        // currentKey() fails instead of reading a missing field.
        return topics.active() && !topics.isEmpty() ? topics.fieldByName(QStringLiteral("Id_Settore")).asInteger() : -1;
    }
    QListView *list() const { return combo->listView(); }
    QPoint rowCentre(int listRow) const
    {
        // These are list rows: row 0 is the prompt, so record n of the sector query sits in row n
        // + 1.
        return list()->visualRect(list()->model()->index(listRow, 0)).center();
    }
};

} // namespace

class TestLookupComboBox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        // Runs once before every test function, with m_home kept for the whole run.
        vavo::testing::isolateUserFolders(m_home);
    }

    void promptAtStartNothingWhileClosedLater()
    {
        Fixture f;
        QCOMPARE(f.combo->value(), QStringLiteral("null"));
        QCOMPARE(f.combo->displayText(), kPrompt);

        QSignalSpy down(f.combo, &LookupComboBox::dropDown);
        QSignalSpy up(f.combo, &LookupComboBox::closeUp);
        // With the sector query not yet open, neither the click, F4 nor a letter may open the list
        // or emit either signal.
        QTest::mouseClick(f.combo, Qt::LeftButton);
        QTest::keyClick(f.combo, Qt::Key_F4);
        QTest::keyClick(f.combo, Qt::Key_B);
        QVERIFY(!f.combo->listVisible());
        QCOMPARE(down.count(), 0);
        QCOMPARE(up.count(), 0);

        f.sectors.open();
        f.combo->setValue(QStringLiteral("3"));
        QCOMPARE(f.combo->displayText(), QStringLiteral("Delta"));
        f.sectors.close();
        // A closed query gives an empty display, not the prompt, even though a value is set.
        QCOMPARE(f.combo->displayText(), QString());
        QCOMPARE(f.combo->value(), QStringLiteral("3")); // a closed query keeps the value
    }

    void dropDownComesBeforeTheListAndShowsPromptFirst()
    {
        Fixture f;
        f.sectors.open();
        f.topics.open();
        bool visibleAtSignal = true;
        // Connected before the spy and reading listVisible() inside the handler, so it shows
        // whether the signal came before the list was shown.
        connect(f.combo, &LookupComboBox::dropDown, f.combo, [&] { visibleAtSignal = f.combo->listVisible(); });
        QSignalSpy down(f.combo, &LookupComboBox::dropDown);

        QTest::mouseClick(f.combo, Qt::LeftButton);
        QVERIFY(f.combo->listVisible());
        QCOMPARE(down.count(), 1);
        QVERIFY(!visibleAtSignal);
        QAbstractItemModel *model = f.list()->model();
        // The prompt plus four sectors in description order: Alfa is record 0 and list row 1.
        QCOMPARE(model->rowCount(), 5);
        QStringList shown;
        for (int r = 0; r < model->rowCount(); ++r)
            shown << model->index(r, 0).data().toString();
        QCOMPARE(shown, (QStringList{kPrompt, "Alfa", "Beta", "Delta", "Gamma"}));
        QCOMPARE(f.combo->highlightedRow(), 0); // no value: the prompt
        QCOMPARE(f.sectors.recNo(), 0);
    }

    void highlightMovesTheCurrentRowAtOnce()
    {
        Fixture f;
        f.sectors.open();
        f.topics.open();
        f.combo->setValue(QStringLiteral("1")); // Beta
        f.combo->showList();
        // Beta is record 1, so with the prompt ahead of it it sits in list row 2.
        QCOMPARE(f.combo->highlightedRow(), 2);

        QTest::keyClick(f.list(), Qt::Key_Down);
        QCOMPARE(f.combo->highlightedRow(), 3);
        QCOMPARE(f.currentKey(), 3);
        // The query moved at the highlight, with no accept, and the topic detail moved with it.
        QCOMPARE(f.topicSector(), 3); // the detail followed the highlight

        QTest::keyClick(f.list(), Qt::Key_Home); // the prompt row leaves the current row alone
        QCOMPARE(f.combo->highlightedRow(), 0);
        QCOMPARE(f.currentKey(), 3);

        // End reaches Gamma, key 4; PageUp then goes back to row 0, since eight rows fit in a
        // page.
        QTest::keyClick(f.list(), Qt::Key_End);
        QCOMPARE(f.currentKey(), 4);
        QTest::keyClick(f.list(), Qt::Key_PageUp);
        QCOMPARE(f.combo->highlightedRow(), 0);
        QCOMPARE(f.combo->value(), QStringLiteral("1")); // nothing accepted yet
        QCOMPARE(f.combo->displayText(), QStringLiteral("Beta"));
    }

    // Worked rows: from "null" the highlight starts on the prompt, two Downs reach Beta in row 2
    // and Return accepts key 1; "esc after moving" starts on Delta, Up moves the query to Beta
    // (key 1), yet Escape keeps the value 3; "tab dismisses" leaves the query on Gamma, key 4,
    // with the value still 2.
    void acceptOrDismiss_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<QList<int>>("keys");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("currentKey");

        QTest::newRow("enter on a row") << "null" << QList<int>{Qt::Key_Down, Qt::Key_Down, Qt::Key_Return} << "1"
                                        << "Beta" << 1;
        QTest::newRow("enter on the prompt") << "3" << QList<int>{Qt::Key_Home, Qt::Key_Enter} << "null" << kPrompt << 3;
        QTest::newRow("esc after moving") << "3" << QList<int>{Qt::Key_Up, Qt::Key_Escape} << "3" << "Delta" << 1;
        QTest::newRow("tab dismisses") << "2" << QList<int>{Qt::Key_End, Qt::Key_Tab} << "2" << "Alfa" << 4;
        QTest::newRow("f4 accepts") << "2" << QList<int>{Qt::Key_Down, Qt::Key_F4} << "1" << "Beta" << 1;
    }

    void acceptOrDismiss()
    {
        QFETCH(QString, start);
        QFETCH(QList<int>, keys);
        Fixture f;
        f.sectors.open();
        f.topics.open();
        f.combo->setValue(start);
        f.combo->showList();
        QString valueAtCloseUp = QStringLiteral("<none>");
        // Records the value seen inside closeUp, showing the value is already accepted or restored
        // when the signal comes.
        connect(f.combo, &LookupComboBox::closeUp, f.combo, [&] { valueAtCloseUp = f.combo->value(); });
        QSignalSpy up(f.combo, &LookupComboBox::closeUp);

        for (int key : keys)
            QTest::keyClick(f.list(), Qt::Key(key));

        QVERIFY(!f.combo->listVisible());
        QCOMPARE(up.count(), 1);
        QTEST(f.combo->value(), "value");
        QCOMPARE(valueAtCloseUp, f.combo->value());
        QTEST(f.combo->displayText(), "display");
        QTEST(f.currentKey(), "currentKey");
        // In every row the topic detail ends on the query's current sector, accepted or not.
        QCOMPARE(f.topicSector(), f.currentKey());
    }

    void mousePressReleaseAcceptsClickElsewhereDismisses()
    {
        Fixture f;
        f.sectors.open();
        f.combo->setValue(QStringLiteral("2"));
        QSignalSpy up(f.combo, &LookupComboBox::closeUp);

        f.combo->showList();
        QWidget *viewport = f.list()->viewport();
        QTest::mousePress(viewport, Qt::LeftButton, {}, f.rowCentre(1));
        QCOMPARE(f.currentKey(), 2);
        // Built by hand so the move carries the held left button in its buttons state and counts
        // as a drag.
        QMouseEvent drag(QEvent::MouseMove, f.rowCentre(4), viewport->mapToGlobal(f.rowCentre(4)), Qt::NoButton,
                         Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drag);
        QCOMPARE(f.combo->highlightedRow(), 4);
        QCOMPARE(f.currentKey(), 4);
        QCOMPARE(f.combo->value(), QStringLiteral("2"));
        // Releasing over Gamma accepts it: the value becomes 4 and the list closes.
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, f.rowCentre(4));
        QVERIFY(!f.combo->listVisible());
        QCOMPARE(f.combo->value(), QStringLiteral("4"));
        QCOMPARE(up.count(), 1);

        f.combo->showList();
        // Clicking row 2 accepts Beta, so the value becomes 1.
        QTest::mouseClick(viewport, Qt::LeftButton, {}, f.rowCentre(2)); // Beta highlighted, then...
        QCOMPARE(f.combo->value(), QStringLiteral("1"));
        f.combo->showList();
        QTest::mousePress(viewport, Qt::LeftButton, {}, f.rowCentre(3));
        QWidget *popup = f.list()->window();
        // The point lies outside the popup, so the click dismisses the list: the value stays Beta
        // while the query stays on Delta, key 3, where the press left it; closeUp has now come
        // once for each of the three lists.
        QTest::mouseClick(popup, Qt::LeftButton, {}, QPoint(-20, -200)); // ...a click elsewhere
        QVERIFY(!f.combo->listVisible());
        QCOMPARE(f.combo->value(), QStringLiteral("1"));
        QCOMPARE(f.combo->displayText(), QStringLiteral("Beta"));
        QCOMPARE(f.currentKey(), 3);
        QCOMPARE(up.count(), 3);
    }

    // Rows use record numbers: "found elsewhere" starts on Alfa (0), and setting 3 moves to Delta,
    // record 2, with one scroll; a key that is absent or not a number leaves the record alone and
    // turns the value to "null".
    void settingTheValueLooksItUp_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<QString>("set");
        QTest::addColumn<int>("row");
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("display");
        QTest::addColumn<int>("scrolls");

        QTest::newRow("found elsewhere") << 0 << "3" << 2 << "3" << "Delta" << 1;
        QTest::newRow("found at the current row") << 2 << "3" << 2 << "3" << "Delta" << 0;
        QTest::newRow("not found") << 1 << "99" << 1 << "null" << kPrompt << 0;
        QTest::newRow("empty value") << 3 << "null" << 3 << "null" << kPrompt << 0;
        QTest::newRow("not a number") << 3 << "abc" << 3 << "null" << kPrompt << 0;
    }

    void settingTheValueLooksItUp()
    {
        QFETCH(int, startRow);
        QFETCH(QString, set);
        Fixture f;
        f.sectors.open();
        f.sectors.moveTo(startRow);
        // Made after moveTo, so it counts only the moves setValue makes.
        QSignalSpy scrolls(&f.sectors, &Query::afterScroll);
        f.combo->setValue(set);
        QTEST(f.sectors.recNo(), "row");
        QTEST(f.combo->value(), "value");
        QTEST(f.combo->displayText(), "display");
        QTEST(int(scrolls.count()), "scrolls");
    }

    void openingTheQueryLooksTheValueUp()
    {
        Fixture f;
        f.sectors.open();
        f.combo->setValue(QStringLiteral("4"));
        f.sectors.close();
        f.sectors.open(); // first row current, then the picker moves it to its value
        QCOMPARE(f.currentKey(), 4);
        QCOMPARE(f.combo->displayText(), QStringLiteral("Gamma"));

        f.sectors.close();
        f.store.exec(QStringLiteral("DELETE FROM Settori WHERE Id_Settore = 4"));
        f.sectors.open();
        QCOMPARE(f.combo->value(), QStringLiteral("null"));
        QCOMPARE(f.combo->displayText(), kPrompt);
        // With sector 4 gone the value is not found, so the picker empties and the query stays on
        // its first row.
        QCOMPARE(f.sectors.recNo(), 0);
    }

    // While closed, Up and Down step the query and accept at once: from Beta (1) Down gives Delta
    // (3) and Up gives Alfa (2), the ends hold still, and Escape empties the value but leaves the
    // query where it was.
    void keysWhileClosed_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("currentKey");

        QTest::newRow("down") << "1" << int(Qt::Key_Down) << "3" << 3;
        QTest::newRow("up") << "1" << int(Qt::Key_Up) << "2" << 2;
        QTest::newRow("up at the first row") << "2" << int(Qt::Key_Up) << "2" << 2;
        QTest::newRow("down at the last row") << "4" << int(Qt::Key_Down) << "4" << 4;
        QTest::newRow("down without a value") << "null" << int(Qt::Key_Down) << "2" << 2;
        QTest::newRow("up without a value") << "null" << int(Qt::Key_Up) << "2" << 2;
        QTest::newRow("esc empties") << "3" << int(Qt::Key_Escape) << "null" << 3;
    }

    void keysWhileClosed()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        Fixture f;
        f.sectors.open();
        f.topics.open();
        f.combo->setValue(start);
        if (start == QStringLiteral("null"))
            f.sectors.moveTo(2); // the value is not listed: Up and Down start from the first row
        QSignalSpy down(f.combo, &LookupComboBox::dropDown);
        QSignalSpy up(f.combo, &LookupComboBox::closeUp);
        // Sent to the combo itself with the list closed, so neither signal may come.
        QTest::keyClick(f.combo, Qt::Key(key));
        QTEST(f.combo->value(), "value");
        QTEST(f.currentKey(), "currentKey");
        QCOMPARE(f.topicSector(), f.currentKey());
        QVERIFY(!f.combo->listVisible());
        QCOMPARE(down.count(), 0);
        QCOMPARE(up.count(), 0);
    }

    void typingDropsTheListDownAndSearches()
    {
        Fixture f;
        f.sectors.open();
        QSignalSpy down(f.combo, &LookupComboBox::dropDown);
        QSignalSpy up(f.combo, &LookupComboBox::closeUp);

        QTest::keyClick(f.combo, Qt::Key_G, Qt::NoModifier);
        QVERIFY(f.combo->listVisible());
        QCOMPARE(down.count(), 1);
        QCOMPARE(f.currentKey(), 4); // Gamma: the character went on to the list

        f.now += 500;
        QTest::keyClick(f.list(), Qt::Key_A); // "ga" still Gamma
        QCOMPARE(f.currentKey(), 4);
        // A 500 ms step stays inside the timeout, so the text keeps growing.
        f.now += 500;
        QTest::keyClick(f.list(), Qt::Key_X); // "gax" matches nothing: dropped
        QCOMPARE(f.currentKey(), 4);
        // A 2000 ms step is long enough to start over, so "d" alone finds Delta.
        f.now += 2000;
        QTest::keyClick(f.list(), Qt::Key_D); // a pause: a new search
        QCOMPARE(f.currentKey(), 3);
        QTest::keyClick(f.list(), Qt::Key_Escape);
        QCOMPARE(up.count(), 1);
        // Escape accepts nothing, so the value stays "null" though the query is on Delta.
        QCOMPARE(f.combo->value(), QStringLiteral("null"));
    }

    void showsDropDownCountRowsAtATime()
    {
        // 24 sectors plus the prompt make 25 rows, more than the eight the drop-down shows.
        Fixture f(20);
        f.sectors.open();
        f.combo->showList();
        QListView *list = f.list();
        const int rowHeight = list->sizeHintForRow(0);
        QVERIFY(rowHeight > 0);
        QCOMPARE(list->viewport()->height() / rowHeight, 8);
        QVERIFY(list->verticalScrollBar()->maximum() > 0);
        QTest::keyClick(list, Qt::Key_PageDown);
        // With no value the highlight starts on row 0, and a page down goes to row 7, the last of
        // the eight visible rows.
        QCOMPARE(f.combo->highlightedRow(), 7);
    }

    void losingTheFocusDismisses()
    {
        Fixture f;
        f.sectors.open();
        f.combo->setValue(QStringLiteral("2"));
        f.combo->showList();
        QTest::keyClick(f.list(), Qt::Key_Down);
        // Made after the Down, so it counts only the close caused by hiding the popup.
        QSignalSpy up(f.combo, &LookupComboBox::closeUp);
        f.list()->window()->hide(); // the window system closed the list
        QCOMPARE(up.count(), 1);
        QCOMPARE(f.combo->value(), QStringLiteral("2"));
        // Hiding dismisses: the value stays Alfa, 2, while the query stays on Beta, 1, where Down
        // left it.
        QCOMPARE(f.currentKey(), 1);
    }

    void integerValue_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<QString>("error");
        QTest::newRow("key") << "3" << "";
        QTest::newRow("nothing chosen") << "null" << "'null' non è un valore intero valido";
        // One past the largest 32-bit int, so it cannot become an int and is reported like "null".
        QTest::newRow("past 32 bits") << "2147483648" << "'2147483648' non è un valore intero valido";
    }

    void integerValue()
    {
        QFETCH(QString, value);
        QFETCH(QString, error);
        Fixture f;
        f.combo->setValue(value); // closed query: the value is kept as it is
        QCOMPARE(f.combo->value(), value);
        try {
            // For the error rows integerValue() throws before the compare; had it returned,
            // value.toInt() would give 0 and the QVERIFY on an empty error would fail.
            QCOMPARE(f.combo->integerValue(), value.toInt());
            QVERIFY(error.isEmpty());
        } catch (const vavo::StoreError &e) {
            QCOMPARE(e.message(), error);
        }
    }

private:
    // Holds the user folders for the whole run.
    QTemporaryDir m_home;
};

QTEST_MAIN(TestLookupComboBox)
#include "tst_LookupComboBox.moc"
