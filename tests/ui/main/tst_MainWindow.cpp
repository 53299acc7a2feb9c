// The main window driven offscreen through its real controls: the pickers, the title list,
// the query chain behind them, the pop-up menus and the caption clock.
#include "Memo_Unit1.h"

#include "CatalogueStore.h"
#include "ClockLabel.h"
#include "DBRichEdit.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "Info_Unit.h"
#include "MessageBoxes.h"
#include "ModalWindows.h"
#include "Nuovo_Argomento_Unit.h"
#include "Nuovo_Memo_Unit.h"
#include "Nuovo_Settore_Unit.h"
#include "PopupMenu.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QListView>
#include <QScrollBar>
#include <QSignalSpy>
#include <QSplitter>
#include <QTest>

#include <memory>

using namespace vavo;
using vavo::testing::CatalogueStore;

namespace {

// Text a picker shows while its value is the empty value "null".
const QString kSectorPrompt = QStringLiteral("Selezionare un settore dalla lista");
const QString kTopicPrompt = QStringLiteral("Selezionare un argomento dalla lista");

// Sectors by description: Cucina (2), Informatica (1), Viaggi (3, no topics).
// Informatica: Linux (10): BACKUP, KERNEL, SHELL; Qt (11): SHELL, SIGNALS; Reti (12): none.
// Cucina: Dolci (20): TIRAMISU; Primi (21): CARBONARA.
// Each body reads "<title>@<topic>".
struct Window {
    // Temporary catalogue that the window reads; it is declared before form, so it is destroyed
    // after the window.
    CatalogueStore store;
    std::unique_ptr<TForm1> form;

    // Fills the catalogue described above before any window opens. Reti has no memos and Viaggi
    // has no topics, which gives the empty-list cases.
    Window()
    {
        // Each window its own alias configuration and activation socket.
        vavo::testing::isolateUserFolders(store.dir);
        store.sector(1, QStringLiteral("Informatica"));
        store.sector(2, QStringLiteral("Cucina"));
        store.sector(3, QStringLiteral("Viaggi"));
        store.topic(1, 10, QStringLiteral("Linux"));
        store.topic(1, 11, QStringLiteral("Qt"));
        store.topic(1, 12, QStringLiteral("Reti"));
        store.topic(2, 20, QStringLiteral("Dolci"));
        store.topic(2, 21, QStringLiteral("Primi"));
        addMemo(1, 10, QStringLiteral("BACKUP"));
        addMemo(1, 10, QStringLiteral("KERNEL"));
        addMemo(1, 10, QStringLiteral("SHELL"));
        // SHELL also appears under Linux, which sameTitleInAnotherTopic uses to follow a title
        // across topics.
        addMemo(1, 11, QStringLiteral("SHELL"));
        addMemo(1, 11, QStringLiteral("SIGNALS"));
        addMemo(2, 20, QStringLiteral("TIRAMISU"));
        addMemo(2, 21, QStringLiteral("CARBONARA"));
    }

    // Closing the form before members are destroyed lets its close handling run while the store
    // still exists.
    ~Window()
    {
        if (form)
            form->close();
    }

    // Each body is "<title>@<topic>", for example "KERNEL@10", so bodyText shows exactly which
    // memo row was loaded.
    void addMemo(int sector, int topic, const QString &title)
    {
        store.memo(sector, topic, title, QStringLiteral("%1@%2").arg(title).arg(topic));
    }

    void open()
    {
        // The window is built over the catalogue's program folder, so its queries see this store.
        form = std::make_unique<TForm1>(store.programDir());
        form->show();
        // The tests send key presses, so the window must be active before they run.
        QVERIFY(QTest::qWaitForWindowActive(form.get()));
    }

