#include "SearchService.h"

#include "Database.h"
#include "ServerDriver.h"
#include "StoreError.h"

#include <QElapsedTimer>
#include <QScopeGuard>
#include <QSqlDriver>
#include <QTimer>

#include <libpq-fe.h>
#include <sqlite3.h>

#include <mutex>
#include <thread>

namespace vavo::search {

namespace {
// A batch is short, so that a query asked for meanwhile waits little.
constexpr int kBatchRows = 400;
constexpr int kBatchMs = 60;
// Before a query, at most this long is spent on queued memos.
constexpr int kCatchUpMs = 500;
// How many of the engine's steps a query runs between two looks at whether a newer
// request has come (a few milliseconds' worth).
constexpr int kProgressSteps = 2000;
// A stop sent to a server this recently may have reached the query after the one it
// was meant for: that one runs again.
constexpr qint64 kStopEchoMs = 2000;

template <typename T> T *driverHandle(const QSqlDatabase &db, const char *name, const char *otherName)
{
    if (!db.isOpen() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || (qstrcmp(v.typeName(), name) != 0 && qstrcmp(v.typeName(), otherName) != 0))
        return nullptr;
    return *static_cast<T *const *>(v.constData());
}
} // namespace

/// Stops a server query whose request a newer one has made pointless. The embedded store
/// needs none of this: its query looks for itself (SearchWorker::progressCheck). A server
/// runs the query in another process, which only a cancel request on a connection of its
/// own reaches; it is sent from a short thread of its own, never from the window's.
class QueryStop : public std::enable_shared_from_this<QueryStop> {
public:
    ~QueryStop() { end(); }
    /// On the worker: the request's query starts on conn (null: not a server).
    void begin(int request, PGconn *conn)
    {
        const std::lock_guard lock(m_mutex);
        m_request = request;
        m_cancel = conn ? PQgetCancel(conn) : nullptr;
        m_sent = false;
    }
    /// On the worker: the query has ended. A stop still on its way waits for this.
    void end()
    {
        const std::lock_guard lock(m_mutex);
        m_request = 0;
        if (m_cancel)
            PQfreeCancel(m_cancel);
        m_cancel = nullptr;
    }
    /// From any thread: stops the running query unless it is latest's.
    void stopUnless(int latest)
    {
        {
            const std::lock_guard lock(m_mutex);
            if (!m_cancel || m_sent || m_request == 0 || m_request == latest)
                return;
            m_sent = true;
        }
        std::thread([self = shared_from_this(), latest] {
            const std::lock_guard lock(self->m_mutex);
            if (!self->m_cancel || self->m_request == 0 || self->m_request == latest)
                return; // it ended meanwhile
            char error[256];
            PQcancel(self->m_cancel, error, int(sizeof error));
            self->m_lastSent.start();
        }).detach();
    }
    /// True when a stop was sent less than ms ago.
    bool sentWithin(qint64 ms)
    {
        const std::lock_guard lock(m_mutex);
        return m_lastSent.isValid() && m_lastSent.elapsed() < ms;
    }

private:
    std::mutex m_mutex;
    int m_request = 0;
    PGcancel *m_cancel = nullptr;
    bool m_sent = false;
    QElapsedTimer m_lastSent;
};

SearchService::SearchService(QObject *parent) : QObject(parent)
{
    qRegisterMetaType<vavo::search::Hit>();
    qRegisterMetaType<QList<vavo::search::Hit>>();
    m_thread.setObjectName(QStringLiteral("vavo-search"));
}

SearchService::~SearchService() { stop(); }

void SearchService::start(const QString &folder) { startWorker(folder, false); }

void SearchService::startServer(const QString &server) { startWorker(server, true); }

void SearchService::startWorker(const QString &location, bool onServer)
{
    stop();
    m_done = m_total = 0;
    m_error.clear();
    m_waiting.clear();
    m_stop = std::make_shared<QueryStop>();
    m_worker = new SearchWorker(location, onServer, &m_latest, m_stop);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &SearchWorker::progress, this, [this](qint64 done, qint64 total) {
        m_done = done;
        m_total = total;
        emit progress(done, total);
    });
    connect(m_worker, &SearchWorker::ready, this, [this] {
        m_done = m_total;
        emit ready();
    });
    connect(m_worker, &SearchWorker::results, this,
            [this](int request, const QString &text, int offset, const QList<Hit> &hits, qint64 total) {
                m_error.clear(); // the index answers: whatever kept it from opening has gone
                emit results(request, text, offset, hits, total);
            });
    connect(m_worker, &SearchWorker::failed, this, &SearchService::failed);
    connect(m_worker, &SearchWorker::stopped, this, &SearchService::stopped);
    connect(m_worker, &SearchWorker::broken, this, [this](const QString &message) { m_error = message; });
    m_thread.start(QThread::LowPriority);
    QMetaObject::invokeMethod(m_worker, &SearchWorker::open, Qt::QueuedConnection);
    // A search asked for while the worker was not there yet.
    if (const std::optional<Request> waiting = std::exchange(m_waitingRequest, std::nullopt);
        waiting && waiting->request == m_latest.load())
        QMetaObject::invokeMethod(m_worker, "run", Qt::QueuedConnection, Q_ARG(int, waiting->request),
                                  Q_ARG(QString, waiting->text), Q_ARG(int, waiting->offset), Q_ARG(int, waiting->limit));
    emit stateChanged();
}

