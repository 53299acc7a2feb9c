// The "Cerca" window on the real main window, offscreen: opening it, results that follow
// the typing, and going to a result as the user's own choice of sector, topic and title.
#include "Memo_Unit1.h"
#include "WindowChildren.h"

#include "CatalogueStore.h"
#include "Cerca_Unit.h"
#include "DBRichEdit.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "MessageBoxes.h"
#include "PopupMenu.h"
#include "SearchService.h"
#include "ServerStore.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSet>
#include <QShortcut>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QFileInfo>
#include <QTest>

#include <functional>
#include <memory>

using namespace vavo;
using vavo::testing::CatalogueStore;

using namespace vavo::testing;

namespace {

struct Window {
    CatalogueStore store;
    std::unique_ptr<TForm1> form;

    /// beforeStart runs on the seeded store before the main window is made.
    explicit Window(const std::function<void(CatalogueStore &)> &beforeStart = {})
    {
        vavo::testing::isolateUserFolders(store.dir);
        store.sector(1, QStringLiteral("Informatica"));
        store.sector(2, QStringLiteral("Cucina"));
        store.topic(1, 10, QStringLiteral("Linux"));
        store.topic(1, 11, QStringLiteral("Qt"));
        store.topic(2, 20, QStringLiteral("Dolci"));
        store.memo(1, 10, QStringLiteral("BACKUP"), QStringLiteral("Copia notturna dei dischi."));
        store.memo(1, 10, QStringLiteral("KERNEL"), QStringLiteral("Il kernel si aggiorna con la città."));
        store.memo(1, 11, QStringLiteral("SEGNALI"), QStringLiteral("Segnali e slot; il kernel non c'entra."));
        store.memo(2, 20, QStringLiteral("TIRAMISU"), QStringLiteral("Perché il caffè è l'ingrediente."));
        if (beforeStart)
            beforeStart(store);
        form = std::make_unique<TForm1>(store.programDir());
        form->show();
        if (!QTest::qWaitForWindowActive(form.get()))
            qFatal("the main window did not show");
    }

    ~Window()
    {
        if (form)
            form->close();
    }

    template <typename T> T *child(QObject *parent, const char *name) const
    {
        T *w = parent->findChild<T *>(QLatin1String(name));
        if (!w)
            qFatal("no child %s", name);
        return w;
    }
    LookupComboBox *sectors() const { return child<LookupComboBox>(form.get(), "rxlc_Settore"); }
    LookupComboBox *topics() const { return child<LookupComboBox>(form.get(), "RxLC_Argomenti"); }
    LookupListBox *titles() const { return child<LookupListBox>(form.get(), "DBLookupListBox1"); }
    DBRichEdit *body() const { return child<DBRichEdit>(form.get(), "RxDBRichEdit1"); }
    Tfrm_Cerca *search() const { return form->findChild<Tfrm_Cerca *>(QStringLiteral("frm_Cerca")); }

    /// Opens the search window with Ctrl+F from the sector picker.
    void open()
    {
        sectors()->setFocus();
        QTest::keyClick(sectors(), Qt::Key_F, Qt::ControlModifier);
        QVERIFY(search() && search()->isVisible());
    }
    /// Opens the search window and types a query.
    void find(const QString &text)
    {
        open();
        QLineEdit *field = search()->edt_Cerca;
        field->selectAll();
        QTest::keyClicks(field, text);
        QTRY_COMPARE_WITH_TIMEOUT(search()->shownQuery(), text, 15000);
    }
    QStringList results() const
    {
        QStringList out;
        for (int i = 0; i < search()->lst_Risultati->count(); ++i)
            out << search()->lst_Risultati->item(i)->text();
        return out;
    }
    QStringList marked() const
    {
        QStringList out;
        for (const QTextEdit::ExtraSelection &s : body()->extraSelections())
            out << s.cursor.selectedText();
        return out;
    }
};

} // namespace

class tst_SearchWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VAVO_NEED_STORE(); }
    void menuItemBeforeAnnulla();
    void ctrlFOpensOneWindow();
    void resultsFollowTyping();
    void enterShowsTheMemo();
    void pendingEditIsDropped();
    void editTheStoreWouldRefuseIsDropped();
    void moreResultsOnRequest();
    void onServer();
    void olderServerCatalogue();
    void statusLineSaysWhy_data();
    void statusLineSaysWhy();
    void indexBeingBuilt();
    void searchWaitsForTheCheck();
    void slowSearchSaysSo();
};

