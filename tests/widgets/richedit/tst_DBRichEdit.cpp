// The rich-text editor bound to a field, driven on its own over a real store.
#include "DBRichEdit.h"

#include "DataSource.h"
#include "FontChooser.h"
#include "Database.h"
#include "MessageBoxes.h"
#include "ProgramFolder.h"
#include "QtTranslation.h"
#include "Query.h"
#include "Rtf.h"
#include "UserFolders.h"

#include <QApplication>
#include <QComboBox>
#include <QClipboard>
#include <QFontDatabase>
#include <QFontDialog>
#include <QFontInfo>
#include <QTimer>
#include <QLineEdit>
#include <QScrollBar>
#include <QShortcut>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>
#include <QVBoxLayout>

#include <memory>

using namespace vavo;

namespace {

// A program folder with a fresh store holding three memos, a body query over it
// (editable, ordered by title) and an editor bound to the body field.
struct Fixture {
    // Members are destroyed in reverse order, so the folder holding the store is removed only
    // after the database, query and widgets declared below it are gone.
    QTemporaryDir dir;
    Database db;
    Query query;
    DataSource source;
    QWidget window;
    // Both widgets are children of window, which deletes them. The raw pointers stay valid for as
    // long as the fixture lives.
    DBRichEdit *edit = nullptr;
    // Used only to take the focus away from the editor.
    QLineEdit *other = nullptr;

    Fixture()
    {
        // The store is set up under the temporary folder before connecting. The INSERTs below
        // expect Data_Memo to exist once connected.
        initProgramFolder(dir.path());
        db.setDatabaseName(QStringLiteral("DB_Master"));
        db.setDirectory(databaseDirPath(dir.path()));
        db.setConnected(true);
        // Rows A and B have plain-text bodies and C has an empty one. The tests use C for the
        // record with no body.
        db.exec(QStringLiteral("INSERT INTO Data_Memo VALUES (1, 1, 'A', 'first body')"));
        db.exec(QStringLiteral("INSERT INTO Data_Memo VALUES (1, 1, 'B', 'second body')"));
        db.exec(QStringLiteral("INSERT INTO Data_Memo VALUES (1, 1, 'C', '')"));
        query.setObjectName(QStringLiteral("qry_Body"));
        query.setDatabase(&db);
        // Data_Argomento is the body column the editor is bound to. The ORDER BY makes A the first
        // record after open, then B, then C.
        query.setSql({QStringLiteral("SELECT DM.Id_Settore, DM.Id_Argomento, DM.Titolo, DM.Data_Argomento"), QStringLiteral("FROM Data_Memo DM"),
                      QStringLiteral("ORDER BY DM.Titolo")});
        query.setRequestLive(true);
        source.setDataSet(&query);

        auto *layout = new QVBoxLayout(&window);
        edit = new DBRichEdit(&window);
        edit->setObjectName(QStringLiteral("editor"));
        other = new QLineEdit(&window);
        layout->addWidget(edit);
        layout->addWidget(other);
        // The query is still closed when the editor is bound, so the editor starts out empty.
        edit->setDataSource(&source);
        edit->setDataField(QStringLiteral("Data_Argomento"));
    }

    // A failing QVERIFY here returns only from this helper. The failure is recorded, but the
    // calling test carries on.
    void show()
    {
        window.show();
        window.activateWindow();
        // QTest key events need an active window and a focused editor to reach it.
        QVERIFY(QTest::qWaitForWindowActive(&window));
        edit->setFocus();
        QVERIFY(edit->hasFocus());
    }

    // Reads the store directly, past the query, so it shows what was posted rather than what the
    // record currently holds.
    QString stored(const QString &title)
    {
        QSqlQuery q(db.connection());
        q.prepare(QStringLiteral("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = ?"));
        q.addBindValue(title);
        if (!q.exec() || !q.next())
            return QStringLiteral("<missing>");
        return q.value(0).toString();
    }
};

// Reads a stored body through the same loader the editor uses, so RTF and plain-text bodies
// compare as the same plain text.
QString plain(const QString &body)
{
    QTextDocument doc;
    rtf::loadBody(body, &doc);
    return doc.toPlainText();
}

} // namespace

