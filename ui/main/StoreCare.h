#pragma once
// The care the main window takes of its store: the lock that tells vavo-store the
// program runs on it, the check at start (a store that fails it is never written to),
// and the automatic backup, made on a worker thread of its own after the window is
// shown and at most once a day.
//
// The start-up check reads every page of the store (quick_check). The backup that
// follows it copies those same pages, so its copy is checked by its make-up only (page
// count, header, free pages, schema: see backup::Verify) and costs what a file copy
// costs, plus its compression. A later backup of a program left open for days re-reads its copy with
// quick_check, which checks the store as it is now at the same time.

#include "Backup.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <atomic>
#include <memory>

class QLockFile;
class QThread;
class QTimer;
class QWidget;

namespace vavo {

class Database;

class StoreCare : public QObject {
    Q_OBJECT
public:
    /// Stores up to this size are checked at once, before the window shows (it takes a
    /// few tens of milliseconds); larger ones on the worker, with writes held back meanwhile.
    static constexpr qint64 kCheckAtOnceBytes = 64 * 1024 * 1024;

    explicit StoreCare(QWidget *window);
    ~StoreCare() override;

    /// The time the backups are named after and dated by (tests give their own).
    void setClock(backup::Clock clock) { m_clock = std::move(clock); }
    /// How often a running program looks whether the day's backup is due (an hour; tests
    /// give less). Takes effect at windowShown.
    void setDueCheckInterval(int ms) { m_dueCheckMs = ms; }
    /// Stores larger than this are checked on the worker (kCheckAtOnceBytes; tests give
    /// less to take that path with a small store). For the whole process.
    static void setCheckAtOnceLimit(qint64 bytes) { s_checkAtOnceBytes = bytes; }

    /// Before database connects: takes the store's lock and checks a small store. Throws
    /// StoreError when vavo-store is restoring the store right now. A store that fails
    /// the check is opened with every write blocked.
    void open(Database *database);
    /// Once the window is shown: the check of a large store, then the day's backup.
    void windowShown();
    /// Stops the worker (an unfinished backup is dropped) and waits for it.
    void stop();

    /// The state seen so far.
    enum class Health { Unknown, Sound, Damaged };
    Health health() const { return m_health; }
    bool busy() const;

signals:
    /// The check on the worker (large stores) found the store damaged: writes are blocked
    /// from now on, and whatever else writes to the store must stop.
    void damageFound();
    /// The check on the worker (large stores) passed: writes are allowed, and other work
    /// on the store that waited for the check may start.
    void checkPassed();
    /// The worker has finished (checked, backed up, or failed); for tests.
    void workFinished();

private:
    void startWorker(bool check, bool backup);
    void onChecked(const QStringList &problems, const QString &latestGood);
    void onBackedUp(const QString &file, const QString &error);
    void backupIfDue();
    void showDamage(const QString &latestGood);

    QWidget *m_window;
    QPointer<Database> m_database;
    QString m_storeFile;
    QString m_programDir;
    backup::Clock m_clock = backup::systemClock();
    std::unique_ptr<QLockFile> m_lock;
    Health m_health = Health::Unknown;
    QString m_latestGood;
    QString m_damageProblem;
    bool m_damageShown = false;
    bool m_backupWarned = false;
    bool m_freshCheck = false; // the store passed quick_check at start, before the window showed
    int m_dueCheckMs = 60 * 60 * 1000;
    static inline qint64 s_checkAtOnceBytes = kCheckAtOnceBytes;
    QThread *m_worker = nullptr;
    std::atomic_bool m_stop{false};
    QTimer *m_daily = nullptr;
};

} // namespace vavo
