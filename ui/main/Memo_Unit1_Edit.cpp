// Memo text editing in the main window: edit mode of the body editor, its save and
// cancel, the edit bar, the font command and the clipboard commands of the body's menu.
//
// Edit mode is on exactly while a transaction is open on Database1: "Edita testo" starts
// it and puts the body record into edit state, a save posts the record and commits, a
// cancel rolls back and drops the record's pending change. The store's EditSession does
// these steps and their recovery after a failure; the window shows the outcome. On the
// embedded store the transaction holds nothing of the file until the save writes, so other
// programs write the store meanwhile; a save that finds the memo changed by one of them
// says so and stays in edit mode with the typed text.
#include "Memo_Unit1.h"

#include "DBRichEdit.h"
#include "DraftKeeper.h"
#include "EditSession.h"
#include "ErrorGuard.h"
#include "FontChooser.h"
#include "Fonts.h"
#include "MessageBoxes.h"
#include "PopupMenu.h"
#include "StoreError.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QMenu>
#include <QPalette>
#include <QTextCursor>
#include <QWidget>

namespace {

bool editing(const vavo::Query *q)
{
    return q->active() && (q->state() == vavo::Query::State::Edit || q->state() == vavo::Query::State::Insert);
}

} // namespace

// ---------------------------------------------------------------- edit mode

void TForm1::edita1Click()
{
    vavo::guarded(this, [this] {
        // A body query with no row has no memo to edit either: editing it would start a
        // new, empty row.
        if (!qry_Argomenti_Blob->active() || qry_Argomenti_Blob->isEmpty()) {
            vavo::MessageBoxes::current().information(QStringLiteral("Nessun memo aperto, operazione terminata"),
                                                      QStringLiteral("Operazione terminata"), this);
            return;
        }
        const QTextCursor before = RxDBRichEdit1->textCursor();
        const int anchor = before.anchor();
        const int position = before.position();

        if (!Database1->inTransaction() || !editing(qry_Argomenti_Blob)) {
            // The editor takes the body afresh once the session has read the row again.
            RxDBRichEdit1->setReadOnly(false);
            try {
                m_editSession->start();
            } catch (const vavo::RowGoneError &gone) {
                RxDBRichEdit1->setReadOnly(true);
                // Another user deleted the memo or changed its title: the list shows the
                // titles as they are now, so the stale one cannot be picked again.
                qry_Titoli->close();
                qry_Titoli->open();
                throw vavo::RowGoneError(gone.message() + QStringLiteral(". L'elenco dei titoli è stato riletto"));
            } catch (...) {
                // Back to view mode at once: no half-entered edit mode stays behind.
                RxDBRichEdit1->setReadOnly(true);
                throw;
            }
        }

        const int length = RxDBRichEdit1->document()->characterCount() - 1;
        QTextCursor after = RxDBRichEdit1->textCursor();
        after.setPosition(std::clamp(anchor, 0, length));
        after.setPosition(std::clamp(position, 0, length), QTextCursor::KeepAnchor);
        RxDBRichEdit1->setTextCursor(after);
        setEditModeShown(true);
        RxDBRichEdit1->setFocus();
    });
}

void TForm1::SaveChanges()
{
    if (!Database1->inTransaction())
        return;
    const QTextCursor before = RxDBRichEdit1->textCursor();
    const int anchor = before.anchor();
    const int position = before.position();
    // Posting hands the editor's text over to the record when it changed. On failure the
    // session stays, with the text in the record; the caret goes back where it was.
    try {
        m_editSession->save();
    } catch (...) {
        const int length = RxDBRichEdit1->document()->characterCount() - 1;
        QTextCursor after = RxDBRichEdit1->textCursor();
        after.setPosition(std::clamp(anchor, 0, length));
        after.setPosition(std::clamp(position, 0, length), QTextCursor::KeepAnchor);
        RxDBRichEdit1->setTextCursor(after);
        throw;
    }
    setEditModeShown(false);
    RxDBRichEdit1->moveCursor(QTextCursor::Start);
}

void TForm1::CancelChanges()
{
    if (!Database1->inTransaction())
        return;
    m_editSession->cancel();
    setEditModeShown(false);
    RxDBRichEdit1->moveCursor(QTextCursor::Start);
}

bool TForm1::savePendingEdit()
{
    if (!Database1->inTransaction())
        return true;
    const bool saved = vavo::guarded(this, [this] { SaveChanges(); });
    return saved && !Database1->inTransaction();
}