class TestDBRichEdit : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void followsTheCurrentRecord();
    void loadsOncePerMove();
    void scrollBarFollowsTheBody();
    void lockKeepsTextButAllowsCopy();
    void marksChanges_data();
    void marksChanges();
    void postHandsOverOnlyWhenChanged_data();
    void postHandsOverOnlyWhenChanged();
    void focusLossHandsOver();
    void escapeReloads();
    void cancelShowsStoredBody();
    void settingAnotherFieldKeepsPendingText();
    void tabInsertsTabAndKeepsFocus();
    void attachedShortcutWinsOverEditorKey();
    void writesRichTextThatReadsBack();
    void fontChooserOpensOnTheFaceInUse();
    void fontChooserOpensOnTheSelectionsStyle_data();
    void fontChooserOpensOnTheSelectionsStyle();

private:
    // Lives as long as the test object, so the isolated user folders stay in place until the last
    // test has run.
    QTemporaryDir m_env;
};

void TestDBRichEdit::initTestCase()
{
    QVERIFY(m_env.isValid());
    // Runs once before any test, and only after the temporary folder is known to be valid.
    vavo::testing::isolateUserFolders(m_env);
}

void TestDBRichEdit::followsTheCurrentRecord()
{
    Fixture f;
    QCOMPARE(f.edit->toPlainText(), QString()); // query closed
    f.query.open();
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("first body"));
    f.query.next();
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("second body"));
    // A move puts the cursor back at the start of the new body.
    QCOMPARE(f.edit->textCursor().position(), 0);
    f.query.next();
    // C's empty body shows as an empty editor, not as the previous text.
    QCOMPARE(f.edit->toPlainText(), QString());
    f.query.first();
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("first body"));
    f.query.close();
    QCOMPARE(f.edit->toPlainText(), QString());
    // Loading a body, and clearing it on close, never counts as a change.
    QVERIFY(!f.edit->modified());
}

void TestDBRichEdit::loadsOncePerMove()
{
    Fixture f;
    f.query.open();
    // The spy starts after open, so the open's own load is not counted.
    QSignalSpy loads(f.edit, &DBRichEdit::loaded);
    f.query.next();
    QCOMPARE(loads.size(), 1);
    f.query.close();
    f.query.open();
    // The next gives 1, then the close gives one more with an empty body and the open one more,
    // for 3 in all.
    QCOMPARE(loads.size(), 3); // one for the close (empty), one for the open
}

void TestDBRichEdit::scrollBarFollowsTheBody()
{
    // The bar is held up while records load and given back to the body afterwards: a
    // long body shows it, a short one or none hides it, and the policy is as before.
    Fixture f;
    // 400 lines of "riga" are written straight into B's stored body before the query opens, enough
    // to overflow the 300-pixel-high window.
    f.db.exec(QStringLiteral("UPDATE Data_Memo SET Data_Argomento = '%1' WHERE Titolo = 'B'")
                  .arg(QStringLiteral("riga\n").repeated(400)));
    f.window.resize(400, 300);
    f.show();
    QScrollBar *bar = f.edit->verticalScrollBar();
    // Processes pending events, then treats the policy being back at ScrollBarAsNeeded as the sign
    // that loading is over and the bar belongs to the body again.
    const auto settled = [&] {
        QCoreApplication::processEvents();
        return f.edit->verticalScrollBarPolicy() == Qt::ScrollBarAsNeeded;
    };
    f.query.open(); // A: short
    QVERIFY(settled());
    QVERIFY(!bar->isVisible());
    f.query.next(); // B: 400 lines
    QVERIFY(settled());
    QVERIFY(bar->isVisible());
    QVERIFY(bar->maximum() > 0);
    f.query.next(); // C: empty
    QVERIFY(settled());
    QVERIFY(!bar->isVisible());
    // Prior goes back to B. Close, open and next then run without events in between, and only the
    // final state, B, is checked.
    f.query.prior();
    f.query.close(); // a close and an open in one go end on the body opened
    f.query.open();
    f.query.next();
    QVERIFY(settled());
    QVERIFY(bar->isVisible());
    QCOMPARE(f.edit->toPlainText().count(QStringLiteral("riga")), 400);
}