void tst_SearchWindow::menuItemBeforeAnnulla()
{
    Window w;
    QStringList names;
    for (QAction *a : popupMenu(*w.form, "tpm_Nuovo_Memo")->actions())
        names << a->objectName();
    QCOMPARE(names, QStringList({"NuovoMemo2", "N1", "Cancellatitolo1", "N7", "Cerca1", "N9", "Annulla1"}));
    QCOMPARE(menuItem(*w.form, "Cerca1")->text(), QStringLiteral("Cerca..."));
    QCOMPARE(popupMenu(*w.form, "tpm_Nuovo_Memo")->shortcutOf(menuItem(*w.form, "Cerca1"))->key(), QKeySequence(Qt::CTRL | Qt::Key_F));
}

void tst_SearchWindow::ctrlFOpensOneWindow()
{
    RecordingMessageBoxes boxes;
    Window w;
    QVERIFY(!w.search());
    // Ctrl+F in the body editor is the font command's key: in view mode it does nothing.
    w.body()->setFocus();
    QTest::keyClick(w.body(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(!w.search());

    w.sectors()->setFocus();
    QTest::keyClick(w.sectors(), Qt::Key_F, Qt::ControlModifier);
    Tfrm_Cerca *window = w.search();
    QVERIFY(window && window->isVisible());
    QCOMPARE(window->windowTitle(), QStringLiteral("Cerca"));
    QVERIFY(!window->isModal());
    QTest::keyClicks(window->edt_Cerca, QStringLiteral("kernel"));

    // From the title list, through its menu's key: the same window, the query selected.
    w.titles()->setFocus();
    QTest::keyClick(w.titles(), Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(w.form->findChildren<Tfrm_Cerca *>().size(), 1);
    QCOMPARE(window->edt_Cerca->selectedText(), QStringLiteral("kernel"));
}

void tst_SearchWindow::resultsFollowTyping()
{
    Window w;
    w.find(QStringLiteral("kernel"));
    QCOMPARE(w.results(), QStringList({QStringLiteral("Informatica › Linux › KERNEL"),
                                       QStringLiteral("Informatica › Qt › SEGNALI")}));
    QCOMPARE(w.search()->lbl_Esito->text(), QStringLiteral("2 memo trovati"));

    // Accents and an elided article in the body, a query without them.
    w.search()->edt_Cerca->clear();
    QTest::keyClicks(w.search()->edt_Cerca, QStringLiteral("perche ingrediente"));
    QTRY_COMPARE_WITH_TIMEOUT(w.search()->shownQuery(), QStringLiteral("perche ingrediente"), 15000);
    QCOMPARE(w.results(), QStringList{QStringLiteral("Cucina › Dolci › TIRAMISU")});
    QCOMPARE(w.search()->lbl_Esito->text(), QStringLiteral("1 memo trovato"));

    // A query the engine would refuse is words, never an error.
    w.search()->edt_Cerca->clear();
    QTest::keyClicks(w.search()->edt_Cerca, QStringLiteral("NEAR( \" -"));
    QTRY_COMPARE_WITH_TIMEOUT(w.search()->shownQuery(), QStringLiteral("NEAR( \" -"), 15000);
    QCOMPARE(w.search()->lbl_Esito->text(), QStringLiteral("Nessun memo trovato"));
}

void tst_SearchWindow::enterShowsTheMemo()
{
    RecordingMessageBoxes boxes;
    Window w;
    w.find(QStringLiteral("kern"));
    QCOMPARE(w.results().size(), 2);
    w.search()->lst_Risultati->setCurrentRow(0); // KERNEL: its title holds the word
    QTest::keyClick(w.search()->edt_Cerca, Qt::Key_Return);
    QCOMPARE(w.sectors()->displayText(), QStringLiteral("Informatica"));
    QCOMPARE(w.topics()->displayText(), QStringLiteral("Linux"));
    QCOMPARE(w.titles()->selectedItem(), QStringLiteral("KERNEL"));
    QCOMPARE(w.form->qry_Titoli->fieldByName(QStringLiteral("Titolo")).asString(), QStringLiteral("KERNEL"));
    QCOMPARE(w.body()->toPlainText(), QStringLiteral("Il kernel si aggiorna con la città."));
    QCOMPARE(w.marked(), QStringList{QStringLiteral("kernel")});
    QCOMPARE(w.form->focusWidget(), w.titles()); // as after a choice in the pickers

    // Enter in the list on the second result: the other topic.
    w.search()->lst_Risultati->setCurrentRow(1);
    QTest::keyClick(w.search()->lst_Risultati, Qt::Key_Return);
    QCOMPARE(w.topics()->displayText(), QStringLiteral("Qt"));
    QCOMPARE(w.titles()->selectedItem(), QStringLiteral("SEGNALI"));
    QCOMPARE(w.marked(), QStringList{QStringLiteral("kernel")});
    // Back to the first, then a click on another title.
    w.search()->lst_Risultati->setCurrentRow(0);
    QTest::keyClick(w.search()->lst_Risultati, Qt::Key_Return);
    QCOMPARE(w.titles()->selectedItem(), QStringLiteral("KERNEL"));

    // The marks go with the next move.
    const QRect first = w.titles()->visualRect(w.titles()->model()->index(0, 0));
    QTest::mouseClick(w.titles()->viewport(), Qt::LeftButton, {}, first.center());
    QCOMPARE(w.marked(), QStringList());

    // A double click on a result in another sector.
    w.search()->edt_Cerca->clear();
    QTest::keyClicks(w.search()->edt_Cerca, QStringLiteral("caffe"));
    QTRY_COMPARE_WITH_TIMEOUT(w.search()->shownQuery(), QStringLiteral("caffe"), 15000);
    QListWidget *list = w.search()->lst_Risultati;
    QCOMPARE(w.results(), QStringList{QStringLiteral("Cucina › Dolci › TIRAMISU")});
    const QRect row = list->visualItemRect(list->item(0));
    // A double click as the system delivers it: press, release, then the double click.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, row.center());
    QCOMPARE(w.sectors()->displayText(), QStringLiteral("Cucina"));
    QCOMPARE(w.topics()->displayText(), QStringLiteral("Dolci"));
    QCOMPARE(w.titles()->selectedItem(), QStringLiteral("TIRAMISU"));
    QCOMPARE(w.marked(), QStringList{QStringLiteral("caffè")});

    // A memo deleted since it was found: the user is told, nothing breaks.
    w.store.exec(QStringLiteral("DELETE FROM Data_Memo WHERE Titolo = 'BACKUP'"));
    search::Hit gone;
    gone.sectorId = 1;
    gone.topicId = 10;
    gone.title = QStringLiteral("BACKUP");
    QVERIFY(!w.form->ShowSearchResult(gone, QStringLiteral("copia")));
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QVERIFY(boxes.boxes().front().text.contains(QStringLiteral("BACKUP")));
}

// A result is a navigation like a click on a title: the typing of an edit in progress is
// dropped without a question, never saved.
void tst_SearchWindow::pendingEditIsDropped()
{
    RecordingMessageBoxes boxes;
    Window w;
    w.find(QStringLiteral("tiramisu"));
    QTest::keyClick(w.search()->edt_Cerca, Qt::Key_Return);
    QCOMPARE(w.titles()->selectedItem(), QStringLiteral("TIRAMISU"));
    w.form->edita1Click();
    QVERIFY(w.form->Database1->inTransaction());
    QTextCursor c = w.body()->textCursor();
    c.movePosition(QTextCursor::End);
    w.body()->setTextCursor(c);
    QTest::keyClicks(w.body(), QStringLiteral(" Mascarpone"));

    w.find(QStringLiteral("kernel"));
    QTest::keyClick(w.search()->edt_Cerca, Qt::Key_Return);
    QVERIFY(!w.form->Database1->inTransaction());
    QCOMPARE(w.titles()->selectedItem(), QStringLiteral("KERNEL"));
    // The stored body is as it was, and the index never had the typed word.
    w.find(QStringLiteral("ingrediente"));
    QTest::keyClick(w.search()->edt_Cerca, Qt::Key_Return);
    QCOMPARE(w.titles()->selectedItem(), QStringLiteral("TIRAMISU"));
    QCOMPARE(w.body()->toPlainText(), QStringLiteral("Perché il caffè è l'ingrediente."));
    w.find(QStringLiteral("mascarpone"));
    QCOMPARE(w.results(), QStringList());
    QCOMPARE(boxes.boxes().size(), size_t(0));
}

// The typing would not even be storable: no save is tried, so no box comes, and the
// result is shown.
void tst_SearchWindow::editTheStoreWouldRefuseIsDropped()
{
    RecordingMessageBoxes boxes;
    Window w;
    if (vavo::testing::onServer()) {
        for (const QString &sql : refuseStatements(QStringLiteral("refuse"), QStringLiteral("UPDATE"),
                                                   QStringLiteral("Data_Memo"), QStringLiteral("corpo rifiutato")))
            w.store.exec(sql);
    } else {
        w.store.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Data_Memo WHEN new.Data_Argomento LIKE "
                                    "'%VIETATO%' BEGIN SELECT RAISE(ABORT, 'corpo rifiutato'); END"));
    }
    w.find(QStringLiteral("tiramisu"));
    QTest::keyClick(w.search()->edt_Cerca, Qt::Key_Return);
    w.form->edita1Click();
    QTest::keyClicks(w.body(), QStringLiteral("VIETATO "));

    w.find(QStringLiteral("kernel"));
    QTest::keyClick(w.search()->edt_Cerca, Qt::Key_Return);
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.texts().join(QLatin1Char('\n'))));
    QVERIFY(!w.form->Database1->inTransaction());
    QCOMPARE(w.titles()->selectedItem(), QStringLiteral("KERNEL"));
    QVERIFY(w.body()->toPlainText().startsWith(QStringLiteral("Il kernel")));
    QCOMPARE(w.marked(), QStringList{QStringLiteral("kernel")});
}

