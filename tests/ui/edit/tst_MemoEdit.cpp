// Edit mode of the main window's body editor: entering it, save and cancel as a
// transaction, the edit bar, the body menu, the font command, the clipboard, and the
// formats and large bodies that go through the store.
#include "Memo_Unit1.h"

#include "DBRichEdit.h"
#include "DraftKeeper.h"
#include "FullDiskVfs.h"
#include "FontChooser.h"
#include "MessageBoxes.h"
#include "ProgramFolder.h"
#include "Rtf.h"
#include "ServerFile.h"
#include "ServerStore.h"
#include "UserFolders.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QClipboard>
#include <QFile>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QShortcut>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QUuid>

#include <memory>

using vavo::MessageBoxes;

namespace {

// Match the rows the Fixture seeds: sector 1 with topics 10 and 11.
constexpr qint32 kSector = 1;
constexpr qint32 kTopic = 10;      // memos ALFA and BETA
constexpr qint32 kEmptyTopic = 11; // no memo

// A program folder with a seeded store, user folders of its own, and the main window
// over it with the sector, topic, title and body queries open on the first memo.
class Fixture {
public:
    // The order matters: user folders and the program folder come first, then the connection and
    // the seed rows, then the window, which opens over the seeded store.
    Fixture()
    {
        QVERIFY(m_root.isValid());
        vavo::testing::isolateUserFolders(m_root);
        m_program = m_root.filePath(QStringLiteral("program"));
        QDir().mkpath(m_program);
        vavo::initProgramFolder(m_program);

        // Each fixture gets a new connection name, removed again in the destructor, so fixtures in
        // one run never share a connection.
        m_connection = QUuid::createUuid().toString();
        if (vavo::testing::onServer()) {
            // The window finds the server through the program folder's server file.
            const QString uri = vavo::testing::freshServerStore();
            // The server file holds a single [server] section with the uri of a new server store.
            QFile file(vavo::serverFilePath(m_program));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write("[server]\nuri=" + uri.toUtf8() + "\n");
            file.close();
            // Opens the test's own connection under the same name the embedded branch uses, so
            // exec, stored and scalar work on either store.
            vavo::openServer(vavo::ServerAddress::parse(uri), m_connection);
        } else {
            // On the embedded store the test opens the program folder's store file with Qt's
            // SQLite driver, next to the window's own connection.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            db.setDatabaseName(vavo::storeFilePath(m_program));
            QVERIFY(db.open());
        }
        // Values go by column position; the two memos of topic 10 give the title list two rows,
        // and topic 11 gets none.
        exec(QStringLiteral("INSERT INTO Settori VALUES (1, 'Lavoro')"));
        exec(QStringLiteral("INSERT INTO Argomenti VALUES (1, 10, 'Note')"));
        exec(QStringLiteral("INSERT INTO Argomenti VALUES (1, 11, 'Vuoto')"));
        exec(QStringLiteral("INSERT INTO Data_Memo VALUES (1, 10, 'ALFA', 'alpha body')"));
        exec(QStringLiteral("INSERT INTO Data_Memo VALUES (1, 10, 'BETA', 'beta body')"));

        // Created after the seed rows are in, so its queries read them.
        window = std::make_unique<TForm1>(m_program);
        window->show();
        window->activateWindow();
        // Waits for the window to become active so that key clicks reach it.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        edit = window->findChild<vavo::DBRichEdit *>(QStringLiteral("RxDBRichEdit1"));
        QVERIFY(edit);
        openTopic(kTopic);
    }

    // Boxes shown while the window closes are recorded and reported as warnings instead of
    // blocking; the window is destroyed before the connection is removed.
    ~Fixture()
    {
        if (window) {
            vavo::RecordingMessageBoxes closing;
            window->close();
            window.reset();
            for (const auto &box : closing.boxes())
                qWarning("box on closing: %s", qPrintable(box.text));
        }
        // Any box still recorded here was not checked by a test, so each one is printed.
        for (const auto &box : m_boxes.boxes())
            qWarning("box outside a check: %s", qPrintable(box.text));
        QSqlDatabase::removeDatabase(m_connection);
    }

    // The chain as the pickers leave it for a sector and a topic.
    void openTopic(qint32 topic)
    {
        // Each query is positioned or opened after the one it reads from: sector, then topics,
        // then titles and body.
        window->qry_Settori->locate(QStringLiteral("Id_Settore"), kSector);
        window->qry_Argomenti->open();
        window->qry_Argomenti->locate(QStringLiteral("Id_Argomento"), topic);
        window->qry_Titoli->open();
        window->qry_Argomenti_Blob->open();
    }

    // database(name, false) returns the connection without opening it again; a failing statement
    // fails the test with the driver's error text.
    void exec(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        QVERIFY2(q.exec(sql), qPrintable(q.lastError().text()));
    }

    /// The body as committed in the store, read over a connection of its own.
    QString stored(const QString &title)
    {
        // The title is bound rather than pasted into the SQL, so any title can be looked up.
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        q.prepare(QStringLiteral("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = ?"));
        q.addBindValue(title);
        // "<missing>" stands for no row, and callers compare against it, as for a memo that must
        // not exist.
        if (!q.exec() || !q.next())
            return QStringLiteral("<missing>");
        const QString body = q.value(0).toString();
        // finish releases the result before the connection runs its next statement.
        q.finish();
        return body;
    }

    /// One value read over the test's own connection.
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_connection, false));
        // Uses the same "<missing>" convention, wrapped in a QVariant.
        if (!q.exec(sql) || !q.next())
            return QStringLiteral("<missing>");
        const QVariant v = q.value(0);
        q.finish();
        return v;
    }

    /// Makes the store refuse every change of a memo.
    void refuseWrites()
    {
        // Only UPDATE is refused: the trigger fails the statement with a message the tests look
        // for in the error box. On a server it is a PostgreSQL function and trigger; on the
        // embedded store it is an SQLite RAISE(ABORT).
        if (vavo::testing::onServer()) {
            exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse() RETURNS trigger LANGUAGE plpgsql AS "
                                "$$BEGIN RAISE EXCEPTION 'Memo protetto dal test'; END$$"));
            exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Data_Memo FOR EACH ROW EXECUTE FUNCTION refuse()"));
            return;
        }
        exec(QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON Data_Memo BEGIN "
                            "SELECT RAISE(ABORT, 'Memo protetto dal test'); END"));
    }

    // Looks up a child of the window by object name; T defaults to QWidget.
    template <typename T = QWidget>
    T *child(const char *name) const
    {
        return window->findChild<T *>(QLatin1String(name));
    }
    QAction *item(const char *name) const { return child<QAction>(name); }

    // Edit mode is read as an open transaction on the window's connection: entering it begins one,
    // save commits it, and cancel rolls it back.
    bool editMode() const { return window->Database1->inTransaction(); }

    void type(const QString &text)
    {
        // Sets the focus first so that the typed keys land in the editor.
        edit->setFocus();
        QTest::keyClicks(edit, text);
    }

    /// The items 3 to 9 of the body menu that follow edit mode, and whether each is shown.
    QList<bool> editItemsShown() const
    {
        // Seven names, in the order of kAllShown and kAllHidden.
        QList<bool> shown;
        for (const char *name : {"Font1", "Cut1", "Copy1", "Paste1", "N2", "Salvamodifiche1", "Annullamodifiche1"})
            shown << item(name)->isVisible();
        return shown;
    }

    // Held by pointer so the destructor can close and destroy it before the connection is removed.
    std::unique_ptr<TForm1> window;
    vavo::DBRichEdit *edit = nullptr;

