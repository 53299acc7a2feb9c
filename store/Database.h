#pragma once
// A connection to the store (the main window's Database1, database name DB_Master).
// It opens the folder named by its alias (or an explicit folder) whose file Vavo.sqlite
// holds the tables. It never creates a missing store. Transactions are real SQLite ones.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QString>

namespace vavo {

class Session;
class Query;

class Database : public QObject {
    Q_OBJECT
public:
    explicit Database(QObject *parent = nullptr);
    ~Database() override;

    void setSession(Session *session) { m_session = session; }
    Session *session() const { return m_session; }
    void setAliasName(const QString &alias) { m_aliasName = alias; }
    QString aliasName() const { return m_aliasName; }
    void setDatabaseName(const QString &name) { m_databaseName = name; }
    QString databaseName() const { return m_databaseName; }
    /// A folder to open instead of the alias's (tools, benchmarks, tests).
    void setDirectory(const QString &dir) { m_directory = dir; }
    QString directory() const { return m_directory; }
    /// How long a statement waits for a store locked by another process (default 5000 ms).
    void setBusyTimeout(int ms) { m_busyTimeoutMs = ms; }
    int busyTimeout() const { return m_busyTimeoutMs; }
    /// Opens the store for reading only (takes effect at the next connect).
    void setReadOnly(bool readOnly) { m_readOnly = readOnly; }
    bool readOnly() const { return m_readOnly; }

    /// Keeps every write from reaching the store (SQLite's query_only) while reason is
    /// not empty; a refused write reports reason. Kept across reconnections.
    void setWritesBlocked(const QString &reason);
    QString writesBlocked() const { return m_writeBlock; }

    /// Connecting resolves the alias, opens the file (never creating it) and checks it is a
    /// store; disconnecting rolls back an open transaction and closes every query over it.
    /// No change when already so. Throws StoreError with a message for the user.
    void setConnected(bool connected);
    bool connected() const { return m_connected; }
    /// The store file in use (or to be used at the next connect).
    QString storeFile() const;

    /// Throws when a transaction is already active or the connection fails.
    void startTransaction();
    void commit();
    void rollback();
    bool inTransaction() const { return m_inTransaction; }

    /// The open connection (for the engine, and for benchmarks' bare baselines).
    QSqlDatabase connection() const;

    /// Runs one statement that returns no rows (engine use); throws with a clear message.
    void exec(const QString &sql);

signals:
    void connectedChanged(bool connected);

private:
    friend class Query;
    void attach(Query *query);
    void detach(Query *query);

    Session *m_session = nullptr;
    QString m_aliasName;
    QString m_databaseName;
    QString m_directory;
    QString m_connectionName;
    QString m_openFile;
    int m_busyTimeoutMs = 5000;
    bool m_readOnly = false;
    QString m_writeBlock;
    bool m_connected = false;
    bool m_inTransaction = false;
    QList<QPointer<Query>> m_queries;
};

} // namespace vavo