void tst_SearchWindow::moreResultsOnRequest()
{
    Window w;
    for (int i = 0; i < Tfrm_Cerca::kPage + 10; ++i)
        w.store.memo(2, 20, QStringLiteral("RICETTA %1").arg(i, 3, 10, QLatin1Char('0')), QStringLiteral("zucchero"));
    w.find(QStringLiteral("zucchero"));
    QCOMPARE(w.search()->lbl_Esito->text(), QStringLiteral("210 memo trovati"));
    QCOMPARE(w.search()->lst_Risultati->count(), Tfrm_Cerca::kPage);
    QVERIFY(w.search()->btn_Altri->isVisible());
    QTest::mouseClick(w.search()->btn_Altri, Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(w.search()->lst_Risultati->count(), Tfrm_Cerca::kPage + 10, 15000);
    QVERIFY(!w.search()->btn_Altri->isVisible());
    const QStringList all = w.results();
    const QSet<QString> distinct(all.cbegin(), all.cend());
    QCOMPARE(distinct.size(), Tfrm_Cerca::kPage + 10);
}

// The same window on a catalogue on a server: the same memos found for the same words,
// a memo shown from its result, and a word typed in an edit that a result dropped not found.
void tst_SearchWindow::onServer()
{
    VAVO_NEED_STORE();
    if (!vavo::testing::onServer())
        QSKIP("about a catalogue on a server");
    RecordingMessageBoxes boxes;
    Window w;
    QVERIFY(w.form->Database1->isServer());
    w.find(QStringLiteral("kernel"));
    QCOMPARE(w.results(), QStringList({QStringLiteral("Informatica › Linux › KERNEL"),
                                       QStringLiteral("Informatica › Qt › SEGNALI")}));
    QCOMPARE(w.search()->lbl_Esito->text(), QStringLiteral("2 memo trovati"));
    w.search()->edt_Cerca->clear();
    QTest::keyClicks(w.search()->edt_Cerca, QStringLiteral("perche ingrediente"));
    QTRY_COMPARE_WITH_TIMEOUT(w.search()->shownQuery(), QStringLiteral("perche ingrediente"), 15000);
    QCOMPARE(w.results(), QStringList{QStringLiteral("Cucina › Dolci › TIRAMISU")});

    QTest::keyClick(w.search()->edt_Cerca, Qt::Key_Return);
    QCOMPARE(w.titles()->selectedItem(), QStringLiteral("TIRAMISU"));
    QCOMPARE(w.marked(), QStringList({QStringLiteral("Perché"), QStringLiteral("ingrediente")}));
    w.form->edita1Click();
    QTextCursor c = w.body()->textCursor();
    c.movePosition(QTextCursor::End);
    w.body()->setTextCursor(c);
    QTest::keyClicks(w.body(), QStringLiteral(" Mascarpone"));
    // Going to another result drops the edit, as any navigation does.
    w.find(QStringLiteral("kernel"));
    QTest::keyClick(w.search()->edt_Cerca, Qt::Key_Return);
    QVERIFY(!w.form->Database1->inTransaction());
    w.find(QStringLiteral("mascarpone"));
    QCOMPARE(w.results(), QStringList());
    QCOMPARE(boxes.boxes().size(), size_t(0));
}

// A catalogue on a server made before the index: the program starts and works, and the
// window says what makes the index.
void tst_SearchWindow::olderServerCatalogue()
{
    VAVO_NEED_STORE();
    if (!vavo::testing::onServer())
        QSKIP("about a catalogue on a server");
    RecordingMessageBoxes boxes;
    Window w;
    w.store.exec(QStringLiteral("DROP TRIGGER data_memo_search ON data_memo"));
    w.store.exec(QStringLiteral("DROP TABLE search_queue, search_memo, search_info CASCADE"));
    w.sectors()->setFocus();
    QTest::keyClick(w.sectors(), Qt::Key_F, Qt::ControlModifier);
    QVERIFY(w.search() && w.search()->isVisible());
    QTest::keyClicks(w.search()->edt_Cerca, QStringLiteral("kernel"));
    QTRY_VERIFY_WITH_TIMEOUT(w.search()->lbl_Esito->text().contains(QStringLiteral("vavo-store reindex")), 15000);
    QVERIFY(w.results().isEmpty());
    QCOMPARE(boxes.boxes().size(), size_t(0));
    QVERIFY(w.form->qry_Settori->active()); // the catalogue itself is there as ever

    // Once the index is made, the next search finds, and the line says what it found only.
    {
        search::Index index(w.store.db->connection());
        index.queueAll();
        index.indexAll();
    }
    w.search()->edt_Cerca->clear();
    QTest::keyClicks(w.search()->edt_Cerca, QStringLiteral("tiramisu"));
    QTRY_COMPARE_WITH_TIMEOUT(w.search()->shownQuery(), QStringLiteral("tiramisu"), 15000);
    QCOMPARE(w.results(), QStringList{QStringLiteral("Cucina › Dolci › TIRAMISU")});
    QCOMPARE(w.search()->lbl_Esito->text(), QStringLiteral("1 memo trovato"));
}

// Text that finds nothing for want of words says so; a query cut to its first words says so.
void tst_SearchWindow::statusLineSaysWhy_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("status");
    QTest::newRow("punctuation only") << QStringLiteral("?! ; … --") << QStringLiteral("Nessuna parola da cercare");
    QTest::newRow("emoji only") << QStringLiteral("🐟 🐠") << QStringLiteral("Nessuna parola da cercare");
    QTest::newRow("an exclusion only") << QStringLiteral("-perche") << QStringLiteral("Indicare almeno una parola da trovare");
    QTest::newRow("exclusions only") << QStringLiteral("-perche -\"il caffè\"")
                                     << QStringLiteral("Indicare almeno una parola da trovare");
    QTest::newRow("more words than a query takes")
        << (QStringLiteral("kern ") + QStringLiteral("kernel ").repeated(search::kMaxQueryWords))
        << QStringLiteral("2 memo trovati (cercate solo le prime %1 parole)").arg(search::kMaxQueryWords);
}

