// Memo text editing in the main window. Edit mode is on exactly while a transaction is
// open on Database1. (The edit bar and the body editor's part follow with the layout.)
#include "Memo_Unit1.h"

#include "ErrorGuard.h"

namespace {

bool editing(const vavo::Query *q)
{
    return q->active() && (q->state() == vavo::Query::State::Edit || q->state() == vavo::Query::State::Insert);
}

} // namespace

void TForm1::SaveChanges()
{
    if (!Database1->inTransaction())
        return;
    if (editing(qry_Argomenti_Blob))
        qry_Argomenti_Blob->post();
    Database1->commit();
}

void TForm1::CancelChanges()
{
    if (!Database1->inTransaction())
        return;
    Database1->rollback();
    if (editing(qry_Argomenti_Blob))
        qry_Argomenti_Blob->cancel();
}

bool TForm1::savePendingEdit()
{
    if (!Database1->inTransaction())
        return true;
    const bool saved = vavo::guarded(this, [this] { SaveChanges(); });
    return saved && !Database1->inTransaction();
}