private:
    // No box ever blocks: those no test looks at are recorded here and reported.
    vavo::RecordingMessageBoxes m_boxes;
    // Removed together with its files when the fixture is destroyed.
    QTemporaryDir m_root;
    QString m_program;
    QString m_connection;

public:
    // Path of the embedded store file, passed to the sqlite3 shell.
    QString storeFile() const { return vavo::storeFilePath(m_program); }
};

QString plain(const QString &body)
{
    // The stored body may be RTF or plain text; loadBody turns either into a document, so tests
    // compare only its text.
    QTextDocument doc;
    vavo::rtf::loadBody(body, &doc);
    return doc.toPlainText();
}

// Seven entries, one for each name in editItemsShown.
const QList<bool> kAllShown(7, true);
const QList<bool> kAllHidden(7, false);

} // namespace

class TestMemoEdit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VAVO_NEED_STORE(); }
    void editWithoutOpenBodyTellsSo_data();
    void editWithoutOpenBodyTellsSo();
    void editBarLayout();
    void enterKeepsCaretAndSelection();
    void saveWithoutChange();
    void saveStoresChangedBody();
    void cancelShowsStoredBodyAndNextEditStartsFromIt();
    void navigationDropsTheEdit();
    void closingTheWindowDropsTheEdit();
    void refusedSaveKeepsEditMode();
    void refusedCommitKeepsEditMode();
    void lostConnectionKeepsTheEdit();
    void memoLockedByAnotherUser();
    void memoGoneUnderAnotherUser();
    void memoChangedByAnotherProgram();
    void fullDiskKeepsTheEdit_data();
    void fullDiskKeepsTheEdit();
    void titleStoredWithHalfACharacter();
    void savePendingEditForDialogs();
    void escapeReloadsStoredBody();
    void fontCommand_data();
    void fontCommand();
    void cancelledFontDialogChangesNothing();
    void fontOnlyInEditMode();
    void unchangedFontDialogChangesNothing();
    void automaticColour();
    void clipboardChangesBodyOnlyInEditMode();
    void bodyMenu_data();
    void bodyMenu();
    void menuOpensOnlyWithBodyQuery();
    void shortcuts();
    void formatsRoundTripThroughStore();
    void largeBodySavesIntactAsRtf();
};

void TestMemoEdit::editWithoutOpenBodyTellsSo_data()
{
    QTest::addColumn<bool>("closed");
    QTest::newRow("body query closed") << true;
    QTest::newRow("topic with no memo") << false;
}

// Both rows must end with the same box and leave the window in view mode.
void TestMemoEdit::editWithoutOpenBodyTellsSo()
{
    QFETCH(bool, closed);
    Fixture f;
    if (closed) {
        f.window->qry_Argomenti_Blob->close();
    } else {
        f.openTopic(kEmptyTopic);
        f.window->qry_Titoli->close(); // picks up the topic without memos
        f.window->qry_Titoli->open();
        QVERIFY(f.window->qry_Argomenti_Blob->isEmpty());
    }
    // Declared inside the test so that it records this step's box, apart from the fixture's
    // recorder.
    vavo::RecordingMessageBoxes boxes;
    f.item("edita1")->trigger();
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QCOMPARE(boxes.boxes()[0].kind, MessageBoxes::Kind::Information);
    QCOMPARE(boxes.boxes()[0].text, QStringLiteral("Nessun memo aperto, operazione terminata"));
    QCOMPARE(boxes.boxes()[0].caption, QStringLiteral("Operazione terminata"));
    QVERIFY(!f.editMode());
    QVERIFY(f.edit->isReadOnly());
    QVERIFY(!f.child("Panel4")->isVisible());
    // Nothing was added to the store.
    QCOMPARE(f.stored(QString()), QStringLiteral("<missing>"));
}

void TestMemoEdit::editBarLayout()
{
    Fixture f;
    QWidget *bar = f.child("Panel4");
    QVERIFY(bar);
    QVERIFY(!bar->isVisible());
    QCOMPARE(f.editItemsShown(), kAllHidden);
    // In view mode the editor is read-only and the bar is hidden.
    QVERIFY(f.edit->isReadOnly());

    auto *label = f.child<QLabel>("Label1");
    QCOMPARE(label->text(), QStringLiteral("Testo in modifica"));
    QCOMPARE(label->parentWidget(), bar);
    QCOMPARE(label->pos(), QPoint(6, 4));
    QVERIFY(label->font().bold());
    QCOMPARE(label->font().pixelSize(), 16);

    struct Button {
        const char *name;
        const char *caption;
        int left;
    };
    // Three buttons 104 pixels apart at top 3, each 97 by 20 inside the bar.
    for (const Button &b : {Button{"Button3", "&Font", 264}, Button{"Button1", "&Salva modifiche", 368},
                            Button{"Button2", "&Annulla modifiche", 472}}) {
        auto *button = f.child<QPushButton>(b.name);
        QVERIFY2(button, b.name);
        QCOMPARE(button->parentWidget(), bar);
        QCOMPARE(button->text(), QString::fromLatin1(b.caption));
        QCOMPARE(button->geometry(), QRect(b.left, 3, 97, 20));
    }
    // Tab order inside the bar: Button1, Button2, Button3.
    QCOMPARE(f.child("Button1")->nextInFocusChain(), f.child("Button2"));
    QCOMPARE(f.child("Button2")->nextInFocusChain(), f.child("Button3"));

    // Entering edit mode shows the bar and the seven items, makes the editor writable and gives it
    // focus.
    f.item("edita1")->trigger();
    QVERIFY(bar->isVisible());
    QCOMPARE(f.editItemsShown(), kAllShown);
    QVERIFY(!f.edit->isReadOnly());
    QVERIFY(f.edit->hasFocus());
    // Alt+S presses "Salva modifiche" while the bar is shown.
    QTest::keyClick(f.edit, Qt::Key_S, Qt::AltModifier);
    QTRY_VERIFY(!f.editMode()); // a mnemonic presses its button with a short animation
    QVERIFY(!bar->isVisible());
    QCOMPARE(f.editItemsShown(), kAllHidden);
    QVERIFY(f.edit->isReadOnly());
}

void TestMemoEdit::enterKeepsCaretAndSelection()
{
    Fixture f;
    QTextCursor c = f.edit->textCursor();
    // A selection made backwards, with anchor 6 and caret 2, to show that both ends are kept and
    // not only the caret.
    c.setPosition(6);
    c.setPosition(2, QTextCursor::KeepAnchor);
    f.edit->setTextCursor(c);
    f.item("edita1")->trigger();
    QVERIFY(f.editMode());
    QCOMPARE(f.edit->textCursor().anchor(), 6);
    QCOMPARE(f.edit->textCursor().position(), 2);

    // Again while editing: only the focus moves, the typed text stays.
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral("!"));
    f.child("Button1")->setFocus();
    f.item("edita1")->trigger();
    QVERIFY(f.edit->hasFocus());
    // The "!" typed before the second trigger is still there, because edita1 in edit mode only
    // moves the focus.
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body!"));
    QVERIFY(f.editMode());
}

