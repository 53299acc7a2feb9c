// The lookup list box driven on its own over a real store: a title query with the body
// query as its detail, so every pick shows in the chain.
#include "LookupListBox.h"

#include "CatalogueStore.h"
#include "DataSource.h"
#include "Query.h"
#include "Statements.h"

#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace vavo;
using vavo::testing::CatalogueStore;

namespace {

// Topic (1, 1): ALFA, BETA, Beta due, DELTA, GAMMA, gamma (stored order: binary).
// Topic (1, 2): BETA, ZETA.  Topic (1, 3): nothing.
struct Fixture {
    // Declared first, so it outlives the queries that use its database, as members are destroyed
    // in reverse order.
    CatalogueStore store;
    Query titles;
    DataSource titleSource;
    Query body;
    // Owns the list box and, declared after the source, is destroyed before it.
    QWidget window;
    LookupListBox *list = nullptr;
    // Milliseconds given by the list's search clock; tests step it by hand to cross or stay inside
    // the typing timeout.
    qint64 now = 0;

    explicit Fixture(int manyTitles = 0)
    {
        // Each memo's body defaults to "body of " plus its title, which the body checks compare.
        for (const char *t : {"ALFA", "BETA", "Beta due", "DELTA", "GAMMA", "gamma"})
            store.memo(1, 1, QString::fromLatin1(t));
        store.memo(1, 2, QStringLiteral("BETA"));
        store.memo(1, 2, QStringLiteral("ZETA"));
        // Titles run from "T00000" up, padded to five digits, with bodies "body 0" up; 20000 gives
        // T19999 last.
        if (manyTitles)
            store.memos(1, 4, manyTitles, QStringLiteral("T"));
        titles.setObjectName(QStringLiteral("qry_Titoli"));
        titles.setDatabase(store.db.get());
        titles.setSql(Statements::TitleList);
        titles.setParamInt(QStringLiteral("Id_Settore"), 1);
        // Sector 1 topic 1 to start; openTopic changes only the topic.
        titles.setParamInt(QStringLiteral("Id_Argomento"), 1);
        titleSource.setDataSet(&titles);
        body.setObjectName(QStringLiteral("qry_Argomenti_Blob"));
        body.setDatabase(store.db.get());
        body.setSql(Statements::Body);
        // The body query reads the memo of whichever title is current.
        body.setDataSource(&titleSource);

        auto *layout = new QVBoxLayout(&window);
        list = new LookupListBox(&window);
        list->setObjectName(QStringLiteral("titles"));
        list->setListSource(&titleSource);
        list->setListField(QStringLiteral("Titolo"));
        // The key is the title itself, so the key kept from one topic is looked up by exact title
        // in the next.
        list->setKeyField(QStringLiteral("Titolo"));
        list->setSearchClock([this] { return now; });
        layout->addWidget(list);
        window.resize(200, 160);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        list->setFocus();
    }

    void openTopic(int topic)
    {
        titles.close();
        titles.setParamInt(QStringLiteral("Id_Argomento"), topic);
        titles.open();
        // The body is opened after the titles, once a title row is current.
        body.open();
    }
    QString currentTitle() const
    {
        // Empty when closed or empty, so tests on an empty topic compare with an empty string.
        return titles.active() && !titles.isEmpty() ? titles.fieldByName(QStringLiteral("Titolo")).asString() : QString();
    }
    QString bodyText() const
    {
        return body.active() && !body.isEmpty() ? body.fieldByName(QStringLiteral("Data_Argomento")).asString()
                                                : QString();
    }
    // Rows here are records: there is no prompt row.
    QPoint rowCentre(int row) const { return list->visualRect(list->model()->index(row, 0)).center(); }
    int selectedRow() const
    {
        const QModelIndexList s = list->selectionModel()->selectedIndexes();
        // -1 unless exactly one row is selected.
        return s.size() == 1 ? s.first().row() : -1;
    }
};

} // namespace

