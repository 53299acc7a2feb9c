#pragma once
// Many new rows for one table of a store, written as fast as its engine takes them: on a
// server in batches through COPY (binary format, on the store's own connection), so that a
// catalogue of 100,000 memos is not 100,000 round trips; on the embedded store through one
// prepared INSERT, which costs no round trip there.
//
// A batch is one COPY under a savepoint. When the server refuses a batch, the savepoint
// is rolled back and the batch's rows are inserted again one at a time, so that the error
// names the row the server refuses (its label, as the caller named it) with the server's
// own words for it. The caller's transaction then holds the rows before that one: the
// caller rolls it back. Needs an open transaction on the store (StoreTransaction); on a
// server the COPY stays open from add() to the batch's end, so between add() and flush()
// no other statement may run on the store's connection.

#include "StoreError.h"

#include <QByteArray>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

#include <memory>
#include <vector>

namespace vavo {

class StoreConnection;
namespace pg {
class CopyIn;
}

/// A row that could not be written. message() is the store's message for it
/// (StoreConnection::describeError); label() is the label the row was added with, empty
/// when no single row is to blame (the link to the server failed).
class BulkInsertError : public StoreError {
public:
    BulkInsertError(const QString &label, const QSqlError &error, const QString &message)
        : StoreError(message), m_label(label), m_error(error)
    {
    }
    const QString &label() const { return m_label; }
    const QSqlError &sqlError() const { return m_error; }

private:
    QString m_label;
    QSqlError m_error;
};

class BulkInsert {
public:
    /// Rows for table, with values for columns in that order (names as the store's tables
    /// have them). Throws StoreError when the table's columns cannot be read.
    BulkInsert(StoreConnection &store, const QString &table, const QStringList &columns);
    ~BulkInsert();
    BulkInsert(const BulkInsert &) = delete;
    BulkInsert &operator=(const BulkInsert &) = delete;

    /// Adds a row: integers as numbers; text and bodies as their bytes (QByteArray, sent as
    /// they are) or as QString (sent as UTF-8); a null QVariant for NULL. A value of any
    /// other kind goes to the server in a statement of its own, which judges it as an
    /// INSERT would. May write rows added before. Throws BulkInsertError.
    void add(const QVector<QVariant> &values, const QString &label = {});
    /// Writes every row added so far. Throws BulkInsertError.
    void flush();
    /// Rows written so far.
    qint64 written() const { return m_written; }

    /// Tuning for tests: a batch ends after this many rows (default 20,000) or bytes
    /// (default 32 MB), whichever comes first.
    void setBatchLimits(int rows, qint64 bytes);

private:
    enum class Type { Int2, Int4, Int8, Text, Bytes, Other };

    bool encode(const QVector<QVariant> &values);
    void insertOne(const QVector<QVariant> &values, const QString &label);
    QVariant bindable(const QVariant &value, Type type) const;
    void startBatch();
    void endBatch();
    [[noreturn]] void fail(const QString &label, const QSqlError &error);
    void run(const QString &sql);
    void release();

    StoreConnection &m_store;
    QString m_table;
    QStringList m_columns;
    QVector<Type> m_types;
    bool m_server = false;
    bool m_copy = false; // every column of a type the binary COPY here writes
    QByteArray m_copyStatement;
    QSqlQuery m_insert;
    bool m_insertReady = false;
    bool m_inSavepoint = false; // the batch's savepoint is set

    struct Pending {
        QVector<QVariant> values;
        QString label;
    };
    std::vector<Pending> m_pending;
    qint64 m_pendingBytes = 0;
    int m_batchRows = 20000;
    qint64 m_batchBytes = qint64(32) << 20;
    std::unique_ptr<pg::CopyIn> m_copyIn;
    QByteArray m_buffer; // binary COPY data not yet handed to libpq
    qint64 m_written = 0;
};

} // namespace vavo
