// The topic dialog, driven offscreen over a fresh store.

#include "CatalogueDialogTest.h"
#include "DBGrid.h"
#include "MessageBoxes.h"
#include "Nuovo_Argomento_Unit.h"
#include "PopupMenu.h"
#include "Query.h"
#include "UpperCaseValidator.h"

#include <QAction>
#include <QApplication>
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

// Compared exactly with the recorded box text, so the CRLF breaks and the accented letters must
// stay as written; the deleting test expects this text when a topic still has memos in the shown
// sector.
const QString InUseText = QStringLiteral("L'argomento selezionato per la cancellazione\r\n"
                                         "è associato ad argomenti inseriti nel database.\r\n"
                                         "La sua richiesta non può essere soddisfatta");

// Builds a Row in the order sector, key, description, which is the order the rows of
// store->topics() are compared in.
Row topic(qint32 sector, qint32 key, const QString &description) { return {sector, key, description}; }

} // namespace

// store, dialog and boxes are used here without being declared in this class, and so are the
// helpers add, list, listed, edit1, edit2, button, item, clickRow and renameGroup, so they all
// come through the DialogTest base; setUp and tearDown, called around each test, belong to it too.
class TestTopicDialog : public QObject, cattest::DialogTest<TNuovo_Argomento> {
    Q_OBJECT

    TNuovo_Argomento &openDialog(qint32 sector, const QString &description = QStringLiteral("MUSICA"))
    {
        // Each call replaces the dialog and destroys the earlier one, so a test can reopen on
        // another sector. The sector key and the label text are set before show() so they are in
        // place when the dialog opens.
        dialog = std::make_unique<TNuovo_Argomento>(store->db.get());
        dialog->Id_Settore_Scelto = sector;
        dialog->Descrizione_Settore = description;
        dialog->show();
        return *dialog;
    }

    /// Two sectors; sector 2 holds a topic with key 0, which an empty list of sector 1
    /// must never reach.
    void seedTwoSectors()
    {
        // Keys 0 to 3 run over the whole table: sector 2 holds 0, 1 and 2, and sector 1 holds 3,
        // so the next key given out is 4 whatever the sector.
        store->addSector(1, QStringLiteral("ARTE"));
        store->addSector(2, QStringLiteral("MUSICA"));
        store->addTopic(2, 0, QStringLiteral("OPERA"));
        // Lower case on purpose: the list is expected as jazz, OPERA, ROCK, an order that ignores
        // letter case, and the adding test checks that JAZZ is not taken for this topic.
        store->addTopic(2, 1, QStringLiteral("jazz"));
        store->addTopic(2, 2, QStringLiteral("ROCK"));
        store->addTopic(1, 3, QStringLiteral("PITTURA"));
    }

private slots:
    // Runs once, before the first test function.
    void initTestCase()
    {
        VAVO_NEED_STORE();
        cattest::isolateUserFolders();
    }

    // Qt Test calls init before and cleanup after every test function, so each test starts from
    // setUp and leaves through tearDown.
    void init() { setUp(); }
    void cleanup() { tearDown(); }

