#pragma once
// When a window showing the catalogue reads its lists again after other clients of the same
// server catalogue have changed it (Database::changedElsewhere).
//
// Notices are gathered for a short while, so that a burst of them (another client's import,
// a sector deleted with its topics) makes one re-read. The re-read is then due only when the
// window is not busy: while its busy check says so (edit mode, a dialog, a list dropped
// down), the watch waits and asks again, keeping what it has gathered. The window is told
// which lists to read again, from the highest one that changed: its queries' chain brings
// the lower ones along.
//
// Notices travel over the store's connection. When that connection is lost while nobody
// uses it (the server restarted, the network broke), the watch makes it again by itself:
// it asks the server from another thread whether it answers, waiting longer after each
// failed attempt, and reconnects once it does; the reconnection tells of every table, so
// the lists are read again once. While a transaction is open (edit mode) it leaves the link
// alone: the save makes it again, keeping the edit.

#include <QFlags>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>

namespace vavo {

class Database;

class ChangeWatch : public QObject {
    Q_OBJECT
public:
    enum List { Sectors = 0x1, Topics = 0x2, Titles = 0x4 };
    Q_DECLARE_FLAGS(Lists, List)
    Q_FLAG(Lists)

    explicit ChangeWatch(Database *db, QObject *parent = nullptr);

    /// Asked each time a re-read is due; while it returns true the re-read waits.
    void setBusyCheck(std::function<bool()> busy) { m_busy = std::move(busy); }
    /// How long notices are gathered before a re-read, and how often a waiting re-read asks
    /// again (default 300 ms).
    void setDelay(int ms);
    int delay() const { return m_timer.interval(); }

    /// How long after the link was found lost the first attempt to make it again comes; each
    /// failed attempt doubles the wait, up to 30 s (default 1000 ms).
    void setRelinkDelay(int ms);

    /// The lists changed by others and not yet read again.
    Lists pending() const { return m_pending; }

    /// The list that shows the rows of a store table (Settori, Argomenti, Data_Memo).
    static List listOf(const QString &table);

signals:
    /// Time to read these lists again (never empty). The lower lists follow the highest.
    void rereadDue(vavo::ChangeWatch::Lists lists);

private:
    void noticed(const QStringList &tables);
    void settle();
    /// Run every second: finds a lost link and plans the attempt to make it again.
    void checkLink();
    /// Asks the server from another thread whether it answers; relink follows.
    void probe();
    void relink(bool answers);

    QPointer<Database> m_db;
    std::function<bool()> m_busy;
    Lists m_pending;
    QTimer m_timer;
    QTimer m_linkCheck;
    QTimer m_relinkTimer;
    int m_relinkDelay = 1000;
    int m_nextRelink = 1000;
    bool m_probing = false;
};

} // namespace vavo

Q_DECLARE_OPERATORS_FOR_FLAGS(vavo::ChangeWatch::Lists)
