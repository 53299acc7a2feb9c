#pragma once
// A write cut short as a crash cuts it: a child process opens the store, changes every
// memo inside a transaction with a cache too small to hold the change (so SQLite writes
// changed pages into the store file itself, their old contents kept in the journal), and
// ends without committing or closing anything. What it leaves is a real hot journal
// beside a store file that holds half a transaction.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <sqlite3.h>

#include <sys/wait.h>
#include <unistd.h>

namespace vavo::testing {

/// Leaves storeFile with a hot journal over an uncommitted change of every memo's body.
/// Returns false when the child could not do it (the caller fails its test).
inline bool leaveHotJournal(const QString &storeFile)
{
    const QByteArray path = QFile::encodeName(storeFile);
    const pid_t child = ::fork();
    if (child < 0)
        return false;
    if (child == 0) {
        // Only SQLite's C calls here, then _exit: nothing of the parent's Qt state is touched.
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(path.constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
            ::_exit(2);
        const char *sql = "PRAGMA cache_size=2; BEGIN;"
                          "UPDATE Data_Memo SET Data_Argomento = hex(randomblob(3000));";
        if (sqlite3_exec(db, sql, nullptr, nullptr, nullptr) != SQLITE_OK)
            ::_exit(3);
        ::_exit(0); // killed mid-write: no commit, no rollback, no close
    }
    int status = 0;
    if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    return QFile::exists(storeFile + QStringLiteral("-journal"));
}

} // namespace vavo::testing