    template <typename T> T *child(const char *name) const
    {
        // A missing child aborts the whole run with qFatal, because callers use the pointer
        // without checking it.
        T *w = form->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    LookupComboBox *sectors() const { return child<LookupComboBox>("rxlc_Settore"); }
    LookupComboBox *topics() const { return child<LookupComboBox>("RxLC_Argomenti"); }
    LookupListBox *titles() const { return child<LookupListBox>("DBLookupListBox1"); }
    DBRichEdit *body() const { return child<DBRichEdit>("RxDBRichEdit1"); }
    PopupMenu *titleMenu() const { return child<PopupMenu>("tpm_Nuovo_Memo"); }

    /// Drops a picker's list down with the mouse.
    static void dropDown(LookupComboBox *picker) { QTest::mouseClick(picker, Qt::LeftButton); }
    /// Drops a picker's list down and clicks the row showing text.
    static void choose(LookupComboBox *picker, const QString &text)
    {
        // A mouse click on the picker must drop its list down before a row can be clicked.
        dropDown(picker);
        QVERIFY(picker->listVisible());
        QListView *list = picker->listView();
        // Finds the first row, from row 0, whose display text is exactly text; the prompt row can
        // be chosen this way too.
        const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, text, 1,
                                                           Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(text));
        // Scrolling first keeps the row's visual rect inside the viewport, so the click lands on
        // it.
        list->scrollTo(found.first());
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(found.first()).center());
        // Clicking a row must both choose it and close the list.
        QVERIFY(!picker->listVisible());
    }
    // Clicks the centre of the row showing title. It does not scroll, so the title must already be
    // among the visible rows.
    void clickTitle(const QString &title, Qt::MouseButton button = Qt::LeftButton) const
    {
        LookupListBox *list = titles();
        const QModelIndexList found = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, title, 1,
                                                           Qt::MatchExactly);
        QVERIFY2(!found.isEmpty(), qPrintable(title));
        QTest::mouseClick(list->viewport(), button, {}, list->visualRect(found.first()).center());
    }

    // Reads column 0's display text of every row in the title list's model, in row order.
    QStringList shownTitles() const
    {
        QStringList out;
        const QAbstractItemModel *m = titles()->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }
    QString currentOf(const Query *q, const char *field) const
    {
        // Gives "-" when the query is closed or has no rows, so callers can tell that apart from a
        // real value.
        return q->active() && !q->isEmpty() ? q->fieldByName(QLatin1String(field)).asString() : QStringLiteral("-");
    }
    QString bodyText() const { return body()->toPlainText(); }
    /// Which of the four queries are open, e.g. "SATB" or "S---".
    QString openQueries() const
    {
        // Query letters in order sector, topic, titles, body, with "-" for a closed query; for
        // example "SA--" while the sector list is down after a choice.
        QString s;
        s += form->qry_Settori->active() ? u'S' : u'-';
        s += form->qry_Argomenti->active() ? u'A' : u'-';
        s += form->qry_Titoli->active() ? u'T' : u'-';
        s += form->qry_Argomenti_Blob->active() ? u'B' : u'-';
        return s;
    }
};

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT

    // The commands' dialogs close at once instead of waiting for a user.
    vavo::ScriptedModalWindows m_modals;

