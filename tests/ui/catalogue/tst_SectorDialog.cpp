// The sector dialog, driven offscreen over a fresh store.

#include "CatalogueDialogTest.h"
#include "DBGrid.h"
#include "MessageBoxes.h"
#include "Nuovo_Settore_Unit.h"
#include "PopupMenu.h"
#include "Query.h"
#include "ModalWindows.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using cattest::Row;
using vavo::MessageBoxes;
using vavo::RecordingMessageBoxes;

namespace {

// Exact text of the information box shown when the chosen sector still has topics; the \r\n breaks
// are part of the expected text, so the comparison fails if the dialog joins the lines any other
// way.
const QString InUseText = QStringLiteral("Il settore selezionato per la cancellazione\r\n"
                                         "è associato ad argomenti inseriti nel database.\r\n"
                                         "La sua richiesta non può essere soddisfatta");

// Sector rows carry -1 in the middle field and topic rows carry sector key, topic key and
// description, so both compare equal to what store->sectors() and store->topics() return.
Row sector(qint32 key, const QString &description) { return {key, -1, description}; }
Row topic(qint32 sector, qint32 key, const QString &description) { return {sector, key, description}; }

} // namespace

// Each slot fills a fresh store, opens the dialog, drives it with clicks, keys or popup actions,
// then checks the store rows, the message boxes recorded by the fixture, the list query and the
// Modificato flag.
class TestSectorDialog : public QObject, cattest::DialogTest<TNuovo_Settore> {
    Q_OBJECT

    TNuovo_Settore &openDialog()
    {
        // Replaces any dialog left from an earlier step of the same test and builds it on the
        // store's database; show() is needed because visibility, focus and key input are checked
        // only on shown widgets.
        dialog = std::make_unique<TNuovo_Settore>(store->db.get());
        dialog->show();
        return *dialog;
    }

private slots:
    void initTestCase()
    {
        VAVO_NEED_STORE();
        cattest::isolateUserFolders();
    }