void TestMemoEdit::saveWithoutChange()
{
    Fixture f;
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    vavo::RecordingMessageBoxes boxes;
    // An unchanged save shows no box and asks no question.
    QTest::mouseClick(f.child("Button1"), Qt::LeftButton);
    QVERIFY(boxes.boxes().empty());
    QVERIFY(!f.editMode());
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body")); // not rewritten as RTF
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body"));
    // After a save the caret goes back to the start.
    QCOMPARE(f.edit->textCursor().position(), 0);
}

void TestMemoEdit::saveStoresChangedBody()
{
    Fixture f;
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" changed"));
    f.item("Salvamodifiche1")->trigger();
    QVERIFY(!f.editMode());
    // The changed body may be stored as RTF, so only its plain text is compared.
    QCOMPARE(plain(f.stored(QStringLiteral("ALFA"))), QStringLiteral("alpha body changed"));
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body changed"));
    QCOMPARE(f.edit->textCursor().position(), 0);
    QVERIFY(f.edit->isReadOnly());
    // The title list is not read again: still on the same memo.
    QCOMPARE(f.window->qry_Titoli->fieldByName(QStringLiteral("Titolo")).asString(), QStringLiteral("ALFA"));
}

void TestMemoEdit::cancelShowsStoredBodyAndNextEditStartsFromIt()
{
    Fixture f;
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" dropped"));
    f.child("Button1")->setFocus(); // hands the text over to the record
    vavo::RecordingMessageBoxes boxes;
    // Cancel asks nothing, and the stored body comes back.
    QTest::mouseClick(f.child("Button2"), Qt::LeftButton);
    QVERIFY(boxes.boxes().empty());
    QVERIFY(!f.editMode());
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body"));
    QCOMPARE(f.edit->textCursor().position(), 0);
    QVERIFY(!f.child("Panel4")->isVisible());
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body"));

    // The next edit starts from the stored body; saving it unchanged keeps it as plain text, so
    // nothing of the dropped text was left behind.
    f.item("edita1")->trigger();
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body"));
    f.item("Salvamodifiche1")->trigger();
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body"));
}

void TestMemoEdit::navigationDropsTheEdit()
{
    Fixture f;
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" dropped"));

    // A left click on the other title: no question, the change is gone, and that memo
    // shows in view mode.
    vavo::RecordingMessageBoxes boxes;
    auto *titles = f.child<QAbstractItemView>("DBLookupListBox1");
    QVERIFY(titles);
    // Clicks the centre of the second row, BETA, as a user would.
    const QRect second = titles->visualRect(titles->model()->index(1, 0));
    QTest::mouseClick(titles->viewport(), Qt::LeftButton, {}, second.center());
    QVERIFY(boxes.boxes().empty());
    QVERIFY(!f.editMode());
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("beta body"));
    QVERIFY(f.edit->isReadOnly());
    QVERIFY(!f.child("Panel4")->isVisible());
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body"));
    QCOMPARE(f.stored(QStringLiteral("BETA")), QStringLiteral("beta body"));
}

void TestMemoEdit::closingTheWindowDropsTheEdit()
{
    Fixture f;
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" dropped"));
    f.child("Button1")->setFocus();
    vavo::RecordingMessageBoxes boxes;
    // close() returns true: the window closes with no question, and the typed text is not saved.
    QVERIFY(f.window->close());
    QVERIFY(boxes.boxes().empty());
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body"));
}

void TestMemoEdit::refusedSaveKeepsEditMode()
{
    Fixture f;
    f.refuseWrites();
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" kept"));

    vavo::RecordingMessageBoxes boxes;
    QTest::mouseClick(f.child("Button1"), Qt::LeftButton);
    // One error box carrying the trigger's message, under the fixed caption.
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QCOMPARE(boxes.boxes()[0].kind, MessageBoxes::Kind::Error);
    QVERIFY2(boxes.boxes()[0].text.contains(QStringLiteral("Memo protetto dal test")), qPrintable(boxes.boxes()[0].text));
    QCOMPARE(boxes.boxes()[0].caption, QStringLiteral("Vavo 1.0"));
    // Edit mode stays, with its transaction and the pending text.
    QVERIFY(f.editMode());
    QVERIFY(f.child("Panel4")->isVisible());
    QCOMPARE(f.editItemsShown(), kAllShown);
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body kept"));
    QVERIFY(!f.edit->isReadOnly());
    // The editor is still writable after the refusal.
    f.type(QStringLiteral("!"));
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body kept!"));

    // A cancel then rolls back and shows the stored body.
    f.item("Annullamodifiche1")->trigger();
    QVERIFY(!f.editMode());
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body"));
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body"));
    QVERIFY(!f.child("Panel4")->isVisible());
    // The cancel adds no box of its own.
    QCOMPARE(boxes.boxes().size(), size_t(1));
}

void TestMemoEdit::refusedCommitKeepsEditMode()
{
    // The row is written, but the commit is refused (a deferred constraint broken by
    // the update): edit mode stays with the posted text, and a cancel rolls it back.
    Fixture f;
    // Guard stays empty, so any row in Guarded breaks the reference; with DEFERRABLE INITIALLY
    // DEFERRED the break is found only at commit, after the update itself has gone through.
    f.exec(QStringLiteral("CREATE TABLE Guard (Id INTEGER PRIMARY KEY)"));
    f.exec(QStringLiteral("CREATE TABLE Guarded (Ref INTEGER REFERENCES Guard (Id) DEFERRABLE INITIALLY DEFERRED)"));
    if (vavo::testing::onServer()) {
        f.exec(QStringLiteral("CREATE OR REPLACE FUNCTION breaks() RETURNS trigger LANGUAGE plpgsql AS "
                              "$$BEGIN INSERT INTO Guarded VALUES (42); RETURN NEW; END$$"));
        // The trigger fires after each update of a memo and writes the broken row in the same
        // transaction.
        f.exec(QStringLiteral("CREATE TRIGGER breaks AFTER UPDATE ON Data_Memo FOR EACH ROW EXECUTE FUNCTION breaks()"));
    } else {
        f.exec(QStringLiteral("CREATE TRIGGER breaks AFTER UPDATE ON Data_Memo BEGIN INSERT INTO Guarded VALUES (42); END"));
        f.window->Database1->exec(QStringLiteral("PRAGMA foreign_keys = ON"));
    }
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" posted"));

    vavo::RecordingMessageBoxes boxes;
    f.item("Salvamodifiche1")->trigger();
    // One error box, and edit mode stays with the posted text.
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QCOMPARE(boxes.boxes()[0].kind, MessageBoxes::Kind::Error);
    QVERIFY(f.editMode());
    QVERIFY(f.child("Panel4")->isVisible());
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body posted"));
    QVERIFY(!f.edit->isReadOnly());
    f.type(QStringLiteral("!")); // still editable
    // The failed commit left the committed body as it was.
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body"));

    f.item("Annullamodifiche1")->trigger();
    QVERIFY(!f.editMode());
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body"));
    // The body field of the query is back to the stored text too, not the posted one.
    QCOMPARE(f.window->qry_Argomenti_Blob->fieldByName(QStringLiteral("Data_Argomento")).asString(),
             QStringLiteral("alpha body"));
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body"));
}

