#include "EditSession.h"

#include "Database.h"
#include "Query.h"
#include "StoreError.h"

namespace vavo {

namespace {

const QString kLocked = QStringLiteral("Un altro utente sta modificando questo memo: riprovare più tardi, quando "
                                       "avrà salvato o annullato le sue modifiche");
const QString kLockedOnSave = QStringLiteral("Mentre la connessione era interrotta un altro utente ha cominciato a "
                                             "modificare questo memo: nulla è stato salvato. Il testo resta aperto: "
                                             "riprovare a salvare più tardi");
const QString kChangedOnSave = QStringLiteral("Mentre la connessione era interrotta un altro utente ha modificato "
                                              "questo memo: nulla è stato salvato. Il testo resta aperto: salvando "
                                              "di nuovo sostituisce quello dell'altro utente, annullando le "
                                              "modifiche si vede il suo");
const QString kGoneOnSave = QStringLiteral("Il memo non è stato salvato: un altro utente lo ha cancellato o gli ha "
                                           "cambiato titolo. Il testo resta aperto: copiarlo per conservarlo "
                                           "altrove, poi annullare le modifiche");

// The embedded store holds nothing of a memo in edit mode (see save): another program may
// have written it meanwhile.
const QString kChangedMeanwhile = QStringLiteral("Il memo non è stato salvato: mentre era in modifica un altro "
                                                 "programma lo ha cambiato nell'archivio. Il testo resta aperto: "
                                                 "salvando di nuovo sostituisce quello dell'altro programma, "
                                                 "annullando le modifiche si vede il suo");
const QString kGoneMeanwhile = QStringLiteral("Il memo non è stato salvato: mentre era in modifica un altro programma "
                                              "lo ha cancellato o gli ha cambiato titolo. Il testo resta aperto: "
                                              "copiarlo per conservarlo altrove, poi annullare le modifiche");

} // namespace

QString EditSession::memoGoneMessage()
{
    return QStringLiteral("Il memo non esiste più nel catalogo: un altro utente lo ha cancellato o gli ha cambiato "
                          "titolo");
}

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
        m_db->startDeferredTransaction();
    m_needsLock = false;
    try {
        if (!rowEditing()) {
            // On a server the row is locked first, so that no other user changes it while
            // this one types, and then read under the lock; controls bound to it load it
            // afresh.
            lockRow(kLocked, memoGoneMessage());
            try {
                m_row->edit();
            } catch (const RowGoneError &) {
                throw RowGoneError(memoGoneMessage());
            }
        }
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
    if (!m_db->isServer()) {
        saveWithoutLock();
        return;
    }
    // After a failed save the engine may have ended the transaction by itself: a new one
    // is begun (on a server over a new connection), so the pending values go in it.
    // The lock of a transaction the engine ended went with it: taken again before writing,
    // so that the save never overwrites another user's edit begun meanwhile.
    if (m_db->resumeTransaction())
        m_needsLock = true;
    if (m_needsLock && rowEditing()) {
        lockRow(kLockedOnSave, kGoneOnSave); // on failure the next save tries again
        m_needsLock = false;
        // Without the lock another user may have saved the memo meanwhile: that is said
        // once, and the next save (in this transaction, under the lock) writes over it.
        // After a failed commit the row holds what was posted, not what was read: nothing
        // to compare with then.
        if (!m_postedUncommitted && m_row->storedRowChanged())
            throw StoreError(kChangedOnSave);
    }
    // A failure leaves the row in edit state with its values.
    if (rowEditing()) {
        try {
            m_row->post();
        } catch (const RowGoneError &) {
            throw RowGoneError(kGoneOnSave);
        }
    }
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

void EditSession::saveWithoutLock()
{
    // The store was free for other writers while the user typed: the write lock is taken
    // now, and under it the memo must still be as it was read, or the save would replace
    // another program's change unawares. Whatever fails, what this attempt wrote is undone
    // and the store is freed again, with the row in edit state holding the typed values.
    m_db->beginWriting();
    bool posted = false;
    try {
        if (rowEditing()) {
            switch (m_row->compareWithStore()) {
            case Query::StoredRow::Same:
                break;
            case Query::StoredRow::Changed:
                throw StoreError(kChangedMeanwhile); // said once: the next save writes over it
            case Query::StoredRow::Gone:
                throw RowGoneError(kGoneMeanwhile);
            }
            try {
                m_row->post();
            } catch (const RowGoneError &) {
                throw RowGoneError(kGoneMeanwhile);
            }
            posted = true;
        }
        m_db->commit();
    } catch (...) {
        try {
            m_db->undoWrites();
        } catch (...) {
        }
        if (posted) {
            // Back into edit state with the values as posted, never read again from the
            // store: the next save writes them again, and a cancel reads the stored row.
            m_postedUncommitted = true;
            try {
                if (m_row->active() && !m_row->isEmpty())
                    m_row->editPosted();
            } catch (...) {
            }
        }
        throw;
    }
    m_postedUncommitted = false;
}

void EditSession::lockRow(const QString &locked, const QString &gone)
{
    bool found = false;
    try {
        found = m_row->lockCurrentRow();
    } catch (const RowLockedError &) {
        throw RowLockedError(locked);
    }
    if (!found)
        throw RowGoneError(gone);
}

void EditSession::cancel()
{
    if (!active())
        return;
    const bool lockless = !m_db->isServer();
    m_db->rollback();
    m_needsLock = false;
    if (rowEditing())
        m_row->cancel();
    bool readAgain = m_postedUncommitted; // the buffered row holds what was rolled back
    if (!readAgain && lockless && m_row->active() && !m_row->isEmpty()) {
        // Another program may have written the memo during the edit: the stored body is
        // shown, not the one read when editing began. A failed look leaves the row as read.
        try {
            readAgain = m_row->storedRowChanged();
        } catch (const StoreError &) {
        }
    }
    m_postedUncommitted = false;
    if (readAgain && m_row->active()) {
        m_row->close();
        m_row->open();
    }
}

} // namespace vavo