void SearchService::stop()
{
    if (!m_thread.isRunning())
        return;
    m_latest.fetch_add(1); // drops whatever is still waiting, and stops a running query
    if (m_stop)
        m_stop->stopUnless(m_latest.load());
    QMetaObject::invokeMethod(m_worker, &SearchWorker::close, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_worker = nullptr;
}

void SearchService::setUnavailable(const QString &why)
{
    stop();
    m_error = why;
    m_waiting.clear();
    if (const std::optional<Request> waiting = std::exchange(m_waitingRequest, std::nullopt);
        waiting && waiting->request == m_latest.load())
        emit failed(waiting->request, QStringLiteral("La ricerca non è disponibile: %1").arg(why));
    emit stateChanged();
}

void SearchService::setWaiting(const QString &why)
{
    if (m_thread.isRunning())
        return;
    m_waiting = why;
    emit stateChanged();
}

int SearchService::search(const QString &text, int offset, int limit)
{
    const int request = ++m_next;
    m_latest.store(request);
    if (m_worker) {
        if (m_stop)
            m_stop->stopUnless(request);
        QMetaObject::invokeMethod(m_worker, "run", Qt::QueuedConnection, Q_ARG(int, request), Q_ARG(QString, text),
                                  Q_ARG(int, offset), Q_ARG(int, limit));
    } else if (!m_waiting.isEmpty()) {
        m_waitingRequest = Request{request, text, offset, limit};
    } else if (limit > 0) {
        // No worker, and none to wait for: the request is answered at once, never left
        // without an answer.
        const QString why = m_error.isEmpty() ? QStringLiteral("La ricerca non è disponibile")
                                              : QStringLiteral("La ricerca non è disponibile: %1").arg(m_error);
        QMetaObject::invokeMethod(this, [this, request, why] { emit failed(request, why); }, Qt::QueuedConnection);
    }
    return request;
}

void SearchService::catchUp()
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, &SearchWorker::catchUp, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- worker

SearchWorker::SearchWorker(const QString &location, bool onServer, const std::atomic<int> *latest,
                           std::shared_ptr<QueryStop> stop)
    : m_folder(location), m_onServer(onServer), m_latest(latest), m_stop(std::move(stop))
{
}

int SearchWorker::progressCheck(void *worker)
{
    // Non-zero stops the statement: only a query whose request is no longer the latest.
    const auto *w = static_cast<const SearchWorker *>(worker);
    return w->m_running != 0 && w->m_running != w->m_latest->load() ? 1 : 0;
}

SearchWorker::~SearchWorker() { close(); }

void SearchWorker::open()
{
    try {
        if (!m_db) {
            m_db = new Database(this);
            m_db->setDatabaseName(QStringLiteral("DB_Search"));
            if (m_onServer)
                m_db->setServer(m_folder);
            else
                m_db->setDirectory(m_folder);
            m_db->setBusyTimeout(1000);
        }
        if (!m_db->connected())
            m_db->setConnected(true);
        if (sqlite3 *handle = driverHandle<sqlite3>(m_db->connection(), "sqlite3*", "sqlite3*"))
            sqlite3_progress_handler(handle, kProgressSteps, &SearchWorker::progressCheck, this);
        bool busy = false;
        m_index = std::make_unique<Index>(m_db->connection());
        m_index->ensure(&busy);
        if (busy) {
            // The program is in a transaction of its own: later.
            m_index.reset();
            QTimer::singleShot(500, this, &SearchWorker::open);
            return;
        }
        m_total = m_index->pending();
        m_building = m_total > 0;
        if (m_building)
            emit progress(0, m_total);
        else
            tuneForSearches(m_db->connection()); // after a build, which needs no large cache
        scheduleStep(0);
        m_broken.clear();
    } catch (const StoreError &e) {
        m_index.reset();
        m_broken = e.message();
        emit broken(e.message());
    }
}

void SearchWorker::scheduleStep(int ms)
{
    if (m_stepQueued)
        return;
    m_stepQueued = true;
    QTimer::singleShot(ms, this, &SearchWorker::step);
}

void SearchWorker::step()
{
    m_stepQueued = false;
    if (!m_index)
        return;
    try {
        bool busy = false;
        const int n = m_index->indexPending(kBatchRows, kBatchMs, &busy);
        if (busy) {
            scheduleStep(500); // the program is in a transaction of its own: later
            return;
        }
        if (n > 0) {
            if (m_building) {
                m_done = std::min(m_done + n, m_total);
                emit progress(m_done, m_total);
            }
            scheduleStep(0); // via the event loop, so that queries go first
            return;
        }
        if (m_building) {
            m_building = false;
            m_done = m_total;
            tuneForSearches(m_db->connection());
        }
        emit ready();
    } catch (const StoreError &e) {
        emit broken(e.message());
        scheduleStep(5000);
    }
}

void SearchWorker::catchUp() { scheduleStep(0); }

void SearchWorker::run(int request, const QString &text, int offset, int limit)
{
    if (request != m_latest->load())
        return;
    // A server's index may have been made since (vavo-store reindex): look again.
    if (!m_index && m_onServer)
        open();
    if (!m_index) {
        emit failed(request, m_broken.isEmpty() ? QStringLiteral("La ricerca non è disponibile")
                                                : QStringLiteral("La ricerca non è disponibile: %1").arg(m_broken));
        return;
    }
    answer(request, text, offset, limit);
}

void SearchWorker::answer(int request, const QString &text, int offset, int limit)
{
    for (int attempt = 0;; ++attempt) {
        try {
            // The memos written since the last batch count, unless the whole index is still
            // being built: then the query reads what is there so far.
            if (!m_building) {
                QElapsedTimer clock;
                clock.start();
                bool busy = false;
                while (clock.elapsed() < kCatchUpMs && m_index->indexPending(kBatchRows, kBatchMs, &busy) > 0 && !busy) {
                    if (request != m_latest->load())
                        return;
                }
            }
            const ParsedQuery query = parseQuery(text);
            qint64 total = 0;
            QList<Hit> hits;
            {
                // While the query runs, a newer request stops it.
                m_running = request;
                m_stop->begin(request, m_onServer ? driverHandle<PGconn>(m_db->connection(), "PGconn*", "pg_conn*") : nullptr);
                const auto ended = qScopeGuard([this] {
                    m_running = 0;
                    m_stop->end();
                });
                hits = m_index->search(query, offset, limit, &total);
            }
            if (request != m_latest->load())
                return;
            emit results(request, text, offset, hits, offset == 0 ? total : -1);
            return;
        } catch (const StoreError &e) {
            if (request != m_latest->load()) {
                emit stopped(request); // for a newer request
                return;
            }
            // A server connection that broke is made again at the next request.
            if (m_onServer && m_db && pg::connectionLost(m_db->connection())) {
                m_index.reset();
                try {
                    m_db->setConnected(false);
                } catch (...) {
                }
            } else if (m_onServer && attempt == 0 && m_stop->sentWithin(kStopEchoMs)) {
                continue; // the stop of the query before reached this one
            }
            emit failed(request, e.message());
            return;
        }
    }
}

void SearchWorker::close()
{
    m_index.reset();
    if (m_db) {
        try {
            m_db->setConnected(false);
        } catch (...) {
        }
        delete m_db;
        m_db = nullptr;
    }
}

} // namespace vavo::search
