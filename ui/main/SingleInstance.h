#pragma once
// One running copy per user. The running copy holds a lock file in the user's runtime
// folder and, once its main window is being made, listens on a local socket there; a
// second start finds the lock taken, asks the running copy to restore and raise its
// main window, and ends.

#include <QLockFile>
#include <QLoggingCategory>
#include <QObject>
#include <QString>

#include <memory>

class QLocalServer;

namespace vavo {

/// Debug output of the single-instance machinery (off unless enabled by QT_LOGGING_RULES).
Q_DECLARE_LOGGING_CATEGORY(lcInstance)

namespace instance {

/// The user's runtime folder, where the lock and the socket live; the shared temporary
/// folder when the user has none that is usable, the names then carrying the user's id.
QString runtimeDir();
QString lockPath();
QString serverPath();

/// Takes the single-instance lock; a lock left by a copy that died is taken over.
/// Returns nullptr when another copy holds it, or when the lock file cannot be made at
/// all (then *error, when given, says why; otherwise it is left empty).
std::unique_ptr<QLockFile> tryLock(QString *error = nullptr);

/// True when this process holds the single-instance lock (taken by tryLock and not yet
/// released): no other copy of the program runs for this user.
bool heldByThisProcess();

/// Asks the running copy to restore and raise its main window. Returns true when it
/// answered within timeoutMs; false when nobody listens or no answer came.
bool activateRunningCopy(int timeoutMs = 2000);

} // namespace instance

/// The running copy's end of the activation channel.
class ActivationServer : public QObject {
    Q_OBJECT
public:
    explicit ActivationServer(QObject *parent = nullptr);
    ~ActivationServer() override;

    /// Starts listening (a socket left by a dead copy is removed first). Returns false,
    /// with a warning on stderr, when the socket cannot be made: the program then runs
    /// on, only a second start can no longer bring it to the front.
    bool listen();
    /// Stops listening and removes the socket.
    void stop();
    bool listening() const;

signals:
    /// A second start asked this copy to come to the front.
    void activationRequested();

private:
    void onNewConnection();
    QLocalServer *m_server = nullptr;
};

} // namespace vavo
