#pragma once
#include <QCursor>
#include <QGuiApplication>

namespace vavo {

/// Shows the application-wide hourglass for its lifetime.
class OverrideCursorGuard {
public:
    explicit OverrideCursorGuard(Qt::CursorShape shape = Qt::WaitCursor) { QGuiApplication::setOverrideCursor(QCursor(shape)); }
    ~OverrideCursorGuard() { QGuiApplication::restoreOverrideCursor(); }
    OverrideCursorGuard(const OverrideCursorGuard &) = delete;
    OverrideCursorGuard &operator=(const OverrideCursorGuard &) = delete;
};

/// Lifts every override cursor for its lifetime (the normal pointer during a modal
/// dialog) and puts the same stack back afterwards.
class NormalCursorGuard {
public:
    NormalCursorGuard()
    {
        while (QGuiApplication::overrideCursor()) {
            m_saved.push_back(*QGuiApplication::overrideCursor());
            QGuiApplication::restoreOverrideCursor();
        }
    }
    ~NormalCursorGuard()
    {
        for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it)
            QGuiApplication::setOverrideCursor(*it);
    }
    NormalCursorGuard(const NormalCursorGuard &) = delete;
    NormalCursorGuard &operator=(const NormalCursorGuard &) = delete;

private:
    QList<QCursor> m_saved;
};

} // namespace vavo
