#include "Database.h"

#include "Dialect.h"
#include "Query.h"
#include "ServerDriver.h"
#include "ServerFile.h"
#include "Session.h"
#include "SqlErrors.h"
#include "SqliteDriver.h"
#include "StoreError.h"
#include "WriteGate.h"

#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QUrl>
#include <QUuid>

namespace vavo {

namespace {

/// How much longer than its own statement timeout a server is waited for before the
/// connection is given up.
constexpr int kDeadlineGraceMs = 2000;

} // namespace

Database::Database(QObject *parent) : QObject(parent)
{
    m_connectionName = QStringLiteral("vavo-") + QUuid::createUuid().toString(QUuid::Id128);
}

Database::~Database()
{
    // Owners are being destroyed: close quietly, nobody is left to notify.
    for (const QPointer<Query> &q : std::as_const(m_queries)) {
        if (q)
            q->databaseClosing(true);
    }
    if (m_connected) {
        QSqlDatabase::database(m_connectionName, false).close();
        m_connected = false;
    }
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

QString Database::storeFile() const
{
    if (m_connected)
        return m_openFile;
    if (!m_server.isEmpty())
        return QString();
    if (m_directory.isEmpty() && m_session
        && m_session->aliasDriver(m_aliasName).compare(kServerDriver, Qt::CaseInsensitive) == 0)
        return QString();
    QString dir = m_directory;
    if (dir.isEmpty() && m_session)
        dir = m_session->aliasPath(m_aliasName);
    return dir.isEmpty() ? QString() : QDir(dir).filePath(QStringLiteral("Vavo.sqlite"));
}

void Database::setConnected(bool connected)
{
    if (connected == m_connected)
        return;
    if (!connected) {
        if (m_inTransaction) {
            try {
                rollback();
            } catch (const StoreError &) {
                m_inTransaction = false; // closing the connection drops it anyway
            }
            m_deferred = false;
        }
        for (const QPointer<Query> &q : std::as_const(m_queries)) {
            if (q)
                q->databaseClosing(false);
        }
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
        m_connected = false;
        m_isServer = false;
        m_openFile.clear();
        m_serverName.clear();
        emit connectedChanged(false);
        return;
    }

    QString dir = m_directory;
    if (dir.isEmpty() && !m_server.isEmpty()) {
        connectServer(m_server);
        return;
    }
    if (dir.isEmpty()) {
        if (!m_session)
            throw StoreError(QStringLiteral("%1: nessuna sessione per l'alias %2").arg(m_databaseName, m_aliasName));
        if (!m_session->hasAlias(m_aliasName))
            throw StoreError(QStringLiteral("L'alias %1 non esiste").arg(m_aliasName));
        dir = m_session->aliasPath(m_aliasName);
        if (m_session->aliasDriver(m_aliasName).compare(kServerDriver, Qt::CaseInsensitive) == 0) {
            connectServer(dir);
            return;
        }
    }
    const QString file = QDir(dir).filePath(QStringLiteral("Vavo.sqlite"));
    if (!QFileInfo(dir).isDir())
        throw StoreError(QStringLiteral("La cartella dell'archivio %1 non esiste").arg(QDir::toNativeSeparators(dir)));
    const QFileInfo info(file);
    if (!info.exists())
        throw StoreError(QStringLiteral("L'archivio %1 non esiste. Per crearne uno vuoto: vavo-store init "
                                        "CARTELLA_DEL_PROGRAMMA")
                             .arg(QDir::toNativeSeparators(file)));
    if (!info.isFile())
        throw StoreError(QStringLiteral("%1 non è un file").arg(QDir::toNativeSeparators(file)));

    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        // mode=rw: SQLite never creates a missing file behind our back.
        db.setDatabaseName(QUrl::fromLocalFile(info.absoluteFilePath()).toString(QUrl::FullyEncoded)
                           + (m_readOnly ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(m_busyTimeoutMs));
        if (!db.open()) {
            error = describeSqlError(db.lastError(), file);
        } else {
            QSqlQuery q(db);
            // A committed memo survives a power cut; the count makes SQLite read the
            // header now, so a file that is not a store is refused at once.
            if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))
                || !q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
                error = describeSqlError(q.lastError(), file);
            q.finish();
            if (!error.isEmpty())
                db.close();
        }
    }
    if (!error.isEmpty()) {
        QSqlDatabase::removeDatabase(m_connectionName);
        throw StoreError(error);
    }
    m_openFile = info.absoluteFilePath();
    m_connected = true;
    if (!m_writeBlock.isEmpty())
        setWritesBlocked(m_writeBlock);
    emit connectedChanged(true);
}

