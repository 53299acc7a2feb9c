#include "WriteGate.h"

#include <QFileInfo>
#include <QHash>
#include <QMutex>

#include <memory>

namespace vavo {

QRecursiveMutex &writeGate(const QString &storeFile)
{
    static QMutex registryLock;
    static QHash<QString, std::shared_ptr<QRecursiveMutex>> gates;
    const QFileInfo info(storeFile);
    const QString key = info.exists() ? info.canonicalFilePath() : info.absoluteFilePath();
    QMutexLocker locker(&registryLock);
    std::shared_ptr<QRecursiveMutex> &gate = gates[key];
    if (!gate)
        gate = std::make_shared<QRecursiveMutex>();
    return *gate; // gates live as long as the process
}

} // namespace vavo