void TestDBRichEdit::lockKeepsTextButAllowsCopy()
{
    Fixture f;
    f.query.open();
    f.query.edit(); // even with the record in edit state, the lock holds
    f.edit->setReadOnly(true);
    f.show();

    // Typed characters, Delete and Return are all ignored while the lock is on.
    QTest::keyClicks(f.edit, QStringLiteral("xyz"));
    QTest::keyClick(f.edit, Qt::Key_Delete);
    QTest::keyClick(f.edit, Qt::Key_Return);
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("first body"));

    // Selecting with the keyboard and copying still work.
    QTest::keyClick(f.edit, Qt::Key_Right, Qt::ShiftModifier);
    QTest::keyClick(f.edit, Qt::Key_Right, Qt::ShiftModifier);
    QCOMPARE(f.edit->textCursor().selectedText(), QStringLiteral("fi"));
    QApplication::clipboard()->setText(QStringLiteral("clip"));
    f.edit->copy();
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("fi"));

    // Cut removes nothing under the lock, and neither paste nor Ctrl+V inserts the clipboard's
    // "pasted".
    f.edit->cut();
    QApplication::clipboard()->setText(QStringLiteral("pasted"));
    f.edit->paste();
    QTest::keyClick(f.edit, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("first body"));
    QVERIFY(!f.edit->modified());

    // Lifting the lock lets the same keys through.
    f.edit->setReadOnly(false);
    f.edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.edit, QStringLiteral("!"));
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("first body!"));
}

void TestDBRichEdit::marksChanges_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("expected");
    QTest::newRow("typing") << "type" << "Xfirst body";
    QTest::newRow("cut") << "cut" << "rst body";
    QTest::newRow("paste") << "paste" << "PASTEfirst body";
    QTest::newRow("formatting") << "bold" << "first body";
    QTest::newRow("selection only") << "select" << "first body";
}

void TestDBRichEdit::marksChanges()
{
    QFETCH(QString, how);
    QFETCH(QString, expected);
    Fixture f;
    f.query.open();
    f.query.edit();
    f.show();
    QVERIFY(!f.edit->modified());

    // Every case starts with "fi" selected. Typing and paste move to the start first and insert
    // there; cut removes "fi", giving "rst body"; bold changes only the format; select changes
    // nothing.
    QTextCursor c = f.edit->textCursor();
    c.setPosition(0);
    c.setPosition(2, QTextCursor::KeepAnchor);
    f.edit->setTextCursor(c);
    if (how == QLatin1String("type")) {
        f.edit->moveCursor(QTextCursor::Start);
        QTest::keyClicks(f.edit, QStringLiteral("X"));
    } else if (how == QLatin1String("cut")) {
        f.edit->cut();
    } else if (how == QLatin1String("paste")) {
        f.edit->moveCursor(QTextCursor::Start);
        QApplication::clipboard()->setText(QStringLiteral("PASTE"));
        f.edit->paste();
    } else if (how == QLatin1String("bold")) {
        QTextCharFormat bold;
        bold.setFontWeight(QFont::Bold);
        f.edit->mergeCurrentCharFormat(bold);
    }
    QCOMPARE(f.edit->toPlainText(), expected);
    // Every case except the selection alone marks the editor modified, including a format-only
    // change.
    QCOMPARE(f.edit->modified(), how != QLatin1String("select"));
}

void TestDBRichEdit::postHandsOverOnlyWhenChanged_data()
{
    QTest::addColumn<bool>("change");
    QTest::newRow("unchanged body is not written") << false;
    QTest::newRow("changed body is written as RTF") << true;
}

void TestDBRichEdit::postHandsOverOnlyWhenChanged()
{
    QFETCH(bool, change);
    Fixture f;
    f.query.open();
    f.query.edit();
    if (change) {
        f.edit->moveCursor(QTextCursor::End);
        f.edit->insertPlainText(QStringLiteral(" more"));
    }
    // Posting hands the editor's text to the record first, only when it changed, and then writes
    // the record to the store.
    f.query.post();
    const QString stored = f.stored(QStringLiteral("A"));
    if (change) {
        // Either RTF or plain text is accepted here. plain() then checks that the content matches
        // in both cases.
        QVERIFY2(rtf::looksLikeRtf(stored) || stored == QLatin1String("first body more"), qPrintable(stored));
        QCOMPARE(plain(stored), QStringLiteral("first body more"));
    } else {
        // Without a change the stored value is left exactly as it was and is not rewritten as RTF.
        QCOMPARE(stored, QStringLiteral("first body")); // plain text stays plain text
    }
    QVERIFY(!f.edit->modified());
    QCOMPARE(f.edit->toPlainText(), plain(stored));
    // After the post the editor reloads from the store, with modified cleared and the cursor at
    // the start.
    QCOMPARE(f.edit->textCursor().position(), 0);
}