void tst_SearchWindow::statusLineSaysWhy()
{
    QFETCH(QString, text);
    QFETCH(QString, status);
    Window w;
    w.find(QStringLiteral("kernel"));
    QCOMPARE(w.results().size(), 2);
    w.search()->edt_Cerca->setText(text);
    QTRY_COMPARE_WITH_TIMEOUT(w.search()->lbl_Esito->text(), status, 15000);
    if (!status.contains(QLatin1String("trovati")))
        QVERIFY(w.results().isEmpty());
}

// While the index of the whole store is being built, a search that finds nothing yet says
// how far the index has got, and nothing else.
void tst_SearchWindow::indexBeingBuilt()
{
    if (vavo::testing::onServer())
        QSKIP("the build is held back by a lock on the embedded store");
    QSqlDatabase holder;
    Window w([&](CatalogueStore &store) {
        search::Index index(store.db->connection());
        index.ensure();
        index.indexAll();
        index.queueAll(); // every memo to index again, at the program's start
        // Another program holds the store's write lock: the build waits for it.
        holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("holder"));
        holder.setDatabaseName(store.db->storeFile());
        QVERIFY(holder.open());
        QVERIFY(QSqlQuery(holder).exec(QStringLiteral("BEGIN IMMEDIATE")));
    });
    auto *service = w.form->findChild<search::SearchService *>(QStringLiteral("searchService"));
    QTRY_VERIFY_WITH_TIMEOUT(service->building(), 15000);
    w.find(QStringLiteral("kernel"));
    QCOMPARE(w.search()->lbl_Esito->text(), QStringLiteral("Indice in preparazione: 0%"));
    QVERIFY(w.results().isEmpty());
    QVERIFY(QSqlQuery(holder).exec(QStringLiteral("ROLLBACK")));
    holder.close();
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("holder"));
    QTRY_COMPARE_WITH_TIMEOUT(w.search()->lbl_Esito->text(), QStringLiteral("2 memo trovati"), 15000);
}

