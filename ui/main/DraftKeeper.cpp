#include "DraftKeeper.h"

#include "DBRichEdit.h"
#include "MessageBoxes.h"
#include "Rtf.h"
#include "StoreError.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEvent>
#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace vavo {

namespace text {
QString draftFailed(const QString &why)
{
    return QStringLiteral("Impossibile salvare la bozza del testo in modifica: %1\n\n"
                          "Il testo resta nell'editor: salvarlo con \"Salva modifiche\".")
        .arg(why);
}
} // namespace text

// The writer thread: saves and removals in the order given, on a connection of its own.
// A save waiting behind another save of the same memo takes its place: only the newest
// text matters.
class DraftWriter {
public:
    using Done = std::function<void(quint64 serial, const QString &error)>;

    DraftWriter(const QString &file, Done done) : m_store(file), m_done(std::move(done))
    {
        m_thread = std::thread([this] { run(); });
    }
    ~DraftWriter()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stopping = true; // what is queued is still written
        }
        m_wake.notify_all();
        m_thread.join();
    }

    void save(const Draft &draft, quint64 serial) { push({true, draft, serial}); }
    void remove(const Draft &memo) { push({false, memo, 0}); }

    void waitIdle()
    {
        std::unique_lock lock(m_mutex);
        m_idle.wait(lock, [this] { return m_queue.empty() && !m_busy; });
    }

private:
    struct Op {
        bool save;
        Draft draft;
        quint64 serial;
    };

    static bool sameMemo(const Draft &a, const Draft &b)
    {
        return a.store == b.store && a.sector == b.sector && a.topic == b.topic && a.title == b.title;
    }

    void push(Op op)
    {
        {
            std::lock_guard lock(m_mutex);
            if (op.save && !m_queue.empty() && m_queue.back().save && sameMemo(m_queue.back().draft, op.draft))
                m_queue.back() = std::move(op);
            else
                m_queue.push_back(std::move(op));
        }
        m_wake.notify_all();
    }

    void run()
    {
        for (;;) {
            Op op;
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [this] { return m_stopping || !m_queue.empty(); });
                if (m_queue.empty())
                    return; // stopping, and everything is written
                op = std::move(m_queue.front());
                m_queue.pop_front();
                m_busy = true;
            }
            QString error;
            try {
                if (op.save)
                    m_store.save(op.draft);
                else
                    m_store.remove(op.draft.store, op.draft.sector, op.draft.topic, op.draft.title);
            } catch (const StoreError &e) {
                error = e.message();
            }
            if (op.save || !error.isEmpty())
                m_done(op.serial, error);
            {
                std::lock_guard lock(m_mutex);
                m_busy = false;
            }
            m_idle.notify_all();
        }
    }

    DraftStore m_store;
    Done m_done;
    std::mutex m_mutex;
    std::condition_variable m_wake, m_idle;
    std::deque<Op> m_queue;
    bool m_busy = false;
    bool m_stopping = false;
    std::thread m_thread;
};

DraftKeeper::DraftKeeper(QWidget *window, DBRichEdit *editor, const QString &draftFile)
    : QObject(window), m_window(window), m_editor(editor), m_store(draftFile)
{
    m_writer = std::make_unique<DraftWriter>(draftFile, [this](quint64 serial, const QString &error) {
        // Back on the user-interface thread; the writer is joined before this object goes.
        QMetaObject::invokeMethod(
            this,
            [this, serial, error] {
                if (error.isEmpty())
                    emit written(serial);
                else
                    warnOnce(error); // a draft left behind is offered at the next start: nothing lost
            },
            Qt::QueuedConnection);
    });
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &DraftKeeper::writeNow);
    connect(m_editor, &QTextEdit::textChanged, this, &DraftKeeper::onTextChanged);
    m_window->installEventFilter(this);
}

DraftKeeper::~DraftKeeper() { m_writer.reset(); }

void DraftKeeper::begin(const Draft &memo)
{
    if (m_active && memo.store == m_draft.store && memo.sector == m_draft.sector && memo.topic == m_draft.topic
        && memo.title == m_draft.title)
        return;
    if (m_active)
        end();
    m_draft = memo;
    m_draft.body.clear();
    m_sinceDraft.invalidate();
    m_spacing = m_interval;
    m_active = true;
    m_dirty = false;
}

void DraftKeeper::setEditMode(bool on)
{
    if (!on)
        end();
    else if (m_source)
        begin(m_source());
}

void DraftKeeper::end()
{
    if (!m_active)
        return;
    m_active = false;
    m_dirty = false;
    m_timer.stop();
    // Behind any draft still waiting, and on disk before the user goes on: a draft never
    // outlives the edit whose fate is settled (a save is as slow, for the same reason).
    m_writer->remove(m_draft);
    m_writer->waitIdle();
}

void DraftKeeper::markChanged() { onTextChanged(); }

void DraftKeeper::onTextChanged()
{
    if (!m_active || !m_editor->canChange())
        return;
    m_dirty = true;
    // Not restarted by each key: while typing goes on, a draft is made every interval. The
    // first change after a pause waits only a moment, so a short edit is drafted too.
    if (!m_timer.isActive()) {
        const int first = std::min(kFirstDelayMs, m_interval);
        const qint64 sinceDraft = m_sinceDraft.isValid() ? m_sinceDraft.elapsed() : m_spacing;
        m_timer.start(int(std::max<qint64>(first, m_spacing - sinceDraft)));
    }
}

void DraftKeeper::writeNow()
{
    m_timer.stop();
    if (!m_active || !m_dirty)
        return;
    QElapsedTimer took;
    took.start();
    m_draft.body = rtf::write(*m_editor->document());
    m_draft.savedAt = QDateTime::currentDateTime();
    m_dirty = false;
    m_writer->save(m_draft, ++m_serial);
    m_sinceDraft.start();
    emit queued(m_serial);
    m_spacing = int(std::max<qint64>(m_interval, took.elapsed() * 20));
}

void DraftKeeper::waitForWrites()
{
    m_writer->waitIdle();
    QCoreApplication::sendPostedEvents(this);
}

bool DraftKeeper::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::WindowDeactivate)
        writeNow();
    return QObject::eventFilter(watched, event);
}

void DraftKeeper::warnOnce(const QString &why)
{
    if (m_warned)
        return;
    m_warned = true;
    MessageBoxes::current().warning(text::draftFailed(why), MessageBoxes::applicationTitle(), m_window);
}

} // namespace vavo