// On a server: the connection drops while a memo is being edited. The save says so, the
// text stays in edit mode, and the same save goes through on a new connection.
void TestMemoEdit::lostConnectionKeepsTheEdit()
{
    // Only a server offers a connection that can be ended from outside.
    if (!vavo::testing::onServer())
        QSKIP("a connection to lose exists on a server only");
    Fixture f;
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" kept"));
    // The server ends the window's connection (as a restart or a network cut would).
    f.exec(QStringLiteral("SELECT pg_terminate_backend(pid) FROM pg_stat_activity WHERE datname = current_database() "
                          "AND pid <> pg_backend_pid()"));

    // The exec above ended every backend of this database other than the test's own
    // (pg_backend_pid), including the window's, so the save that follows meets a dead connection.
    vavo::RecordingMessageBoxes boxes;
    QTest::mouseClick(f.child("Button1"), Qt::LeftButton);
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QCOMPARE(boxes.boxes()[0].kind, MessageBoxes::Kind::Error);
    // The box says the connection broke; the body stays as typed, and nothing was stored.
    QVERIFY2(boxes.boxes()[0].text.contains(QStringLiteral("si è interrotta")), qPrintable(boxes.boxes()[0].text));
    QVERIFY(f.editMode());
    QVERIFY(f.child("Panel4")->isVisible());
    QVERIFY(!f.edit->isReadOnly());
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body kept"));
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body"));

    // Saving again connects again and writes the same text.
    QTest::mouseClick(f.child("Button1"), Qt::LeftButton);
    // The second save shows no new box.
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QVERIFY(!f.editMode());
    QCOMPARE(plain(f.stored(QStringLiteral("ALFA"))), QStringLiteral("alpha body kept"));
    // The lists go on working over the new connection.
    f.openTopic(kTopic);
    // The title list reads its two memos again over the new connection.
    QCOMPARE(f.window->qry_Titoli->recordCount(), 2);
}

// On a server another user editing the memo holds its row: "Edita testo" says so and the
// window stays in view mode, with nothing open; once the other user is done it works.
void TestMemoEdit::memoLockedByAnotherUser()
{
    if (!vavo::testing::onServer())
        QSKIP("on the embedded store an edit locks nothing: see memoChangedByAnotherProgram");
    Fixture f;
    // The test's connection holds the row as another user's edit mode does.
    f.exec(QStringLiteral("BEGIN"));
    // FOR UPDATE inside the open transaction holds a lock on the ALFA row until the ROLLBACK
    // below.
    f.exec(QStringLiteral("SELECT 1 FROM data_memo WHERE titolo = 'ALFA' FOR UPDATE"));

    vavo::RecordingMessageBoxes boxes;
    f.item("edita1")->trigger();
    // Entering edit mode finds the row locked and stops with this error, opening nothing.
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QCOMPARE(boxes.boxes()[0].kind, MessageBoxes::Kind::Error);
    QCOMPARE(boxes.boxes()[0].text, QStringLiteral("Un altro utente sta modificando questo memo: riprovare più tardi, "
                                                   "quando avrà salvato o annullato le sue modifiche."));
    QCOMPARE(boxes.boxes()[0].caption, QStringLiteral("Vavo 1.0"));
    QVERIFY(!f.editMode());
    QVERIFY(!f.child("Panel4")->isVisible());
    QVERIFY(f.edit->isReadOnly());
    QCOMPARE(f.editItemsShown(), kAllHidden);
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body"));

    f.exec(QStringLiteral("ROLLBACK"));
    // With the lock gone, edit mode opens without a box, and the cancel leaves it again.
    f.item("edita1")->trigger();
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QVERIFY(f.editMode());
    f.item("Annullamodifiche1")->trigger();
    QVERIFY(!f.editMode());
}

// The memo shown was deleted by another user (or another program): "Edita testo" says so,
// stays in view mode and reads the title list again, which no longer offers it.
void TestMemoEdit::memoGoneUnderAnotherUser()
{
    Fixture f;
    // The window's title list still shows both memos, because it is not read again until the edit
    // is tried.
    f.exec(QStringLiteral("DELETE FROM Data_Memo WHERE Titolo = 'ALFA'"));
    QCOMPARE(f.window->qry_Titoli->recordCount(), 2);

    vavo::RecordingMessageBoxes boxes;
    f.item("edita1")->trigger();
    // One error box; the title list is read again, leaving BETA as the only and current memo, with
    // its body shown.
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QCOMPARE(boxes.boxes()[0].kind, MessageBoxes::Kind::Error);
    QCOMPARE(boxes.boxes()[0].text, QStringLiteral("Il memo non esiste più nel catalogo: un altro utente lo ha "
                                                   "cancellato o gli ha cambiato titolo. L'elenco dei titoli è stato "
                                                   "riletto."));
    QVERIFY(!f.editMode());
    QVERIFY(!f.child("Panel4")->isVisible());
    QVERIFY(f.edit->isReadOnly());
    QCOMPARE(f.window->qry_Titoli->recordCount(), 1);
    QCOMPARE(f.window->qry_Titoli->currentText(QStringLiteral("Titolo")), QStringLiteral("BETA"));
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("beta body"));
}

