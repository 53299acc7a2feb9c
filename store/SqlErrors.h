#pragma once
// Turns SQLite's errors into messages a user can act on.

#include <QSqlError>
#include <QString>

namespace vavo {

/// The user's message for a failed statement on the store file storeFile.
QString describeSqlError(const QSqlError &error, const QString &storeFile);

/// Why the program keeps from writing to storeFile (a store that failed its check, or
/// whose check still runs); empty to forget it. A refused write then says this reason
/// instead of blaming the file's permissions. User-interface thread only.
void setWriteBlockReason(const QString &storeFile, const QString &reason);
QString writeBlockReason(const QString &storeFile);

} // namespace vavo
