#pragma once
// Where a program folder's catalogue lives: in its embedded store (database/Vavo.sqlite), or
// on the PostgreSQL server that database/server.ini names. Without that file nothing
// changes. The file holds a libpq URI, or the server's host, port, database, user and
// sslmode, under [server]:
//
//   [server]
//   uri=postgresql://anna@db.example.it/catalogo?sslmode=verify-full
//
//   [server]
//   host=db.example.it
//   port=5432
//   database=catalogo
//   user=anna
//   sslmode=verify-full
//
// A password is never read from it (the file sits in a folder others may read): libpq's
// ~/.pgpass, PGPASSWORD or a certificate supply it.

#include "Dialect.h"

#include <QString>

namespace vavo {

/// The alias drivers: the embedded store and a PostgreSQL server.
inline const QString kSqliteDriver = QStringLiteral("SQLITE");
inline const QString kServerDriver = QStringLiteral("POSTGRESQL");

/// programDir/database/server.ini
QString serverFilePath(const QString &programDir);
/// True when programDir's catalogue lives on a server (its server file exists).
bool usesServer(const QString &programDir);
/// The server the server file names. Throws StoreError naming the file when it cannot be
/// read, names no database, holds a password or a keyword Vavo does not know.
ServerAddress readServerFile(const QString &programDir);

/// What the program's alias points at: its driver and its path (the database folder, or
/// the server as a libpq connection string without a password).
struct AliasTarget {
    QString driver;
    QString path;
};
/// The alias for programDir: the server of its server file when there is one, else the
/// database folder with the embedded store. Throws as readServerFile does.
AliasTarget aliasTargetFor(const QString &programDir);

/// Connects once to the server of programDir's server file and checks that it holds a
/// catalogue; nothing when programDir has no server file. Throws StoreError naming the
/// server and the reason. Makes nothing anywhere.
void checkServerCatalogue(const QString &programDir);

} // namespace vavo
