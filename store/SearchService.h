#pragma once
// The program's search, off the user-interface thread: a worker thread with a connection
// of its own brings the index up to date (the whole of it, in short batches, on the first
// open of a store made before the index existed) and runs the queries. Requests are
// answered in order; one that a newer request has made pointless is dropped unanswered,
// and one still running when a newer one comes is stopped. A request made before the
// worker starts (while the store is being checked) waits for it.

#include "SearchIndex.h"

#include <QObject>
#include <QThread>

#include <atomic>
#include <memory>
#include <optional>

namespace vavo {
class Database;
}

namespace vavo::search {

class SearchWorker;
class QueryStop;

class SearchService : public QObject {
    Q_OBJECT
public:
    explicit SearchService(QObject *parent = nullptr);
    ~SearchService() override;

    /// Starts the worker on the store in folder (the folder of Vavo.sqlite).
    void start(const QString &folder);
    /// Starts the worker on a catalogue on a server (a libpq URI or connection string).
    void startServer(const QString &server);
    /// Ends the worker; waits for a running batch or query to end.
    void stop();
    bool running() const { return m_thread.isRunning(); }
    /// Stops the worker, if any, and says why searching is not possible (error() from now
    /// on); a request that was waiting fails with that reason.
    void setUnavailable(const QString &why);
    /// Until the worker starts: why searches wait (waiting() from now on). The last request
    /// made meanwhile runs as soon as it starts.
    void setWaiting(const QString &why);
    QString waiting() const { return m_waiting; }

    /// Asks for the memos holding the words of text, from offset, at most limit. The
    /// answer comes as results() with the returned number; any earlier request still
    /// waiting is dropped.
    int search(const QString &text, int offset, int limit);
    /// Asks the worker to index what is queued (after a write of the program's own).
    void catchUp();

    /// While the index of a whole store is being built: done and total memos (0, 0 otherwise).
    qint64 buildDone() const { return m_done; }
    qint64 buildTotal() const { return m_total; }
    bool building() const { return m_total > 0 && m_done < m_total; }
    /// The last failure of the index itself (empty when none).
    QString error() const { return m_error; }

signals:
    void progress(qint64 done, qint64 total);
    /// The index holds every memo.
    void ready();
    /// total: how many memos hold the words (offset 0 only; -1 otherwise).
    void results(int request, const QString &text, int offset, const QList<vavo::search::Hit> &hits, qint64 total);
    void failed(int request, const QString &message);
    /// waiting() or error() changed.
    void stateChanged();
    /// The query of request was stopped, unanswered, because a newer request came.
    void stopped(int request);

private:
    void startWorker(const QString &location, bool onServer);

    struct Request {
        int request;
        QString text;
        int offset;
        int limit;
    };

    QThread m_thread;
    SearchWorker *m_worker = nullptr;
    std::atomic<int> m_latest{0};
    std::shared_ptr<QueryStop> m_stop;
    std::optional<Request> m_waitingRequest;
    int m_next = 0;
    qint64 m_done = 0;
    qint64 m_total = 0;
    QString m_error;
    QString m_waiting;
};

/// Lives in the service's thread.
class SearchWorker : public QObject {
    Q_OBJECT
public:
    /// location: the store's folder, or with onServer a server's connection string.
    SearchWorker(const QString &location, bool onServer, const std::atomic<int> *latest, std::shared_ptr<QueryStop> stop);
    ~SearchWorker() override;

public slots:
    void open();
    void step();
    void catchUp();
    void run(int request, const QString &text, int offset, int limit);
    void close();

signals:
    void progress(qint64 done, qint64 total);
    void ready();
    void results(int request, const QString &text, int offset, const QList<vavo::search::Hit> &hits, qint64 total);
    void failed(int request, const QString &message);
    void broken(const QString &message);
    void stopped(int request);

private:
    void scheduleStep(int ms);
    void answer(int request, const QString &text, int offset, int limit);
    static int progressCheck(void *worker);

    QString m_folder;
    bool m_onServer = false;
    QString m_broken; // why the index could not be opened
    const std::atomic<int> *m_latest;
    std::shared_ptr<QueryStop> m_stop;
    int m_running = 0; // the request whose query runs now
    vavo::Database *m_db = nullptr;
    std::unique_ptr<Index> m_index;
    qint64 m_done = 0;
    qint64 m_total = 0;
    bool m_stepQueued = false;
    bool m_building = false;
};

} // namespace vavo::search

Q_DECLARE_METATYPE(vavo::search::Hit)
