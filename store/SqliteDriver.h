#pragma once
// What Qt's SQLite driver does not offer, taken from SQLite itself through the driver's
// handle: whether the connection's transaction is still open, and text as it is stored.

#include <QByteArray>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <QVector>

struct sqlite3;

namespace vavo::sqlite {

/// The SQLite connection under db; nullptr when db is not an open SQLite connection.
sqlite3 *handle(const QSqlDatabase &db);

/// True when no transaction is open on db (SQLite's autocommit mode). SQLite rolls a
/// transaction back by itself after some failures (a full disk, an I/O error). False when
/// db is not a SQLite connection.
bool autocommit(const QSqlDatabase &db);

/// Text from its stored UTF-8 bytes, keeping what Qt's reading would turn into U+FFFD
/// where it can: a surrogate stored on its own (three bytes ED A0..BF xx, as SQLite
/// writes a lone surrogate it was given) comes back as that surrogate, so the value
/// binds back to the same bytes. Any other invalid byte reads as U+FFFD.
QString decodeStoredText(const char *bytes, int size);

/// Runs sql (positional ? parameters, bound from values as Qt's driver binds them) and
/// returns, per row and column, the text of each TEXT value decoded from its stored
/// bytes, and a null QString for other values. False, with rows untouched, when the
/// statement fails.
bool readStoredText(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                    QVector<QVector<QString>> *rows);

} // namespace vavo::sqlite
