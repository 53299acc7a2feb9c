#pragma once
// Stores named on the command line, on either engine: a program folder (whose
// database/Vavo.sqlite holds the tables) or a PostgreSQL server named by a libpq URI.
// Making the tables on a server, and copying a whole catalogue from one store to another.

#include "Dialect.h"

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVector>

#include <functional>

namespace vavo {

/// An open connection to a store named by a folder or a server URI; closed and removed
/// when destroyed.
class StoreConnection {
public:
    enum class Mode { Read, Write };
    /// Opens the store. A folder's store file must exist. Throws StoreError.
    StoreConnection(const QString &location, Mode mode);
    ~StoreConnection();
    StoreConnection(const StoreConnection &) = delete;
    StoreConnection &operator=(const StoreConnection &) = delete;

    QSqlDatabase db() const;
    const Dialect &dialect() const { return *m_dialect; }
    /// How messages name the store: the store file, or the server without its password.
    QString displayName() const { return m_displayName; }
    /// Runs one statement that returns no rows; throws StoreError naming the store.
    void exec(const QString &sql);
    /// The user's message for a statement that failed on this store: the engine's text on
    /// the embedded store, on a server the message its SQLSTATE calls for (a role without
    /// write rights is told the catalogue is read-only for it).
    QString describeError(const QSqlError &error) const;
    /// Throws StoreError, naming the missing tables and the command that makes them, when
    /// the store lacks one of the three tables (a server database never given them).
    void requireStoreTables();

private:
    QString m_connectionName;
    QString m_displayName;
    const Dialect *m_dialect = nullptr;
};

/// A writing transaction on a StoreConnection, begun as the engine wants it (SQLite takes
/// its write lock at once, so a busy store is found before anything is done); rolled back
/// when it ends without commit().
class StoreTransaction {
public:
    explicit StoreTransaction(StoreConnection &store);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction &) = delete;
    StoreTransaction &operator=(const StoreTransaction &) = delete;
    void commit();

private:
    StoreConnection &m_store;
    bool m_open = true;
};

/// Makes the three tables, their keys and indexes on the server's database, in one
/// transaction. Refuses (StoreError) a database that already has a table of one of those
/// names. Returns the server's display name.
QString initServerStore(const QString &uri);

struct TableCopy {
    QString table;
    qint64 rows = 0;
    QByteArray checksum; // SHA-256 over the rows in key order, values as the program reads them
};

/// Rows and checksum of each store table (the same on both engines for the same rows).
QVector<TableCopy> storeChecksums(StoreConnection &store);

/// Copies every row of the three tables of from into to, in one transaction of to, then
/// reads them back and compares the row counts and checksums with the source's; any
/// difference or failure rolls the whole copy back. to must hold no rows: a folder without
/// a store gets one, a server database without the tables gets them. progress(table, rows)
/// is called as rows are copied. Throws StoreError.
QVector<TableCopy> copyStore(const QString &from, const QString &to,
                             const std::function<void(const QString &, qint64)> &progress = {});

} // namespace vavo