// A search typed while the store is being checked at start (the index waits for the check)
// says so, and is answered once the check lets the index start.
void tst_SearchWindow::searchWaitsForTheCheck()
{
    if (vavo::testing::onServer())
        QSKIP("a server catalogue is not checked at start");
    CatalogueStore store;
    vavo::testing::isolateUserFolders(store.dir);
    store.sector(1, QStringLiteral("Informatica"));
    store.topic(1, 10, QStringLiteral("Linux"));
    store.memo(1, 10, QStringLiteral("KERNEL"), QStringLiteral("Il kernel si aggiorna."));
    search::SearchService service;
    service.setWaiting(QStringLiteral("Verifica dell'archivio in corso…"));
    Tfrm_Cerca window(&service, nullptr);
    window.showSearch();
    QTest::keyClicks(window.edt_Cerca, QStringLiteral("kernel"));
    QTRY_COMPARE_WITH_TIMEOUT(window.lbl_Esito->text(), QStringLiteral("Verifica dell'archivio in corso…"), 15000);
    QCOMPARE(window.lst_Risultati->count(), 0);
    service.start(QFileInfo(store.db->storeFile()).absolutePath());
    QTRY_COMPARE_WITH_TIMEOUT(window.shownQuery(), QStringLiteral("kernel"), 15000);
    QCOMPARE(window.lbl_Esito->text(), QStringLiteral("1 memo trovato"));
    QCOMPARE(window.lst_Risultati->count(), 1);
    service.stop();

    // Without a worker and nothing to wait for, a search is answered with the reason.
    service.setUnavailable(QStringLiteral("l'archivio non ha superato la verifica"));
    window.edt_Cerca->setText(QStringLiteral("segnali"));
    QTRY_COMPARE_WITH_TIMEOUT(window.lbl_Esito->text(),
                              QStringLiteral("La ricerca non è disponibile: l'archivio non ha superato la verifica"), 15000);
}

