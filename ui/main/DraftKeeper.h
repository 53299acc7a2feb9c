#pragma once
// Keeps the draft of the memo being edited: while edit mode is on, the body editor's text
// goes to the draft store a couple of seconds after a change (while typing goes on, every
// couple of seconds) and at once when the window loses the focus. When edit mode ends,
// with the memo saved or the change dropped, the draft goes.

#include "DraftStore.h"

#include <QObject>
#include <QTimer>

class QWidget;

namespace vavo {

class DBRichEdit;

class DraftKeeper : public QObject {
    Q_OBJECT
public:
    static constexpr int kIntervalMs = 2000;

    DraftKeeper(QWidget *window, DBRichEdit *editor, const QString &draftFile);

    DraftStore &store() { return m_store; }
    void setInterval(int ms) { m_timer.setInterval(ms); }

    /// Edit mode is on for this memo (its body field ignored); the editor's text is kept
    /// from the next change. Beginning again on the same memo changes nothing.
    void begin(const Draft &memo);
    /// The memo's fate is settled (saved or dropped): its draft goes.
    void end();
    bool active() const { return m_active; }
    /// Writes the editor's text now when it changed since the last write.
    void writeNow();
    /// Marks the text as changed (it was put in the editor by the program).
    void markChanged();

signals:
    /// A draft has been written (tests and benchmarks wait for it).
    void written();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void onTextChanged();
    void warnOnce(const QString &why);

    QWidget *m_window;
    DBRichEdit *m_editor;
    DraftStore m_store;
    Draft m_draft;
    QTimer m_timer;
    bool m_active = false;
    bool m_dirty = false;
    bool m_warned = false;
};

} // namespace vavo