// The embedded store is free while a memo is in edit mode, so another program (here the
// sqlite3 shell) can change the memo being edited. The save then refuses to write over
// that unawares: it says so, and the typed text stays in edit mode with its draft. A second
// save writes it over the other program's text.
void TestMemoEdit::memoChangedByAnotherProgram()
{
    VAVO_EMBEDDED_ONLY();
    // The shell is taken from PATH; without it, the test is skipped.
    const QString shell = QStandardPaths::findExecutable(QStringLiteral("sqlite3"));
    if (shell.isEmpty())
        QSKIP("the sqlite3 shell is not installed (scripts/setup.sh installs it with VAVO_WITH_TEST_TOOLS=1)");
    Fixture f;
    f.item("edita1")->trigger();
    QVERIFY(f.editMode());
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" mio"));

    QProcess other;
    other.setProcessChannelMode(QProcess::MergedChannels);
    // .timeout 5000 makes the shell wait up to five seconds for a lock instead of failing at once;
    // exit code 0 means its update went through while the window was in edit mode.
    other.start(shell, {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), f.storeFile(),
                        QStringLiteral("UPDATE Data_Memo SET Data_Argomento = 'altro' WHERE Titolo = 'ALFA'")});
    QVERIFY(other.waitForFinished(30000));
    // Output and errors are merged so that a failure shows what the shell printed.
    QVERIFY2(other.exitCode() == 0, other.readAll().constData());
    QVERIFY(f.editMode());

    vavo::RecordingMessageBoxes boxes;
    QTest::mouseClick(f.child("Button1"), Qt::LeftButton);
    // The first save finds the body changed since edit mode began and refuses with this message.
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QCOMPARE(boxes.boxes()[0].kind, MessageBoxes::Kind::Error);
    QCOMPARE(boxes.boxes()[0].text,
             QStringLiteral("Il memo non è stato salvato: mentre era in modifica un altro programma lo ha cambiato "
                            "nell'archivio. Il testo resta aperto: salvando di nuovo sostituisce quello dell'altro "
                            "programma, annullando le modifiche si vede il suo."));
    QVERIFY(f.editMode());
    QVERIFY(f.child("Panel4")->isVisible());
    QVERIFY(!f.edit->isReadOnly());
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body mio"));
    // The store keeps the other program's text; the typed text exists only in the editor.
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("altro"));
    // The draft keeps the typed text too.
    f.window->draftKeeper->writeNow();
    // writeNow above asks for a draft at once, and waitForWrites waits for it, so the draft can be
    // read right away.
    f.window->draftKeeper->waitForWrites();
    QVERIFY(f.window->draftKeeper->active());
    // Drafts are listed by the name of the store they belong to.
    const QList<vavo::Draft> drafts = f.window->draftKeeper->store().drafts(f.window->Database1->storeName());
    QCOMPARE(drafts.size(), 1);
    QCOMPARE(drafts[0].title, QStringLiteral("ALFA"));
    QCOMPARE(plain(drafts[0].body), QStringLiteral("alpha body mio"));

    // Once told, the user's save writes over the other program's text.
    QTest::mouseClick(f.child("Button1"), Qt::LeftButton);
    // The second save goes through with no box and overwrites the other text; the draft is then
    // removed.
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QVERIFY(!f.editMode());
    QCOMPARE(plain(f.stored(QStringLiteral("ALFA"))), QStringLiteral("alpha body mio"));
    QVERIFY(f.window->draftKeeper->store().drafts(f.window->Database1->storeName()).isEmpty());

    // "Annulla modifiche" shows the body as stored, the other program's when it wrote one.
    f.item("edita1")->trigger();
    f.type(QStringLiteral("x"));
    // A second outside change, made while this new edit is open; the cancel then shows that stored
    // body.
    other.start(shell, {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), f.storeFile(),
                        QStringLiteral("UPDATE Data_Memo SET Data_Argomento = 'di nuovo altro' WHERE Titolo = 'ALFA'")});
    QVERIFY(other.waitForFinished(30000));
    QCOMPARE(other.exitCode(), 0);
    f.item("Annullamodifiche1")->trigger();
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QVERIFY(!f.editMode());
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("di nuovo altro"));
    QCOMPARE(f.window->qry_Titoli->currentText(QStringLiteral("Titolo")), QStringLiteral("ALFA"));
}

void TestMemoEdit::fullDiskKeepsTheEdit_data()
{
    using vavo::testing::FullDisk;
    // FullDisk values go in an int column and are cast back to Files for fill.
    QTest::addColumn<int>("full");
    QTest::addColumn<bool>("thenSave"); // once space is back: save again, or cancel
    // A full journal fails the write of the row; a full store file fails the commit. Either
    // way SQLite rolls the whole transaction back by itself.
    QTest::newRow("journal full, then save") << int(FullDisk::Journal) << true;
    QTest::newRow("store file full, then save") << int(FullDisk::Database) << true;
    QTest::newRow("journal full, then cancel") << int(FullDisk::Journal) << false;
    QTest::newRow("store file full, then cancel") << int(FullDisk::Database) << false;
}

void TestMemoEdit::fullDiskKeepsTheEdit()
{
    VAVO_EMBEDDED_ONLY();
    QFETCH(int, full);
    QFETCH(bool, thenSave);
    vavo::testing::FullDisk disk; // before the store is opened
    Fixture f;
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" nuovo"));
    const QString typed = QStringLiteral("alpha body nuovo");

    vavo::RecordingMessageBoxes boxes;
    // The disk is filled only after edit mode began and the text was typed, so only the save meets
    // it.
    disk.fill(vavo::testing::FullDisk::Files(full));
    // The box count equals the attempt number, because each failed save shows one error box.
    for (int attempt = 1; attempt <= 2; ++attempt) { // a second try on a disk still full
        f.item("Salvamodifiche1")->trigger();
        QCOMPARE(boxes.boxes().size(), size_t(attempt));
        QCOMPARE(boxes.boxes().back().kind, MessageBoxes::Kind::Error);
        QVERIFY2(boxes.boxes().back().text.contains(QStringLiteral("è pieno")), qPrintable(boxes.boxes().back().text));
        // The user's text stays exactly, editable, in edit mode.
        QCOMPARE(f.edit->toPlainText(), typed);
        QVERIFY(f.editMode());
        QVERIFY(f.child("Panel4")->isVisible());
        QVERIFY(!f.edit->isReadOnly());
        QVERIFY(f.edit->canChange());
    }
    // With space back, the store still holds the old body, rolled back whole.
    disk.free();
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body"));

    if (thenSave) {
        f.edit->moveCursor(QTextCursor::End);
        f.type(QStringLiteral("!"));
        f.item("Salvamodifiche1")->trigger();
        // The later save adds no box: two boxes in all, from the two failed tries.
        QCOMPARE(boxes.boxes().size(), size_t(2));
        QVERIFY(!f.editMode());
        QCOMPARE(plain(f.stored(QStringLiteral("ALFA"))), typed + QLatin1Char('!'));
        QCOMPARE(f.edit->toPlainText(), typed + QLatin1Char('!'));
        // The connection is sound: the next edit saves as usual.
        f.item("edita1")->trigger();
        f.type(QStringLiteral("?"));
        f.item("Salvamodifiche1")->trigger();
        // This further edit and save on the same connection also add no box.
        QCOMPARE(boxes.boxes().size(), size_t(2));
        QVERIFY(plain(f.stored(QStringLiteral("ALFA"))).contains(QLatin1Char('?')));
    } else {
        f.item("Annullamodifiche1")->trigger();
        // The cancel adds no box and shows the stored body.
        QCOMPARE(boxes.boxes().size(), size_t(2));
        QVERIFY(!f.editMode());
        QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body"));
        QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body"));
    }
}

void TestMemoEdit::titleStoredWithHalfACharacter()
{
    VAVO_EMBEDDED_ONLY();
    // A title an older build stored with half of an emoji at its end (bytes that are not
    // UTF-8): the memo still shows its body, can be edited and can be deleted.
    Fixture f;
    // CAST stores the given bytes as the title without any check of their encoding.
    f.exec(QStringLiteral("INSERT INTO Data_Memo VALUES (1, 10, CAST(X'5A455441EDA0BD' AS TEXT), 'zeta body')"));
    f.window->qry_Titoli->close();
    f.window->qry_Titoli->open();
    QCOMPARE(f.window->qry_Titoli->recordCount(), 3);
    // The third row in title order is the one just inserted.
    f.window->qry_Titoli->last(); // ALFA, BETA, ZETA...
    QVERIFY(f.window->qry_Titoli->fieldByName(QStringLiteral("Titolo")).asString().startsWith(QStringLiteral("ZETA")));
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("zeta body"));

    vavo::RecordingMessageBoxes boxes;
    f.item("edita1")->trigger();
    // Any box would appear in the failure message with its text, joined by "|".
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.texts().join(QLatin1Char('|'))));
    QVERIFY(f.editMode());
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" changed"));
    f.item("Salvamodifiche1")->trigger();
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.texts().join(QLatin1Char('|'))));
    // The row is found by the hex of its stored bytes, the same ones inserted, so the lookup does
    // not depend on how the title reads back as text.
    QCOMPARE(plain(f.scalar(QStringLiteral("SELECT Data_Argomento FROM Data_Memo WHERE hex(Titolo) = "
                                           "'5A455441EDA0BD'")).toString()),
             QStringLiteral("zeta body changed"));

    // Answers Yes to the delete question, the one box expected.
    boxes.setNextAnswer(MessageBoxes::Answer::Yes);
    f.window->Cancellatitolo1Click();
    QCOMPARE(boxes.boxes().size(), size_t(1)); // the question only
    // Two memos are left, and none has a title starting with ZETA.
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM Data_Memo")).toInt(), 2);
    QCOMPARE(f.scalar(QStringLiteral("SELECT count(*) FROM Data_Memo WHERE Titolo LIKE 'ZETA%'")).toInt(), 0);
}