private slots:
    void initTestCase()
    {
        VAVO_NEED_STORE();
        QVERIFY(m_home.isValid());
        // One isolated user folder for the run, kept in m_home; each Window also isolates its own
        // folders.
        vavo::testing::isolateUserFolders(m_home);
    }

    // A fresh recorder for each test keeps boxes from one test out of the next.
    void init() { m_boxes = std::make_unique<RecordingMessageBoxes>(); }
    void cleanup() { m_boxes.reset(); }

    void layoutAsDesigned()
    {
        Window w;
        w.open();
        TForm1 *f = w.form.get();
        QCOMPARE(f->minimumSize(), QSize(800, 600));
        auto colour = [](QWidget *wd, QPalette::ColorRole role) { return wd->palette().color(role); };

        auto *panel1 = w.child<QFrame>("Panel1");
        QCOMPARE(panel1->height(), 73);
        QCOMPARE(panel1->width(), f->width());
        QCOMPARE(colour(panel1, QPalette::Window), QColor(255, 164, 72));
        auto *image = w.child<QLabel>("Image1");
        QCOMPARE(image->size(), QSize(163, 63));
        QCOMPARE(image->parentWidget(), panel1);
        QCOMPARE(image->cursor().shape(), Qt::PointingHandCursor);
        QVERIFY(!image->pixmap().isNull());
        for (const char *name : {"Label2", "Label3"}) {
            auto *label = w.child<QLabel>(name);
            QCOMPARE(label->font().pixelSize(), 16);
            QVERIFY(label->font().bold());
            QCOMPARE(colour(label, QPalette::WindowText), QColor(255, 255, 0));
        }
        QCOMPARE(w.child<QLabel>("Label2")->text(), QStringLiteral("Settore"));
        QCOMPARE(w.child<QLabel>("Label3")->text(), QStringLiteral("Argomenti"));
        // The "Settore" label sits wholly above the sector picker.
        QVERIFY(w.child<QLabel>("Label2")->geometry().bottom() < w.sectors()->geometry().top());

        QCOMPARE(w.sectors()->width(), 289);
        QCOMPARE(w.topics()->width(), 281);
        for (LookupComboBox *picker : {w.sectors(), w.topics()}) {
            QCOMPARE(picker->font().pixelSize(), 13);
            QCOMPARE(picker->font().family(), QStringLiteral("Arial"));
            QCOMPARE(picker->dropDownCount(), 8);
            // "null" is the value a picker reports when its prompt row is chosen, as startState
            // checks.
            QCOMPARE(picker->emptyValue(), QStringLiteral("null"));
            QCOMPARE(picker->parentWidget(), panel1);
        }
        QCOMPARE(w.sectors()->displayEmpty(), kSectorPrompt);
        QCOMPARE(w.topics()->displayEmpty(), kTopicPrompt);
        auto *clock = w.child<ClockLabel>("ProClockLabel1");
        // The clock label stays hidden; its text goes to the caption instead, as
        // captionFollowsTheClock checks.
        QVERIFY(!clock->isVisible());
        QCOMPARE(clock->format(), QStringLiteral("d.mm.yyyy tt"));

        auto *panel2 = w.child<QFrame>("Panel2");
        auto *panel3 = w.child<QFrame>("Panel3");
        auto *splitter = w.child<QSplitter>("RxSplitter1");
        QCOMPARE(panel2->width(), 200);
        QCOMPARE(colour(panel2, QPalette::Window), QColor(255, 255, 240));
        QCOMPARE(colour(panel3, QPalette::Window), QColor(128, 64, 0));
        QCOMPARE(splitter->handleWidth(), 5);
        // Panel2 starts right under Panel1's 73 pixels; Panel3 starts at x 205, which is Panel2's
        // 200 plus the 5-pixel handle.
        QCOMPARE(panel2->mapTo(f, QPoint(0, 0)), QPoint(0, 73));
        QCOMPARE(panel3->mapTo(f, QPoint(0, 0)).x(), 205);
        // Panel3's bottom-right pixel is the window's bottom-right pixel, so the body pane fills
        // the rest of the window.
        QCOMPARE(panel3->mapTo(f, QPoint(panel3->width() - 1, panel3->height() - 1)),
                 QPoint(f->width() - 1, f->height() - 1));

        LookupListBox *list = w.titles();
        QCOMPARE(list->parentWidget(), panel2);
        // The title list fills Panel2 exactly.
        QCOMPARE(list->geometry(), panel2->rect());
        QCOMPARE(list->frameShape(), QFrame::NoFrame);
        QCOMPARE(list->font().pixelSize(), 12);
        QCOMPARE(colour(list, QPalette::Text), QColor(0, 0, 128));
        QCOMPARE(colour(list, QPalette::Base), QColor(255, 255, 240));
        QCOMPARE(list->toolTip(), QStringLiteral("Titolo del memo"));

        DBRichEdit *body = w.body();
        QCOMPARE(body->parentWidget(), panel3);
        QVERIFY(body->isReadOnly());
        QCOMPARE(body->frameShape(), QFrame::NoFrame);
        QCOMPARE(body->font().pixelSize(), 13);
        QCOMPARE(colour(body, QPalette::Text), QColor(Qt::black));
        QCOMPARE(colour(body, QPalette::Base), QColor(255, 255, 240));
        QCOMPARE(body->dataField(), QStringLiteral("Data_Argomento"));
        // The body reaches Panel3's bottom only because Panel4 is hidden; a shown bar would take
        // 25 pixels.
        QCOMPARE(body->geometry().bottom(), panel3->height() - 1); // the bar is hidden

        auto *bar = w.child<QFrame>("Panel4");
        QVERIFY(!bar->isVisible());
        QCOMPARE(bar->parentWidget(), panel3);
        QCOMPARE(bar->height(), 25);
        QCOMPARE(colour(bar, QPalette::Window), QColor(255, 0, 0));

        // Tab order: sector picker, topic picker, title list, body view.
        auto nextStop = [](QWidget *from) {
            QWidget *next = from->nextInFocusChain();
            while (next != from && !((next->focusPolicy() & Qt::TabFocus) && next->isVisibleTo(next->window())))
                next = next->nextInFocusChain();
            return next;
        };
        QCOMPARE(nextStop(w.sectors()), static_cast<QWidget *>(w.topics()));
        QCOMPARE(nextStop(w.topics()), static_cast<QWidget *>(list));
        QCOMPARE(nextStop(list), static_cast<QWidget *>(body));
    }

    // The first pane is held between 30 pixels and the window width minus 30: asking for 0 gives
    // 30, and asking for 2000 gives, for an 800-wide window, 770.
    void splitterKeeps30PixelsFromEitherEdge()
    {
        Window w;
        w.open();
        auto *splitter = w.child<QSplitter>("RxSplitter1");
        auto *panel2 = w.child<QFrame>("Panel2");
        splitter->setSizes({0, 2000});
        QCOMPARE(panel2->width(), 30);
        splitter->setSizes({2000, 0});
        QCOMPARE(panel2->width(), w.form->width() - 30);
    }

    void menusInOrder_data()
    {
        QTest::addColumn<QString>("menu");
        QTest::addColumn<QString>("control");
        // Each item is "objectName|caption|shortcut"; a separator shows "-" as its caption and has
        // no shortcut.
        QTest::addColumn<QStringList>("items"); // name|caption|shortcut

        QTest::newRow("sector picker") << "tpm_Nuovo_Settore" << "rxlc_Settore"
                                       << QStringList{"Nuovosettore1|Edita settore|Ctrl+S", "N3|-|", "Annulla3|Annulla|"};
        QTest::newRow("topic picker") << "tpm_Nuovo_Argomento" << "RxLC_Argomenti"
                                      << QStringList{"MenuItem2|Edita argomento|Ctrl+A", "N4|-|", "Annulla4|Annulla|"};
        QTest::newRow("title list") << "tpm_Nuovo_Memo" << "DBLookupListBox1"
                                    << QStringList{"NuovoMemo2|Nuovo Memo|Ctrl+M", "N1|-|",
                                                   "Cancellatitolo1|Cancella memo|", "N7|-|",
                                                  "Cerca1|Cerca...|Ctrl+F", "N9|-|", "Annulla1|Annulla|"};
        QTest::newRow("body view") << "pum_Nuovo_Memo" << "RxDBRichEdit1"
                                   << QStringList{"Nuovomemo3|Nuovo memo|Ctrl+M", "N5|-|", "edita1|Edita testo|",
                                                  "Font1|Font|Ctrl+F", "Cut1|Taglia|Ctrl+X", "Copy1|Copia|Ctrl+C",
                                                  "Paste1|Incolla|Ctrl+V", "N2|-|",
                                                  "Salvamodifiche1|Salva modifiche|Ctrl+S",
                                                  "Annullamodifiche1|Annulla modifiche|Ctrl+A", "N8|-|",
                                                  "Esporta1|Esporta...|", "Stampa1|Stampa...|", "N6|-|",
                                                  "Annulla2|Esci|"};
    }

    void menusInOrder()
    {
        QFETCH(QString, menu);
        QFETCH(QString, control);
        QFETCH(QStringList, items);
        Window w;
        w.open();
        auto *popup = w.form->findChild<PopupMenu *>(menu);
        QVERIFY(popup);
        // Each menu is tied to one control, named here by object name.
        QCOMPARE(popup->control()->objectName(), control);
        QStringList shown;
        for (QAction *a : popup->actions())
            shown << QStringLiteral("%1|%2|%3").arg(a->objectName(), a->isSeparator() ? QStringLiteral("-") : a->text(),
                                                     a->shortcut().toString());
        QCOMPARE(shown, items);
    }

    // At start only the sector query is open, both pickers show their prompts with value "null",
    // the topic list will not drop down, and the edit-only body items are hidden while the view
    // items are shown.
    void startState()
    {
        Window w;
        w.open();
        QCOMPARE(w.form->windowTitle(), QStringLiteral("Vavo"));
        QCOMPARE(w.openQueries(), QStringLiteral("S---"));
        QCOMPARE(w.sectors()->displayText(), kSectorPrompt);
        QCOMPARE(w.sectors()->value(), QStringLiteral("null"));
        QCOMPARE(w.topics()->displayText(), kTopicPrompt);
        QCOMPARE(w.topics()->value(), QStringLiteral("null"));
        Window::dropDown(w.topics());
        QVERIFY(!w.topics()->listVisible());
        QCOMPARE(w.titles()->model()->rowCount(), 0);
        QCOMPARE(w.bodyText(), QString());
        QVERIFY(!w.child<QAction>("Cancellatitolo1")->isVisible());
        for (const char *item : {"Font1", "Cut1", "Copy1", "Paste1", "N2", "Salvamodifiche1", "Annullamodifiche1"})
            QVERIFY2(!w.child<QAction>(item)->isVisible(), item);
        for (const char *item : {"Nuovomemo3", "N5", "edita1", "N6", "Annulla2"})
            QVERIFY2(w.child<QAction>(item)->isVisible(), item);
    }

    // Sectors sort by description: prompt, Cucina, Informatica, Viaggi. Two Downs from the prompt
    // therefore reach Informatica, and Return opens the whole chain on its first topic, Linux,
    // with its titles, the first body and the focus on the title list.
    void choosingASectorRunsTheChain()
    {
        Window w;
        w.open();
        // Sector list down: titles and body closed.
        Window::dropDown(w.sectors());
        QCOMPARE(w.openQueries(), QStringLiteral("S---"));
        QTest::keyClick(w.sectors()->listView(), Qt::Key_Down); // Cucina
        QTest::keyClick(w.sectors()->listView(), Qt::Key_Down); // Informatica
        QTest::keyClick(w.sectors()->listView(), Qt::Key_Return);

        QCOMPARE(w.openQueries(), QStringLiteral("SATB"));
        QCOMPARE(w.sectors()->displayText(), QStringLiteral("Informatica"));
        QCOMPARE(w.sectors()->value(), QStringLiteral("1"));
        QCOMPARE(w.topics()->displayText(), QStringLiteral("Linux"));
        QCOMPARE(w.topics()->value(), QStringLiteral("10"));
        QCOMPARE(w.shownTitles(), (QStringList{"BACKUP", "KERNEL", "SHELL"}));
        QCOMPARE(w.bodyText(), QStringLiteral("BACKUP@10"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.titles()));
        QVERIFY(w.child<QAction>("Cancellatitolo1")->isVisible());

        // Title clicked: the body shows that memo.
        w.clickTitle(QStringLiteral("KERNEL"));
        QCOMPARE(w.bodyText(), QStringLiteral("KERNEL@10"));

        // Sector list down again: the topics follow the highlight, titles and body close.
        Window::dropDown(w.sectors());
        // While the sector list is down, only sectors and topics stay open, and moving the
        // highlight changes the topic shown at once.
        QCOMPARE(w.openQueries(), QStringLiteral("SA--"));
        QCOMPARE(w.titles()->model()->rowCount(), 0);
        QCOMPARE(w.bodyText(), QString());
        QTest::keyClick(w.sectors()->listView(), Qt::Key_Up); // Cucina
        QCOMPARE(w.currentOf(w.form->qry_Argomenti, "Descrizione"), QStringLiteral("Dolci"));
        QCOMPARE(w.topics()->displayText(), QStringLiteral("Dolci"));
        QTest::keyClick(w.sectors()->listView(), Qt::Key_Return);
        QCOMPARE(w.openQueries(), QStringLiteral("SATB"));
        QCOMPARE(w.shownTitles(), QStringList{"TIRAMISU"});
        QCOMPARE(w.bodyText(), QStringLiteral("TIRAMISU@20"));
    }

    // While the topic list is down, the title query is unlinked, so the titles and body stay on
    // the old topic. Accepting relinks it to ds_Argomenti; KERNEL is not under Qt, so its first
    // title, SHELL, is shown.
    void choosingATopic()
    {
        Window w;
        w.open();
        Window::choose(w.sectors(), QStringLiteral("Informatica"));
        w.clickTitle(QStringLiteral("KERNEL"));

        // Topic list down: the title query is unlinked and keeps its rows.
        Window::dropDown(w.topics());
        QCOMPARE(w.form->qry_Titoli->dataSource(), static_cast<DataSource *>(nullptr));
        QTest::keyClick(w.topics()->listView(), Qt::Key_Down); // Qt
        QCOMPARE(w.currentOf(w.form->qry_Argomenti, "Descrizione"), QStringLiteral("Qt"));
        QCOMPARE(w.shownTitles(), (QStringList{"BACKUP", "KERNEL", "SHELL"}));
        QCOMPARE(w.bodyText(), QStringLiteral("KERNEL@10"));

        // Closed: linked again, the titles of the current topic; the picked title is not there.
        QTest::keyClick(w.topics()->listView(), Qt::Key_Return);
        QCOMPARE(w.form->qry_Titoli->dataSource(), w.form->ds_Argomenti);
        QCOMPARE(w.topics()->displayText(), QStringLiteral("Qt"));
        QCOMPARE(w.shownTitles(), (QStringList{"SHELL", "SIGNALS"}));
        QCOMPARE(w.bodyText(), QStringLiteral("SHELL@11"));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget *>(w.titles()));

        // A topic without memos: empty list and body, the queries open.
        Window::choose(w.topics(), QStringLiteral("Reti"));
        QCOMPARE(w.openQueries(), QStringLiteral("SATB"));
        QCOMPARE(w.titles()->model()->rowCount(), 0);
        QCOMPARE(w.bodyText(), QString());
        QVERIFY(!w.child<QAction>("Cancellatitolo1")->isVisible());
    }

    // The picked title is followed by name: SHELL stays picked when moving from Linux to Qt, while
    // a topic without it shows its first title, and going back to Informatica finds SHELL under
    // Linux again.
    void sameTitleInAnotherTopic()
    {
        Window w;
        w.open();
        Window::choose(w.sectors(), QStringLiteral("Informatica"));
        w.clickTitle(QStringLiteral("SHELL"));
        QCOMPARE(w.bodyText(), QStringLiteral("SHELL@10"));

        Window::choose(w.topics(), QStringLiteral("Qt"));
        QCOMPARE(w.currentOf(w.form->qry_Titoli, "Titolo"), QStringLiteral("SHELL"));
        QCOMPARE(w.titles()->selectedItem(), QStringLiteral("SHELL"));
        QCOMPARE(w.bodyText(), QStringLiteral("SHELL@11"));

        // Another sector's topic without SHELL: its first title; SHELL is still the picked one.
        Window::choose(w.sectors(), QStringLiteral("Cucina"));
        QCOMPARE(w.bodyText(), QStringLiteral("TIRAMISU@20"));
        Window::choose(w.sectors(), QStringLiteral("Informatica"));
        QCOMPARE(w.topics()->displayText(), QStringLiteral("Linux"));
        QCOMPARE(w.bodyText(), QStringLiteral("SHELL@10"));
    }

    // After Esc, the picker's text and value go back to Informatica, but the sector query's row
    // stays on the highlighted Cucina and the topics, titles and body follow that row.
    void escAfterMovingTheHighlight()
    {
        Window w;
        w.open();
        Window::choose(w.sectors(), QStringLiteral("Informatica"));
        Window::dropDown(w.sectors());
        QTest::keyClick(w.sectors()->listView(), Qt::Key_Up); // Cucina
        QTest::keyClick(w.sectors()->listView(), Qt::Key_Escape);

        QCOMPARE(w.sectors()->displayText(), QStringLiteral("Informatica"));
        QCOMPARE(w.sectors()->value(), QStringLiteral("1"));
        QCOMPARE(w.currentOf(w.form->qry_Settori, "Descrizione"), QStringLiteral("Cucina"));
        QCOMPARE(w.topics()->displayText(), QStringLiteral("Dolci"));
        QCOMPARE(w.shownTitles(), QStringList{"TIRAMISU"});
        QCOMPARE(w.bodyText(), QStringLiteral("TIRAMISU@20"));
    }

    // Accepting the prompt row closes every query but sectors. The topic picker shows nothing but
    // keeps its value 11, and its list will not drop down.
    void acceptingTheFirstRow()
    {
        Window w;
        w.open();
        Window::choose(w.sectors(), QStringLiteral("Informatica"));
        Window::choose(w.topics(), QStringLiteral("Qt"));
        Window::choose(w.sectors(), kSectorPrompt);

        QCOMPARE(w.sectors()->value(), QStringLiteral("null"));
        QCOMPARE(w.sectors()->displayText(), kSectorPrompt);
        QCOMPARE(w.openQueries(), QStringLiteral("S---"));
        QCOMPARE(w.topics()->displayText(), QString());
        QCOMPARE(w.topics()->value(), QStringLiteral("11"));
        QCOMPARE(w.titles()->model()->rowCount(), 0);
        QCOMPARE(w.bodyText(), QString());
        Window::dropDown(w.topics());
        QVERIFY(!w.topics()->listVisible());
    }

    void acceptingTheTopicPromptKeepsTheCurrentTopicsTitles()
    {
        Window w;
        w.open();
        Window::choose(w.sectors(), QStringLiteral("Informatica"));
        Window::dropDown(w.topics());
        QTest::keyClick(w.topics()->listView(), Qt::Key_Down); // Qt
        // Home moves the highlight to the prompt row without moving the topic query's current row
        // off Qt.
        QTest::keyClick(w.topics()->listView(), Qt::Key_Home); // the prompt: the current row stays on Qt
        QTest::keyClick(w.topics()->listView(), Qt::Key_Return);
        QCOMPARE(w.topics()->value(), QStringLiteral("null"));
        QCOMPARE(w.topics()->displayText(), kTopicPrompt);
        QCOMPARE(w.shownTitles(), (QStringList{"SHELL", "SIGNALS"}));
    }

    // The new Android topic sorts first, so a reopened topic query starts on it; the picker's
    // value 11 still keeps Qt shown, with Qt's titles.
    void reopenedTopicsKeepTheShownTopic()
    {
        Window w;
        w.open();
        Window::choose(w.sectors(), QStringLiteral("Informatica"));
        Window::choose(w.topics(), QStringLiteral("Qt"));
        w.store.topic(1, 13, QStringLiteral("Android")); // sorts first
        w.form->qry_Argomenti->close();
        w.form->qry_Argomenti->open();
        QCOMPARE(w.topics()->value(), QStringLiteral("11"));
        QCOMPARE(w.topics()->displayText(), QStringLiteral("Qt"));
        QCOMPARE(w.shownTitles(), (QStringList{"SHELL", "SIGNALS"}));
    }

    void deletedSectorFallsBackToThePrompt()
    {
        Window w;
        w.open();
        Window::choose(w.sectors(), QStringLiteral("Viaggi"));
        // Viaggi has no topics, so the topic picker finds no row for its value and shows the
        // prompt, yet all four queries are open.
        QCOMPARE(w.topics()->displayText(), kTopicPrompt); // no topics: value 0 not found
        QCOMPARE(w.topics()->value(), QStringLiteral("null"));
        QCOMPARE(w.openQueries(), QStringLiteral("SATB"));

        // Once Viaggi is deleted and the sector query reopened, the picker's value 3 is not found,
        // so it falls back to the prompt while the query and the chain settle on the first sector,
        // Cucina.
        w.store.exec(QStringLiteral("DELETE FROM Settori WHERE Id_Settore = 3"));
        w.form->qry_Settori->close();
        w.form->qry_Settori->open();
        QCOMPARE(w.sectors()->value(), QStringLiteral("null"));
        QCOMPARE(w.sectors()->displayText(), kSectorPrompt);
        QCOMPARE(w.currentOf(w.form->qry_Settori, "Descrizione"), QStringLiteral("Cucina"));
        QCOMPARE(w.currentOf(w.form->qry_Argomenti, "Descrizione"), QStringLiteral("Dolci"));
        QCOMPARE(w.shownTitles(), QStringList{"TIRAMISU"});
    }

    void rightClickOnTheTitleList()
    {
        Window w;
        w.open();
        PopupMenu *menu = w.titleMenu();
        QAction *erase = w.child<QAction>("Cancellatitolo1");
        QAction *eraseSeparator = w.child<QAction>("N7");

        // With no sector chosen, a right press on the list opens no menu.
        QTest::mouseClick(w.titles()->viewport(), Qt::RightButton, {}, QPoint(10, 10));
        QVERIFY(!menu->isVisible());

        Window::choose(w.sectors(), QStringLiteral("Informatica"));
        w.clickTitle(QStringLiteral("KERNEL"));
        w.clickTitle(QStringLiteral("SHELL"), Qt::RightButton);
        QVERIFY(menu->isVisible());
        // A right press opens the menu without moving the current title away from the left-clicked
        // KERNEL.
        QCOMPARE(w.currentOf(w.form->qry_Titoli, "Titolo"), QStringLiteral("KERNEL")); // a right press picks nothing
        QVERIFY(erase->isVisible());
        QVERIFY(eraseSeparator->isVisible());
        menu->hide();

        // On a topic with no memos the menu still opens, but the delete item and its separator are
        // hidden.
        Window::choose(w.topics(), QStringLiteral("Reti"));
        QTest::mouseClick(w.titles()->viewport(), Qt::RightButton, {}, QPoint(10, 10));
        QVERIFY(menu->isVisible());
        QVERIFY(!erase->isVisible());
        QVERIFY(!eraseSeparator->isVisible());
        menu->hide();

        // No sector chosen: the body query is closed and the menu stays shut.
        Window::choose(w.sectors(), kSectorPrompt);
        QTest::mouseClick(w.titles()->viewport(), Qt::RightButton, {}, QPoint(10, 10));
        QVERIFY(!menu->isVisible());
    }

    void shortcutsFollowTheFocus_data()
    {
        // The same key chord fires a different item depending on the focused control; an empty
        // item means the chord must fire nothing there.
        QTest::addColumn<QString>("control");
        QTest::addColumn<int>("key");
        QTest::addColumn<QString>("item");

        QTest::newRow("ctrl+s on the sector picker") << "rxlc_Settore" << int(Qt::Key_S) << "Nuovosettore1";
        QTest::newRow("ctrl+s on the body") << "RxDBRichEdit1" << int(Qt::Key_S) << "Salvamodifiche1";
        QTest::newRow("ctrl+s on the title list") << "DBLookupListBox1" << int(Qt::Key_S) << "";
        QTest::newRow("ctrl+a on the topic picker") << "RxLC_Argomenti" << int(Qt::Key_A) << "MenuItem2";
        QTest::newRow("ctrl+a on the body") << "RxDBRichEdit1" << int(Qt::Key_A) << "Annullamodifiche1";
        QTest::newRow("ctrl+m on the title list") << "DBLookupListBox1" << int(Qt::Key_M) << "NuovoMemo2";
        QTest::newRow("ctrl+m on the body") << "RxDBRichEdit1" << int(Qt::Key_M) << "Nuovomemo3";
        QTest::newRow("ctrl+m on the sector picker") << "rxlc_Settore" << int(Qt::Key_M) << "";
        QTest::newRow("ctrl+f on the body") << "RxDBRichEdit1" << int(Qt::Key_F) << "Font1";
    }

    void shortcutsFollowTheFocus()
    {
        QFETCH(QString, control);
        QFETCH(int, key);
        QFETCH(QString, item);
        Window w;
        w.open();
        Window::choose(w.sectors(), QStringLiteral("Informatica"));
        QList<QAction *> items;
        // One spy per non-separator action across every popup menu, added in the same order as
        // items, so index i pairs an action with its spy.
        std::vector<std::unique_ptr<QSignalSpy>> spies;
        for (PopupMenu *menu : w.form->findChildren<PopupMenu *>()) {
            for (QAction *a : menu->actions()) {
                if (a->isSeparator())
                    continue;
                items << a;
                spies.push_back(std::make_unique<QSignalSpy>(a, &QAction::triggered));
            }
        }
        auto *target = w.form->findChild<QWidget *>(control);
        target->setFocus();
        QCOMPARE(QApplication::focusWidget(), target);
        QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);
        QStringList fired;
        for (int i = 0; i < items.size(); ++i)
            if (spies[i]->count())
                fired << items[i]->objectName();
        // Exactly one item, or none, may fire; two menus both answering the chord would fail here.
        QCOMPARE(fired, item.isEmpty() ? QStringList() : QStringList{item});
    }

    void navigationEndsEditMode_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("sector list down") << "sector";
        QTest::newRow("topic list down") << "topic";
        QTest::newRow("press on the title list") << "title";
        QTest::newRow("right press on the title list") << "title-right";
    }

    // Puts the window in edit mode, with an open transaction and the body query in Edit; each of
    // the four kinds of navigation must end the transaction and leave Edit.
    void navigationEndsEditMode()
    {
        QFETCH(QString, how);
        Window w;
        w.open();
        Window::choose(w.sectors(), QStringLiteral("Informatica"));
        w.form->Database1->startTransaction();
        w.form->qry_Argomenti_Blob->edit();
        if (how == QLatin1String("sector"))
            Window::dropDown(w.sectors());
        else if (how == QLatin1String("topic"))
            Window::dropDown(w.topics());
        else
            w.clickTitle(QStringLiteral("KERNEL"), how == QLatin1String("title") ? Qt::LeftButton : Qt::RightButton);
        QVERIFY(!w.form->Database1->inTransaction());
        QVERIFY(w.form->qry_Argomenti_Blob->state() != Query::State::Edit);
    }

    void clickOnTheLogoOpensTheInfoBox()
    {
        Window w;
        w.open();
        int shown = 0;
        {
            // The counting hook returns 0 without showing anything, and the block removes it once
            // both clicks are done.
            vavo::ScriptedModalWindows counting([&](QDialog &) { ++shown; return 0; });
            auto *logo = w.child<QLabel>("Image1");
            QTest::mouseClick(logo, Qt::LeftButton, {}, QPoint(80, 30));
            // A right click at the same spot must not open a second box.
            QTest::mouseClick(logo, Qt::RightButton, {}, QPoint(80, 30));
        }
        QCOMPARE(shown, 1);
    }

    // The body's menu opens only while a sector is chosen, and it offers the edit item.
    void rightClickOnTheBody()
    {
        Window w;
        w.open();
        auto *menu = w.child<PopupMenu>("pum_Nuovo_Memo");
        QWidget *viewport = w.body()->viewport();
        QTest::mouseClick(viewport, Qt::RightButton, {}, QPoint(20, 20));
        QVERIFY(!menu->isVisible());

        Window::choose(w.sectors(), QStringLiteral("Informatica"));
        QTest::mouseClick(viewport, Qt::RightButton, {}, QPoint(20, 20));
        QVERIFY(menu->isVisible());
        QVERIFY(w.child<QAction>("edita1")->isVisible());
        menu->hide();

        Window::choose(w.sectors(), kSectorPrompt);
        QTest::mouseClick(viewport, Qt::RightButton, {}, QPoint(20, 20));
        QVERIFY(!menu->isVisible());
    }

    void captionFollowsTheClock()
    {
        Window w;
        w.open();
        auto *clock = w.child<ClockLabel>("ProClockLabel1");
        QCOMPARE(w.form->windowTitle(), QStringLiteral("Vavo"));
        QCOMPARE(clock->interval(), 1000);
        QVERIFY(clock->timerActive());

        // A fixed clock value is injected so the caption can be predicted; the time part is
        // formatted with the system locale's long time format, as the window does.
        QDateTime now(QDate(2024, 3, 5), QTime(9, 7, 3));
        clock->setNowFunction([&] { return now; });
        clock->tick();
        const QString first = w.form->windowTitle();
        QCOMPARE(first, QStringLiteral("Vavo - 5.03.2024 ") + QLocale::system().toString(QTime(9, 7, 3), ClockLabel::longTimeFormat()));
        // One second later, only the time part of the caption changes.
        now = now.addSecs(1);
        clock->tick();
        QCOMPARE(w.form->windowTitle(), QStringLiteral("Vavo - 5.03.2024 ") + QLocale::system().toString(QTime(9, 7, 4), ClockLabel::longTimeFormat()));
    }

    // Puts 20000 memos under Reti, with bodies "body 0" to "body 19999". Scrolling through them
    // must not load any body; only moving the current row with End loads one body, the last.
    void scrollingALargeTopicLoadsNoBody()
    {
        Window w;
        w.store.memos(1, 12, 20000, QStringLiteral("T"));
        w.open();
        Window::choose(w.sectors(), QStringLiteral("Informatica"));
        Window::choose(w.topics(), QStringLiteral("Reti"));
        QCOMPARE(w.titles()->model()->rowCount(), 20000);
        QCOMPARE(w.bodyText(), QStringLiteral("body 0"));
        QSignalSpy bodies(w.form->qry_Argomenti_Blob, &Query::afterOpen);
        QScrollBar *bar = w.titles()->verticalScrollBar();
        // The step is a fiftieth of the range, at least 1, so a range under 50 still moves forward
        // instead of looping with a zero step.
        for (int v = 0; v <= bar->maximum(); v += qMax(1, bar->maximum() / 50))
            bar->setValue(v);
        // The loop's last step can stop short of the end, so the bar is set to its maximum at the
        // end as well.
        bar->setValue(bar->maximum());
        QCOMPARE(bodies.count(), 0);
        QTest::keyClick(w.titles(), Qt::Key_End);
        QCOMPARE(bodies.count(), 1);
        QCOMPARE(w.bodyText(), QStringLiteral("body 19999"));
    }

private:
    // Folder kept for the whole run as the isolated user folder set in initTestCase.
    QTemporaryDir m_home;
    std::unique_ptr<RecordingMessageBoxes> m_boxes;
};

QTEST_MAIN(TestMainWindow)
#include "tst_MainWindow.moc"
