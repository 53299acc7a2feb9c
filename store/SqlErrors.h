#pragma once
// Turns the engines' errors (SQLite's codes, a server's SQLSTATEs) into messages a user can
// act on: the same message for the same fault on either engine.

#include <QSqlError>
#include <QString>

namespace vavo {

/// The user's message for a failed statement on the store file storeFile.
QString describeSqlError(const QSqlError &error, const QString &storeFile);

/// The user's message for a failed statement on the server named serverName (as
/// user@host:port/database), from the SQLSTATE the server gave.
QString describeServerError(const QSqlError &error, const QString &serverName);
/// The message for a connection to serverName that could not be made: what happened and
/// what the user can do, in Italian, then the server's own words (libpq's reason, one line,
/// in «»).
QString connectFailureMessage(const QString &serverName, const QString &reason);
/// The message for a connection to serverName that broke.
QString lostConnectionMessage(const QString &serverName);
/// The message for a connection to serverName given up after the server had not answered
/// a statement for seconds.
QString noAnswerMessage(const QString &serverName, int seconds);

/// Why the program keeps from writing to storeFile (a store that failed its check, or
/// whose check still runs); empty to forget it. A refused write then says this reason
/// instead of blaming the file's permissions. User-interface thread only.
void setWriteBlockReason(const QString &storeFile, const QString &reason);
QString writeBlockReason(const QString &storeFile);

} // namespace vavo