    // Qt Test calls init and cleanup around every test function and every data row, so each row
    // starts from an empty store, no boxes and no dialog.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    // Checks only what opening the dialog gives: fixed size, captions, grid, hidden rename group,
    // popup order, and a list query already open and holding the one stored sector.
    void layout()
    {
        store->addSector(1, QStringLiteral("ARTE"));
        TNuovo_Settore &d = openDialog();
        QCOMPARE(d.objectName(), QStringLiteral("Nuovo_Settore"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Nuovo Settore"));
        QCOMPARE(d.size(), QSize(344, 347));
        // Equal minimum and maximum sizes make the window fixed at 344 by 347.
        QCOMPARE(d.minimumSize(), d.maximumSize());
        // Neither a close button nor a system menu is offered, so Chiudi (BitBtn1) is the way out,
        // as closingWithoutChangesLeavesModificatoFalse also shows.
        QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
        QVERIFY(!(d.windowFlags() & Qt::WindowSystemMenuHint));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("Settori"));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("Label2"))->text(), QStringLiteral("Testo nuovo settore"));
        QCOMPARE(d.findChild<QPushButton *>(QStringLiteral("BitBtn2"))->text(), QStringLiteral("Salva"));
        QCOMPARE(d.findChild<QPushButton *>(QStringLiteral("BitBtn1"))->text(), QStringLiteral("Chiudi"));
        auto *grid = d.findChild<vavo::DBGrid *>(QStringLiteral("DBGrid1"));
        QVERIFY(grid);
        QCOMPARE(grid->size(), QSize(342, 258));
        QCOMPARE(grid->columnTitle(), QStringLiteral("Settori esistenti"));
        QCOMPARE(grid->columnWidth(0), 310);
        auto *group = d.findChild<QGroupBox *>(QStringLiteral("gb_01"));
        // The rename group starts hidden and appears only through the Editasettore1 action.
        QVERIFY(group && !group->isVisible());
        QCOMPARE(group->title(), QStringLiteral(" Edita settore "));
        QCOMPARE(group->size(), QSize(340, 87));
        // The group covers the top band: title, Edit1 and both buttons.
        for (QWidget *w : {static_cast<QWidget *>(child<QLabel>("Label1")), static_cast<QWidget *>(edit1()),
                           static_cast<QWidget *>(button("BitBtn1")), static_cast<QWidget *>(button("BitBtn2"))})
            QVERIFY2(group->geometry().contains(w->geometry()), qPrintable(w->objectName()));
        QCOMPARE(d.findChild<QPushButton *>(QStringLiteral("Button1"))->text(), QStringLiteral("Salva"));
        QCOMPARE(d.findChild<QPushButton *>(QStringLiteral("Button2"))->text(), QStringLiteral("Annulla"));
        QStringList items;
        // Separators become "-" so that item order and separator positions are checked by one list
        // comparison.
        for (QAction *a : d.findChild<vavo::PopupMenu *>(QStringLiteral("PopupMenu1"))->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + QLatin1Char('=') + a->text());
        QCOMPARE(items, (QStringList{QStringLiteral("Editasettore1=Edita settore"), QStringLiteral("-"),
                                     QStringLiteral("Elimina1=Elimina settore"), QStringLiteral("-"),
                                     QStringLiteral("annulla1=Annulla")}));
        QVERIFY(list()->active());
        QCOMPARE(list()->objectName(), QStringLiteral("qry_Lista"));
        // The grid's source does not go into edit mode by itself, so typing in the grid cannot
        // change a sector.
        QVERIFY(!listSource()->autoEdit());
        QCOMPARE(listed(), QStringList{QStringLiteral("ARTE")});
        // Opening alone must not mark the dialog as changed.
        QVERIFY(!d.Modificato);
    }

    // Edit1 upper-cases what is typed and stops at 40 characters, while Edit2 does neither.
    void edit1TurnsLettersToUpperCaseAndHoldsForty()
    {
        openDialog();
        edit1()->setFocus();
        QTest::keyClicks(edit1(), QStringLiteral("arte moderna "));
        // A key event with Key_unknown carrying the text "è" delivers a letter that keyClicks
        // cannot map to a key, so upper-casing of accented letters is checked too.
        QTest::sendKeyEvent(QTest::Click, edit1(), Qt::Key_unknown, QStringLiteral("è"), Qt::NoModifier);
        QCOMPARE(edit1()->text(), QStringLiteral("ARTE MODERNA È"));
        // Edit1 already holds 14 characters, so only 26 of the 40 x's fit, leaving exactly 40.
        QTest::keyClicks(edit1(), QString(40, QLatin1Char('x')));
        QCOMPARE(edit1()->text().size(), 40);
        // Edit2 keeps the case and has no limit.
        QTest::keyClicks(edit2(), QString(50, QLatin1Char('x')));
        QCOMPARE(edit2()->text(), QString(50, QLatin1Char('x')));
    }

    // Each row gives the typed text, whether Enter or Salva confirms it, whether a fourth sector
    // is stored, and the expected box (kind, text, caption) and Edit1 text afterwards.
    void adding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withEnter");
        QTest::addColumn<bool>("added");
        QTest::addColumn<int>("boxKind");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("boxCaption");
        QTest::addColumn<QString>("edit1After");

        // -1 stands for no box at all; adding() tests boxKind < 0 to expect zero boxes.
        const int none = -1;
        const int warning = int(MessageBoxes::Kind::Warning);
        const int plain = int(MessageBoxes::Kind::Message);
        const QString empty = QStringLiteral("Nessun testo inserito, salvataggio annullato");
        const QString existing = QStringLiteral("Settore esistente, inserimento annullato");
        QTest::newRow("empty, Salva") << QString() << false << false << warning << empty
                                      << QStringLiteral("Dati incompleti") << QString();
        QTest::newRow("empty, Enter") << QString() << true << false << warning << empty
                                      << QStringLiteral("Dati incompleti") << QString();
        // Three spaces count as text and are stored as typed, not trimmed.
        QTest::newRow("spaces only are a text") << QStringLiteral("   ") << false << true << none << QString()
                                                << QString() << QStringLiteral("   ");
        QTest::newRow("new text, Salva keeps it") << QStringLiteral("MUSICA") << false << true << none << QString()
                                                  << QString() << QStringLiteral("MUSICA");
        // After a successful add, Enter empties Edit1 while Salva leaves the text in it.
        QTest::newRow("new text, Enter empties") << QStringLiteral("MUSICA") << true << true << none << QString()
                                                 << QString() << QString();
        QTest::newRow("listed, Salva") << QStringLiteral("CUCINA") << false << false << plain << existing
                                       << QStringLiteral("Vavo 1.0") << QStringLiteral("CUCINA");
        QTest::newRow("listed, Enter empties") << QStringLiteral("CUCINA") << true << false << plain << existing
                                               << QStringLiteral("Vavo 1.0") << QString();
        // The store holds "arte", so "ARTE" is a new text: the duplicate check compares case
        // exactly.
        QTest::newRow("other letter case") << QStringLiteral("ARTE") << false << true << none << QString()
                                           << QString() << QStringLiteral("ARTE");
        // A trailing or leading space also makes a different text, so " CUCINA" and "CUCINA " are
        // both stored beside CUCINA.
        QTest::newRow("trailing space") << QStringLiteral("CUCINA ") << false << true << none << QString()
                                        << QString() << QStringLiteral("CUCINA ");
        QTest::newRow("leading space") << QStringLiteral(" CUCINA") << true << true << none << QString()
                                       << QString() << QString();
    }

    // Runs once per adding_data row against three sectors, one of them in lower case.
    void adding()
    {
        QFETCH(QString, text);
        QFETCH(bool, withEnter);
        QFETCH(bool, added);
        QFETCH(int, boxKind);
        QFETCH(QString, boxText);
        QFETCH(QString, boxCaption);
        QFETCH(QString, edit1After);

        // A renamed sector may hold lower-case letters.
        store->addSector(1, QStringLiteral("arte"));
        store->addSector(2, QStringLiteral("CUCINA"));
        store->addSector(3, QStringLiteral("ZOOLOGIA"));
        openDialog();
        // Moving to the last row first lets the recNo check show whether the add repositions the
        // list.
        list()->last();

        // add() is the fixture's helper; withEnter picks Enter over the Salva button.
        add(text, withEnter);

        QList<Row> expected{sector(1, QStringLiteral("arte")), sector(2, QStringLiteral("CUCINA")),
                            sector(3, QStringLiteral("ZOOLOGIA"))};
        // A new sector takes key 4, one past the highest stored key 3.
        if (added)
            expected << sector(4, text);
        QCOMPARE(store->sectors(), expected);
        QCOMPARE(dialog->Modificato, added);
        if (boxKind < 0) {
            QCOMPARE(boxes->boxes().size(), size_t(0));
        } else {
            QCOMPARE(boxes->boxes().size(), size_t(1));
            QCOMPARE(int(boxes->boxes().front().kind), boxKind);
            QCOMPARE(boxes->boxes().front().text, boxText);
            QCOMPARE(boxes->boxes().front().caption, boxCaption);
        }
        QCOMPARE(edit1()->text(), edit1After);
        // The list is back on its first row, with the new sector in description order.
        QVERIFY(list()->active());
        // With empty text the list stays on row 2, the last of three, where last() put it; every
        // other row, a refused duplicate included, returns it to row 0.
        QCOMPARE(list()->recNo(), text.isEmpty() ? 2 : 0);
        QCOMPARE(grid()->selectedRow(), list()->recNo());
        if (added)
            QVERIFY(listed().contains(text));
        QCOMPARE(listed().size(), expected.size());
    }

    // Salva keeps the text in Edit1, so the second add sends the same text and meets the stored
    // one.
    void salvaTwiceGivesTheExistingMessage()
    {
        openDialog();
        add(QStringLiteral("VIAGGI"), false);
        add(QStringLiteral("VIAGGI"), false);
        // Only one VIAGGI is stored, with key 1 in an empty store.
        QCOMPARE(store->sectors(), QList<Row>{sector(1, QStringLiteral("VIAGGI"))});
        QCOMPARE(boxes->texts(), QStringList{QStringLiteral("Settore esistente, inserimento annullato")});
        QCOMPARE(edit1()->text(), QStringLiteral("VIAGGI"));
    }

    // Another user adds the same text after this dialog read its list: the store is asked
    // at the add, the dialog's own message is given, and the list is read again to show it once.
    void textAddedByAnotherUserMeanwhileIsRefused()
    {
        store->addSector(1, QStringLiteral("ARTE"));
        openDialog();
        // These rows are added after the dialog read its list, so only the check made at the add
        // can see them.
        store->addSector(7, QStringLiteral("OMEGA"));
        store->addSector(8, QStringLiteral("omega")); // another text: the comparison is exact
        add(QStringLiteral("OMEGA"), true);
        QCOMPARE(boxes->boxes().size(), size_t(1));
        QCOMPARE(boxes->boxes().front().kind, MessageBoxes::Kind::Message);
        QCOMPARE(boxes->boxes().front().text, QStringLiteral("Settore esistente, inserimento annullato"));
        QCOMPARE(store->sectors(), (QList<Row>{sector(1, QStringLiteral("ARTE")), sector(7, QStringLiteral("OMEGA")),
                                               sector(8, QStringLiteral("omega"))}));
        // OMEGA appears once because the list is read again after the refusal, which also brings
        // in the two new rows for a total of three.
        QCOMPARE(listed().count(QStringLiteral("OMEGA")), 1);
        QCOMPARE(listed().size(), 3);
        QVERIFY(edit1()->text().isEmpty()); // Enter empties it, as after the list's own check
        // The refusal leaves no transaction open on the database.
        QVERIFY(!store->db->inTransaction());
    }

    // Keys are one past the current highest, so deleting the highest key frees it for the next
    // add.
    void keysStartAtOneAndReuseTheDeletedHighest()
    {
        openDialog();
        for (const char *name : {"A", "B", "C"})
            add(QLatin1String(name), true);
        QCOMPARE(store->sectors(), (QList<Row>{sector(1, QStringLiteral("A")), sector(2, QStringLiteral("B")),
                                               sector(3, QStringLiteral("C"))}));
        // Rows are in description order, so row 2 is C with key 3.
        clickRow(2);
        item("Elimina1")->trigger();
        // With key 3 gone the highest is 2, so D gets 3 again.
        add(QStringLiteral("D"), true);
        QCOMPARE(store->sectors(), (QList<Row>{sector(1, QStringLiteral("A")), sector(2, QStringLiteral("B")),
                                               sector(3, QStringLiteral("D"))}));
        QVERIFY(boxes->boxes().empty());
    }

    // 2147483647 is the largest qint32, so one past it cannot be stored; the add fails with an
    // Error box and changes nothing.
    void addPastTheLargestKeyFailsAndKeepsTheText()
    {
        store->addSector(2147483647, QStringLiteral("ULTIMO"));
        openDialog();
        add(QStringLiteral("NUOVO"), true);
        QCOMPARE(boxes->boxes().size(), size_t(1));
        QCOMPARE(boxes->boxes().front().kind, MessageBoxes::Kind::Error);
        QCOMPARE(boxes->boxes().front().caption, QStringLiteral("Vavo 1.0"));
        QCOMPARE(store->sectors(), QList<Row>{sector(2147483647, QStringLiteral("ULTIMO"))});
        // On failure Enter does not empty Edit1, unlike the success and duplicate cases.
        QCOMPARE(edit1()->text(), QStringLiteral("NUOVO"));
        QVERIFY(!dialog->Modificato);
        QVERIFY(!store->db->inTransaction());
    }

    // Each emoji here is two UTF-16 units but counts as one character toward the limit of 40.
    void addAndRenameCutAlike_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("kept");
        const QString grin = QString::fromUcs4(U"\U0001F600");
        const QString x39(39, QLatin1Char('X'));
        QTest::newRow("emoji as the 40th") << x39 + grin << x39 + grin;
        // Forty X's fill the limit, so the emoji as the 41st is dropped whole.
        QTest::newRow("emoji as the 41st") << x39 + "X" + grin << x39 + "X";
        // The first emoji is the 40th and stays; the second would be the 41st and goes.
        QTest::newRow("emoji across the limit") << x39 + grin + grin << x39 + grin;
        // E followed by a combining accent takes the 40th and 41st places; the expected value
        // drops both, so the letter is not kept without its mark.
        QTest::newRow("letter and mark across the limit") << x39 + QStringLiteral("E\u0301") << x39;
        // 41 emoji are 82 UTF-16 units; 40 of them, 80 units, are kept.
        QTest::newRow("41 emoji") << grin.repeated(41) << grin.repeated(40);
    }

    void addAndRenameCutAlike()
    {
        // Adding and renaming hold the same 40 characters, cut at the same boundary: never
        // half of an emoji, which would store bytes that are not text.
        QFETCH(QString, text);
        QFETCH(QString, kept);
        store->addSector(1, QStringLiteral("ARTE"));
        openDialog();
        edit1()->setFocus();
        // The text goes in through the clipboard so the paste path, not key-by-key typing, meets
        // the limit.
        QGuiApplication::clipboard()->setText(text);
        QTest::keyClick(edit1(), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(edit1()->text(), kept);
        // BitBtn2 is the Salva beside Edit1; the pasted text is stored under key 2.
        QTest::mouseClick(button("BitBtn2"), Qt::LeftButton);
        QCOMPARE(store->sectors(), (QList<Row>{sector(1, QStringLiteral("ARTE")), sector(2, kept)}));

        // ARTE, wherever the store's order puts it (a server's collation sorts emoji
        // before letters, SQLite after them).
        clickRow(int(listed().indexOf(QStringLiteral("ARTE"))));
        // Edit2 takes any length, so here the cut happens at Salva, and it must match the one
        // Edit1 made.
        item("Editasettore1")->trigger();
        edit2()->setText(text);
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        // Both keys end up holding the same kept text, proving the two paths cut alike.
        QCOMPARE(store->sectors(), (QList<Row>{sector(1, kept), sector(2, kept)}));
        QVERIFY(boxes->boxes().empty());
    }

    // Renaming keeps lower case, allows empty text and another sector's name, and cuts to 40.
    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("lower case") << QStringLiteral("pittura") << QStringLiteral("pittura");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("another sector's name") << QStringLiteral("MUSICA") << QStringLiteral("MUSICA");
        // 38 a's plus "bcdefg" is 44 characters; the first 40 end in "bc".
        QTest::newRow("cut to 40") << QString(38, QLatin1Char('a')) + QStringLiteral("bcdefg")
                                   << QString(38, QLatin1Char('a')) + QStringLiteral("bc");
        QTest::newRow("accented, cut to 40") << QString(45, QChar(0x00E8)) << QString(40, QChar(0x00E8));
    }

    // Renames ARTE, the first row, and then checks store, group, flag, list and Edit2.
    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        store->addSector(1, QStringLiteral("ARTE"));
        store->addSector(2, QStringLiteral("MUSICA"));
        openDialog();
        // With the list on its first row the action loads ARTE into Edit2 and shows the group.
        item("Editasettore1")->trigger();
        QVERIFY(renameGroup()->isVisible());
        QCOMPARE(edit2()->text(), QStringLiteral("ARTE"));
        edit2()->setText(typed);
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        QCOMPARE(store->sectors(), (QList<Row>{sector(1, stored), sector(2, QStringLiteral("MUSICA"))}));
        QVERIFY(!renameGroup()->isVisible());
        QVERIFY(dialog->Modificato);
        // Edit2 still shows the text as typed, before any cut; only the stored value is cut.
        QCOMPARE(edit2()->text(), typed);
        QVERIFY(listed().contains(stored));
        // After the rename the list is read again and placed on its first row.
        QCOMPARE(list()->recNo(), 0);
        QVERIFY(boxes->boxes().empty());
    }

    // Loaded text and target row are independent: Edit2 is filled from CUCINA, but Salva writes
    // into whatever row is current at the click.
    void renameGoesToTheRowCurrentAtSalva()
    {
        store->addSector(1, QStringLiteral("ARTE"));
        store->addSector(2, QStringLiteral("CUCINA"));
        store->addSector(3, QStringLiteral("MUSICA"));
        openDialog();
        item("Editasettore1")->trigger();
        clickRow(1);
        // Choosing the command again loads the row now current.
        item("Editasettore1")->trigger();
        QCOMPARE(edit2()->text(), QStringLiteral("CUCINA"));
        // Row 2 is MUSICA, key 3, which then receives the text CUCINA.
        clickRow(2);
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        QCOMPARE(store->sectors(), (QList<Row>{sector(1, QStringLiteral("ARTE")), sector(2, QStringLiteral("CUCINA")),
                                               sector(3, QStringLiteral("CUCINA"))}));
    }

    // Button2 (Annulla) hides the group, empties Edit2 and leaves store and Modificato untouched.
    void annullaDropsTheRename()
    {
        store->addSector(1, QStringLiteral("ARTE"));
        openDialog();
        item("Editasettore1")->trigger();
        edit2()->setText(QStringLiteral("altro"));
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY(!renameGroup()->isVisible());
        QVERIFY(edit2()->text().isEmpty());
        QVERIFY(!dialog->Modificato);
        QCOMPARE(store->sectors(), QList<Row>{sector(1, QStringLiteral("ARTE"))});
    }

    // A sector with a topic is not deleted: an Information box with InUseText is shown and both
    // tables keep their rows, yet Modificato is set.
    void deleteOfASectorInUseIsRefusedButSetsModificato()
    {
        store->addSector(1, QStringLiteral("ARTE"));
        store->addSector(2, QStringLiteral("MUSICA"));
        store->addTopic(2, 0, QStringLiteral("OPERA"));
        store->addMemo(2, 0, QStringLiteral("TOSCA"));
        openDialog();
        // Row 1 is MUSICA, the sector with the topic.
        clickRow(1);
        item("Elimina1")->trigger();
        QCOMPARE(boxes->boxes().size(), size_t(1));
        QCOMPARE(boxes->boxes().front().kind, MessageBoxes::Kind::Information);
        QCOMPARE(boxes->boxes().front().text, InUseText);
        QCOMPARE(boxes->boxes().front().caption, QStringLiteral("Vavo - Operazione non conclusa"));
        QCOMPARE(store->sectors().size(), 2);
        QCOMPARE(store->topics().size(), 1);
        QVERIFY(dialog->Modificato);
    }

    // A deleted sector takes its topics with it: the next sector given the same key
    // starts with no topics.
    void deletedSectorsTopicsNeverAppearUnderANewSector()
    {
        store->addSector(1, QStringLiteral("ARTE"));
        store->addSector(2, QStringLiteral("MUSICA"));
        store->addTopic(1, 0, QStringLiteral("PITTURA"));
        store->addTopic(2, 1, QStringLiteral("OPERA"));
        store->addTopic(2, 2, QStringLiteral("JAZZ"));
        store->addMemo(1, 0, QStringLiteral("GIOTTO"));
        openDialog();
        clickRow(1);
        // Deleting MUSICA removes both of its topics while ARTE's topic PITTURA stays.
        item("Elimina1")->trigger();
        QVERIFY(boxes->boxes().empty());
        QVERIFY(dialog->Modificato);
        QCOMPARE(store->sectors(), QList<Row>{sector(1, QStringLiteral("ARTE"))});
        QCOMPARE(store->topics(), QList<Row>{topic(1, 0, QStringLiteral("PITTURA"))});
        QVERIFY(list()->active());
        QCOMPARE(listed(), QStringList{QStringLiteral("ARTE")});

        // CINEMA gets key 2 again, the highest stored key 1 plus one, and the query shows it
        // starts with no topics.
        add(QStringLiteral("CINEMA"), true);
        QCOMPARE(store->sectors().last(), sector(2, QStringLiteral("CINEMA")));
        QCOMPARE(store->rows(QStringLiteral("SELECT Id_Settore, Id_Argomento, Descrizione FROM Argomenti WHERE Id_Settore = 2")),
                 QList<Row>{});
        QVERIFY(!store->db->inTransaction());
    }

    // Elimina1 and the rename on an empty list, where no row is current.
    void emptyList()
    {
        // Another table's rows with key 0 must stay untouched.
        store->addTopic(0, 0, QStringLiteral("ORFANO"));
        openDialog();
        // With no row the delete ends in an Error box carrying the empty-dataset text, and no
        // transaction stays open.
        item("Elimina1")->trigger();
        QCOMPARE(boxes->boxes().size(), size_t(1));
        QCOMPARE(boxes->boxes().front().kind, MessageBoxes::Kind::Error);
        QCOMPARE(boxes->boxes().front().text, QStringLiteral("Cannot perform this operation on an empty dataset."));
        QCOMPARE(boxes->boxes().front().caption, QStringLiteral("Vavo 1.0"));
        QVERIFY(list()->active());
        QVERIFY(!dialog->Modificato);
        QVERIFY(!store->db->inTransaction());
        // A topic filed under sector key 0 survives the failed delete.
        QCOMPARE(store->topics(), QList<Row>{topic(0, 0, QStringLiteral("ORFANO"))});

        // The rename group still opens, with an empty Edit2 since there is no row to load.
        item("Editasettore1")->trigger();
        QVERIFY(renameGroup()->isVisible());
        QVERIFY(edit2()->text().isEmpty());
        edit2()->setText(QStringLiteral("NIENTE"));
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        // Salva on the empty list stores nothing and shows no second box.
        QCOMPARE(store->sectors(), QList<Row>{});
        QCOMPARE(boxes->boxes().size(), size_t(1));
    }

    // The store refuses one kind of change: the step fails with the standard error box
    // and leaves everything as it was.
    void storeFailures_data()
    {
        QTest::addColumn<QString>("refused");
        QTest::addColumn<QString>("table");
        // Each row names the statement kind and the table on which store->refuse makes the store
        // fail with the message "Rifiutato dal test".
        QTest::newRow("add") << QStringLiteral("INSERT") << QStringLiteral("Settori");
        QTest::newRow("rename") << QStringLiteral("UPDATE") << QStringLiteral("Settori");
        QTest::newRow("delete of the sector's topics") << QStringLiteral("DELETE") << QStringLiteral("Argomenti");
    }

    void storeFailures()
    {
        QFETCH(QString, refused);
        store->addSector(1, QStringLiteral("ARTE"));
        store->addSector(2, QStringLiteral("MUSICA"));
        store->addTopic(2, 0, QStringLiteral("OPERA"));
        QFETCH(QString, table);
        // The refusal is set after the rows above are in, so only the dialog's own step meets it.
        store->refuse(refused, table, QStringLiteral("Rifiutato dal test"));
        // Snapshots taken before the dialog opens are what both tables must still equal after the
        // failure.
        const QList<Row> sectors = store->sectors();
        const QList<Row> topics = store->topics();
        openDialog();
        // Row 1 is MUSICA, whose topic OPERA is in the Argomenti table that the delete row
        // refuses.
        clickRow(1);
        if (refused.startsWith(QLatin1String("INSERT"))) {
            add(QStringLiteral("CINEMA"), true);
            // After a failed add, even with Enter, Edit1 keeps the text.
            QCOMPARE(edit1()->text(), QStringLiteral("CINEMA"));
        } else if (refused.startsWith(QLatin1String("UPDATE"))) {
            item("Editasettore1")->trigger();
            edit2()->setText(QStringLiteral("ALTRO"));
            QTest::mouseClick(button("Button1"), Qt::LeftButton);
            // After a failed rename the group stays open with the typed text, so it can be saved
            // again.
            QVERIFY(renameGroup()->isVisible());
            QCOMPARE(edit2()->text(), QStringLiteral("ALTRO"));
        } else {
            item("Elimina1")->trigger();
        }
        QCOMPARE(boxes->boxes().size(), size_t(1));
        QCOMPARE(boxes->boxes().front().kind, MessageBoxes::Kind::Error);
        QVERIFY2(boxes->boxes().front().text.contains(QStringLiteral("Rifiutato dal test")),
                 qPrintable(boxes->boxes().front().text));
        QCOMPARE(store->sectors(), sectors);
        QCOMPARE(store->topics(), topics);
        // A failed step leaves Modificato false, no open transaction, and the list open with the
        // same two sectors.
        QVERIFY(!dialog->Modificato);
        QVERIFY(!store->db->inTransaction());
        QVERIFY(list()->active());
        QCOMPARE(listed(), (QStringList{QStringLiteral("ARTE"), QStringLiteral("MUSICA")}));
    }

    // Opening and cancelling a rename, then pressing Esc, leaves Modificato false.
    void closingWithoutChangesLeavesModificatoFalse()
    {
        store->addSector(1, QStringLiteral("ARTE"));
        openDialog();
        clickRow(0);
        item("Editasettore1")->trigger();
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QTest::keyClick(edit1(), Qt::Key_Escape);
        // Esc in Edit1 does not close the dialog.
        QVERIFY(dialog->isVisible()); // Esc does not close it
        // Chiudi (BitBtn1) hides the dialog and closes the list query.
        QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!list()->active());
        QVERIFY(!dialog->Modificato);
    }

    // showModal hands the dialog to the scripted hook, which sees the list open, and the dialog is
    // hidden with its list closed once the hook returns.
    void showModalHandsTheDialogToTheHookAndClosesIt()
    {
        store->addSector(1, QStringLiteral("ARTE"));
        dialog = std::make_unique<TNuovo_Settore>(store->db.get());
        bool sawOpenList = false;
        {
            // The hook receives the dialog being shown, records whether its list is open with the
            // one sector, and answers Rejected in place of a user; modals lives only inside this
            // block.
            vavo::ScriptedModalWindows modals([&](QDialog &shown) {
                auto &d = dynamic_cast<TNuovo_Settore &>(shown);
                d.show();
                sawOpenList = list()->active() && list()->recordCount() == 1;
                return int(QDialog::Rejected);
            });
            dialog->showModal();
        }
        QVERIFY(sawOpenList);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!list()->active());
    }
};

// QTEST_MAIN supplies main(), which creates the application object and runs every private slot;
// the .moc include is needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestSectorDialog)
#include "tst_SectorDialog.moc"