void Database::connectServer(const QString &server)
{
    const ServerAddress address = ServerAddress::parse(server);
    const QString name = address.displayName();
    QSqlDatabase db = openServer(address, m_connectionName);
    QString error;
    {
        QSqlQuery q(db);
        // A store opened for reading only, or with writes blocked, refuses writes on the
        // server too (the setting holds for the connection's whole life).
        if ((m_readOnly || !m_writeBlock.isEmpty())
            && !q.exec(QStringLiteral("SET default_transaction_read_only = on")))
            error = describeServerError(q.lastError(), name);
        // A row another user holds (a memo in edit mode) is waited for as long as SQLite
        // waits for a busy file, then the write fails with the "held by another user"
        // message, rather than the window freezing until the other user saves.
        if (error.isEmpty()
            && !q.exec(QStringLiteral("SET lock_timeout = %1").arg(qMax(1, m_busyTimeoutMs))))
            error = describeServerError(q.lastError(), name);
        if (error.isEmpty() && m_statementDeadlineMs > 0
            && !q.exec(QStringLiteral("SET statement_timeout = %1").arg(m_statementDeadlineMs)))
            error = describeServerError(q.lastError(), name);
    }
    if (error.isEmpty()) {
        try {
            const QStringList tables = Dialect::postgres().existingStoreTables(db);
            if (tables.size() != Dialect::storeTables().size())
                error = QStringLiteral("Il database del server %1 non contiene il catalogo di Vavo (le tabelle Settori, "
                                       "Argomenti e Data_Memo). Per crearle: vavo-store init --server URI")
                            .arg(name);
        } catch (const StoreError &e) {
            error = QStringLiteral("Impossibile leggere il catalogo sul server %1: %2").arg(name, e.message());
        }
    }
    if (!error.isEmpty()) {
        db.close();
        db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connectionName);
        throw StoreError(error);
    }
    m_serverName = name;
    m_serverConnection = address.connectionString();
    if (!address.option(QStringLiteral("password")).isEmpty())
        m_serverConnection = server; // a password given for this run stays in memory only
    m_openFile.clear();
    m_isServer = true;
    m_connected = true;
    m_deadlineHit->store(false);
    listenForChanges();
    emit connectedChanged(true);
}

QString Database::changeChannel() { return QStringLiteral("vavo_catalogo"); }

void Database::listenForChanges()
{
    QSqlDriver *driver = connection().driver();
    if (!driver || !driver->hasFeature(QSqlDriver::EventNotifications))
        return;
    // Without it the program works as before; only the changes of others show late.
    if (!driver->subscribeToNotification(changeChannel())) {
        qWarning("Vavo: changes made by others on the server %s will not show by themselves: %s",
                 qPrintable(m_serverName), qPrintable(driver->lastError().text()));
        return;
    }
    connect(driver, &QSqlDriver::notification, this, &Database::changeNoticed, Qt::UniqueConnection);
}

