#include "SingleInstance.h"

#include <QCoreApplication>
#include <QDir>
#include <QSysInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QPointer>
#include <QStandardPaths>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vavo {

Q_LOGGING_CATEGORY(lcInstance, "vavo.instance", QtWarningMsg)

namespace {
const QByteArray kRequest = "activate\n";
const QByteArray kAnswer = "ok\n";
} // namespace

namespace instance {

namespace {

QString userRuntimeDir() { return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation); }

// The names of the lock and the socket. In the user's own runtime folder they are plain;
// in the temporary folder that every user shares, they carry the user's id, or a second
// user would find the first one's lock and end without a window.
QString baseName()
{
    if (!userRuntimeDir().isEmpty())
        return QStringLiteral("Vavo");
#ifdef Q_OS_UNIX
    return QStringLiteral("Vavo-%1").arg(::getuid());
#else
    return QStringLiteral("Vavo-") + qEnvironmentVariable("USERNAME");
#endif
}

} // namespace

QString runtimeDir()
{
    QString dir = userRuntimeDir();
    if (dir.isEmpty())
        dir = QDir::tempPath();
    return dir;
}

QString lockPath() { return QDir(runtimeDir()).filePath(baseName() + QStringLiteral(".lock")); }
QString serverPath() { return QDir(runtimeDir()).filePath(baseName() + QStringLiteral(".socket")); }

std::unique_ptr<QLockFile> tryLock(QString *error)
{
    QDir().mkpath(runtimeDir());
    auto lock = std::make_unique<QLockFile>(lockPath());
    // Only a dead owner makes the lock stale, never its age: a copy may run for weeks.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0))
        return lock;
    if (lock->error() == QLockFile::LockFailedError) {
        // tryLock() already takes over a lock whose owner is gone; removeStaleLockFile()
        // covers an unreadable or empty lock file left by a crash while writing it.
        qint64 pid = 0;
        QString host, app;
        if (!lock->getLockInfo(&pid, &host, &app) && lock->removeStaleLockFile() && lock->tryLock(0))
            return lock;
        return nullptr;
    }
    if (error)
        *error = QStringLiteral("impossibile creare il file di blocco %1").arg(QDir::toNativeSeparators(lockPath()));
    return nullptr;
}

bool heldByThisProcess()
{
    // The lock file names its holder: read it rather than remember, so a released lock
    // (or one taken over after this process let it go) never counts.
    QLockFile lock(lockPath());
    qint64 pid = 0;
    QString host, app;
    return lock.getLockInfo(&pid, &host, &app) && pid == QCoreApplication::applicationPid()
        && host == QSysInfo::machineHostName();
}

bool activateRunningCopy(int timeoutMs)
{
    QLocalSocket socket;
    socket.connectToServer(serverPath());
    if (!socket.waitForConnected(timeoutMs)) {
        qCDebug(lcInstance) << "no running copy answers on" << serverPath();
        return false;
    }
    socket.write(kRequest);
    socket.flush();
    QByteArray answer;
    while (!answer.endsWith('\n') && socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    socket.disconnectFromServer();
    qCDebug(lcInstance) << "running copy answered" << answer.trimmed();
    return answer == kAnswer;
}

} // namespace instance

ActivationServer::ActivationServer(QObject *parent) : QObject(parent) {}

ActivationServer::~ActivationServer() { stop(); }

bool ActivationServer::listen()
{
    if (listening())
        return true;
    QDir().mkpath(instance::runtimeDir());
    if (!m_server) {
        m_server = new QLocalServer(this);
        m_server->setSocketOptions(QLocalServer::UserAccessOption);
        connect(m_server, &QLocalServer::newConnection, this, &ActivationServer::onNewConnection);
    }
    // This copy holds the single-instance lock, so a socket already there is stale.
    QLocalServer::removeServer(instance::serverPath());
    if (!m_server->listen(instance::serverPath())) {
        qCWarning(lcInstance) << "cannot listen on" << instance::serverPath() << m_server->errorString();
        return false;
    }
    qCDebug(lcInstance) << "listening on" << instance::serverPath();
    return true;
}

void ActivationServer::stop()
{
    if (m_server && m_server->isListening())
        m_server->close(); // also removes the socket file
}

bool ActivationServer::listening() const { return m_server && m_server->isListening(); }

void ActivationServer::onNewConnection()
{
    while (QLocalSocket *socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        // A client that never speaks is dropped after a while.
        QTimer::singleShot(5000, socket, [socket] { socket->abort(); });
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            if (!socket->canReadLine()) {
                if (socket->bytesAvailable() > 64)
                    socket->abort();
                return;
            }
            const QByteArray line = socket->readLine(64);
            if (line == kRequest) {
                qCDebug(lcInstance) << "activation requested";
                emit activationRequested();
                socket->write(kAnswer);
                socket->flush();
            }
            socket->disconnectFromServer();
        });
    }
}

} // namespace vavo
