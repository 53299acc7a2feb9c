#pragma once
// Turns SQLite's errors into messages a user can act on.

#include <QSqlError>
#include <QString>

namespace vavo {

/// The user's message for a failed statement on the store file storeFile.
QString describeSqlError(const QSqlError &error, const QString &storeFile);

} // namespace vavo
