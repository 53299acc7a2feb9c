#pragma once
// What Qt's PostgreSQL driver does not offer, taken from libpq through the driver's handle:
// whether the connection still stands, where its transaction is, and which backend serves it.

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVector>

#include <atomic>
#include <memory>

namespace vavo::pg {

/// The state of the transaction on a server connection.
enum class Transaction {
    None,    ///< no transaction open (ended by the server, or never begun)
    Open,    ///< a transaction is open and usable
    Failed,  ///< a statement failed inside it: only a rollback (to a savepoint) helps
    Unknown, ///< not a server connection, or the connection is lost
};

/// True for an open QPSQL connection whose link to the server has broken (libpq found it
/// so at its last use). False for any other connection.
bool connectionLost(const QSqlDatabase &db);
Transaction transaction(const QSqlDatabase &db);
/// The process id of the server's backend serving the connection (0 when there is none).
int backendPid(const QSqlDatabase &db);

/// For each column of the result q holds (a QPSQL query that has run), where its values
/// come from: the table and the column in it, as one number; 0 for a column computed by
/// the statement. Two columns with the same non-zero number hold the same values in every
/// row. Empty when q is not such a query.
QVector<qint64> sourceColumns(const QSqlQuery &q);

/// A COPY ... FROM STDIN on a server connection, through libpq on the connection Qt's
/// driver holds: the rows go to the server as they are put, in the statement's format.
/// The connection must have no statement running (a Qt query still reading its rows).
/// A CopyIn dropped before end() ends the COPY as failed, so nothing of it is kept.
class CopyIn {
public:
    /// Sends statement (a COPY ... FROM STDIN). Returns false, with error(), when the
    /// server refuses it.
    bool begin(const QSqlDatabase &db, const QByteArray &statement);
    /// Hands data to libpq, which sends it as the socket takes it. False once the link
    /// has failed (end() then gives the reason).
    bool put(const QByteArray &data);
    /// Ends the input and waits for the server's verdict on every row. False, with
    /// error(), when it refused one or the link failed.
    bool end();
    const QSqlError &error() const { return m_error; }
    ~CopyIn();

private:
    void *m_conn = nullptr; // PGconn*, open between begin() and end()
    QSqlError m_error;
};

/// True when the server that connection (a libpq connection string or URI) names accepts
/// connections now; asks it within a few seconds at most. Any thread.
bool serverAnswers(const QString &connection);

/// While it lives, bounds how long a statement on a server connection may keep its thread
/// waiting. A server that stops answering (its process stopped, the network cut) sends
/// nothing, and libpq would wait for it as long as it stays silent; past the deadline the
/// connection's socket is shut down from a watching thread, so that libpq gives up at once
/// with the connection lost. The server's own statement_timeout, set shorter, ends slow
/// statements of a server that still answers first. hit is set when the cut was made.
class StatementDeadline {
public:
    StatementDeadline(const QSqlDatabase &db, int deadlineMs, std::shared_ptr<std::atomic_bool> hit);
    ~StatementDeadline();
    StatementDeadline(const StatementDeadline &) = delete;
    StatementDeadline &operator=(const StatementDeadline &) = delete;

private:
    quint64 m_id = 0;
};

} // namespace vavo::pg
