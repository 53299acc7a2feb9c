#pragma once
// Keeps the draft of the memo being edited: while edit mode is on (the window says when,
// through setEditMode, and where the memo comes from, through setMemoSource), the body editor's text
// goes to the draft store a quarter of a second after the first change (so that even a
// short edit is kept), then, while typing goes on, every interval, and at once when the
// window loses the focus. When edit mode ends, with the memo saved or the change dropped,
// the draft goes.
//
// The user-interface thread only turns the text into RTF; the durable write (which waits
// for the disk) runs on a writer thread of its own, in the order the drafts were made, so
// typing never waits for the disk.

#include "DraftStore.h"

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>

#include <functional>
#include <memory>

class QWidget;

namespace vavo {

class DBRichEdit;
class DraftWriter;

class DraftKeeper : public QObject {
    Q_OBJECT
public:
    /// From the first change after a pause to its draft.
    static constexpr int kFirstDelayMs = 250;
    /// Between two drafts while typing goes on: no typed character is older than this
    /// (and the write) when the program dies.
    static constexpr int kIntervalMs = 750;

    DraftKeeper(QWidget *window, DBRichEdit *editor, const QString &draftFile);
    ~DraftKeeper() override;

    /// The draft store, for reading and removing drafts on the user-interface thread.
    DraftStore &store() { return m_store; }
    /// The time between two drafts while typing goes on (the first change after a pause
    /// is drafted after kFirstDelayMs, or this when shorter). A body so large that making
    /// its draft takes long waits twenty times that long between drafts, so typing stays
    /// fluid.
    void setInterval(int ms)
    {
        m_interval = ms;
        m_spacing = ms;
    }
    /// Milliseconds until the next draft is made; -1 when none is due.
    int nextDraftIn() const { return m_timer.isActive() ? m_timer.remainingTime() : -1; }

    /// The memo that edit mode is on for, asked when it comes on (its body field ignored).
    void setMemoSource(std::function<Draft()> source) { m_source = std::move(source); }
    /// Follows edit mode: on, begin() on the memo source's memo; off, end().
    void setEditMode(bool on);

    /// Edit mode is on for this memo (its body field ignored); the editor's text is kept
    /// from the next change. Beginning again on the same memo changes nothing.
    void begin(const Draft &memo);
    /// The memo's fate is settled (saved or dropped): its draft goes, on disk when this returns.
    void end();
    bool active() const { return m_active; }
    /// Hands the editor's text to the writer now when it changed since the last time.
    void writeNow();
    /// Marks the text as changed (it was put in the editor by the program).
    void markChanged();
    /// Waits until every draft handed over is on disk (tests, benchmarks, the end of a run).
    void waitForWrites();

signals:
    /// The editor's text has been handed to the writer as draft number serial.
    void queued(quint64 serial);
    /// Draft number serial is on disk (a newer draft of the same memo may have taken the
    /// place of an older one still waiting: that one never reports).
    void written(quint64 serial);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onTextChanged();
    void warnOnce(const QString &why);

    QWidget *m_window;
    DBRichEdit *m_editor;
    DraftStore m_store;
    std::unique_ptr<DraftWriter> m_writer;
    Draft m_draft;
    std::function<Draft()> m_source;
    QTimer m_timer;
    int m_interval = kIntervalMs;
    int m_spacing = kIntervalMs; // m_interval, or longer for a body slow to turn into RTF
    QElapsedTimer m_sinceDraft;  // since the last draft was handed to the writer
    quint64 m_serial = 0;
    bool m_active = false;
    bool m_dirty = false;
    bool m_warned = false;
};

} // namespace vavo