    void layoutAndTheChosenSectorsTopics()
    {
        seedTwoSectors();
        TNuovo_Argomento &d = openDialog(2);
        QCOMPARE(d.objectName(), QStringLiteral("Nuovo_Argomento"));
        QCOMPARE(d.windowTitle(), QStringLiteral("Nuovo Argomento"));
        // Because the minimum and maximum sizes are equal, the dialog keeps this size and cannot
        // be resized.
        QCOMPARE(d.size(), QSize(344, 347));
        QCOMPARE(d.minimumSize(), d.maximumSize());
        QVERIFY(!(d.windowFlags() & Qt::WindowCloseButtonHint));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("Label1"))->text(), QStringLiteral("Argomenti"));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("Label3"))->text(), QStringLiteral("Settore:"));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("Label4"))->text(), QStringLiteral("MUSICA"));
        QCOMPARE(d.findChild<QLabel *>(QStringLiteral("Label2"))->text(), QStringLiteral("Testo nuovo argomento"));
        // 40 characters, counted as the store counts them (not UTF-16 units).
        auto *limit = qobject_cast<const vavo::UpperCaseValidator *>(edit1()->validator());
        // A null cast would mean edit1 has no validator of this type; QVERIFY stops the test
        // before maxCharacters is read.
        QVERIFY(limit);
        QCOMPARE(limit->maxCharacters(), 40);
        // 41 copies of a character outside the BMP take 82 UTF-16 units; the validator keeps 40
        // characters, which is 80 units, where a limit counted in units would have cut at 20
        // characters.
        edit1()->setText(QString::fromUcs4(U"\U0001F600").repeated(41));
        QCOMPARE(edit1()->text(), QString::fromUcs4(U"\U0001F600").repeated(40));
        // Emptied again so that the check that edit1 starts empty still holds at the end.
        edit1()->clear();
        auto *grid = d.findChild<vavo::DBGrid *>(QStringLiteral("DBGrid1"));
        QCOMPARE(grid->size(), QSize(342, 242));
        QCOMPARE(grid->columnTitle(), QStringLiteral("Argomenti esistenti"));
        QCOMPARE(grid->columnWidth(0), 310);
        auto *group = d.findChild<QGroupBox *>(QStringLiteral("gb_01"));
        QVERIFY(!group->isVisible());
        QCOMPARE(group->title(), QStringLiteral(" Edita argomento"));
        // The group spans rows 138 to 238 of the 347-pixel-high dialog, below the edit and the
        // BitBtn2 button.
        QCOMPARE(group->geometry().top(), 138);
        QCOMPARE(group->size(), QSize(340, 101));
        // The top band stays visible under an open group.
        QVERIFY(!group->geometry().intersects(edit1()->geometry()));
        QVERIFY(!group->geometry().intersects(button("BitBtn2")->geometry()));
        // Each action becomes "name=text" and each separator "-", so the order and the captions
        // are checked in one comparison.
        QStringList items;
        for (QAction *a : d.findChild<vavo::PopupMenu *>(QStringLiteral("PopupMenu1"))->actions())
            items << (a->isSeparator() ? QStringLiteral("-") : a->objectName() + QLatin1Char('=') + a->text());
        QCOMPARE(items, (QStringList{QStringLiteral("Editasettore1=Edita argomento"), QStringLiteral("-"),
                                     QStringLiteral("Eliminasettore1=Elimina argomento"), QStringLiteral("-"),
                                     QStringLiteral("Annulla1=Annulla")}));
        // Only the chosen sector's topics, by description.
        QCOMPARE(listed(), (QStringList{QStringLiteral("jazz"), QStringLiteral("OPERA"), QStringLiteral("ROCK")}));
        // After opening, the first row in list order (jazz) is current.
        QCOMPARE(list()->recNo(), 0);
        QVERIFY(edit1()->text().isEmpty());
        // Modificato starts false; the tests below check when each step sets it.
        QVERIFY(!d.Modificato);
    }

    // Each row gives the text typed in edit1, whether it is sent with Enter or with the Salva
    // button, whether a topic is added, the expected box (-1 for none), and what edit1 holds
    // afterwards.
    void adding_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("withEnter");
        QTest::addColumn<bool>("added");
        QTest::addColumn<int>("boxKind");
        QTest::addColumn<QString>("boxText");
        QTest::addColumn<QString>("boxCaption");
        QTest::addColumn<QString>("edit1After");

        // Box kinds go in an int column, with -1 standing for no box at all.
        const int none = -1;
        const int warning = int(MessageBoxes::Kind::Warning);
        const int info = int(MessageBoxes::Kind::Information);
        const QString empty = QStringLiteral("Nessun testo inserito, salvataggio annullato");
        const QString existing = QStringLiteral("Argomento esistente, inserimento terminato");
        const QString existingCaption = QStringLiteral("Vavo - Operazione terminata");
        // An empty text is refused with a warning whichever way it is sent, and nothing reaches
        // the store.
        QTest::newRow("empty, Salva") << QString() << false << false << warning << empty
                                      << QStringLiteral("Dati incompleti") << QString();
        QTest::newRow("empty, Enter") << QString() << true << false << warning << empty
                                      << QStringLiteral("Dati incompleti") << QString();
        // A single space is not empty, so it is stored as it is.
        QTest::newRow("spaces only are a text") << QStringLiteral(" ") << true << true << none << QString()
                                                << QString() << QString();
        // ROCK is already in sector 2, so an information box is shown; only Salva leaves the text
        // in edit1, while Enter clears it.
        QTest::newRow("listed in this sector, Salva") << QStringLiteral("ROCK") << false << false << info << existing
                                                      << existingCaption << QStringLiteral("ROCK");
        QTest::newRow("listed in this sector, Enter") << QStringLiteral("ROCK") << true << false << info << existing
                                                      << existingCaption << QString();
        // PITTURA exists only in sector 1, so it does not bar the same text in sector 2.
        QTest::newRow("listed in another sector") << QStringLiteral("PITTURA") << false << true << none
                                                  << QString() << QString() << QStringLiteral("PITTURA");
        // JAZZ differs from the stored jazz only by letter case and is still added, so the check
        // for an existing topic is case-sensitive.
        QTest::newRow("other letter case") << QStringLiteral("JAZZ") << false << true << none << QString()
                                           << QString() << QStringLiteral("JAZZ");
        // The trailing space makes a text other than ROCK, so it is added.
        QTest::newRow("trailing space") << QStringLiteral("ROCK ") << true << true << none << QString()
                                        << QString() << QString();
    }

    void adding()
    {
        QFETCH(QString, text);
        QFETCH(bool, withEnter);
        QFETCH(bool, added);
        QFETCH(int, boxKind);
        QFETCH(QString, boxText);
        QFETCH(QString, boxCaption);
        QFETCH(QString, edit1After);

        seedTwoSectors();
        openDialog(2);
        // The last row (ROCK, recNo 2) is made current so that the final recNo check tells whether
        // the list was read again: an empty text leaves it at 2, and any other text brings it back
        // to 0.
        list()->last();
        const QList<Row> before = store->topics();

        add(text, withEnter);

        // With keys 0 to 3 seeded, an added topic gets key 4.
        QList<Row> expected = before;
        if (added)
            expected << topic(2, 4, text); // one more than the highest key of any sector
        QCOMPARE(store->topics(), expected);
        QCOMPARE(dialog->Modificato, added);
        // A negative boxKind means the step must show no box.
        if (boxKind < 0) {
            QVERIFY(boxes->boxes().empty());
        } else {
            QCOMPARE(boxes->boxes().size(), size_t(1));
            QCOMPARE(int(boxes->boxes().front().kind), boxKind);
            QCOMPARE(boxes->boxes().front().text, boxText);
            QCOMPARE(boxes->boxes().front().caption, boxCaption);
        }
        QCOMPARE(edit1()->text(), edit1After);
        QCOMPARE(list()->recNo(), text.isEmpty() ? 2 : 0);
        // Three topics of sector 2 are listed, or four when one was added.
        QCOMPARE(listed().size(), added ? 4 : 3);
    }

    // The first add goes into an empty table and gets key 0 with no box; the second finds the same
    // text in sector 1 and gives the single information box.
    void salvaTwiceGivesTheExistingMessage()
    {
        store->addSector(1, QStringLiteral("ARTE"));
        openDialog(1);
        add(QStringLiteral("SCULTURA"), false);
        add(QStringLiteral("SCULTURA"), false);
        QCOMPARE(store->topics(), QList<Row>{topic(1, 0, QStringLiteral("SCULTURA"))});
        QCOMPARE(boxes->texts(), QStringList{QStringLiteral("Argomento esistente, inserimento terminato")});
    }

    // Another user adds the same topic to the sector after this dialog read its list: the
    // store is asked at the add, the dialog's own message is given, the list is read again.
    void topicAddedByAnotherUserMeanwhileIsRefused()
    {
        seedTwoSectors();
        openDialog(2);
        // Written after the dialog read its list, so only a lookup in the store at add time can
        // see BLUES.
        store->addTopic(2, 9, QStringLiteral("BLUES"));
        store->addTopic(1, 10, QStringLiteral("FOLK")); // the same text in another sector is no bar
        add(QStringLiteral("BLUES"), false);
        QCOMPARE(boxes->boxes().size(), size_t(1));
        QCOMPARE(boxes->boxes().front().kind, MessageBoxes::Kind::Information);
        QCOMPARE(boxes->boxes().front().text, QStringLiteral("Argomento esistente, inserimento terminato"));
        QCOMPARE(boxes->boxes().front().caption, QStringLiteral("Vavo - Operazione terminata"));
        // Four seeded topics plus BLUES and FOLK make six, so the refused add wrote nothing.
        QCOMPARE(store->topics().size(), 6);
        // The list was read again and now shows BLUES once.
        QCOMPARE(listed().count(QStringLiteral("BLUES")), 1);
        QVERIFY(!dialog->Modificato);

        // FOLK exists only in sector 1, so it goes into sector 2 with key 11, one more than the
        // highest key, 10.
        add(QStringLiteral("FOLK"), false);
        QCOMPARE(boxes->boxes().size(), size_t(1));
        QCOMPARE(store->topics().last(), topic(2, 11, QStringLiteral("FOLK")));
    }

    void keys()
    {
        store->addSector(1, QStringLiteral("ARTE"));
        store->addSector(2, QStringLiteral("MUSICA"));
        openDialog(1);
        // An empty table gives 0, then 1.
        add(QStringLiteral("A"), true);
        add(QStringLiteral("B"), true);
        QCOMPARE(store->topics(), (QList<Row>{topic(1, 0, QStringLiteral("A")), topic(1, 1, QStringLiteral("B"))}));
        // C, D and E take keys 2, 3 and 4 in sector 1.
        for (const char *name : {"C", "D", "E"})
            add(QLatin1String(name), true);
        // Keys run over the whole table, whatever the sector.
        openDialog(2);
        add(QStringLiteral("F"), true);
        // Sector 2 was empty, yet F gets key 5, one more than E's key 4 in sector 1.
        QCOMPARE(store->topics().last(), topic(2, 5, QStringLiteral("F")));
        // Deleting the highest key gives it out again.
        item("Eliminasettore1")->trigger();
        // F is the only row of sector 2 and so the current one; after its delete the highest key
        // is 4 again, and G gets 5.
        add(QStringLiteral("G"), true);
        QCOMPARE(store->topics().last(), topic(2, 5, QStringLiteral("G")));
        QCOMPARE(store->topics().size(), 6);
        // No box at all: deleting a topic that no memo uses asks nothing.
        QVERIFY(boxes->boxes().empty());
    }

    // The rename stores the text of edit2 much as typed: no change of case, no check against other
    // topics, and no 40-character limit; only the length is cut to 100.
    void rename_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("stored");
        QTest::newRow("lower case") << QStringLiteral("blues") << QStringLiteral("blues");
        QTest::newRow("empty") << QString() << QString();
        QTest::newRow("another topic's name") << QStringLiteral("OPERA") << QStringLiteral("OPERA");
        QTest::newRow("longer than 40 is kept") << QString(60, QLatin1Char('x')) << QString(60, QLatin1Char('x'));
        // 99 y characters plus "zw" make 101 characters; the stored text is the first 100, ending
        // in z.
        QTest::newRow("cut to 100") << QString(99, QLatin1Char('y')) + QStringLiteral("zw")
                                    << QString(99, QLatin1Char('y')) + QStringLiteral("z");
    }

    void rename()
    {
        QFETCH(QString, typed);
        QFETCH(QString, stored);
        seedTwoSectors();
        openDialog(2);
        clickRow(2); // ROCK, key 2
        item("Editasettore1")->trigger();
        // Editasettore opens the group filled with the current row's description.
        QVERIFY(renameGroup()->isVisible());
        QCOMPARE(edit2()->text(), QStringLiteral("ROCK"));
        edit2()->setText(typed);
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        // Only key 2 changes; the rows of both sectors keep their order and keys.
        QCOMPARE(store->topics(), (QList<Row>{topic(2, 0, QStringLiteral("OPERA")), topic(2, 1, QStringLiteral("jazz")),
                                              topic(2, 2, stored), topic(1, 3, QStringLiteral("PITTURA"))}));
        QVERIFY(!renameGroup()->isVisible());
        QVERIFY(dialog->Modificato);
        // The group closes, but edit2 keeps the typed text.
        QCOMPARE(edit2()->text(), typed);
        // After the rename the list is read again, with its first row current.
        QCOMPARE(list()->recNo(), 0);
    }

    void renameGoesToTheRowCurrentAtSalva()
    {
        seedTwoSectors();
        openDialog(2);
        item("Editasettore1")->trigger();
        // The group opened on the first row, jazz.
        QCOMPARE(edit2()->text(), QStringLiteral("jazz"));
        clickRow(2);
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        // Salva renames the row that is current at that moment (ROCK, key 2), not the one the
        // group was opened on, so two rows now read jazz.
        QCOMPARE(store->topics().at(1), topic(2, 1, QStringLiteral("jazz")));
        QCOMPARE(store->topics().at(2), topic(2, 2, QStringLiteral("jazz")));
    }

    void addAndCloseWhileTheGroupIsShown()
    {
        seedTwoSectors();
        openDialog(2);
        item("Editasettore1")->trigger();
        // A rename that is typed but never saved.
        edit2()->setText(QStringLiteral("MAI SALVATO"));
        add(QStringLiteral("BLUES"), true);
        // The add goes through while the group is open, gets key 4, and the group stays shown.
        QCOMPARE(store->topics().last(), topic(2, 4, QStringLiteral("BLUES")));
        QVERIFY(renameGroup()->isVisible());
        // Closing with BitBtn1 drops the pending rename, leaving five rows: the four seeded ones
        // and BLUES.
        QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!store->topics().contains(topic(2, 1, QStringLiteral("MAI SALVATO"))));
        QCOMPARE(store->topics().size(), 5);
    }

    void annullaDropsTheRename()
    {
        seedTwoSectors();
        openDialog(2);
        item("Editasettore1")->trigger();
        edit2()->setText(QStringLiteral("altro"));
        // Button2 hides the group and clears edit2 without writing anything.
        QTest::mouseClick(button("Button2"), Qt::LeftButton);
        QVERIFY(!renameGroup()->isVisible());
        QVERIFY(edit2()->text().isEmpty());
        QVERIFY(!dialog->Modificato);
        QCOMPARE(store->topics().at(1), topic(2, 1, QStringLiteral("jazz")));
    }

    void deleting()
    {
        seedTwoSectors();
        // A memo of sector 2 under key 0 puts OPERA in use.
        store->addMemo(2, 0, QStringLiteral("TOSCA"));
        // A memo of another sector under the same topic key does not count.
        store->addMemo(1, 2, QStringLiteral("STRANO"));
        openDialog(2);
        clickRow(1); // OPERA, in use
        item("Eliminasettore1")->trigger();
        QCOMPARE(boxes->boxes().size(), size_t(1));
        QCOMPARE(boxes->boxes().front().kind, MessageBoxes::Kind::Information);
        QCOMPARE(boxes->boxes().front().text, InUseText);
        QCOMPARE(boxes->boxes().front().caption, QStringLiteral("Vavo - Operazione non conclusa"));
        QCOMPARE(store->topics().size(), 4);
        // The refused delete still leaves Modificato set.
        QVERIFY(dialog->Modificato);

        // Reset so that the check after the next delete shows that this delete set the flag
        // itself.
        dialog->Modificato = false;
        clickRow(2); // ROCK, key 2: free in this sector
        item("Eliminasettore1")->trigger();
        // Still only one box: deleting a free topic shows none.
        QCOMPARE(boxes->boxes().size(), size_t(1));
        QVERIFY(dialog->Modificato);
        QCOMPARE(store->topics(), (QList<Row>{topic(2, 0, QStringLiteral("OPERA")), topic(2, 1, QStringLiteral("jazz")),
                                              topic(1, 3, QStringLiteral("PITTURA"))}));
        // ROCK is gone from the list, which was read again with its first row current.
        QCOMPARE(listed(), (QStringList{QStringLiteral("jazz"), QStringLiteral("OPERA")}));
        QCOMPARE(list()->recNo(), 0);
    }

    // A sector with no topics: nothing may reach sector 2's topic with key 0.
    void emptyList()
    {
        store->addSector(1, QStringLiteral("ARTE"));
        store->addSector(2, QStringLiteral("MUSICA"));
        store->addTopic(2, 0, QStringLiteral("OPERA"));
        openDialog(1);
        QCOMPARE(listed(), QStringList{});

        // With no current row, the delete stops with the dataset error and the list stays open.
        item("Eliminasettore1")->trigger();
        QCOMPARE(boxes->boxes().size(), size_t(1));
        QCOMPARE(boxes->boxes().front().kind, MessageBoxes::Kind::Error);
        QCOMPARE(boxes->boxes().front().text, QStringLiteral("Cannot perform this operation on an empty dataset."));
        QVERIFY(list()->active());
        QVERIFY(!dialog->Modificato);

        // The group opens with an empty edit2; its Salva writes nothing and shows no box, so OPERA
        // under key 0 in sector 2 stays as it was.
        item("Editasettore1")->trigger();
        QVERIFY(renameGroup()->isVisible());
        QVERIFY(edit2()->text().isEmpty());
        edit2()->setText(QStringLiteral("RINOMINATO"));
        QTest::mouseClick(button("Button1"), Qt::LeftButton);
        QCOMPARE(store->topics(), QList<Row>{topic(2, 0, QStringLiteral("OPERA"))});
        QCOMPARE(boxes->boxes().size(), size_t(1));
    }

    // The store refuses one kind of change: the step fails with the standard error box
    // and leaves everything as it was.
    void storeFailures_data()
    {
        // Each row names the kind of statement the store refuses on the Argomenti table.
        QTest::addColumn<QString>("refused");
        QTest::newRow("add") << QStringLiteral("INSERT");
        QTest::newRow("rename") << QStringLiteral("UPDATE");
        QTest::newRow("delete") << QStringLiteral("DELETE");
    }

    void storeFailures()
    {
        QFETCH(QString, refused);
        seedTwoSectors();
        // Set before the dialog opens; the message given here is looked for in the error box.
        store->refuse(refused, QStringLiteral("Argomenti"), QStringLiteral("Rifiutato dal test"));
        const QList<Row> topics = store->topics();
        openDialog(2);
        clickRow(2);
        // A refused add keeps the typed text in edit1.
        if (refused == QLatin1String("INSERT")) {
            add(QStringLiteral("BLUES"), true);
            QCOMPARE(edit1()->text(), QStringLiteral("BLUES"));
        } else if (refused == QLatin1String("UPDATE")) {
            item("Editasettore1")->trigger();
            edit2()->setText(QStringLiteral("ALTRO"));
            QTest::mouseClick(button("Button1"), Qt::LeftButton);
            // A refused rename keeps the group open with its text, so it can be sent again.
            QVERIFY(renameGroup()->isVisible());
            QCOMPARE(edit2()->text(), QStringLiteral("ALTRO"));
        } else {
            item("Eliminasettore1")->trigger();
        }
        // In each case there is one error box carrying the store's message, the table is as
        // before, Modificato is false and the three topics are still listed.
        QCOMPARE(boxes->boxes().size(), size_t(1));
        QCOMPARE(boxes->boxes().front().kind, MessageBoxes::Kind::Error);
        QVERIFY2(boxes->boxes().front().text.contains(QStringLiteral("Rifiutato dal test")),
                 qPrintable(boxes->boxes().front().text));
        QCOMPARE(store->topics(), topics);
        QVERIFY(!dialog->Modificato);
        QVERIFY(list()->active());
        QCOMPARE(listed().size(), 3);
    }

    // BitBtn1 hides the dialog and closes its list; with nothing changed, Modificato stays false.
    void closingWithoutChangesLeavesModificatoFalse()
    {
        seedTwoSectors();
        openDialog(2);
        clickRow(2);
        QTest::mouseClick(button("BitBtn1"), Qt::LeftButton);
        QVERIFY(!dialog->isVisible());
        QVERIFY(!list()->active());
        QVERIFY(!dialog->Modificato);
    }
};

// Creates the QApplication and runs the private slots in order, with each _data function feeding
// the rows of its test.
QTEST_MAIN(TestTopicDialog)
#include "tst_TopicDialog.moc"
