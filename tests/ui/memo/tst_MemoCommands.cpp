// The main window's memo commands: the new memo dialog opened from the title list and the
// body, and "Cancella memo", on a real main window over a seeded store.

#include "MemoTestStore.h"

#include "Database.h"
#include "Query.h"
#include "DataSource.h"
#include "DBRichEdit.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "Memo_Unit1.h"
#include "WindowChildren.h"
#include "MessageBoxes.h"
#include "ModalWindows.h"
#include "Nuovo_Memo_Unit.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

using memotest::Store;
using namespace memotest;
using Kind = vavo::MessageBoxes::Kind;

using namespace vavo::testing;

namespace {

// Sector 1 "Lavoro": topics 0 "Riunioni" (three memos) and 1 "Progetti" (one memo).
// Sector 2 "Casa": topic 2 "Spesa", no memos.
void seed(const Store &s)
{
    // The topic keys are unique across both sectors (0, 1, 2), so a topic key alone names one
    // topic here. Topic 2 is the only topic under sector 2.
    s.exec(QStringLiteral("INSERT INTO Settori (Id_Settore, Descrizione) VALUES (1, 'Lavoro'), (2, 'Casa')"));
    s.exec(QStringLiteral("INSERT INTO Argomenti (Id_Settore, Id_Argomento, Descrizione) VALUES "
                          "(1, 0, 'Riunioni'), (1, 1, 'Progetti'), (2, 2, 'Spesa')"));
    // Three titles under one topic put rows before and after BETA. After BETA is deleted, ALFA is
    // the first row and becomes current, and new titles sort in among these three.
    s.addMemo(1, 0, QStringLiteral("ALFA"), QStringLiteral("corpo alfa"));
    s.addMemo(1, 0, QStringLiteral("BETA"), QStringLiteral("corpo beta"));
    s.addMemo(1, 0, QStringLiteral("DELTA"), QStringLiteral("corpo delta"));
    // UNICO is alone under topic 1, so deleting it leaves that topic's title list empty.
    // deleteOnlyMemoOfTopic relies on this.
    s.addMemo(1, 1, QStringLiteral("UNICO"), QStringLiteral("corpo unico"));
}

// Each character goes in as its own key event with Key_unknown, so the widget gets the text
// through its key handling, as typed, not through setText. A newline gets no special treatment
// here.
void typeText(QWidget *w, const QString &text)
{
    for (const QChar c : text)
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

// Ctrl+M reaches the window's shortcut only when the window is active and the target has focus. A
// failing QVERIFY here returns from this helper only: the test is marked failed, but the caller
// goes on.
void activate(QWidget *window)
{
    window->activateWindow();
    QApplication::setActiveWindow(window);
    QVERIFY(QTest::qWaitForWindowActive(window));
}

} // namespace

// Each test gets a freshly seeded store and a recording message box object from init. Each test
// opens its own main window. cleanup closes the window before it drops the store under it.
class TestMemoCommands : public QObject {
    Q_OBJECT

    QTemporaryDir m_userDirs;
    // Created in init and reset last in cleanup, after the window that reads from it has been
    // closed.
    std::unique_ptr<Store> m_store;
    // Records every message box shown, in order. setNextAnswer scripts the reply to the next
    // question; with none scripted, the delete tests proceed as confirmed.
    std::unique_ptr<vavo::RecordingMessageBoxes> m_boxes;
    std::unique_ptr<TForm1> m_form;
    // Counts the dialogs that reached the modal handler. init sets it back to zero, so a count of
    // 0 proves that the command stopped before opening the dialog.
    int m_dialogs = 0;
    // Takes the place of the dialog's exec(): whatever handler onDialog installed receives each
    // dialog and returns its result.
    vavo::ScriptedModalWindows m_modals;

    TForm1 &form() { return *m_form; }