void TestMemoEdit::savePendingEditForDialogs()
{
    Fixture f;
    // Outside edit mode there is nothing to save, and the call returns true.
    QVERIFY(f.window->savePendingEdit()); // nothing to save outside edit mode

    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" saved"));
    vavo::RecordingMessageBoxes boxes;
    // With a pending edit, it saves it with no box and leaves edit mode.
    QVERIFY(f.window->savePendingEdit());
    QVERIFY(!f.editMode());
    QCOMPARE(plain(f.stored(QStringLiteral("ALFA"))), QStringLiteral("alpha body saved"));
    QVERIFY(boxes.boxes().empty());

    f.refuseWrites();
    f.item("edita1")->trigger();
    f.type(QStringLiteral("x"));
    // A refused save returns false, shows the error box and keeps edit mode.
    QVERIFY(!f.window->savePendingEdit());
    QCOMPARE(boxes.boxes().size(), size_t(1));
    QCOMPARE(boxes.boxes()[0].kind, MessageBoxes::Kind::Error);
    QVERIFY(f.editMode());
    QVERIFY(f.child("Panel4")->isVisible());
}

void TestMemoEdit::escapeReloadsStoredBody()
{
    Fixture f;
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" typed"));
    // Escape reloads the stored body but stays in edit mode.
    QTest::keyClick(f.edit, Qt::Key_Escape);
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body"));
    QVERIFY(f.editMode());
    QVERIFY(f.child("Panel4")->isVisible());
    QVERIFY(!f.edit->isReadOnly());
}

void TestMemoEdit::fontCommand_data()
{
    // anchor and position set the selection; from and to are the characters the font must reach.
    QTest::addColumn<int>("anchor");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("to");
    QTest::newRow("selection") << 0 << 5 << 0 << 5;
    // With the caret at 6 and nothing selected, the font goes on the one character after it, from
    // 6 to 7, the "b" of "body".
    QTest::newRow("nothing selected: the character after the caret") << 6 << 6 << 6 << 7;
}

void TestMemoEdit::fontCommand()
{
    QFETCH(int, anchor);
    QFETCH(int, position);
    QFETCH(int, from);
    QFETCH(int, to);
    Fixture f;
    f.item("edita1")->trigger();
    QTextCursor c = f.edit->textCursor();
    c.setPosition(anchor);
    c.setPosition(position, QTextCursor::KeepAnchor);
    f.edit->setTextCursor(c);
    // The focus is moved away so the check after the click shows that it returns to the editor.
    f.child("Button1")->setFocus();

    // chooser takes the place of the font dialog here: setNextChoice gives its answer, and seeds()
    // lists the choices it was opened with.
    vavo::ScriptedFontChooser chooser;
    vavo::FontChoice choice;
    choice.family = QStringLiteral("DejaVu Serif");
    choice.color = QColor(255, 0, 0);
    choice.pointSize = 20;
    choice.bold = true;
    choice.underline = true;
    chooser.setNextChoice(choice);
    QTest::mouseClick(f.child("Button3"), Qt::LeftButton);

    // Seeded from the body's own attributes: the editor's font, the automatic colour.
    QCOMPARE(chooser.seeds().size(), size_t(1));
    const vavo::FontChoice seed = chooser.seeds()[0];
    QCOMPARE(seed.family, f.edit->document()->defaultFont().family());
    QCOMPARE(seed.color, f.edit->palette().color(QPalette::Text));
    QVERIFY(seed.pointSize > 0);
    QVERIFY(!seed.bold && !seed.italic && !seed.underline && !seed.strikeOut);

    QCOMPARE(f.edit->textCursor().selectionStart(), from);
    QCOMPARE(f.edit->textCursor().selectionEnd(), to);
    QVERIFY(f.edit->hasFocus());
    QVERIFY(f.edit->modified());
    // characterCount counts the final paragraph separator, hence the -1; a cursor at i+1 gives the
    // format of character i, so i = 0 reads position 1, the "a".
    for (int i = 0; i < f.edit->document()->characterCount() - 1; ++i) {
        QTextCursor at(f.edit->document());
        at.setPosition(i + 1);
        const QTextCharFormat fmt = at.charFormat();
        const bool inside = i >= from && i < to;
        QCOMPARE(fmt.fontWeight() == QFont::Bold, inside);
        QCOMPARE(fmt.fontUnderline(), inside);
        QCOMPARE(fmt.foreground().color() == QColor(255, 0, 0), inside);
        if (inside) {
            QCOMPARE(fmt.fontFamilies().toStringList().value(0), QStringLiteral("DejaVu Serif"));
            QCOMPARE(qRound(fmt.fontPointSize()), 20);
        }
    }
    // Seeding again from the formatted selection reads the new attributes back.
    chooser.setNextCancel();
    f.item("Font1")->trigger();
    // The dialog is cancelled, so only the seed is read, and it must equal the choice just
    // applied.
    QCOMPARE(chooser.seeds().back(), choice);
}

void TestMemoEdit::cancelledFontDialogChangesNothing()
{
    Fixture f;
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::Start);
    f.edit->moveCursor(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    const QString before = f.edit->document()->toHtml();
    f.child("Button1")->setFocus();
    vavo::ScriptedFontChooser chooser;
    chooser.setNextCancel();
    QTest::mouseClick(f.child("Button3"), Qt::LeftButton);
    QCOMPARE(chooser.seeds().size(), size_t(1));
    // The document is unchanged and not marked as modified, so the save below writes the body as
    // it was.
    QCOMPARE(f.edit->document()->toHtml(), before);
    QVERIFY(!f.edit->modified());
    QVERIFY(f.child("Button3")->hasFocus()); // the focus stays where it was
    f.item("Salvamodifiche1")->trigger();
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body"));
}

