#pragma once
// Per-user folders of a test or benchmark's own, so that the user's alias configuration,
// layout settings and activation socket are never touched.

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace vavo::testing {

/// Points XDG_CONFIG_HOME and XDG_RUNTIME_DIR at folders inside home (made here, the
/// runtime one private as the platform wants it). Call before anything reads them.
inline void isolateUserFolders(const QTemporaryDir &home)
{
    const QString config = home.filePath(QStringLiteral("config"));
    const QString runtime = home.filePath(QStringLiteral("runtime"));
    QDir().mkpath(config);
    QDir().mkpath(runtime);
    QFile::setPermissions(runtime, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
}

} // namespace vavo::testing
