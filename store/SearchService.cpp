#include "SearchService.h"

#include "Database.h"
#include "ServerDriver.h"
#include "StoreError.h"

#include <QElapsedTimer>
#include <QTimer>

namespace vavo::search {

namespace {
// A batch is short, so that a query asked for meanwhile waits little.
constexpr int kBatchRows = 400;
constexpr int kBatchMs = 60;
// Before a query, at most this long is spent on queued memos.
constexpr int kCatchUpMs = 500;
} // namespace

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
    m_worker = new SearchWorker(location, onServer, &m_latest);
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
    connect(m_worker, &SearchWorker::results, this, &SearchService::results);
    connect(m_worker, &SearchWorker::failed, this, &SearchService::failed);
    connect(m_worker, &SearchWorker::broken, this, [this](const QString &message) { m_error = message; });
    m_thread.start(QThread::LowPriority);
    QMetaObject::invokeMethod(m_worker, &SearchWorker::open, Qt::QueuedConnection);
}

void SearchService::stop()
{
    if (!m_thread.isRunning())
        return;
    m_latest.fetch_add(1); // drops whatever is still waiting
    QMetaObject::invokeMethod(m_worker, &SearchWorker::close, Qt::BlockingQueuedConnection);
    m_thread.quit();
    m_thread.wait();
    m_worker = nullptr;
}

void SearchService::setUnavailable(const QString &why)
{
    stop();
    m_error = why;
}

int SearchService::search(const QString &text, int offset, int limit)
{
    const int request = ++m_next;
    m_latest.store(request);
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, "run", Qt::QueuedConnection, Q_ARG(int, request), Q_ARG(QString, text),
                                  Q_ARG(int, offset), Q_ARG(int, limit));
    return request;
}

void SearchService::catchUp()
{
    if (m_worker)
        QMetaObject::invokeMethod(m_worker, &SearchWorker::catchUp, Qt::QueuedConnection);
}

// ---------------------------------------------------------------- worker

SearchWorker::SearchWorker(const QString &location, bool onServer, const std::atomic<int> *latest)
    : m_folder(location), m_onServer(onServer), m_latest(latest)
{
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
        const QList<Hit> hits = m_index->search(query, offset, limit, &total);
        if (request != m_latest->load())
            return;
        emit results(request, text, offset, hits, offset == 0 ? total : -1);
    } catch (const StoreError &e) {
        // A server connection that broke is made again at the next request.
        if (m_onServer && m_db && pg::connectionLost(m_db->connection())) {
            m_index.reset();
            try {
                m_db->setConnected(false);
            } catch (...) {
            }
        }
        emit failed(request, e.message());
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
