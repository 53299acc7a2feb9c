#pragma once
// The program folder: the executable's folder, with database/Vavo.sqlite, Priv/ and Net/
// beside the program file. Tests pass a temporary folder instead.

#include <QString>
#include <QStringList>

namespace vavo {

/// programDir/database/Vavo.sqlite
QString storeFilePath(const QString &programDir);
/// programDir/database
QString databaseDirPath(const QString &programDir);
/// programDir/Priv and programDir/Net: the session's working folders.
QString privateDirPath(const QString &programDir);
QString netDirPath(const QString &programDir);

/// The schema of an empty store (schema.sql, built into the library).
QString schemaSql();

/// Creates what is missing of database/Vavo.sqlite (with the schema), Priv/ and Net/,
/// and returns the paths it created. An existing store file is never opened for writing,
/// so its tables are never altered. Throws StoreError when something cannot be made.
QStringList initProgramFolder(const QString &programDir);

} // namespace vavo