void TForm1::setEditModeShown(bool on)
{
    // Shown once edit mode has begun, hidden once the memo was saved or the change dropped.
    emit editModeChanged(on);
    RxDBRichEdit1->setReadOnly(!on);
    Panel4->setVisible(on);
    for (QAction *item : {Font1, Cut1, Copy1, Paste1, N2, Salvamodifiche1, Annullamodifiche1})
        item->setVisible(on);
}

void TForm1::CreateEditBar()
{
    Label1 = new QLabel(QStringLiteral("Testo in modifica"), Panel4);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setFont(vavo::pixelFont(vavo::Face::Arial, 16, true));
    QPalette labelColours = Label1->palette();
    labelColours.setColor(QPalette::WindowText, Qt::yellow);
    Label1->setPalette(labelColours);
    Label1->move(6, 4);
    Label1->adjustSize();

    // The buttons take the font of the program's dialogs, MS Sans Serif 11 pixels (or the
    // sans face that stands in for it): in the desktop's default font "Annulla modifiche"
    // is wider than its 97-pixel button.
    const QFont buttonFont = vavo::pixelFont(vavo::Face::MsSansSerif, 11);

    auto button = [this, buttonFont](const char *name, const char *caption, int left, void (TForm1::*handler)()) {
        auto *b = new QPushButton(QString::fromLatin1(caption), Panel4);
        b->setObjectName(QLatin1String(name));
        b->setFont(buttonFont);
        b->setGeometry(left, 3, 97, 20);
        connect(b, &QPushButton::clicked, this, [this, handler] { vavo::guarded(this, [this, handler] { (this->*handler)(); }); });
        return b;
    };
    // "&" gives Alt+F, Alt+S and Alt+A while the bar is shown.
    Button3 = button("Button3", "&Font", 264, &TForm1::Button3Click);
    Button1 = button("Button1", "&Salva modifiche", 368, &TForm1::Button1Click);
    Button2 = button("Button2", "&Annulla modifiche", 472, &TForm1::Button2Click);
    setTabOrder(Button1, Button2);
    setTabOrder(Button2, Button3);
}

// ---------------------------------------------------------------- font

void TForm1::ChangeSelectionFont()
{
    vavo::guarded(this, [this] {
        if (!Database1->inTransaction() || !RxDBRichEdit1->canChange())
            return;
        const vavo::FontChoice openedOn = RxDBRichEdit1->selectionFont();
        const std::optional<vavo::FontChoice> chosen = vavo::FontChooser::current().choose(openedOn, this);
        if (!chosen)
            return;
        RxDBRichEdit1->setSelectionFont(*chosen, openedOn);
        RxDBRichEdit1->setFocus();
    });
}

// ---------------------------------------------------------------- clipboard and menu

// The editor's lock keeps cut and paste from changing the body outside edit mode.
void TForm1::Cut1Click()
{
    vavo::guarded(this, [this] { RxDBRichEdit1->cut(); });
}

void TForm1::Copy1Click()
{
    vavo::guarded(this, [this] { RxDBRichEdit1->copy(); });
}

void TForm1::Paste1Click()
{
    vavo::guarded(this, [this] { RxDBRichEdit1->paste(); });
}

void TForm1::RxDBRichEdit1MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, const QPoint &)
{
    vavo::guarded(this, [this] { pum_Nuovo_Memo->setAutoPopup(qry_Argomenti_Blob->active()); });
}

void TForm1::pum_Nuovo_MemoPopup()
{
    vavo::guarded(this, [this] {
        QString title;
        if (qry_Titoli->active() && !qry_Titoli->isEmpty())
            title = qry_Titoli->fieldByName(QStringLiteral("Titolo")).asString();
        edita1->setVisible(!title.isEmpty());
        N5->setVisible(!title.isEmpty());
    });
}

void TForm1::Button1Click()
{
    vavo::guarded(this, [this] { SaveChanges(); });
}

void TForm1::Button2Click()
{
    vavo::guarded(this, [this] { CancelChanges(); });
}

void TForm1::Button3Click() { ChangeSelectionFont(); }

void TForm1::Font1Click() { ChangeSelectionFont(); }

void TForm1::Salvamodifiche1Click()
{
    vavo::guarded(this, [this] { SaveChanges(); });
}

void TForm1::Annullamodifiche1Click()
{
    vavo::guarded(this, [this] { CancelChanges(); });
}
