/*
 * Reaches libpq through the handle Qt's QPSQL driver exposes, to read a connection's state, its
 * transaction, its backend and where a result's columns come from. Every entry point finds the
 * PGconn through handle() and gives a neutral answer (false, Unknown, 0, empty) when the
 * connection is not an open server one. CopyIn runs a COPY on that same connection: begin(), then
 * any number of put(), then end(), with the destructor aborting an input left open.
 * StatementDeadline registers a statement's socket with one process-wide watchdog thread for as
 * long as the object lives.
 */
#include "ServerDriver.h"

#include "Dialect.h"
#include "StoreError.h"

#include <QSqlDriver>
#include <QSqlResult>
#include <QVariant>

#include <libpq-fe.h>

#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <sys/socket.h>

namespace vavo::pg {

namespace {

// Null for an invalid or closed connection, and for a driver whose handle has another type name
// (such as SQLite's), so callers take every such case as "not a server".
PGconn *handle(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    // Qt registers the handle under libpq's struct name.
    if (!v.isValid() || (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(v.constData());
}

} // namespace

bool connectionLost(const QSqlDatabase &db)
{
    PGconn *conn = handle(db);
    return conn && PQstatus(conn) == CONNECTION_BAD;
}

Transaction transaction(const QSqlDatabase &db)
{
    PGconn *conn = handle(db);
    if (!conn || PQstatus(conn) == CONNECTION_BAD)
        return Transaction::Unknown;
    switch (PQtransactionStatus(conn)) {
    case PQTRANS_IDLE:
        return Transaction::None;
    case PQTRANS_INTRANS:
    case PQTRANS_ACTIVE:
        return Transaction::Open;
    case PQTRANS_INERROR:
        return Transaction::Failed;
    default:
        return Transaction::Unknown;
    }
}

QVector<qint64> sourceColumns(const QSqlQuery &q)
{
    const QSqlResult *result = q.result();
    if (!result || !q.isActive())
        return {};
    const QVariant v = result->handle();
    // Qt registers the handle under libpq's struct name.
    if (!v.isValid() || (qstrcmp(v.typeName(), "pg_result*") != 0 && qstrcmp(v.typeName(), "PGresult*") != 0))
        return {};
    const PGresult *r = *static_cast<PGresult *const *>(v.constData());
    if (!r)
        return {};
    // One entry per result column, left at 0 when libpq gives no table or column, as for a
    // computed expression.
    QVector<qint64> out(PQnfields(r), 0);
    for (int c = 0; c < out.size(); ++c) {
        const Oid table = PQftable(r, c);
        const int column = PQftablecol(r, c);
        // Table oid in the high bits and column number in the low 16: table 16384, column 3 gives
        // (16384 << 16) | 3 = 1073741827.
        if (table != InvalidOid && column > 0)
            out[c] = (qint64(table) << 16) | qint64(column);
    }
    return out;
}

int backendPid(const QSqlDatabase &db)
{
    PGconn *conn = handle(db);
    // PQbackendPID is asked only on a connection in CONNECTION_OK; otherwise the answer is 0.
    return conn && PQstatus(conn) == CONNECTION_OK ? PQbackendPID(conn) : 0;
}

// ---------------------------------------------------------------- COPY FROM STDIN

namespace {

// The server's error on a result as Qt's driver would give it: its message, the SQLSTATE
// as native code, so that describeServerError() reads it as any other statement's.
QSqlError resultError(PGconn *conn, const PGresult *result, const char *fallback)
{
    // The text comes from the primary message plus any detail, else the connection's own message,
    // else fallback. A broken link with no SQLSTATE is reported as 08006.
    QString text;
    QString state;
    if (result) {
        text = QString::fromUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        state = QString::fromLatin1(PQresultErrorField(result, PG_DIAG_SQLSTATE));
        if (const char *detail = PQresultErrorField(result, PG_DIAG_MESSAGE_DETAIL))
            text += QLatin1Char(' ') + QString::fromUtf8(detail);
    }
    if (text.isEmpty() && conn)
        text = QString::fromUtf8(PQerrorMessage(conn)).trimmed();
    if (text.isEmpty())
        text = QString::fromUtf8(fallback);
    if (state.isEmpty() && conn && PQstatus(conn) == CONNECTION_BAD)
        state = QStringLiteral("08006"); // connection_failure
    return QSqlError(QString(), text, QSqlError::StatementError, state);
}

} // namespace

bool CopyIn::begin(const QSqlDatabase &db, const QByteArray &statement)
{
    m_error = QSqlError();
    PGconn *conn = handle(db);
    // 08003 is the standard SQLSTATE for a connection that does not exist.
    if (!conn || PQstatus(conn) != CONNECTION_OK) {
        m_error = QSqlError(QString(), QStringLiteral("connessione al server chiusa"),
                            QSqlError::ConnectionError, QStringLiteral("08003"));
        return false;
    }
    if (PQtransactionStatus(conn) == PQTRANS_ACTIVE) {
        // A statement of Qt's driver is still being read: libpq would refuse another.
        m_error = QSqlError(QString(), QStringLiteral("un'altra istruzione è ancora in corso sulla connessione"),
                            QSqlError::StatementError);
        return false;
    }
    // The server answers PGRES_COPY_IN when it is ready for the data; any other answer is a
    // refusal.
    PGresult *result = PQexec(conn, statement.constData());
    const bool ready = result && PQresultStatus(result) == PGRES_COPY_IN;
    if (!ready) {
        m_error = resultError(conn, result, "COPY rifiutato");
        PQclear(result);
        // libpq accepts a new command only after PQgetResult has returned null, so every leftover
        // result is read and freed here.
        while (PGresult *more = PQgetResult(conn))
            PQclear(more);
        return false;
    }
    PQclear(result);
    // Set only on success: put() and end() after a failed begin() then see no COPY running.
    m_conn = conn;
    return true;
}

bool CopyIn::put(const QByteArray &data)
{
    if (!m_conn)
        return false;
    // Nothing to send counts as success, without touching libpq.
    if (data.isEmpty())
        return true;
    // Any return other than 1 counts as failure for the caller.
    return PQputCopyData(static_cast<PGconn *>(m_conn), data.constData(), int(data.size())) == 1;
}

bool CopyIn::end()
{
    // No COPY under way: true unless begin() left an error, so a refused COPY still ends false.
    if (!m_conn)
        return m_error.type() == QSqlError::NoError;
    PGconn *conn = static_cast<PGconn *>(m_conn);
    // Cleared before anything can fail, so the destructor never ends this COPY a second time.
    m_conn = nullptr;
    if (PQputCopyEnd(conn, nullptr) != 1) {
        m_error = resultError(conn, nullptr, "invio dei dati non riuscito");
        while (PGresult *more = PQgetResult(conn))
            PQclear(more);
        return false;
    }
    bool ok = true;
    // One result for the COPY, then none; the first error is the one to tell.
    while (PGresult *result = PQgetResult(conn)) {
        // Only the first failure is kept, but every result is still read to null so the connection
        // is idle again.
        if (PQresultStatus(result) != PGRES_COMMAND_OK && ok) {
            m_error = resultError(conn, result, "COPY non riuscito");
            ok = false;
        }
        PQclear(result);
    }
    return ok;
}

CopyIn::~CopyIn()
{
    if (!m_conn)
        return;
    // An input left half-way (an exception in the caller): the server drops the COPY.
    PGconn *conn = static_cast<PGconn *>(m_conn);
    m_conn = nullptr;
    // A non-null error message makes the server abort the COPY, so none of the rows already sent
    // are kept.
    PQputCopyEnd(conn, "interrotto dal programma");
    while (PGresult *result = PQgetResult(conn))
        PQclear(result);
}

bool serverAnswers(const QString &connection)
{
    ServerAddress address;
    try {
        address = ServerAddress::parse(connection);
    } catch (const StoreError &) {
        return false;
    }
    // A timeout of five seconds keeps the ping bounded, unless the caller's string sets its own.
    if (address.option(QStringLiteral("connect_timeout")).isEmpty())
        address.setOption(QStringLiteral("connect_timeout"), QStringLiteral("5"));
    std::vector<QByteArray> keys, values;
    // The UTF-8 copies live in keys and values, so the pointers taken from them below stay valid
    // through the ping.
    for (auto it = address.options().cbegin(); it != address.options().cend(); ++it) {
        keys.push_back(it.key().toUtf8());
        values.push_back(it.value().toUtf8());
    }
    std::vector<const char *> keyPointers, valuePointers;
    for (size_t i = 0; i < keys.size(); ++i) {
        keyPointers.push_back(keys[i].constData());
        valuePointers.push_back(values[i].constData());
    }
    // libpq reads both arrays up to a null entry.
    keyPointers.push_back(nullptr);
    valuePointers.push_back(nullptr);
    // Only PQPING_OK counts: a server that rejects connections, or none at all, gives false.
    return PQpingParams(keyPointers.data(), valuePointers.data(), 0) == PQPING_OK;
}

namespace {

using Clock = std::chrono::steady_clock;

// One thread for every watched statement of the process: it sleeps until the nearest
// deadline, and cuts the connection of each statement still running past its own.
class Watchdog {
public:
    static Watchdog &instance()
    {
        static Watchdog watchdog;
        return watchdog;
    }

    quint64 add(Clock::time_point due, int socket, std::shared_ptr<std::atomic_bool> hit)
    {
        const std::lock_guard lock(m_mutex);
        // The thread starts with the first watched statement, so a process that never uses a
        // deadline runs none.
        if (!m_thread.joinable())
            m_thread = std::thread([this] { run(); });
        const quint64 id = ++m_next;
        m_watched.emplace(id, Watched{due, socket, std::move(hit)});
        // The new deadline may be earlier than the one the thread is sleeping toward, so it wakes
        // to compute it again.
        m_wake.notify_one();
        return id;
    }

    /// Once it returns, the statement's socket is never touched again.
    void remove(quint64 id)
    {
        const std::lock_guard lock(m_mutex);
        m_watched.erase(id);
    }

    ~Watchdog()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_one();
        // Joinable only if add() ever ran.
        if (m_thread.joinable())
            m_thread.join();
    }

private:
    struct Watched {
        Clock::time_point due;
        int socket;
        std::shared_ptr<std::atomic_bool> hit;
    };

    void run()
    {
        std::unique_lock lock(m_mutex);
        while (!m_stop) {
            const Clock::time_point now = Clock::now();
            Clock::time_point next = Clock::time_point::max();
            for (auto it = m_watched.begin(); it != m_watched.end();) {
                // An entry past its deadline is marked, cut and erased, so each socket is shut
                // down at most once.
                if (it->second.due <= now) {
                    // The socket stays open (libpq closes it), so its number cannot have
                    // been given to another file while the statement is still watched.
                    if (it->second.hit)
                        it->second.hit->store(true);
                    ::shutdown(it->second.socket, SHUT_RDWR);
                    it = m_watched.erase(it);
                } else {
                    next = std::min(next, it->second.due);
                    ++it;
                }
            }
            // With nothing watched, the thread sleeps until add() or the destructor wakes it.
            if (next == Clock::time_point::max())
                m_wake.wait(lock);
            else
                m_wake.wait_until(lock, next);
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::map<quint64, Watched> m_watched;
    std::thread m_thread;
    quint64 m_next = 0;
    bool m_stop = false;
};

} // namespace

StatementDeadline::StatementDeadline(const QSqlDatabase &db, int deadlineMs, std::shared_ptr<std::atomic_bool> hit)
{
    PGconn *conn = handle(db);
    // No watch for a connection that is not open on a server, or for a deadline of zero or less.
    // m_id then stays 0, and the destructor does nothing.
    if (!conn || deadlineMs <= 0 || PQstatus(conn) != CONNECTION_OK)
        return;
    const int socket = PQsocket(conn);
    if (socket < 0)
        return;
    // Ids start at 1 (++m_next), so 0 can stand for "not watched".
    m_id = Watchdog::instance().add(Clock::now() + std::chrono::milliseconds(deadlineMs), socket, std::move(hit));
}

StatementDeadline::~StatementDeadline()
{
    // remove() takes the watchdog's mutex, so once this returns the thread can no longer shut this
    // socket down.
    if (m_id)
        Watchdog::instance().remove(m_id);
}

} // namespace vavo::pg