// OK on the dialog as it opened: the body, drawn in the editor's own font (sized in
// pixels), stays as it is and is not marked as changed; only what the user changed is
// applied.
void TestMemoEdit::unchangedFontDialogChangesNothing()
{
    Fixture f;
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::Start);
    f.edit->moveCursor(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    const QString before = f.edit->document()->toHtml();
    vavo::ScriptedFontChooser chooser;
    // The font the dialog would open on; giving it back unchanged stands for pressing OK on an
    // untouched dialog.
    const vavo::FontChoice openedOn = f.edit->selectionFont();
    chooser.setNextChoice(openedOn);
    f.item("Font1")->trigger();
    QCOMPARE(chooser.seeds().size(), size_t(1));
    QCOMPARE(f.edit->document()->toHtml(), before);
    QVERIFY(!f.edit->modified());
    f.item("Salvamodifiche1")->trigger();
    QCOMPARE(f.stored(QStringLiteral("ALFA")), QStringLiteral("alpha body"));

    // Only the colour changed: the size and the face stay the editor's own.
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::Start);
    f.edit->moveCursor(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    vavo::FontChoice red = f.edit->selectionFont();
    red.color = QColor(255, 0, 0);
    chooser.setNextChoice(red);
    f.item("Font1")->trigger();
    QTextCursor at(f.edit->document());
    at.setPosition(1);
    QCOMPARE(at.charFormat().foreground().color(), QColor(255, 0, 0));
    // Only the colour is set on the text; size and family stay unset, so the editor's own apply.
    QVERIFY(!at.charFormat().hasProperty(QTextFormat::FontPointSize));
    QVERIFY(!at.charFormat().hasProperty(QTextFormat::FontFamilies));
    QVERIFY(f.edit->modified());
}

void TestMemoEdit::fontOnlyInEditMode()
{
    Fixture f;
    vavo::ScriptedFontChooser chooser;
    chooser.setNextChoice({QStringLiteral("DejaVu Serif"), QColor(Qt::red), 20, true, false, false, false});
    // Outside edit mode, ChangeSelectionFont opens no chooser, so no seed is recorded.
    f.window->ChangeSelectionFont();
    QVERIFY(chooser.seeds().empty());
    QVERIFY(!f.edit->modified());
}

void TestMemoEdit::automaticColour()
{
    Fixture f;
    f.item("edita1")->trigger();
    const QColor automatic = f.edit->palette().color(QPalette::Text);
    vavo::ScriptedFontChooser chooser;
    vavo::FontChoice red{QStringLiteral("DejaVu Sans"), QColor(0, 0, 255), 12, false, false, false, false};
    chooser.setNextChoice(red);
    f.edit->moveCursor(QTextCursor::Start);
    f.window->ChangeSelectionFont();
    QTextCursor at(f.edit->document());
    at.setPosition(1);
    // A chosen colour is stored as a foreground brush on the character.
    QVERIFY(at.charFormat().hasProperty(QTextFormat::ForegroundBrush));

    // Writing the window-text colour back sets the automatic colour again.
    vavo::FontChoice back = red;
    back.color = automatic;
    chooser.setNextChoice(back);
    f.edit->moveCursor(QTextCursor::Start);
    f.edit->moveCursor(QTextCursor::NextCharacter, QTextCursor::KeepAnchor);
    f.window->ChangeSelectionFont();
    // The seed reads the colour of the first character, set above.
    QCOMPARE(chooser.seeds().back().color, QColor(0, 0, 255));
    at.setPosition(1);
    // Choosing the palette's text colour removes the brush rather than storing that colour.
    QVERIFY(!at.charFormat().hasProperty(QTextFormat::ForegroundBrush));
}

void TestMemoEdit::clipboardChangesBodyOnlyInEditMode()
{
    Fixture f;
    f.edit->moveCursor(QTextCursor::Start);
    f.edit->moveCursor(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    f.item("Copy1")->trigger();
    // In view mode copy works; NextWord takes "alpha " together with its space.
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("alpha "));
    f.item("Cut1")->trigger();
    f.item("Paste1")->trigger();
    // Cut and paste in view mode leave the body as it was.
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body"));

    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::Start);
    f.edit->moveCursor(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    f.item("Cut1")->trigger();
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("body"));
    f.edit->moveCursor(QTextCursor::End);
    f.item("Paste1")->trigger();
    // In edit mode the cut takes "alpha ", and the paste at the end gives "bodyalpha ".
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("bodyalpha "));
    f.item("Salvamodifiche1")->trigger();
    QCOMPARE(plain(f.stored(QStringLiteral("ALFA"))), QStringLiteral("bodyalpha "));
}

void TestMemoEdit::bodyMenu_data()
{
    QTest::addColumn<qint32>("topic");
    QTest::addColumn<bool>("edit");
    QTest::addColumn<QStringList>("shown");
    // Names of the visible actions in menu order, with separators included by their object names.
    const QStringList viewing = {"Nuovomemo3", "N5", "edita1", "N6", "Annulla2"};
    const QStringList editing = {"Nuovomemo3", "N5", "edita1", "Font1", "Cut1", "Copy1", "Paste1", "N2",
                                 "Salvamodifiche1", "Annullamodifiche1", "N6", "Annulla2"};
    QTest::newRow("viewing a memo") << kTopic << false << viewing;
    QTest::newRow("editing a memo") << kTopic << true << editing;
    // With no memo, only the new-memo item, the separator before Annulla2 and Annulla2 itself
    // remain.
    QTest::newRow("topic with no memo") << kEmptyTopic << false << QStringList{"Nuovomemo3", "N6", "Annulla2"};
}

void TestMemoEdit::bodyMenu()
{
    QFETCH(qint32, topic);
    QFETCH(bool, edit);
    QFETCH(QStringList, shown);
    Fixture f;
    if (topic != kTopic) {
        f.openTopic(topic);
        f.window->qry_Titoli->close();
        f.window->qry_Titoli->open();
    }
    if (edit)
        f.item("edita1")->trigger();
    // Runs the menu's popup handler, which sets which items are visible for the current mode and
    // body.
    f.window->pum_Nuovo_MemoPopup();
    auto *menu = f.child<QMenu>("pum_Nuovo_Memo");
    QStringList visible;
    for (QAction *a : menu->actions()) {
        if (a->isVisible())
            visible << a->objectName();
    }
    QCOMPARE(visible, shown);
}

void TestMemoEdit::menuOpensOnlyWithBodyQuery()
{
    Fixture f;
    auto *menu = f.child<QMenu>("pum_Nuovo_Memo");
    QWidget *viewport = f.edit->viewport();
    f.window->qry_Argomenti_Blob->close();
    // A right click with the body query closed opens no menu.
    QTest::mouseClick(viewport, Qt::RightButton, {}, QPoint(10, 10));
    QVERIFY(!menu->isVisible());

    f.window->qry_Argomenti_Blob->open();
    QTest::mouseClick(viewport, Qt::RightButton, {}, QPoint(10, 10));
    // QTRY_VERIFY waits for the menu to show; the menu is then closed so no open menu is left
    // behind.
    QTRY_VERIFY(menu->isVisible());
    menu->close();
}