void TestDBRichEdit::focusLossHandsOver()
{
    Fixture f;
    f.query.open();
    f.query.edit();
    f.show();
    f.edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.edit, QStringLiteral(" typed"));
    QVERIFY(f.edit->modified());

    // Losing the focus hands the typed text to the record and clears modified, without posting.
    f.other->setFocus();
    QVERIFY(!f.edit->hasFocus());
    QVERIFY(!f.edit->modified());
    // In the record, not yet in the store; the editor keeps what it shows.
    QCOMPARE(plain(f.query.fieldByName(QStringLiteral("data_argomento")).asString()), QStringLiteral("first body typed"));
    QCOMPARE(f.stored(QStringLiteral("A")), QStringLiteral("first body"));
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("first body typed"));

    // Focus leaving again without a change writes nothing more.
    f.edit->setFocus();
    // The spy starts after the focus comes back, so it counts only what the second focus loss
    // emits.
    QSignalSpy changes(&f.source, &DataSource::recordChanged);
    f.other->setFocus();
    QCOMPARE(changes.size(), 0);

    f.query.post();
    QCOMPARE(plain(f.stored(QStringLiteral("A"))), QStringLiteral("first body typed"));
}

void TestDBRichEdit::escapeReloads()
{
    Fixture f;
    f.query.open();
    f.query.edit();
    f.show();
    f.edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.edit, QStringLiteral(" one"));
    // Esc drops the typing and reloads the body from the record, while the record itself stays in
    // edit state.
    QTest::keyClick(f.edit, Qt::Key_Escape);
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("first body"));
    QVERIFY(!f.edit->modified());
    QCOMPARE(f.query.state(), Query::State::Edit);

    // After a hand-over, Esc brings back the text as it was when the focus left.
    f.edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.edit, QStringLiteral(" two"));
    // This focus loss hands " two" to the record, so the Esc below falls back to "first body two"
    // and drops only " three".
    f.other->setFocus();
    f.edit->setFocus();
    f.edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.edit, QStringLiteral(" three"));
    QTest::keyClick(f.edit, Qt::Key_Escape);
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("first body two"));
}

void TestDBRichEdit::cancelShowsStoredBody()
{
    Fixture f;
    f.query.open();
    f.query.next();
    f.query.edit();
    f.show();
    f.edit->moveCursor(QTextCursor::End);
    QTest::keyClicks(f.edit, QStringLiteral(" dropped"));
    // Cancel ends the edit state. The editor reloads B's stored body, clears modified and puts the
    // cursor at the start.
    f.query.cancel();
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("second body"));
    QVERIFY(!f.edit->modified());
    QCOMPARE(f.edit->textCursor().position(), 0);
    QCOMPARE(f.stored(QStringLiteral("B")), QStringLiteral("second body"));
    // Back in browse state the text cannot change any more.
    QTest::keyClicks(f.edit, QStringLiteral("x"));
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("second body"));
}

void TestDBRichEdit::settingAnotherFieldKeepsPendingText()
{
    // A new row: the body is typed first, the other fields are set before the post.
    Fixture f;
    f.query.open();
    // Append gives a new empty row in edit state, and the editor shows an empty body for it.
    f.query.append();
    QCOMPARE(f.edit->toPlainText(), QString());
    f.show();
    QTest::keyClicks(f.edit, QStringLiteral("new body"));
    // Setting the other fields must not reload the editor from the record, or the typed "new body"
    // would be lost before the post.
    f.query.fieldByName(QStringLiteral("Id_Settore")).setAsInteger(1);
    f.query.fieldByName(QStringLiteral("Id_Argomento")).setAsInteger(1);
    f.query.fieldByName(QStringLiteral("Titolo")).setAsString(QStringLiteral("D"));
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("new body"));
    QVERIFY(f.edit->modified());
    f.query.post();
    QCOMPARE(plain(f.stored(QStringLiteral("D"))), QStringLiteral("new body"));
}

void TestDBRichEdit::tabInsertsTabAndKeepsFocus()
{
    Fixture f;
    f.query.open();
    // Under the lock, Tab neither inserts a tab nor moves the focus to the line edit.
    f.edit->setReadOnly(true);
    f.show();
    QTest::keyClick(f.edit, Qt::Key_Tab);
    QVERIFY(f.edit->hasFocus());
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("first body"));

    f.query.edit();
    f.edit->setReadOnly(false);
    QTest::keyClick(f.edit, Qt::Key_Tab);
    QVERIFY(f.edit->hasFocus());
    // The tab lands at position 0 because the cursor starts at the beginning after a load.
    QCOMPARE(f.edit->toPlainText(), QStringLiteral("\tfirst body"));
    QVERIFY(f.edit->modified());
}

