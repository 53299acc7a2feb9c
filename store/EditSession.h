#pragma once
// Edit mode of one editable row (the main window's memo body) as a transaction of its own
// on the store: started, saved (post and commit) or cancelled (rollback), and what happens
// after a failure, on either engine. A window only asks for these steps; nothing of a
// failed save is lost:
//  - a post that fails leaves the row in edit state with its values; on a server it is
//    undone to its savepoint, so the transaction stays usable (Query::post);
//  - a commit that fails leaves the session active with the row back in edit state with
//    the values it posted, so the next save writes them again, also in a new transaction
//    when the engine ended the old one (SQLite after an I/O error; a server after a lost
//    connection, which the save makes again);
//  - a cancel rolls back and shows the stored row.
// Several users on one server: start() locks the row, so a second user's start fails at
// once with RowLockedError and leaves nothing open; a row that another user deleted or
// gave another key since it was read throws RowGoneError, at start (nothing stays open) or
// at save (the session stays active with the typed values). Both carry a message for the
// user.
// On the embedded store the session's transaction is a deferred one (see
// Database::startDeferredTransaction): while the user types the store is free, and other
// processes (vavo-store, the search indexer, a sqlite3 shell) write as in view mode. The
// save takes the write lock and first checks that the memo is still as it was read: when
// another program changed it meanwhile nothing is written and a StoreError says so (once:
// the next save writes over it); when it deleted it or changed its title, RowGoneError.
// Either way the session stays active with the typed values, and the store is free again.

#include <QString>

namespace vavo {

class Database;
class Query;

class EditSession {
public:
    EditSession(Database *db, Query *row) : m_db(db), m_row(row) {}

    /// True from start() to a successful save() or a cancel(): a transaction is open.
    bool active() const;

    /// Begins the transaction (unless one is open), locks the current row on a server and
    /// puts it in edit state, read afresh from the store. On failure nothing stays behind:
    /// a transaction begun here is rolled back, and the error is thrown (RowLockedError
    /// when another user edits the row, RowGoneError when it is no longer in the store).
    void start();
    /// Posts the row when it is being edited and commits. Throws on failure, with the
    /// session still active and the row in edit state holding what was to be written.
    /// Nothing outside a session.
    void save();
    /// Rolls back and drops the row's pending change; a row whose posted values were
    /// rolled back is read again. Nothing outside a session.
    void cancel();

    /// The message of the RowGoneError that start() throws.
    static QString memoGoneMessage();

private:
    bool rowEditing() const;
    /// The save of the embedded store, whose edit holds no lock while the user types.
    void saveWithoutLock();
    /// Locks the current row (see Query::lockCurrentRow), throwing RowLockedError(locked)
    /// or RowGoneError(gone).
    void lockRow(const QString &locked, const QString &gone);

    Database *m_db;
    Query *m_row;
    /// A save posted the row but could not commit: the buffered row is not the stored one.
    bool m_postedUncommitted = false;
    /// The engine ended the transaction that held the row's lock: the next save takes it
    /// again (and looks whether another user changed the row meanwhile) before writing.
    bool m_needsLock = false;
};

} // namespace vavo