void Database::changeNoticed(const QString &name, QSqlDriver::NotificationSource source, const QVariant &payload)
{
    if (name != changeChannel() || source == QSqlDriver::SelfSource)
        return;
    // "TABLE PID": the table written and the backend of the client that wrote it.
    const QStringList parts = payload.toString().split(QLatin1Char(' '));
    bool numeric = false;
    const int sender = parts.value(1).toInt(&numeric);
    if (numeric && sender == pg::backendPid(connection()))
        return;
    QStringList tables;
    for (const QString &table : Dialect::storeTables()) {
        if (table.compare(parts.value(0), Qt::CaseInsensitive) == 0)
            tables << table;
    }
    if (tables.isEmpty())
        tables = Dialect::storeTables(); // a notice this version does not know: read everything
    emit changedElsewhere(tables);
}

void Database::noteWrite(const QString &table)
{
    if (!m_connected || !m_isServer)
        return;
    QString name = table;
    for (const QString &known : Dialect::storeTables()) {
        if (known.compare(table, Qt::CaseInsensitive) == 0)
            name = known;
    }
    if (m_inTransaction) {
        if (!m_unsentChanges.contains(name))
            m_unsentChanges << name;
        return;
    }
    try {
        sendNotices({name});
    } catch (const StoreError &e) {
        qWarning("Vavo: the other clients of %s were not told of a change: %s", qPrintable(m_serverName),
                 qPrintable(e.message()));
    }
}

void Database::sendNotices(const QStringList &tables)
{
    const QSqlDatabase db = connection();
    const QString sender = QString::number(pg::backendPid(db));
    const auto watch = watchStatement();
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT pg_notify(?, ?)")))
        throw StoreError(describeError(q.lastError()));
    for (const QString &table : tables) {
        q.bindValue(0, changeChannel());
        q.bindValue(1, table + QLatin1Char(' ') + sender);
        if (!q.exec())
            throw StoreError(describeError(q.lastError()));
    }
}

void Database::reconnectServer()
{
    // The queries keep their rows; their statements belong to the lost connection.
    for (const QPointer<Query> &q : std::as_const(m_queries)) {
        if (q)
            q->unprepare();
    }
    QSqlDatabase::database(m_connectionName, false).close();
    QSqlDatabase::removeDatabase(m_connectionName);
    m_connected = false;
    try {
        connectServer(m_serverConnection);
    } catch (...) {
        // Still without a link: the next attempt tries again. The store stays connected
        // for the program, since the user never asked to leave it.
        m_connected = true;
        m_isServer = true;
        throw;
    }
    // What the others told while the link was down never reached this client.
    emit changedElsewhere(Dialect::storeTables());
}

void Database::restoreLink()
{
    if (!m_connected || !m_isServer || m_inTransaction)
        return;
    const QSqlDatabase db = connection();
    if (db.isOpen() && !pg::connectionLost(db))
        return;
    reconnectServer();
}

void Database::withinSavepoint(const std::function<void()> &work)
{
    if (!m_inTransaction || !m_isServer) {
        work();
        return;
    }
    exec(QStringLiteral("SAVEPOINT vavo_step"));
    try {
        work();
    } catch (...) {
        // Back to where the step began; the transaction goes on. A lost connection makes
        // this fail too: the transaction is gone with it, which transactionLost tells.
        QSqlQuery q(connection());
        q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT vavo_step"));
        throw;
    }
    exec(QStringLiteral("RELEASE SAVEPOINT vavo_step"));
}

QString Database::storeName() const
{
    if (m_connected && m_isServer)
        return m_serverName;
    if (!m_connected && !m_server.isEmpty()) {
        try {
            return ServerAddress::parse(m_server).displayName();
        } catch (const StoreError &) {
            return QString();
        }
    }
    return QDir::toNativeSeparators(storeFile());
}

const Dialect &Database::dialect() const { return m_isServer ? Dialect::postgres() : Dialect::sqlite(); }

