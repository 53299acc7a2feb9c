// Changes made by other users of a catalogue shared on a server: when the change watch
// (store/ChangeWatch.h) says it is time, the window reads its lists again, and the user
// keeps the sector, topic and memo in front of them.
#include "Memo_Unit1.h"

#include "DBRichEdit.h"
#include "ErrorGuard.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"

#include <QApplication>
#include <QPointer>
#include <QScrollBar>
#include <QTextCursor>

void TForm1::CreateChangeWatch()
{
    changeWatch = new vavo::ChangeWatch(Database1, this);
    changeWatch->setObjectName(QStringLiteral("changeWatch"));
    changeWatch->setBusyCheck([this] { return ListsBusy(); });
    connect(changeWatch, &vavo::ChangeWatch::rereadDue, this,
            [this](vavo::ChangeWatch::Lists lists) { vavo::guarded(this, [&] { ReReadLists(lists); }); });
}

bool TForm1::ListsBusy() const
{
    return Database1->inTransaction() || QApplication::activeModalWidget() || QApplication::activePopupWidget()
        || rxlc_Settore->listVisible() || RxLC_Argomenti->listVisible();
}

namespace {

// The memo a title query's current row names; empty when there is none.
struct MemoKey {
    qint32 sector = 0;
    qint32 topic = 0;
    QString title;
    int row = -1;
    bool valid() const { return row >= 0; }
    bool sameTopic(const MemoKey &other) const { return sector == other.sector && topic == other.topic; }
};

MemoKey currentMemo(const vavo::Query *titles)
{
    MemoKey key;
    if (!titles->active() || titles->isEmpty() || titles->recNo() < 0)
        return key;
    key.sector = titles->fieldByName(QStringLiteral("Id_Settore")).asInteger();
    key.topic = titles->fieldByName(QStringLiteral("Id_Argomento")).asInteger();
    key.title = titles->fieldByName(QStringLiteral("Titolo")).asString();
    key.row = titles->recNo();
    return key;
}

void reopen(vavo::Query *q)
{
    if (!q->active())
        return; // a closed list stays closed, as after any other change
    q->close();
    q->open();
}

} // namespace

void TForm1::ReReadLists(vavo::ChangeWatch::Lists lists)
{
    if (m_closed || !Database1->connected())
        return;
    const QPointer<QWidget> focus = QApplication::focusWidget();
    const MemoKey before = currentMemo(qry_Titoli);
    // What the user has in the body view: its text, the caret or selection, the scroll.
    const QString bodyText = RxDBRichEdit1->toPlainText();
    const QTextCursor caret = RxDBRichEdit1->textCursor();
    const int anchor = caret.anchor();
    const int position = caret.position();
    const int bodyScroll = RxDBRichEdit1->verticalScrollBar()->value();

    // The pickers look their values up in the rows read again, so the chosen sector and
    // topic stay; a chosen one that has gone falls back as after the dialogs.
    if (lists.testFlag(vavo::ChangeWatch::Sectors))
        reopen(qry_Settori);
    else if (lists.testFlag(vavo::ChangeWatch::Topics))
        reopen(qry_Argomenti);
    else
        reopen(qry_Titoli);

    // The title list looks up the title last picked; the memo shown may be another one
    // (after a topic change, or moved to by the keys): that one stays, or, when it has
    // gone, the one now in its place in the list.
    MemoKey after = currentMemo(qry_Titoli);
    if (before.valid() && after.valid() && before.sameTopic(after) && after.title != before.title) {
        if (!qry_Titoli->locate(QStringLiteral("Titolo"), before.title))
            qry_Titoli->moveTo(qMin(before.row, qry_Titoli->recordCount() - 1));
        after = currentMemo(qry_Titoli);
    }
    if (before.valid() && after.valid() && before.sameTopic(after) && after.title == before.title) {
        // The same memo: read again it is drawn afresh; the user's place in it stays (the
        // caret or selection only while its text is as it was).
        if (RxDBRichEdit1->toPlainText() == bodyText) {
            QTextCursor same(RxDBRichEdit1->document());
            same.setPosition(anchor);
            same.setPosition(position, QTextCursor::KeepAnchor);
            RxDBRichEdit1->setTextCursor(same);
        }
        RxDBRichEdit1->verticalScrollBar()->setValue(bodyScroll);
    }
    // Reading the titles gives the title list the focus; the user's stays where it was.
    if (focus && focus->isVisible() && focus->window() == window())
        focus->setFocus(Qt::OtherFocusReason);
}
