#include "Database.h"

#include "Query.h"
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
        }
        for (const QPointer<Query> &q : std::as_const(m_queries)) {
            if (q)
                q->databaseClosing(false);
        }
        QSqlDatabase::database(m_connectionName, false).close();
        QSqlDatabase::removeDatabase(m_connectionName);
        m_connected = false;
        m_openFile.clear();
        emit connectedChanged(false);
        return;
    }

    QString dir = m_directory;
    if (dir.isEmpty()) {
        if (!m_session)
            throw StoreError(QStringLiteral("%1: nessuna sessione per l'alias %2").arg(m_databaseName, m_aliasName));
        if (!m_session->hasAlias(m_aliasName))
            throw StoreError(QStringLiteral("L'alias %1 non esiste").arg(m_aliasName));
        dir = m_session->aliasPath(m_aliasName);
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

void Database::setWritesBlocked(const QString &reason)
{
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

QSqlDatabase Database::connection() const { return QSqlDatabase::database(m_connectionName, false); }

void Database::checkConnected(const QString &who) const
{
    if (m_connected)
        return;
    const QString name = m_databaseName.isEmpty() ? QDir::toNativeSeparators(storeFile()) : m_databaseName;
    const QString message = QStringLiteral("L'archivio %1 non è connesso: nulla è stato letto o scritto").arg(name);
    throw StoreError(who.isEmpty() ? message : who + QStringLiteral(": ") + message);
}

void Database::exec(const QString &sql)
{
    checkConnected();
    QSqlQuery q(connection());
    if (!q.exec(sql)) {
        const QString message = describeSqlError(q.lastError(), m_openFile);
        throw StoreError(message);
    }
}

void Database::startTransaction()
{
    if (m_inTransaction)
        throw StoreError(QStringLiteral("%1: una transazione è già attiva").arg(m_databaseName));
    checkConnected(); // never connects by itself
    // Held until the commit or rollback: see WriteGate.h.
    QRecursiveMutex &gate = writeGate(m_openFile);
    gate.lock();
    try {
        exec(QStringLiteral("BEGIN"));
    } catch (...) {
        gate.unlock();
        throw;
    }
    m_inTransaction = true;
}

void Database::commit()
{
    if (!m_inTransaction)
        throw StoreError(QStringLiteral("%1: nessuna transazione attiva").arg(m_databaseName));
    checkConnected();
    // A COMMIT now would end nothing and report success for writes that were undone.
    if (transactionLost())
        throw StoreError(QStringLiteral("L'archivio %1 ha annullato la transazione dopo un errore: nulla è stato "
                                        "scritto")
                             .arg(QDir::toNativeSeparators(m_openFile)));
    // On failure the transaction stays the program's: SQLite may have kept it open (it can
    // be committed again) or ended it (transactionLost tells).
    exec(QStringLiteral("COMMIT"));
    m_inTransaction = false;
    writeGate(m_openFile).unlock();
}

bool Database::transactionLost() const
{
    return m_inTransaction && m_connected && sqlite::autocommit(connection());
}

void Database::resumeTransaction()
{
    if (!transactionLost())
        return;
    exec(QStringLiteral("BEGIN"));
}

void Database::rollback()
{
    if (!m_inTransaction)
        throw StoreError(QStringLiteral("%1: nessuna transazione attiva").arg(m_databaseName));
    const bool lost = transactionLost();
    m_inTransaction = false;
    writeGate(m_openFile).unlock();
    if (lost || !m_connected)
        return; // SQLite already rolled it back by itself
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