// A search that takes long says that it runs; a new word stops it and is answered.
void tst_SearchWindow::slowSearchSaysSo()
{
    if (!vavo::testing::onServer())
        QSKIP("the search is held by a lock on the server's index");
    Window w;
    w.find(QStringLiteral("kernel"));
    QSqlQuery lock(w.store.db->connection());
    QVERIFY(lock.exec(QStringLiteral("BEGIN")));
    QVERIFY(lock.exec(QStringLiteral("LOCK TABLE search_memo IN ACCESS EXCLUSIVE MODE")));
    w.search()->edt_Cerca->setText(QStringLiteral("caffe"));
    QTRY_COMPARE_WITH_TIMEOUT(w.search()->lbl_Esito->text(), QStringLiteral("Ricerca in corso…"), 15000);
    auto *service = w.form->findChild<search::SearchService *>(QStringLiteral("searchService"));
    QSignalSpy stopped(service, &search::SearchService::stopped);
    w.search()->edt_Cerca->setText(QStringLiteral("tiramisu"));
    QTRY_COMPARE_WITH_TIMEOUT(stopped.size(), 1, 15000);
    QVERIFY(lock.exec(QStringLiteral("COMMIT")));
    QTRY_COMPARE_WITH_TIMEOUT(w.search()->shownQuery(), QStringLiteral("tiramisu"), 15000);
    QCOMPARE(w.search()->lbl_Esito->text(), QStringLiteral("1 memo trovato"));
}

QTEST_MAIN(tst_SearchWindow)
#include "tst_SearchWindow.moc"
