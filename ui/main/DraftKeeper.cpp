#include "DraftKeeper.h"

#include "DBRichEdit.h"
#include "MessageBoxes.h"
#include "Rtf.h"
#include "StoreError.h"

#include <QEvent>
#include <QWidget>

namespace vavo {

namespace text {
QString draftFailed(const QString &why)
{
    return QStringLiteral("Impossibile salvare la bozza del testo in modifica: %1\n\n"
                          "Il testo resta nell'editor: salvarlo con \"Salva modifiche\".")
        .arg(why);
}
} // namespace text

DraftKeeper::DraftKeeper(QWidget *window, DBRichEdit *editor, const QString &draftFile)
    : QObject(window), m_window(window), m_editor(editor), m_store(draftFile)
{
    m_timer.setSingleShot(true);
    m_timer.setInterval(kIntervalMs);
    connect(&m_timer, &QTimer::timeout, this, &DraftKeeper::writeNow);
    connect(m_editor, &QTextEdit::textChanged, this, &DraftKeeper::onTextChanged);
    m_window->installEventFilter(this);
}

void DraftKeeper::begin(const Draft &memo)
{
    if (m_active && memo.store == m_draft.store && memo.sector == m_draft.sector && memo.topic == m_draft.topic
        && memo.title == m_draft.title)
        return;
    if (m_active)
        end();
    m_draft = memo;
    m_draft.body.clear();
    m_active = true;
    m_dirty = false;
}

void DraftKeeper::end()
{
    if (!m_active)
        return;
    m_active = false;
    m_dirty = false;
    m_timer.stop();
    try {
        m_store.remove(m_draft.store, m_draft.sector, m_draft.topic, m_draft.title);
    } catch (const StoreError &e) {
        // A draft left behind is offered again at the next start: no text is lost.
        warnOnce(e.message());
    }
}

void DraftKeeper::markChanged() { onTextChanged(); }

void DraftKeeper::onTextChanged()
{
    if (!m_active || !m_editor->canChange())
        return;
    m_dirty = true;
    // Not restarted by each key: while typing goes on, a draft is written every interval.
    if (!m_timer.isActive())
        m_timer.start();
}

void DraftKeeper::writeNow()
{
    m_timer.stop();
    if (!m_active || !m_dirty)
        return;
    m_draft.body = rtf::write(*m_editor->document());
    m_draft.savedAt = QDateTime::currentDateTime();
    try {
        m_store.save(m_draft);
        m_dirty = false;
        emit written();
    } catch (const StoreError &e) {
        warnOnce(e.message());
    }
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
