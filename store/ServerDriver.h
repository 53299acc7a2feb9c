#pragma once
// What Qt's PostgreSQL driver does not offer, taken from libpq through the driver's handle:
// whether the connection still stands and where its transaction is.

#include <QSqlDatabase>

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

} // namespace vavo::pg
