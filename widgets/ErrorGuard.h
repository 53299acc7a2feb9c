#pragma once
// The standard error box. Every event handler runs its body through guarded(), so that
// no exception crosses Qt's event loop: a failure ends the handler at the failing step,
// its message is shown with the application title as caption, and the program goes on.

#include <QString>
#include <exception>
#include <utility>

class QWidget;

namespace vavo {

/// The message as the error box shows it: a full stop is appended when the last
/// character sorts after "." (so "Tabella bloccata" gets one, "Errore!" does not).
QString errorBoxText(const QString &message);

/// Shows the standard error box for the exception being handled.
void showStandardError(std::exception_ptr error, QWidget *parent = nullptr);

/// Runs fn; on any exception shows the standard error box and returns false.
template <typename Fn>
bool guarded(QWidget *parent, Fn &&fn)
{
    try {
        std::forward<Fn>(fn)();
        return true;
    } catch (...) {
        showStandardError(std::current_exception(), parent);
        return false;
    }
}

} // namespace vavo