    // The window opens over the store's folder. Opening must raise no message box; on failure, the
    // texts of any boxes are joined with '|' to show them.
    void openForm()
    {
        m_form = std::make_unique<TForm1>(m_store->dir.path());
        m_form->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
        QVERIFY2(m_boxes->boxes().empty(), qPrintable(m_boxes->texts().join(QLatin1Char('|'))));
    }

    // Mimics a user's choice in two steps: the value is set first, then the handler that a closing
    // drop-down runs is called, so the window reloads its topics from that value.
    void chooseSector(const QString &key)
    {
        sectorPicker(form())->setValue(key);
        form().rxlc_SettoreCloseUp();
    }

    // Same order as a user's: the drop-down handler, then the value, then the close-up handler.
    void chooseTopic(const QString &key)
    {
        form().RxLC_ArgomentiDropDown();
        topicPicker(form())->setValue(key);
        form().RxLC_ArgomentiCloseUp();
    }

    /// Clicks the title in the title list, as the user picks it.
    void pickTitle(const QString &title)
    {
        // Searches from row 0 for the first exact match of the display text. It then clicks the
        // centre of that cell in the viewport, so the list's own click handling moves the title
        // query. The final check proves that the query row followed the click.
        vavo::LookupListBox *list = titleList(form());
        const QModelIndexList hits = list->model()->match(list->model()->index(0, 0), Qt::DisplayRole, title, 1,
                                                          Qt::MatchExactly);
        QVERIFY2(!hits.isEmpty(), qPrintable(title));
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(hits.first()).center());
        QCOMPARE(currentTitle(), title);
    }

    /// Riunioni of Lavoro, with BETA picked.
    void openOnBeta()
    {
        // Most tests start from here. The body check proves that the editor shows the memo of the
        // picked title: "corpo beta" from the seed.
        openForm();
        chooseSector(QStringLiteral("1"));
        chooseTopic(QStringLiteral("0"));
        pickTitle(QStringLiteral("BETA"));
        QCOMPARE(bodyEditor(form())->toPlainText(), QStringLiteral("corpo beta"));
    }

    // Reads column 0 of the list's model in row order, so comparisons against it also check the
    // sort order.
    QStringList listedTitles()
    {
        QStringList out;
        QAbstractItemModel *m = titleList(form())->model();
        for (int r = 0; r < m->rowCount(); ++r)
            out << m->index(r, 0).data().toString();
        return out;
    }

    // Reads the title query's current row, not the list's selection. Returns an empty string when
    // the query is closed or has no rows.
    QString currentTitle()
    {
        vavo::Query *q = form().qry_Titoli;
        if (!q->active() || q->isEmpty())
            return QString();
        return q->fieldByName(QStringLiteral("Titolo")).asString();
    }

    /// The dialog, shown as exec() would, then handed to act.
    void onDialog(std::function<void(Tfrm_New_Memo &)> act)
    {
        // The handler runs in place of exec(). It counts the dialog and shows it, so that key
        // events and visibility checks work. It runs act, presses Chiudi if act left the dialog
        // open, and returns the result exec() would. act is captured by value because the handler
        // outlives this call.
        m_modals.setHandler([this, act](QDialog &dialog) {
            // A dialog of any other type makes this reference cast throw std::bad_cast.
            auto &dlg = dynamic_cast<Tfrm_New_Memo &>(dialog);
            ++m_dialogs;
            dlg.show();
            act(dlg);
            if (dlg.isVisible()) // a test that leaves it open closes it as "Chiudi" would
                button(dlg, "BitBtn1")->click();
            return dlg.result();
        });
    }

    // Types the title and body, then presses Salva (BitBtn2). A successful save closes the dialog,
    // so onDialog does not press Chiudi after it.
    static void saveMemo(Tfrm_New_Memo &dlg, const QString &title, const QString &body)
    {
        typeText(titleEdit(dlg), title);
        typeText(bodyEditor(dlg), body);
        button(dlg, "BitBtn2")->click();
    }

private slots:
    void initTestCase()
    {
        VAVO_NEED_STORE();
        // The temporary folder is a member so that it lasts for the whole run, not just this slot.
        vavo::testing::isolateUserFolders(m_userDirs);
    }