QString Database::describeError(const QSqlError &error) const
{
    if (m_isServer) {
        const QSqlDatabase db = connection();
        if (!db.isOpen() || pg::connectionLost(db)) {
            if (m_deadlineHit->load())
                return noAnswerMessage(m_serverName, (m_statementDeadlineMs + kDeadlineGraceMs + 999) / 1000);
            return lostConnectionMessage(m_serverName);
        }
        return describeServerError(error, m_serverName);
    }
    return describeSqlError(error, m_openFile);
}

void Database::setWritesBlocked(const QString &reason)
{
    if (m_isServer && m_connected) {
        m_writeBlock = reason;
        exec(reason.isEmpty() ? QStringLiteral("SET default_transaction_read_only = off")
                              : QStringLiteral("SET default_transaction_read_only = on"));
        return;
    }
    if (!m_writeBlock.isEmpty() && m_connected)
        setWriteBlockReason(m_openFile, {});
    m_writeBlock = reason;
    if (!m_connected)
        return;
    setWriteBlockReason(m_openFile, reason);
    QSqlQuery q(connection());
    if (!q.exec(reason.isEmpty() ? QStringLiteral("PRAGMA query_only=0") : QStringLiteral("PRAGMA query_only=1")))
        throw StoreError(describeSqlError(q.lastError(), m_openFile));
}

std::unique_ptr<pg::StatementDeadline> Database::watchStatement() const
{
    if (!m_connected || !m_isServer || m_statementDeadlineMs <= 0)
        return nullptr;
    // The server's own timeout ends a slow statement first; the cut comes only when the
    // server has not even answered that.
    return std::make_unique<pg::StatementDeadline>(connection(), m_statementDeadlineMs + kDeadlineGraceMs,
                                                   m_deadlineHit);
}

QSqlDatabase Database::connection() const { return QSqlDatabase::database(m_connectionName, false); }

void Database::checkConnected(const QString &who) const
{
    if (m_connected)
        return;
    const QString name = m_databaseName.isEmpty() ? storeName() : m_databaseName;
    const QString message = QStringLiteral("L'archivio %1 non è connesso: nulla è stato letto o scritto").arg(name);
    throw StoreError(who.isEmpty() ? message : who + QStringLiteral(": ") + message);
}

void Database::exec(const QString &sql)
{
    checkConnected();
    const auto watch = watchStatement(); // outlives q, whose end may be a round trip too
    QSqlQuery q(connection());
    if (!q.exec(sql)) {
        const QString message = describeError(q.lastError());
        throw StoreError(message);
    }
}

void Database::startTransaction()
{
    if (m_inTransaction)
        throw StoreError(QStringLiteral("%1: una transazione è già attiva").arg(m_databaseName));
    checkConnected(); // never connects by itself
    restoreLink();
    // Held until the commit or rollback: see WriteGate.h.
    QRecursiveMutex &gate = writeGate(gateKey());
    gate.lock();
    try {
        exec(QStringLiteral("BEGIN"));
    } catch (...) {
        gate.unlock();
        throw;
    }
    m_inTransaction = true;
}

void Database::startDeferredTransaction()
{
    if (m_isServer && m_connected) {
        startTransaction();
        return;
    }
    if (m_inTransaction)
        throw StoreError(QStringLiteral("%1: una transazione è già attiva").arg(m_databaseName));
    checkConnected(); // never connects by itself
    m_inTransaction = true;
    m_deferred = true;
}

void Database::beginWriting()
{
    if (!transactionDeferred())
        return;
    checkConnected();
    // The gate as for any transaction of the program's (WriteGate.h); IMMEDIATE takes the
    // write lock now, waiting for another writer, rather than at a later write, where
    // SQLite could only refuse at once.
    QRecursiveMutex &gate = writeGate(gateKey());
    gate.lock();
    try {
        exec(QStringLiteral("BEGIN IMMEDIATE"));
    } catch (...) {
        gate.unlock();
        throw;
    }
    m_deferred = false;
}