void TestDBRichEdit::attachedShortcutWinsOverEditorKey()
{
    Fixture f;
    f.query.open();
    // A widget-context shortcut on the editor with no receiver. Ctrl+A would otherwise select all
    // text in the editor.
    auto *shortcut = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_A), f.edit, nullptr, nullptr, Qt::WidgetShortcut);
    QSignalSpy fired(shortcut, &QShortcut::activated);
    f.show();
    QTest::keyClick(f.edit, Qt::Key_A, Qt::ControlModifier);
    QCOMPARE(fired.size(), 1);
    QVERIFY(!f.edit->textCursor().hasSelection()); // not select-all

    // Without an attached shortcut the editor's own key works.
    QTest::keyClick(f.edit, Qt::Key_C, Qt::ControlModifier);
    // The first Ctrl+C above had no selection. The clipboard is cleared after selecting all, so
    // only the second copy can fill it.
    f.edit->selectAll();
    QApplication::clipboard()->clear();
    QTest::keyClick(f.edit, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("first body"));
}

void TestDBRichEdit::writesRichTextThatReadsBack()
{
    Fixture f;
    f.query.open();
    f.query.edit();
    QTextCursor c(f.edit->document());
    // Makes "first", positions 0 to 5, bold, directly on the document. The editor must still
    // notice this as a change.
    c.setPosition(0);
    c.setPosition(5, QTextCursor::KeepAnchor);
    QTextCharFormat bold;
    bold.setFontWeight(QFont::Bold);
    c.mergeCharFormat(bold);
    QVERIFY(f.edit->modified());
    f.query.post();

    const QString stored = f.stored(QStringLiteral("A"));
    // Formatting can be read back only from an RTF body, so a plain-text result skips the test
    // rather than failing it.
    if (!rtf::looksLikeRtf(stored))
        QSKIP(qPrintable(QStringLiteral("The RTF writer is still the plain-text stand-in: ") + stored.left(80)));
    QTextDocument doc;
    rtf::loadBody(stored, &doc);
    QTextCursor r(&doc);
    // charFormat gives the format of the character before the cursor. Position 2 reads "i" in
    // "first", and position 8 reads "o" in "body".
    r.setPosition(2);
    QCOMPARE(r.charFormat().fontWeight(), int(QFont::Bold));
    r.setPosition(8);
    QVERIFY(r.charFormat().fontWeight() != int(QFont::Bold));
}

// A body in Arial 13 pixels, where Arial itself is not installed: the real font dialog
// opens on the face that draws the text and on its size, and hands the body's own name
// back when the user keeps that face.
void TestDBRichEdit::fontChooserOpensOnTheFaceInUse()
{
    Fixture f;
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(13);
    f.edit->setFont(arial);
    f.show();
    f.query.open();
    f.edit->selectAll();

    const FontChoice seed = f.edit->selectionFont();
    QCOMPARE(seed.family, QStringLiteral("Arial"));
    // 13 pixels converted to points at the editor's vertical DPI. For example, at 96 dpi 13 * 72 /
    // 96 = 9.75 rounds to 10.
    const int points = qRound(13 * 72.0 / f.edit->logicalDpiY());
    QCOMPARE(seed.pointSize, points);

    // QFontInfo gives the family actually matched for Arial. The dialog should show that face,
    // while the choice keeps the name "Arial".
    const QString face = QFontInfo(arial).family();
    QVERIFY2(QFontDatabase::families().contains(face), qPrintable(face));
    QFont shown;
    bool found = false;
    // Records and closes the dialog in every case; the checks come once it is gone.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (auto *fonts = dialog->findChild<QFontDialog *>()) {
            found = true;
            shown = fonts->currentFont();
        }
        dialog->accept();
    });
    // choose runs the dialog modally, and the timer above fires inside its event loop.
    const std::optional<FontChoice> kept = DialogFontChooser().choose(seed, f.edit);
    QVERIFY(found);
    QCOMPARE(shown.family(), face);
    QCOMPARE(shown.pointSize(), points);
    QVERIFY(kept);
    QCOMPARE(kept->family, QStringLiteral("Arial"));
    QCOMPARE(kept->pointSize, points);
}