    void init()
    {
        // A new store for each test, seeded with the same two sectors, three topics and four
        // memos.
        m_store = std::make_unique<Store>();
        seed(*m_store);
        m_boxes = std::make_unique<vavo::RecordingMessageBoxes>();
        m_dialogs = 0;
        // By default the dialog is left untouched, so onDialog closes it with Chiudi and counts
        // it. A test that expects no dialog still sees the count.
        onDialog([](Tfrm_New_Memo &) {});
    }

    void cleanup()
    {
        if (m_form) {
            m_form->close(); // removes the alias, so the next test's window uses its own store
            m_form.reset();
        }
        // Clearing the handler matters because test lambdas capture locals of a finished test by
        // reference. A stale handler would read dead variables.
        m_modals.setHandler({});
        m_boxes.reset();
        m_store.reset();
    }

    void noTopicChosen_data()
    {
        QTest::addColumn<QString>("item");
        // The object names differ in case (NuovoMemo2, Nuovomemo3). findChild matches them
        // exactly, so they must be kept as written.
        QTest::newRow("title list menu") << "NuovoMemo2";
        QTest::newRow("body menu") << "Nuovomemo3";
    }

    void noTopicChosen()
    {
        QFETCH(QString, item);
        openForm();
        // With no sector or topic chosen, the command only shows the information box and never
        // reaches the modal handler.
        form().findChild<QAction *>(item)->trigger();
        QCOMPARE(m_dialogs, 0);
        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        QCOMPARE(m_boxes->boxes()[0].kind, Kind::Information);
        QCOMPARE(m_boxes->boxes()[0].text, QStringLiteral("Scelgliere un argomento a cui associare il memo"));
        QCOMPARE(m_boxes->boxes()[0].caption, QString());
    }

    void sectorGoneTopicHeld()
    {
        openOnBeta();
        // Accepting the sector list's prompt row: the topic picker keeps its value.
        chooseSector(QStringLiteral("null"));
        QVERIFY(!topicPicker(form())->isNull());
        menuItem(form(), "NuovoMemo2")->trigger();
        QCOMPARE(m_dialogs, 0);
        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        QCOMPARE(m_boxes->boxes()[0].kind, Kind::Error);
        QCOMPARE(m_boxes->boxes()[0].text, QStringLiteral("'null' non è un valore intero valido."));
        QCOMPARE(m_boxes->boxes()[0].caption, QStringLiteral("Vavo 1.0"));
    }