class TestLookupListBox : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(m_home.isValid());
        vavo::testing::isolateUserFolders(m_home);
    }

    void showsEveryTitleInQueryOrder()
    {
        Fixture f;
        QCOMPARE(f.list->model()->rowCount(), 0);
        QCOMPARE(f.list->selectedItem(), QString());
        f.openTopic(1);
        QStringList shown;
        for (int r = 0; r < f.list->model()->rowCount(); ++r)
            shown << f.list->model()->index(r, 0).data().toString();
        // Query order, not a sort ignoring case: the uppercase titles come before lowercase
        // "gamma".
        QCOMPARE(shown, (QStringList{"ALFA", "BETA", "Beta due", "DELTA", "GAMMA", "gamma"}));
        // Opening selects the first row.
        QCOMPARE(f.selectedRow(), 0);
        QCOMPARE(f.list->selectedItem(), QStringLiteral("ALFA"));

        f.openTopic(3); // no titles
        QCOMPARE(f.list->model()->rowCount(), 0);
        QCOMPARE(f.list->selectedItem(), QString());
        f.titles.close();
        QCOMPARE(f.list->selectedItem(), QString());
    }

    void leftPressPicksRightPressChangesNothing()
    {
        Fixture f;
        f.openTopic(1);
        int rowAtMouseDown = -1;
        connect(f.list, &LookupListBox::mouseDown, f.list, [&] { rowAtMouseDown = f.titles.recNo(); });
        QSignalSpy down(f.list, &LookupListBox::mouseDown);

        QTest::mousePress(f.list->viewport(), Qt::LeftButton, {}, f.rowCentre(3));
        QCOMPARE(f.currentTitle(), QStringLiteral("DELTA"));
        QCOMPARE(f.bodyText(), QStringLiteral("body of DELTA")); // the body followed
        QCOMPARE(f.list->keyValue().toString(), QStringLiteral("DELTA"));
        QCOMPARE(f.list->selectedItem(), QStringLiteral("DELTA"));
        QCOMPARE(f.selectedRow(), 3);
        QCOMPARE(down.count(), 1);
        // The handler saw the new record, so the press was applied before mouseDown was emitted.
        QCOMPARE(rowAtMouseDown, 3); // the press was handled before the signal
        QTest::mouseRelease(f.list->viewport(), Qt::LeftButton, {}, f.rowCentre(3));

        QTest::mousePress(f.list->viewport(), Qt::RightButton, {}, f.rowCentre(1));
        QCOMPARE(f.currentTitle(), QStringLiteral("DELTA"));
        QCOMPARE(f.list->keyValue().toString(), QStringLiteral("DELTA"));
        QCOMPARE(down.count(), 2);
        // A right press emits mouseDown with its button but leaves the record alone.
        QCOMPARE(down.last().at(0).value<Qt::MouseButton>(), Qt::RightButton);

        // Below the last row: nothing picked, the signal still comes.
        QTest::mousePress(f.list->viewport(), Qt::LeftButton, {}, QPoint(5, f.list->viewport()->height() - 2));
        QCOMPARE(f.currentTitle(), QStringLiteral("DELTA"));
        QCOMPARE(down.count(), 3);
    }

    // E.g. "down" starts on BETA, record 1, and reaches "Beta due"; the ends hold still at ALFA
    // and gamma.
    void navigationKeysPick_data()
    {
        QTest::addColumn<int>("startRow");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("title");

        QTest::newRow("down") << 1 << int(Qt::Key_Down) << "Beta due";
        QTest::newRow("up") << 1 << int(Qt::Key_Up) << "ALFA";
        QTest::newRow("up at the top") << 0 << int(Qt::Key_Up) << "ALFA";
        QTest::newRow("down at the bottom") << 5 << int(Qt::Key_Down) << "gamma";
        QTest::newRow("home") << 4 << int(Qt::Key_Home) << "ALFA";
        QTest::newRow("end") << 0 << int(Qt::Key_End) << "gamma";
        QTest::newRow("page down") << 0 << int(Qt::Key_PageDown) << "gamma";
        QTest::newRow("page up") << 5 << int(Qt::Key_PageUp) << "ALFA";
    }

    void navigationKeysPick()
    {
        QFETCH(int, startRow);
        QFETCH(int, key);
        QFETCH(QString, title);
        Fixture f;
        // Done before opening so all six rows are visible and one page reaches either end.
        f.window.resize(200, 400); // every row visible: a page reaches the end
        f.openTopic(1);
        QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.rowCentre(startRow));
        QTest::keyClick(f.list, Qt::Key(key));
        QCOMPARE(f.currentTitle(), title);
        QCOMPARE(f.list->keyValue().toString(), title);
        QCOMPARE(f.bodyText(), QStringLiteral("body of ") + title);
        QCOMPARE(f.list->selectedItem(), title);
    }

    void typeToSearch_data()
    {
        QTest::addColumn<QString>("typed");   // one character per key
        QTest::addColumn<QList<int>>("gaps"); // milliseconds before each key
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("search");

        QTest::newRow("case ignored") << "g" << QList<int>{0} << "GAMMA" << "g";
        // Gaps of 1999 ms keep adding to the text; "bet" matches BETA first, ahead of "Beta due".
        QTest::newRow("characters add up") << "bet" << QList<int>{0, 1999, 1999} << "BETA" << "bet";
        QTest::newRow("space and more") << "beta d" << QList<int>{0, 10, 10, 10, 10, 10} << "Beta due" << "beta d";
        // A 2000 ms gap starts a new search, so the text becomes "d" and DELTA is found.
        QTest::newRow("a pause starts again") << "bd" << QList<int>{0, 2000} << "DELTA" << "d";
        // "x" makes the text match nothing, so it is dropped and the list stays on BETA.
        QTest::newRow("no match keeps the text") << "bx" << QList<int>{0, 10} << "BETA" << "b";
    }

    void typeToSearch()
    {
        QFETCH(QString, typed);
        QFETCH(QList<int>, gaps);
        Fixture f;
        f.openTopic(1);
        for (int i = 0; i < typed.size(); ++i) {
            f.now += gaps.at(i);
            // The char overload sends the letter as the key's text.
            QTest::keyClick(f.list, typed.at(i).toLatin1());
        }
        QTEST(f.currentTitle(), "title");
        QTEST(f.list->searchText(), "search");
        QCOMPARE(f.list->keyValue().toString(), f.currentTitle());
    }

    void searchTextStopsAt32Characters()
    {
        Fixture f;
        const QString longTitle = QStringLiteral("M").repeated(40);
        f.store.memo(1, 1, longTitle);
        f.openTopic(1);
        // 35 keys, but the text stops at 32 characters and still matches the 40-character title.
        for (int i = 0; i < 35; ++i)
            QTest::keyClick(f.list, 'm');
        QCOMPARE(f.currentTitle(), longTitle);
        QCOMPARE(f.list->searchText().size(), 32);
        // Backspace clears the whole search text, not one character.
        QTest::keyClick(f.list, Qt::Key_Backspace);
        QCOMPARE(f.list->searchText(), QString());
    }

    void searchFindsAccentedTitles()
    {
        Fixture f;
        f.store.memo(1, 1, QStringLiteral("ÈPOCA"));
        f.openTopic(1);
        // Sent as text with no key code, so the search goes by the character, and it must match È
        // with case ignored.
        QTest::sendKeyEvent(QTest::Click, f.list, Qt::Key_unknown, QStringLiteral("è"), Qt::NoModifier);
        QCOMPARE(f.currentTitle(), QStringLiteral("ÈPOCA"));
    }

    void openingLooksUpThePickedTitle_data()
    {
        QTest::addColumn<int>("pickRow");
        QTest::addColumn<int>("otherTopic");
        QTest::addColumn<QString>("title");

        // Topic 2 holds ALFA, BETA, GAMMA, ZETA: BETA is found again; DELTA is missing, so the
        // first row, ALFA, is current; lowercase "gamma" does not match GAMMA; topic 3 has no
        // rows.
        QTest::newRow("same title in the other topic") << 1 << 2 << "BETA";
        QTest::newRow("title missing: first row") << 3 << 2 << "ALFA";
        QTest::newRow("case counts") << 5 << 2 << "ALFA";
        QTest::newRow("topic without titles") << 1 << 3 << "";
    }

    void openingLooksUpThePickedTitle()
    {
        QFETCH(int, pickRow);
        QFETCH(int, otherTopic);
        Fixture f;
        f.store.memo(1, 2, QStringLiteral("ALFA")); // topic 2: ALFA, BETA, GAMMA, ZETA
        f.store.memo(1, 2, QStringLiteral("GAMMA"));
        f.openTopic(1);
        QTest::mouseClick(f.list->viewport(), Qt::LeftButton, {}, f.rowCentre(pickRow));
        const QString picked = f.currentTitle();
        f.openTopic(otherTopic);
        QTEST(f.currentTitle(), "title");
        QCOMPARE(f.list->selectedItem(), f.currentTitle());
        QCOMPARE(f.bodyText(), f.currentTitle().isEmpty() ? QString() : QStringLiteral("body of ") + f.currentTitle());
        // The picked key is kept even when not found, ready for the next topic.
        QCOMPARE(f.list->keyValue().toString(), picked); // kept for the next topic
        if (!f.currentTitle().isEmpty())
            QCOMPARE(f.selectedRow(), f.titles.recNo());
    }

    void largeListOpensWithoutReadingEveryRow()
    {
        Fixture f(20000);
        f.openTopic(4);
        // All 20000 rows are counted as soon as the topic opens.
        QCOMPARE(f.list->model()->rowCount(), 20000);
        QTest::keyClick(f.list, Qt::Key_End);
        QCOMPARE(f.currentTitle(), QStringLiteral("T19999"));
        QCOMPARE(f.bodyText(), QStringLiteral("body 19999"));
        // End scrolled the view, so the last row is on screen.
        QVERIFY(f.list->visualRect(f.list->model()->index(19999, 0)).intersects(f.list->viewport()->rect()));
    }

private:
    // Holds the user folders for the whole run.
    QTemporaryDir m_home;
};

QTEST_MAIN(TestLookupListBox)
#include "tst_LookupListBox.moc"