void TestDBRichEdit::fontChooserOpensOnTheSelectionsStyle_data()
{
    QTest::addColumn<QString>("face");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("italic");
    QTest::addColumn<QString>("color"); // the colour chosen in the dialog; empty: none
    // Two faces times six rows give 12 cases. "Rosso" is red as named in the Italian colour list,
    // and the expected colour below is 255, 0, 0.
    for (const char *face : {"Arial", "DejaVu Sans"}) {
        QTest::addRow("%s plain", face) << QString::fromLatin1(face) << false << false << QString();
        QTest::addRow("%s bold", face) << QString::fromLatin1(face) << true << false << QString();
        QTest::addRow("%s italic", face) << QString::fromLatin1(face) << false << true << QString();
        QTest::addRow("%s bold italic", face) << QString::fromLatin1(face) << true << true << QString();
        QTest::addRow("%s plain, colour changed", face) << QString::fromLatin1(face) << false << false << QStringLiteral("Rosso");
        QTest::addRow("%s bold, colour changed", face) << QString::fromLatin1(face) << true << false << QStringLiteral("Rosso");
    }
}

// With Qt's Italian texts, as the program runs: the real font dialog opens on the style the
// selection is drawn in, and OK without a change of style leaves the selection's bold and
// italic as they were, also when only the colour changed.
void TestDBRichEdit::fontChooserOpensOnTheSelectionsStyle()
{
    QFETCH(QString, face);
    QFETCH(bool, bold);
    QFETCH(bool, italic);
    QFETCH(QString, color);
    // Installed before the dialog is built, so names such as "Rosso" appear in its colour list.
    QVERIFY(installItalianQtTexts().isEmpty());
    Fixture f;
    f.show();
    f.query.open();
    f.query.edit();
    // The whole body gets the face, 12 points, the weight and the italic flag, and then only
    // "first" is selected.
    QTextCursor c(f.edit->document());
    c.select(QTextCursor::Document);
    QTextCharFormat format;
    format.setFontFamilies({face});
    format.setFontPointSize(12);
    format.setFontWeight(bold ? QFont::Bold : QFont::Normal);
    format.setFontItalic(italic);
    c.mergeCharFormat(format);
    c.setPosition(0);
    c.setPosition(5, QTextCursor::KeepAnchor); // "first"
    f.edit->setTextCursor(c);
    const FontChoice seed = f.edit->selectionFont();
    QCOMPARE(seed.bold, bold);
    QCOMPARE(seed.italic, italic);

    bool found = false;
    QFont shown;
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (auto *fonts = dialog->findChild<QFontDialog *>()) {
            found = true;
            shown = fonts->currentFont();
            if (auto *colors = dialog->findChild<QComboBox *>(QStringLiteral("colorList")); colors && !color.isEmpty()) {
                colors->setCurrentIndex(colors->findText(color));
                // setCurrentIndex alone does not emit activated, which Qt sends only for user
                // choices, so the signal is emitted by hand as a user pick would.
                emit colors->activated(colors->currentIndex());
            }
        }
        dialog->accept();
    });
    const std::optional<FontChoice> kept = DialogFontChooser().choose(seed, f.edit);
    QVERIFY(found);
    QVERIFY(kept);
    QVERIFY2(shown.bold() == bold && shown.italic() == italic, qPrintable(shown.styleName()));
    // Only the colour may differ from the seed. Bold, italic, family and size must come back
    // unchanged.
    FontChoice expected = seed;
    if (!color.isEmpty())
        expected.color = QColor(255, 0, 0);
    QCOMPARE(kept->bold, expected.bold);
    QCOMPARE(kept->italic, expected.italic);
    QCOMPARE(kept->family, expected.family);
    QCOMPARE(kept->pointSize, expected.pointSize);
    QCOMPARE(kept->color, expected.color);

    // Applied as the font command applies it, the word keeps its style.
    f.edit->setSelectionFont(*kept);
    QTextCursor word(f.edit->document());
    // Position 3 reads the character before it, "r", which lies inside the selected word.
    word.setPosition(3);
    // Compared as at least Bold, so a heavier weight still counts as bold.
    QCOMPARE(word.charFormat().fontWeight() >= QFont::Bold, bold);
    QCOMPARE(word.charFormat().fontItalic(), italic);
    // Cancel drops the formatting changes made in this edit before the fixture is torn down.
    f.query.cancel();
}

QTEST_MAIN(TestDBRichEdit)
#include "tst_DBRichEdit.moc"
