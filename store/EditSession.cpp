#include "EditSession.h"

#include "Database.h"
#include "Query.h"

namespace vavo {

bool EditSession::active() const { return m_db->inTransaction(); }

bool EditSession::rowEditing() const
{
    return m_row->active() && (m_row->state() == Query::State::Edit || m_row->state() == Query::State::Insert);
}

void EditSession::start()
{
    if (active() && rowEditing())
        return;
    const bool started = !active();
    if (started)
        m_db->startTransaction();
    try {
        // Reads the row again; controls bound to it load it afresh.
        if (!rowEditing())
            m_row->edit();
    } catch (...) {
        if (started && m_db->inTransaction()) {
            try {
                m_db->rollback();
            } catch (...) {
            }
        }
        throw;
    }
}

void EditSession::save()
{
    if (!active())
        return;
    // After a failed save the engine may have ended the transaction by itself: a new one
    // is begun (on a server over a new connection), so the pending values go in it.
    m_db->resumeTransaction();
    // A failure leaves the row in edit state with its values.
    if (rowEditing())
        m_row->post();
    try {
        m_db->commit();
    } catch (...) {
        // The posted row may have gone with the transaction. Back into edit state with the
        // values as posted, never read again from the store: the next save writes them
        // again, and a cancel reads the stored row.
        m_postedUncommitted = true;
        try {
            if (m_row->active() && !m_row->isEmpty())
                m_row->editPosted();
        } catch (...) {
        }
        throw;
    }
    m_postedUncommitted = false;
}

void EditSession::cancel()
{
    if (!active())
        return;
    m_db->rollback();
    if (rowEditing())
        m_row->cancel();
    if (m_postedUncommitted) {
        // The buffered row holds what was posted and then rolled back: read it again.
        m_postedUncommitted = false;
        if (m_row->active()) {
            m_row->close();
            m_row->open();
        }
    }
}

} // namespace vavo
