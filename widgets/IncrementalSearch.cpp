#include "IncrementalSearch.h"

#include <memory>

namespace vavo {

IncrementalSearch::IncrementalSearch()
{
    auto timer = std::make_shared<QElapsedTimer>();
    timer->start();
    m_clock = [timer] { return timer->elapsed(); };
}

int IncrementalSearch::type(const QString &typed, const std::function<int(const QString &)> &find)
{
    const qint64 now = m_clock();
    if (!m_typed || now - m_last >= kPauseMs)
        m_text.clear();
    m_typed = true;
    m_last = now;
    if (m_text.size() + typed.size() > kMaxLength)
        return -1;
    const QString candidate = m_text + typed;
    const int row = find(candidate);
    if (row >= 0)
        m_text = candidate;
    return row;
}

bool isSearchText(const QString &text, Qt::KeyboardModifiers modifiers)
{
    if (text.isEmpty() || (modifiers & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier)))
        return false;
    for (const QChar c : text)
        if (!c.isPrint())
            return false;
    return true;
}

} // namespace vavo
