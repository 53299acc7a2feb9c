#pragma once
// A connection to the store (the main window's Database1, database name DB_Master).
// It opens what its alias names: a folder whose file Vavo.sqlite holds the tables (driver
// SQLITE), or a database on a PostgreSQL server (driver POSTGRESQL, the path a libpq
// connection string). It never creates a missing store. Transactions are the engine's own.

#include <QList>
#include <QObject>
#include <QPointer>
#include <QSqlDatabase>
#include <QSqlDriver>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QSqlError;

namespace vavo {
class Dialect;
namespace pg {
class StatementDeadline;
}
} // namespace vavo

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
    /// A server (libpq URI or connection string) to open instead of the alias's.
    void setServer(const QString &server) { m_server = server; }
    QString server() const { return m_server; }
    /// How long a statement waits for a store (on a server: a row or table) locked by another
    /// process (default 5000 ms); then it fails with the "held by another user" message.
    void setBusyTimeout(int ms) { m_busyTimeoutMs = ms; }
    int busyTimeout() const { return m_busyTimeoutMs; }
    /// On a server, how long one statement may keep the program waiting (0, the default:
    /// as long as the server takes). The server ends a statement that runs longer itself
    /// (statement_timeout, from the next connect); a server that does not answer at all is
    /// given up a little later by cutting the connection, which then reports that the
    /// server did not answer. For a window, which takes no input while it waits.
    void setStatementDeadline(int ms) { m_statementDeadlineMs = ms; }
    int statementDeadline() const { return m_statementDeadlineMs; }
    /// Watches the statement about to run on this store for as long as the result lives
    /// (see setStatementDeadline); nothing on the embedded store or without a deadline.
    std::unique_ptr<pg::StatementDeadline> watchStatement() const;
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
    /// The store file in use (or to be used at the next connect); empty for a server.
    QString storeFile() const;
    /// True while connected to a server (PostgreSQL), false for the embedded store.
    bool isServer() const { return m_connected && m_isServer; }
    /// The connection string of the server in use, for another connection of the
    /// program's own to it (empty for the embedded store). Never shown or written down:
    /// a password given for this run stays in it.
    QString serverConnection() const { return isServer() ? m_serverConnection : QString(); }
    /// How messages name the store: its file, or the server as user@host:port/database.
    QString storeName() const;
    /// The user's message for a failed statement on this store.
    QString describeError(const QSqlError &error) const;
    /// The engine's differences for this store (the embedded one while disconnected).
    const Dialect &dialect() const;

    /// Throws when a transaction is already active or the store is not connected.
    void startTransaction();
    /// A transaction that holds nothing of the store until it writes, for edit mode, where
    /// the user may type for as long as he likes. On the embedded store no engine
    /// transaction is begun: other processes go on reading and writing the file, and the
    /// program's reads see what they commit. The first write (beginWriting, which the
    /// engine's own writes call) begins it as a writing one. A rollback before that has
    /// nothing to undo, a commit nothing to write. On a server the same as
    /// startTransaction: the edited row's own lock keeps the others off it.
    void startDeferredTransaction();
    /// True while a transaction of startDeferredTransaction has not yet written.
    bool transactionDeferred() const { return m_inTransaction && m_deferred; }
    /// Begins the engine's transaction of a deferred one, taking the store's write lock at
    /// once (it waits for another writer as long as the busy timeout, then throws); nothing
    /// otherwise.
    void beginWriting();
    /// Undoes what a deferred transaction wrote since beginWriting and frees the store again,
    /// while the transaction stays the program's (deferred once more): for a save that
    /// failed, so that the store is not held while the user decides. Nothing on a server or
    /// without such writes.
    void undoWrites();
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
    /// Begins again a transaction that the engine ended by itself (SQLite after an I/O
    /// error; a server after a failed statement or a lost connection, which is made again
    /// first); nothing otherwise. Throws when the server cannot be reached. True when a new
    /// transaction was begun: row locks taken in the old one are gone.
    bool resumeTransaction();
    /// On a server whose connection was lost outside a transaction: connects again (the
    /// queries keep their rows and prepare their statements again). Nothing otherwise;
    /// throws when the server cannot be reached.
    void restoreLink();

    /// Runs work inside a savepoint when a transaction is open on a server, so that a
    /// failed statement undoes only its own work and leaves the transaction usable (a
    /// server otherwise refuses every later statement of it). Without a transaction, or
    /// on the embedded store, runs work as it is.
    void withinSavepoint(const std::function<void()> &work);

    /// The open connection (for the engine, and for benchmarks' bare baselines).
    QSqlDatabase connection() const;

    /// Runs one statement that returns no rows (engine use); throws with a clear message,
    /// also when the store is not connected.
    void exec(const QString &sql);

    /// Throws, saying so, when the store is not connected; who names the asker.
    void checkConnected(const QString &who = QString()) const;

    /// The engine's writes report here each table they changed. On a server the other
    /// clients are told (a NOTIFY on kChangeChannel naming the table and this connection's
    /// backend): at the commit of the open transaction, so that a rollback tells nobody,
    /// or at once when no transaction is open (the write has committed by itself). Nothing
    /// on the embedded store. A notice that cannot be sent outside a transaction is only
    /// warned of: the write itself has succeeded.
    void noteWrite(const QString &table);

    /// The channel on which the clients of one server catalogue tell each other of changes.
    static QString changeChannel();

signals:
    void connectedChanged(bool connected);
    /// Another client of the same server catalogue has committed changes to these tables
    /// (Settori, Argomenti, Data_Memo, as the store names them). After the connection was
    /// made again, all three: what was told meanwhile never reached this client. Never on
    /// the embedded store, never for this connection's own writes.
    void changedElsewhere(const QStringList &tables);

private:
    friend class Query;
    void attach(Query *query);
    void detach(Query *query);
    void connectServer(const QString &server);
    void reconnectServer();
    /// Listens on the change channel over the connection just made (server only).
    void listenForChanges();
    void changeNoticed(const QString &name, QSqlDriver::NotificationSource source, const QVariant &payload);
    /// Sends the notices of the tables written in the transaction now being committed.
    void sendNotices(const QStringList &tables);
    /// The key of the in-process write gate: the file, or the server's name.
    QString gateKey() const { return m_isServer ? m_serverName : m_openFile; }

    Session *m_session = nullptr;
    QString m_aliasName;
    QString m_databaseName;
    QString m_directory;
    QString m_server;
    QString m_connectionName;
    QString m_openFile;
    QString m_serverName; // the server's display name while connected to one
    QString m_serverConnection; // the connection string used, for connecting again
    bool m_isServer = false;
    int m_busyTimeoutMs = 5000;
    int m_statementDeadlineMs = 0;
    /// Set from the watching thread when it cut the connection of a statement past its time.
    std::shared_ptr<std::atomic_bool> m_deadlineHit = std::make_shared<std::atomic_bool>(false);
    bool m_readOnly = false;
    QString m_writeBlock;
    bool m_connected = false;
    bool m_inTransaction = false;
    /// The open transaction is a deferred one that has not begun in the engine yet.
    bool m_deferred = false;
    /// Tables written in the open transaction, told to the others at its commit.
    QStringList m_unsentChanges;
    QList<QPointer<Query>> m_queries;
};

} // namespace vavo