void TestMemoEdit::shortcuts()
{
    Fixture f;
    f.edit->setFocus();
    // View mode: Ctrl+C copies; Ctrl+X, Ctrl+V, Ctrl+S, Ctrl+A and Ctrl+F change nothing.
    f.edit->moveCursor(QTextCursor::Start);
    f.edit->moveCursor(QTextCursor::NextWord, QTextCursor::KeepAnchor);
    // The clipboard is given another text first so that the copy can be seen.
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    QTest::keyClick(f.edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("alpha "));
    // Created before the keys so that a Ctrl+F that opened the chooser would leave a seed.
    vavo::ScriptedFontChooser chooser;
    for (Qt::Key key : {Qt::Key_X, Qt::Key_V, Qt::Key_S, Qt::Key_A, Qt::Key_F})
        QTest::keyClick(f.edit, key, Qt::ControlModifier);
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body"));
    QVERIFY(!f.editMode());
    QVERIFY(chooser.seeds().empty());

    // Edit mode: Ctrl+A cancels the edit instead of selecting all.
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" x"));
    // In edit mode Ctrl+A cancels the edit, and the stored body comes back.
    QTest::keyClick(f.edit, Qt::Key_A, Qt::ControlModifier);
    QVERIFY(!f.editMode());
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("alpha body"));

    // Ctrl+S saves.
    f.item("edita1")->trigger();
    f.edit->moveCursor(QTextCursor::End);
    f.type(QStringLiteral(" y"));
    // Ctrl+S saves and leaves edit mode.
    QTest::keyClick(f.edit, Qt::Key_S, Qt::ControlModifier);
    QVERIFY(!f.editMode());
    QCOMPARE(plain(f.stored(QStringLiteral("ALFA"))), QStringLiteral("alpha body y"));

    // Ctrl+F opens the font chooser in edit mode.
    f.item("edita1")->trigger();
    chooser.setNextCancel();
    // Ctrl+F in edit mode opens the chooser once, and it is cancelled here.
    QTest::keyClick(f.edit, Qt::Key_F, Qt::ControlModifier);
    QCOMPARE(chooser.seeds().size(), size_t(1));
}

void TestMemoEdit::formatsRoundTripThroughStore()
{
    Fixture f;
    f.item("edita1")->trigger();
    QTextDocument *doc = f.edit->document();
    QTextCursor c(doc);
    // Positions 0 to 4 are "alpha" and 6 to 9 are "body"; a second block is added after them.
    c.movePosition(QTextCursor::End);
    c.insertBlock();
    c.insertText(QStringLiteral("second line"));
    // "alpha" bold, "body" red and 20 points, the second paragraph centred.
    QTextCursor sel(doc);
    sel.setPosition(0);
    sel.setPosition(5, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    sel.mergeCharFormat(bold);
    sel.setPosition(6);
    sel.setPosition(10, QTextCursor::KeepAnchor);
    QTextCharFormat red;
    red.setForeground(QColor(255, 0, 0));
    red.setFontPointSize(20);
    sel.mergeCharFormat(red);
    QTextBlockFormat centred;
    centred.setAlignment(Qt::AlignHCenter);
    QTextCursor second(doc->lastBlock());
    second.mergeBlockFormat(centred);
    f.item("Salvamodifiche1")->trigger();
    QVERIFY(!f.editMode());

    const QString stored = f.stored(QStringLiteral("ALFA"));
    // The format checks need an RTF body, so a plain text body is skipped.
    if (!vavo::rtf::looksLikeRtf(stored))
        QSKIP("The RTF writer of this build stores plain text");

    // Read back from the store: to the other memo and back again.
    f.window->qry_Titoli->next();
    // Moving to BETA and back reloads ALFA from the store, so the checks below read what was
    // stored.
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("beta body"));
    f.window->qry_Titoli->first();
    doc = f.edit->document();
    QCOMPARE(doc->toPlainText(), QStringLiteral("alpha body\nsecond line"));
    auto formatAt = [doc](int i) {
        QTextCursor at(doc);
        at.setPosition(i + 1);
        return at.charFormat();
    };
    // formatAt(2) is the "p" of "alpha", and formatAt(7) is the "o" of "body".
    QCOMPARE(formatAt(2).fontWeight(), int(QFont::Bold));
    QVERIFY(formatAt(7).fontWeight() != int(QFont::Bold));
    QCOMPARE(formatAt(7).foreground().color(), QColor(255, 0, 0));
    QCOMPARE(qRound(formatAt(7).fontPointSize()), 20);
    QVERIFY(!formatAt(2).hasProperty(QTextFormat::ForegroundBrush));
    // Only the horizontal part of the alignment is compared.
    QCOMPARE(doc->lastBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    QCOMPARE(doc->firstBlock().blockFormat().alignment() & Qt::AlignHorizontal_Mask, Qt::AlignLeft);
}

void TestMemoEdit::largeBodySavesIntactAsRtf()
{
    Fixture f;
    f.item("edita1")->trigger();
    // About 5 MB of text in paragraphs, with accented letters and a bold word in each.
    QString text;
    const QString line = QStringLiteral("Riga %1: però è già così, tab\there, and plain words to fill the line up.");
    // Adds numbered lines until the text reaches 5 MiB; arg pads the number to six digits, so the
    // first line begins "Riga 000000:". The final newline is chopped so the text ends on a line.
    for (int i = 0; text.size() < 5 * 1024 * 1024; ++i)
        text += line.arg(i, 6, 10, QLatin1Char('0')) + QLatin1Char('\n');
    text.chop(1);
    QTextCursor c(f.edit->document());
    c.select(QTextCursor::Document);
    // Replaces the whole body in one insert.
    c.insertText(text);
    // The first word of block 1000 is made bold, so the body needs formatting.
    QTextCursor word(f.edit->document()->findBlockByNumber(1000));
    word.movePosition(QTextCursor::EndOfWord, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    word.mergeCharFormat(bold);
    f.item("Salvamodifiche1")->trigger();
    QVERIFY(!f.editMode());

    const QString stored = f.stored(QStringLiteral("ALFA"));
    // The stored body must give back the text exactly, and so must the editor after reloading
    // through BETA and back.
    QCOMPARE(plain(stored), text);
    f.window->qry_Titoli->next();
    f.window->qry_Titoli->first();
    QCOMPARE(f.edit->toPlainText(), text);

    if (!vavo::rtf::looksLikeRtf(stored))
        QSKIP("The RTF writer of this build stores plain text");
    // unrtf reads the stored RTF independently of the program; it is taken from PATH.
    const QString unrtf = QStandardPaths::findExecutable(QStringLiteral("unrtf"));
    if (unrtf.isEmpty())
        QSKIP("unrtf is not installed (scripts/setup.sh installs it with VAVO_WITH_TEST_TOOLS=1)");
    QTemporaryDir out;
    const QString file = out.filePath(QStringLiteral("body.rtf"));
    QFile rtfFile(file);
    QVERIFY(rtfFile.open(QIODevice::WriteOnly));
    rtfFile.write(stored.toLatin1()); // the writer's RTF is ASCII
    rtfFile.close();
    QProcess p;
    p.start(unrtf, {QStringLiteral("--text"), file});
    // Allows up to 240 seconds for unrtf on a body this large.
    QVERIFY(p.waitForFinished(240000));
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), 0);
    const QString read = QString::fromLocal8Bit(p.readAllStandardOutput());
    QVERIFY(read.contains(QStringLiteral("Riga 000000:")));
    QVERIFY(read.contains(QStringLiteral("plain words to fill the line up.")));
    const QString lastLine = text.section(QLatin1Char('\n'), -1);
    // The last line's text up to its colon, the "Riga" and its number, must appear too, which
    // shows the whole body was read.
    QVERIFY(read.contains(lastLine.left(lastLine.indexOf(QLatin1Char(':')) + 1)));
}

// Creates the QApplication and runs the private slots in their declared order.
QTEST_MAIN(TestMemoEdit)
#include "tst_MemoEdit.moc"
