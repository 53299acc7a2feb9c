#pragma once
// Type-to-search as list controls do it: characters typed less than 2000 ms apart add
// up to one search text of at most 32 characters; a character that would make a text
// nothing starts with is dropped and the text stays as it was.

#include <QElapsedTimer>
#include <QString>

#include <functional>

namespace vavo {

class IncrementalSearch {
public:
    using Clock = std::function<qint64()>; // milliseconds, any origin, never going back
    static constexpr qint64 kPauseMs = 2000;
    static constexpr int kMaxLength = 32;

    IncrementalSearch();

    void setClock(Clock clock) { m_clock = std::move(clock); }

    /// Adds typed text to the search and asks find() for the first row whose text starts
    /// with the whole search text. Returns that row, or -1 (the search text then stays).
    int type(const QString &typed, const std::function<int(const QString &)> &find);
    void reset() { m_text.clear(); }
    QString text() const { return m_text; }

private:
    Clock m_clock;
    QString m_text;
    qint64 m_last = 0;
    bool m_typed = false;
};

/// Whether a key press carries text to search for (not a control key, not a shortcut).
bool isSearchText(const QString &text, Qt::KeyboardModifiers modifiers);

} // namespace vavo
