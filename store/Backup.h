#pragma once
// Copies of the store: online backups into database/backup/ with their rotation, the
// integrity checks, the restore of a copy, and the lock that tells a restore whether the
// program runs on a store.
//
// A copy is made on a connection of its own, in parts, under SQLite's locks, so it is
// consistent even while the program writes (the kernel copies the file when it can, else
// SQLite's online backup copies it page by page); it goes to a temporary file beside its
// target, is checked, written to disk, and only then takes its name. Nothing here shows
// a window; every failure throws StoreError with a message for the user.

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>

class QLockFile;

namespace vavo::backup {

/// Where the time comes from; tests give their own.
using Clock = std::function<QDateTime()>;
Clock systemClock();

/// programDir/database/backup
QString backupDirPath(const QString &programDir);
/// "Vavo-2026-12-15_120233.sqlite" (local time), or with "-suffix" before the extension.
QString backupFileName(const QDateTime &when, const QString &suffix = {});
/// The time in the name of a rotated backup ("Vavo-YYYY-MM-DD_HHMMSS[-N].sqlite[.zst]");
/// invalid for any other name, so copies kept before a restore are never rotated.
QDateTime rotatedBackupTime(const QString &fileName);

/// How a new copy is checked before it takes its name.
enum class Verify {
    /// The file's make-up without reading its pages: page count against the source's
    /// and the file's size, the header, the free-page list, the schema, the first row
    /// of each table. For a copy of a store that has just passed quick_check: the copy
    /// holds the same pages, and reading all of them again right after writing them
    /// would read the system's cache, not the disk, so it would find nothing new.
    Structure,
    /// PRAGMA quick_check on the copy: every page read again (on the reference store about
    /// three times the processor time of the copy itself).
    Quick,
    /// PRAGMA integrity_check on the copy: quick_check plus the indexes against their tables.
    Full,
};

/// Copies the store file source into target, which must not exist. The copy is online
/// (other connections may write meanwhile), checked as verify says, and written to disk
/// before it takes its name. Throws StoreError; nothing is left under target on failure.
/// Setting *stop (from another thread) ends the copy early with a StoreError.
void copyStore(const QString &source, const QString &target, const std::atomic_bool *stop = nullptr,
               Verify verify = Verify::Full);

/// The part of the store copied under one lock (32 MB; tests give less, to copy a small
/// store in many parts).
void setCopySliceBytes(qint64 bytes);

/// True when file is a copy compressed with zstd (by its first bytes, whatever its name).
bool isCompressedCopy(const QString &file);
/// Writes source compressed with zstd (content checksum on) to target, which must not
/// exist; written to disk before it takes its name. Throws StoreError; nothing is left
/// under target on failure.
void compressCopy(const QString &source, const QString &target, const std::atomic_bool *stop = nullptr);
/// Unpacks a copy made by compressCopy into target, which must not exist. Throws
/// StoreError when the copy is damaged or cut short (its checksum does not match).
void decompressCopy(const QString &source, const QString &target, const std::atomic_bool *stop = nullptr);
/// The findings of quick_check on a backup, compressed or not (a compressed one is
/// unpacked beside itself for the check); empty when it is sound.
QStringList copyProblems(const QString &file, const std::atomic_bool *stop = nullptr);

/// The findings of the Structure check on a database file (see Verify); empty when it
/// is sound. expectedPages, when not negative, is the number of pages the file must have.
QStringList structureProblems(const QString &file, qint64 expectedPages = -1);

/// Plays back the rollback journal that a write cut short by a crash left beside the
/// store file (SQLite does it on a connection that may write), so that a check sees the
/// store as it was before that write. Does nothing without a journal, or while a live
/// writer holds it. False with *error set when the journal cannot be played back (a file
/// the user may not write, for one).
bool rollBackInterruptedWrite(const QString &file, QString *error = nullptr);

/// The findings of PRAGMA integrity_check (or quick_check when quick) on the file; empty
/// when it is sound. A file that cannot be opened or is no database gives one finding.
/// A journal left by an interrupted write is played back first (rollBackInterruptedWrite).
/// Setting *stop (from another thread) interrupts the check: it then returns the one
/// finding checkStoppedText(), which says nothing of the file.
QStringList integrityProblems(const QString &file, bool quick = false, const std::atomic_bool *stop = nullptr);
QString checkStoppedText();

/// The rotated backups that the rotation removes from a folder holding these file names:
/// every one but the newest of each of the last 7 days and of each of the last 4 weeks
/// that have a backup. Names of other files are ignored.
QStringList filesToRotate(const QStringList &fileNames);

struct Result {
    QString file;       // the new backup
    QStringList removed; // the older ones the rotation removed
};
/// Makes a backup of the store of programDir into its backup folder, named after now
/// and compressed ("Vavo-2026-12-15_120233.sqlite.zst"), then applies the rotation (only
/// after the new copy passed its check). Copies made before, not compressed, count alike.
Result backupNow(const QString &programDir, const QDateTime &now, const std::atomic_bool *stop = nullptr,
                 Verify verify = Verify::Full);
/// True when the backup folder holds a rotated backup made on day.
bool backedUpOn(const QString &programDir, const QDate &day);
/// The newest backup in the backup folder (rotated or kept before a restore) that passes
/// quick_check; empty when there is none, or when *stop was set meanwhile.
QString latestGoodBackup(const QString &programDir, const std::atomic_bool *stop = nullptr);

// ---------------------------------------------------------------- running program

/// storeFile + ".lock": held by the program while it runs on that store, and by a restore
/// while it replaces it.
QString storeLockPath(const QString &storeFile);
/// Takes the store lock (a lock left by a dead process is taken over). Returns nullptr
/// when another process holds it; *holderPid and *holderApp then say who, when known.
/// When the lock file cannot be made at all, returns nullptr with *error set.
std::unique_ptr<QLockFile> tryLockStore(const QString &storeFile, qint64 *holderPid = nullptr,
                                        QString *holderApp = nullptr, QString *error = nullptr);

/// Puts the copy file (plain or compressed) in place of the store of programDir. Refuses (StoreError) while
/// another process holds the store lock, and when file is not a sound store. The current
/// store is first kept in the backup folder ("...-prima-del-ripristino.sqlite"), whose
/// path is returned (empty when there was no store).
QString restoreStore(const QString &programDir, const QString &file, const QDateTime &now);

} // namespace vavo::backup