void Database::undoWrites()
{
    if (!m_inTransaction || m_deferred || m_isServer)
        return;
    // Unless SQLite already rolled it back by itself (after an I/O error).
    if (m_connected && !sqlite::autocommit(connection())) {
        QSqlQuery q(connection());
        if (!q.exec(QStringLiteral("ROLLBACK"))
            && !q.lastError().databaseText().contains(QLatin1String("no transaction")))
            throw StoreError(describeSqlError(q.lastError(), m_openFile));
    }
    m_deferred = true;
    writeGate(gateKey()).unlock();
}

void Database::commit()
{
    if (!m_inTransaction)
        throw StoreError(QStringLiteral("%1: nessuna transazione attiva").arg(m_databaseName));
    if (m_deferred) {
        m_inTransaction = m_deferred = false; // nothing was written
        return;
    }
    checkConnected();
    // A COMMIT now would end nothing and report success for writes that were undone.
    if (transactionLost()) {
        if (m_isServer && pg::connectionLost(connection()))
            throw StoreError(lostConnectionMessage(m_serverName));
        throw StoreError(QStringLiteral("L'archivio %1 ha annullato la transazione dopo un errore: nulla è stato "
                                        "scritto")
                             .arg(storeName()));
    }
    // The notices go in the transaction: the server delivers them at its commit, and never
    // after a rollback.
    if (m_isServer && !m_unsentChanges.isEmpty())
        sendNotices(m_unsentChanges);
    // On failure the transaction stays the program's: SQLite may have kept it open (it can
    // be committed again) or ended it (transactionLost tells).
    exec(QStringLiteral("COMMIT"));
    // A server answers COMMIT of a transaction that failed with a rollback, not an error.
    if (m_isServer && pg::transaction(connection()) != pg::Transaction::None)
        throw StoreError(QStringLiteral("Il server %1 ha annullato la transazione dopo un errore: nulla è stato "
                                        "scritto")
                             .arg(m_serverName));
    m_inTransaction = false;
    m_unsentChanges.clear();
    writeGate(gateKey()).unlock();
}

bool Database::transactionLost() const
{
    if (!m_inTransaction || m_deferred || !m_connected)
        return false;
    if (m_isServer)
        return pg::transaction(connection()) != pg::Transaction::Open;
    return sqlite::autocommit(connection());
}

bool Database::resumeTransaction()
{
    if (!transactionLost())
        return false;
    m_unsentChanges.clear(); // those writes went with the transaction
    if (m_isServer) {
        const QSqlDatabase db = connection();
        if (!db.isOpen() || pg::connectionLost(db)) {
            reconnectServer();
        } else if (pg::transaction(db) == pg::Transaction::Failed) {
            exec(QStringLiteral("ROLLBACK"));
        }
    }
    exec(QStringLiteral("BEGIN"));
    return true;
}

void Database::rollback()
{
    if (!m_inTransaction)
        throw StoreError(QStringLiteral("%1: nessuna transazione attiva").arg(m_databaseName));
    if (m_deferred) {
        m_inTransaction = m_deferred = false; // nothing was written, nothing held
        return;
    }
    const bool lost = transactionLost();
    m_inTransaction = false;
    m_unsentChanges.clear();
    writeGate(gateKey()).unlock();
    if (m_isServer && m_connected && (!connection().isOpen() || pg::connectionLost(connection())))
        return; // the server dropped it with the connection
    if (!m_isServer && (lost || !m_connected))
        return; // SQLite already rolled it back by itself
    if (!m_connected)
        return;
    QSqlQuery q(connection());
    if (!q.exec(QStringLiteral("ROLLBACK"))) {
        // SQLite may already have rolled back by itself after an I/O error.
        if (!q.lastError().databaseText().contains(QLatin1String("no transaction")))
            throw StoreError(describeSqlError(q.lastError(), m_openFile));
    }
}

void Database::attach(Query *query)
{
    if (!m_queries.contains(query))
        m_queries.append(query);
}

void Database::detach(Query *query) { m_queries.removeAll(query); }

} // namespace vavo