    void dialogGetsChoice_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("title list item") << "NuovoMemo2";
        QTest::newRow("body item") << "Nuovomemo3";
        QTest::newRow("Ctrl+M in the title list") << "keys list";
        QTest::newRow("Ctrl+M in the body") << "keys body";
    }

    void dialogGetsChoice()
    {
        QFETCH(QString, how);
        openOnBeta();
        // Counts reopenings of the title query. The dialog is closed with Chiudi, so the list must
        // not be read again.
        QSignalSpy titlesOpened(form().qry_Titoli, &vavo::Query::afterOpen);
        QString sector, topic;
        qint32 sectorKey = -1, topicKey = -1;
        // Each starts at the opposite of its expected value (-1 keys, modificato true), so a
        // handler that never ran fails every comparison.
        bool modal = false, modificato = true;
        onDialog([&](Tfrm_New_Memo &dlg) {
            sector = child<QLabel>(dlg, "l_Settore")->text();
            topic = child<QLabel>(dlg, "l_Argomento")->text();
            sectorKey = dlg.Id_Settore_Scelto;
            topicKey = dlg.Id_Argomento_Scelto;
            // The dialog is taken as modal to the main window when its parent is that window.
            modal = dlg.parentWidget() == m_form.get();
            // Typed, then dropped with "Chiudi".
            typeText(titleEdit(dlg), QStringLiteral("scartato"));
            typeText(bodyEditor(dlg), QStringLiteral("testo"));
            button(dlg, "BitBtn1")->click();
            modificato = dlg.Modificato;
        });
        // "keys list" and "keys body" press Ctrl+M in the title list or in the body. The window
        // must be active and the target focused for the shortcut to fire.
        if (how.startsWith(QLatin1String("keys"))) {
            QWidget *target = how.endsWith(QLatin1String("list")) ? static_cast<QWidget *>(titleList(form()))
                                                                   : bodyEditor(form());
            activate(m_form.get());
            target->setFocus();
            QTest::keyClick(target, Qt::Key_M, Qt::ControlModifier);
        } else
            form().findChild<QAction *>(how)->trigger();

        QCOMPARE(m_dialogs, 1);
        QVERIFY2(m_boxes->boxes().empty(), qPrintable(m_boxes->texts().join(QLatin1Char('|'))));
        QCOMPARE(sector, QStringLiteral("Lavoro"));
        QCOMPARE(topic, QStringLiteral("Riunioni"));
        QCOMPARE(sectorKey, 1);
        QCOMPARE(topicKey, 0);
        QVERIFY(modal);
        QVERIFY(!modificato);
        // Nothing stored, and the title list was not read again.
        QCOMPARE(m_store->titles(), (QStringList{"ALFA", "BETA", "DELTA", "UNICO"}));
        QCOMPARE(titlesOpened.count(), 0);
        QCOMPARE(currentTitle(), QStringLiteral("BETA"));
    }

    void newTitleListed_data()
    {
        QTest::addColumn<QString>("picked"); // empty: nothing picked in the list
        QTest::addColumn<QString>("newTitle");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<QString>("current");
        // Titles are stored upper-case and listed sorted. "ciao" becomes CIAO between BETA and
        // DELTA, and the picked BETA stays current.
        QTest::newRow("picked memo stays current")
            << "BETA" << "ciao" << QStringList{"ALFA", "BETA", "CIAO", "DELTA"} << "BETA";
        // "aaa" becomes AAA, which sorts before ALFA. DELTA is still current, so the saved title
        // does not take the current row.
        QTest::newRow("new title sorts first") << "DELTA" << "aaa" << QStringList{"AAA", "ALFA", "BETA", "DELTA"} << "DELTA";
        // With nothing picked, the reloaded list leaves its first row, ALFA, current.
        QTest::newRow("nothing picked: first row") << "" << "zeta" << QStringList{"ALFA", "BETA", "DELTA", "ZETA"} << "ALFA";
    }

    void newTitleListed()
    {
        QFETCH(QString, picked);
        QFETCH(QString, newTitle);
        QFETCH(QStringList, listed);
        QFETCH(QString, current);
        openForm();
        chooseSector(QStringLiteral("1"));
        chooseTopic(QStringLiteral("0"));
        if (!picked.isEmpty())
            pickTitle(picked);
        onDialog([&](Tfrm_New_Memo &dlg) { saveMemo(dlg, newTitle, QStringLiteral("nuovo corpo")); });
        menuItem(form(), "NuovoMemo2")->trigger();

        QVERIFY2(m_boxes->boxes().empty(), qPrintable(m_boxes->texts().join(QLatin1Char('|'))));
        QCOMPARE(listedTitles(), listed);
        QCOMPARE(currentTitle(), current);
        // The expected body is derived from the current title. For example, BETA gives "corpo
        // beta", as seeded.
        QCOMPARE(bodyEditor(form())->toPlainText(), QStringLiteral("corpo ") + current.toLower());
        // After the save, focus goes back to the title list.
        QCOMPARE(form().focusWidget(), static_cast<QWidget *>(titleList(form())));
        const auto memos = m_store->memos();
        // The dialog stores the title upper-cased, so the memo is looked up by newTitle.toUpper().
        const auto it = std::find_if(memos.begin(), memos.end(),
                                     [&](const Store::Memo &m) { return m.title == newTitle.toUpper(); });
        QVERIFY(it != memos.end());
        QCOMPARE(it->sector, 1);
        QCOMPARE(it->topic, 0);
        QCOMPARE(it->body.toString(), QStringLiteral("nuovo corpo"));
    }

    void newMemoShownAsPlainText()
    {
        // A memo filed in the empty topic of another sector, then read in the main window.
        openForm();
        // Choosing sector 2 alone sets the topic picker to 2, its only topic, and lists no titles.
        chooseSector(QStringLiteral("2"));
        QCOMPARE(topicPicker(form())->value(), QStringLiteral("2"));
        QVERIFY(listedTitles().isEmpty());
        // The body contains "{\rtf}". It must come back from the main window as the same plain
        // text, not be read as RTF.
        onDialog([&](Tfrm_New_Memo &dlg) { saveMemo(dlg, QStringLiteral("pane"), QStringLiteral("due {\\rtf} kg")); });
        menuItem(form(), "Nuovomemo3")->trigger();
        QCOMPARE(listedTitles(), QStringList{QStringLiteral("PANE")});
        QCOMPARE(currentTitle(), QStringLiteral("PANE"));
        QCOMPARE(bodyEditor(form())->toPlainText(), QStringLiteral("due {\\rtf} kg"));
        // The delete item shows once the list has a row again.
        QVERIFY(menuItem(form(), "Cancellatitolo1")->isVisible());
    }

    void twiceStartsEmpty()
    {
        openOnBeta();
        QStringList seen;
        // The handler types but leaves the dialog open, so onDialog closes it with Chiudi each
        // time. "|" means the title and body were both empty when the dialog was shown.
        onDialog([&](Tfrm_New_Memo &dlg) {
            seen << titleEdit(dlg)->text() + QLatin1Char('|') + bodyEditor(dlg)->toPlainText();
            typeText(titleEdit(dlg), QStringLiteral("prima volta"));
            typeText(bodyEditor(dlg), QStringLiteral("testo"));
        });
        menuItem(form(), "NuovoMemo2")->trigger();
        menuItem(form(), "NuovoMemo2")->trigger();
        QCOMPARE(m_dialogs, 2);
        QCOMPARE(seen, (QStringList{"|", "|"}));
    }

    void pendingEditSavedFirst()
    {
        openOnBeta();
        // edita1 starts an edit and opens a database transaction.
        menuItem(form(), "edita1")->trigger();
        QVERIFY(form().Database1->inTransaction());
        // Moves the cursor to the end so that " modificato" is appended to "corpo beta".
        QTextCursor c = bodyEditor(form())->textCursor();
        c.movePosition(QTextCursor::End);
        bodyEditor(form())->setTextCursor(c);
        typeText(bodyEditor(form()), QStringLiteral(" modificato"));

        bool inTransaction = true;
        // Records whether the transaction was still open when the dialog appeared. The pending
        // edit must already have been saved and the transaction closed by then.
        onDialog([&](Tfrm_New_Memo &dlg) {
            inTransaction = form().Database1->inTransaction();
            saveMemo(dlg, QStringLiteral("gamma"), QStringLiteral("g"));
        });
        menuItem(form(), "Nuovomemo3")->trigger();
        QCOMPARE(m_dialogs, 1);
        QVERIFY(!inTransaction);
        QVERIFY(!form().Database1->inTransaction());
        QCOMPARE(listedTitles(), (QStringList{"ALFA", "BETA", "DELTA", "GAMMA"}));
        QCOMPARE(currentTitle(), QStringLiteral("BETA"));
        // The edit was stored before the new memo, and the current row stayed on BETA instead of
        // moving to the new GAMMA.
        QCOMPARE(bodyEditor(form())->toPlainText(), QStringLiteral("corpo beta modificato"));
    }

    void failedPendingSaveKeepsDialogClosed()
    {
        openOnBeta();
        // A store that refuses the memo's update, made before the edit starts.
        m_store->refuse(QStringLiteral("blocca"), QStringLiteral("UPDATE"), QStringLiteral("Memo bloccato"));
        menuItem(form(), "edita1")->trigger();
        typeText(bodyEditor(form()), QStringLiteral("x"));
        menuItem(form(), "NuovoMemo2")->trigger();
        QCOMPARE(m_dialogs, 0);
        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        QCOMPARE(m_boxes->boxes()[0].kind, Kind::Error);
        QVERIFY(m_boxes->boxes()[0].text.contains(QStringLiteral("Memo bloccato")));
        // The failed save leaves the dialog closed and the edit still in its transaction.
        QVERIFY(form().Database1->inTransaction()); // still editing: nothing typed is lost
    }

    void deleteWithoutBody()
    {
        openForm();
        // Nothing is chosen, so there is no memo to delete. The command only informs, and all four
        // memos remain.
        menuItem(form(), "Cancellatitolo1")->trigger();
        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        QCOMPARE(m_boxes->boxes()[0].kind, Kind::Information);
        QCOMPARE(m_boxes->boxes()[0].text, QStringLiteral("Nessun memo aperto, operazione terminata"));
        QCOMPARE(m_boxes->boxes()[0].caption, QStringLiteral("Operazione terminata"));
        QCOMPARE(m_store->memos().size(), 4);
    }

    void deleteAnsweredNo()
    {
        openOnBeta();
        // Reopening the title query would show that the list was reloaded. After "No" it must not
        // be.
        QSignalSpy titlesOpened(form().qry_Titoli, &vavo::Query::afterOpen);
        m_boxes->setNextAnswer(vavo::MessageBoxes::Answer::No);
        menuItem(form(), "Cancellatitolo1")->trigger();
        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        QCOMPARE(m_boxes->boxes()[0].kind, Kind::Question);
        QCOMPARE(m_boxes->boxes()[0].text, QStringLiteral("Vuoi veramente cancellare il titolo e il testo associato ?"));
        QCOMPARE(m_boxes->boxes()[0].caption, QStringLiteral("Richiesta di conferma"));
        QCOMPARE(titlesOpened.count(), 0);
        QCOMPARE(listedTitles(), (QStringList{"ALFA", "BETA", "DELTA"}));
        QCOMPARE(currentTitle(), QStringLiteral("BETA"));
        QCOMPARE(bodyEditor(form())->toPlainText(), QStringLiteral("corpo beta"));
        QCOMPARE(m_store->memos().size(), 4);
    }

    void deletePicked()
    {
        openOnBeta();
        // No answer is scripted, and the deletion goes ahead after the question.
        menuItem(form(), "Cancellatitolo1")->trigger();
        QCOMPARE(m_boxes->texts(), QStringList{QStringLiteral("Vuoi veramente cancellare il titolo e il testo associato ?")});
        QCOMPARE(m_store->titles(), (QStringList{"ALFA", "DELTA", "UNICO"}));
        QCOMPARE(listedTitles(), (QStringList{"ALFA", "DELTA"}));
        // BETA's row is gone, and the first row, ALFA, becomes current with its body.
        QCOMPARE(currentTitle(), QStringLiteral("ALFA"));
        QCOMPARE(bodyEditor(form())->toPlainText(), QStringLiteral("corpo alfa"));
        QVERIFY(menuItem(form(), "Cancellatitolo1")->isVisible());
        QCOMPARE(form().focusWidget(), static_cast<QWidget *>(titleList(form())));
    }

    void deleteOnlyMemoOfTopic()
    {
        openForm();
        chooseSector(QStringLiteral("1"));
        chooseTopic(QStringLiteral("1"));
        pickTitle(QStringLiteral("UNICO"));
        menuItem(form(), "Cancellatitolo1")->trigger();
        QCOMPARE(m_store->titles(), (QStringList{"ALFA", "BETA", "DELTA"}));
        // The query stays open with no rows, rather than being closed.
        QVERIFY(form().qry_Titoli->active());
        QVERIFY(listedTitles().isEmpty());
        QVERIFY(bodyEditor(form())->toPlainText().isEmpty());
        QVERIFY(!menuItem(form(), "Cancellatitolo1")->isVisible());
        QVERIFY(!menuItem(form(), "N7")->isVisible());
        // The body menu's popup handler is called directly, so it updates edita1 and N5 for the
        // now empty list.
        form().pum_Nuovo_MemoPopup();
        QVERIFY(!menuItem(form(), "edita1")->isVisible());
        QVERIFY(!menuItem(form(), "N5")->isVisible());
    }

    void deleteRowAlreadyGone()
    {
        openOnBeta();
        // Removes BETA from the store behind the window's back. The delete still asks its
        // question, raises no error, and reloads the list without BETA.
        m_store->exec(QStringLiteral("DELETE FROM Data_Memo WHERE Titolo = 'BETA'"));
        menuItem(form(), "Cancellatitolo1")->trigger();
        QCOMPARE(m_boxes->boxes().size(), size_t(1)); // the question only
        QCOMPARE(listedTitles(), (QStringList{"ALFA", "DELTA"}));
        QCOMPARE(currentTitle(), QStringLiteral("ALFA"));
        QCOMPARE(m_store->titles(), (QStringList{"ALFA", "DELTA", "UNICO"}));
    }

    // A delete the store refuses leaves the title list and the body as they were (on a
    // shared catalogue the memo may be held by another user, who saves it later).
    void deleteRefusedKeepsListAndBody()
    {
        openOnBeta();
        // Registers a refusal named "tieni" for DELETE. The boxes then hold the question first and
        // the error second.
        m_store->refuse(QStringLiteral("tieni"), QStringLiteral("DELETE"), QStringLiteral("Cancellazione vietata"));
        menuItem(form(), "Cancellatitolo1")->trigger();
        QCOMPARE(m_boxes->boxes().size(), size_t(2));
        QCOMPARE(m_boxes->boxes()[1].kind, Kind::Error);
        QVERIFY2(m_boxes->boxes()[1].text.contains(QStringLiteral("Cancellazione vietata")),
                 qPrintable(m_boxes->boxes()[1].text));
        QCOMPARE(m_store->memos().size(), 4);
        QVERIFY(form().qry_Titoli->active());
        QCOMPARE(listedTitles(), (QStringList{"ALFA", "BETA", "DELTA"}));
        QCOMPARE(currentTitle(), QStringLiteral("BETA"));
        QCOMPARE(bodyEditor(form())->toPlainText(), QStringLiteral("corpo beta"));

        // The next navigation shows the titles as before.
        m_store->allow(QStringLiteral("tieni"));
        chooseSector(QStringLiteral("1"));
        QCOMPARE(listedTitles(), (QStringList{"ALFA", "BETA", "DELTA"}));
    }

    void deleteWhileEditing()
    {
        // The menu can be opened from the keyboard while the memo is being edited.
        openOnBeta();
        menuItem(form(), "edita1")->trigger();
        typeText(bodyEditor(form()), QStringLiteral("x"));
        QVERIFY(form().Database1->inTransaction());
        // Deleting during an edit ends the edit's transaction before the row is removed.
        menuItem(form(), "Cancellatitolo1")->trigger();
        QVERIFY(!form().Database1->inTransaction());
        QCOMPARE(listedTitles(), (QStringList{"ALFA", "DELTA"}));
        // Gone for good: a later cancel has no transaction to take the deletion back.
        form().CancelChanges();
        QCOMPARE(m_store->titles(), (QStringList{"ALFA", "DELTA", "UNICO"}));
    }
};

// QTEST_MAIN supplies main(). The .moc include is needed because this Q_OBJECT class is declared
// in a .cpp file.
QTEST_MAIN(TestMemoCommands)
#include "tst_MemoCommands.moc"
