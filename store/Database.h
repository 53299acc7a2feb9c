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
    /// Connecting is always asked for: nothing over a disconnected store connects it again.
    void setConnected(bool connected);
    bool connected() const { return m_connected; }
    /// The store file in use (or to be used at the next connect).
    QString storeFile() const;

    /// Throws when a transaction is already active or the store is not connected.
    void startTransaction();
    /// Throws, keeping the transaction the program's, when COMMIT fails or when SQLite had
    /// already ended it (see transactionLost).
    void commit();
    void rollback();
    /// True from startTransaction to a successful commit or a rollback.
    bool inTransaction() const { return m_inTransaction; }
    /// True when SQLite itself has ended the program's open transaction: after some
    /// failures (a full disk, an I/O error) it rolls the whole transaction back, and what
    /// was written in it is gone.
    bool transactionLost() const;
    /// Begins again a transaction that SQLite ended by itself; nothing otherwise.
    void resumeTransaction();

    /// The open connection (for the engine, and for benchmarks' bare baselines).
    QSqlDatabase connection() const;

    /// Runs one statement that returns no rows (engine use); throws with a clear message,
    /// also when the store is not connected.
    void exec(const QString &sql);

    /// Throws, saying so, when the store is not connected; who names the asker.
    void checkConnected(const QString &who = QString()) const;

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
