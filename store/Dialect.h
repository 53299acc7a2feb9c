#pragma once
// What differs between the two engines a store can live on: an embedded SQLite file, or a
// database on a PostgreSQL server. Everything engine-specific that the store layer needs is
// asked of the Dialect, so that the rest of the program writes one SQL for both.
//
// A server is named by a libpq connection URI, read by libpq itself:
//   postgresql://user@host:port/database?sslmode=verify-full
//   postgresql://user@/database?host=/socket/folder
// A password may be given in the URI (for a one-off command), but the program never writes
// one anywhere and never shows it: libpq's ~/.pgpass, PGPASSWORD or a certificate supply it.

#include <QMap>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVector>

namespace vavo {

/// A server as libpq reads its URI: every connection keyword given, with its value.
class ServerAddress {
public:
    /// True for text that names a server rather than a folder (postgresql:// or postgres://).
    static bool isServerUri(const QString &text);
    /// Parses a libpq URI (or key=value connection string). Throws StoreError when libpq
    /// refuses it; the message never repeats the text, which may hold a password.
    static ServerAddress parse(const QString &uri);

    /// The keywords given (host, port, dbname, user, sslmode, ...), password included.
    const QMap<QString, QString> &options() const { return m_options; }
    QString option(const QString &key) const { return m_options.value(key); }
    void setOption(const QString &key, const QString &value) { m_options.insert(key, value); }

    /// How messages name the server: user@host:port/database, never the password.
    QString displayName() const;
    /// Every keyword but the password as a libpq connection string (key='value' ...),
    /// which parse() reads back: what may be written down, as in the alias.
    QString connectionString() const;

private:
    QMap<QString, QString> m_options;
};

/// One column of a store table as its engine declares it.
struct ColumnInfo {
    QString name;
    int size = 0; // declared text size; 0 when none
    bool binary = false; // kept as bytes (a server's bytea)
};

class Dialect {
public:
    enum class Engine { Sqlite, Postgres };

    static const Dialect &sqlite();
    static const Dialect &postgres();
    /// The dialect of an open connection, from its driver.
    static const Dialect &of(const QSqlDatabase &db);

    Engine engine() const { return m_engine; }
    /// Qt's driver for the engine (QSQLITE, QPSQL).
    QString driverName() const;

    /// A table or column name as the engine keeps it when written without quotes:
    /// PostgreSQL folds to lower case, SQLite keeps the name as written and matches it
    /// without regard to case.
    QString foldName(const QString &name) const;

    /// A result column's name as the program spells it: a server gives the store's columns
    /// folded to lower case, which messages would show so.
    QString fieldName(const QString &name) const;

    /// The statements that make the three tables, their keys and indexes on an empty
    /// store. Descriptions sort without regard to letter case (on the server also with
    /// accented letters after their base letter); titles sort by their bytes.
    QStringList schemaStatements() const;

    /// The three tables of a store, as the program names them.
    static QStringList storeTables();
    /// The columns that find one row of a store table (its key): rows are edited and
    /// compared by these, never by an engine's own row number.
    static QStringList keyColumns(const QString &table);
    /// The columns the program reads and writes, in the order copies and checks use.
    static QStringList storeColumns(const QString &table);

    /// An ORDER BY list that gives every row of table the same place on both engines
    /// (keys, text by its bytes).
    QString keyOrder(const QString &table) const;

    /// The columns of table with their declared text sizes; empty when the table is
    /// missing. When the engine cannot be asked: sets *error when given (and returns
    /// nothing), else throws StoreError.
    QVector<ColumnInfo> columns(const QSqlDatabase &db, const QString &table, QSqlError *error = nullptr) const;

    /// Which of the store tables exist on db (as the program names them).
    QStringList existingStoreTables(const QSqlDatabase &db) const;

    /// The statement that starts a writing transaction.
    QString beginWrite() const;

    /// What a SELECT of one row ends with to lock the row for the open transaction, failing
    /// at once when another connection holds it: FOR UPDATE NOWAIT on a server; empty on
    /// SQLite, whose writing transaction already keeps every other writer out.
    QString rowLockClause() const;
    /// The statement that makes the open transaction the only one allocating new keys of
    /// table (MAX + 1) until it ends, so that two users adding at once never take the same
    /// key: a transaction-level advisory lock on a server; empty on SQLite, where a writing
    /// transaction is the only writer anyway.
    QString keyAllocationLock(const QString &table) const;

    /// The columns an editable result finds its rows by: SQLite's rowid, or on a server
    /// the table's key (empty for a table without one, which cannot be edited there).
    QStringList rowIdentity(const QString &table) const;
    /// A table or column name quoted, as the engine keeps it (folded on a server).
    QString quoteName(const QString &name) const;
    /// A statement of the program as the engine should run it: on a server NULLs are
    /// ordered as SQLite orders them (first when ascending, last when descending).
    QString adaptSelect(const QString &sql) const;
    /// A value to bind into a column: text for a binary column goes as its UTF-8 bytes.
    QVariant bindable(const QVariant &value, bool binaryColumn) const;

private:
    explicit Dialect(Engine engine) : m_engine(engine) {}
    Engine m_engine;
};

/// Opens a connection named connectionName to a server. Throws StoreError naming the server
/// and libpq's reason when it cannot connect; the connection is then removed again.
QSqlDatabase openServer(const ServerAddress &server, const QString &connectionName);

} // namespace vavo
