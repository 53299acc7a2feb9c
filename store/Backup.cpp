#include "Backup.h"

#include "ProgramFolder.h"
#include "SqliteHandle.h"
#include "StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QThread>

#include <sqlite3.h>
#include <zstd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <set>
#include <vector>
#include <unistd.h>

namespace vavo::backup {

namespace {

const QString kTimeFormat = QStringLiteral("yyyy-MM-dd_HHmmss");
const QString kRestoreSuffix = QStringLiteral("prima-del-ripristino");
const QString kCompressed = QStringLiteral(".zst");

QStringList backupNamePatterns() { return {QStringLiteral("Vavo-*.sqlite"), QStringLiteral("Vavo-*.sqlite.zst")}; }

QString native(const QString &path) { return QDir::toNativeSeparators(path); }

// Writes a file (or a folder's entries) to disk; false when the system refused.
bool syncPath(const QString &path)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool ok = ::fsync(fd) == 0;
    ::close(fd);
    return ok;
}

// Replaces target with source in one step (rename over it) and writes the folder's
// entry to disk, so that after a power cut the name holds the old or the new file.
void renameDurably(const QString &source, const QString &target)
{
    if (std::rename(QFile::encodeName(source).constData(), QFile::encodeName(target).constData()) != 0)
        throw StoreError(QStringLiteral("Impossibile dare il nome %1 alla copia: %2")
                             .arg(native(target), QString::fromLocal8Bit(strerror(errno))));
    syncPath(QFileInfo(target).absolutePath());
}

// The online copy itself. The source is read a slice at a time, so the program can
// commit between slices; a commit by another connection makes SQLite start the copy
// again, and after a few such restarts the rest is copied in one go. Returns the number
// of pages copied. (Larger slices were measured and cost the same: the copy runs at the
// speed of a plain file copy either way; small ones keep the program's commits waiting
// for a few milliseconds at most.)
int onlineCopy(const QString &source, const QString &temp, const std::atomic_bool *stop)
{
    sqlite::Connection src(source, sqlite::Connection::Mode::ReadWrite);
    // Reading the header now refuses a file that is no database before anything is made.
    src.exec(QStringLiteral("SELECT count(*) FROM sqlite_master"));
    sqlite::Connection dst(temp, sqlite::Connection::Mode::Create);
    // The copy is a new file that takes its name only once complete and checked: no
    // journal and no syncing while it is written; it is synced once at the end.
    dst.exec(QStringLiteral("PRAGMA journal_mode=OFF; PRAGMA synchronous=OFF;"));
    sqlite3_backup *copy = sqlite3_backup_init(dst.handle(), "main", src.handle(), "main");
    if (!copy)
        throw StoreError(QStringLiteral("Impossibile copiare %1: %2").arg(native(source), dst.lastError()));
    constexpr int kSlicePages = 1024;
    int restarts = 0;
    int lastRemaining = -1;
    int rc = SQLITE_OK;
    for (;;) {
        if (stop && stop->load()) {
            sqlite3_backup_finish(copy);
            throw StoreError(QStringLiteral("Copia di %1 interrotta.").arg(native(source)));
        }
        rc = sqlite3_backup_step(copy, restarts >= 3 ? -1 : kSlicePages);
        if (rc == SQLITE_DONE)
            break;
        if (rc == SQLITE_OK) {
            const int remaining = sqlite3_backup_remaining(copy);
            if (lastRemaining >= 0 && remaining > lastRemaining)
                ++restarts;
            lastRemaining = remaining;
            continue;
        }
        if ((rc & 0xff) == SQLITE_BUSY || (rc & 0xff) == SQLITE_LOCKED) {
            QThread::msleep(20); // a writer is committing: let it finish
            continue;
        }
        break;
    }
    const int pages = sqlite3_backup_pagecount(copy);
    sqlite3_backup_finish(copy);
    if (rc != SQLITE_DONE)
        throw StoreError(QStringLiteral("Copia di %1 non riuscita: %2").arg(native(source), QString::fromUtf8(sqlite3_errstr(rc))));
    // The copy stands alone: no write-ahead log, whatever mode the source was in.
    dst.exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
    return pages;
}

quint32 bigEndian32(const char *p)
{
    const auto *u = reinterpret_cast<const unsigned char *>(p);
    return quint32(u[0]) << 24 | quint32(u[1]) << 16 | quint32(u[2]) << 8 | quint32(u[3]);
}

QString quoted(const QString &name) { return QLatin1Char('"') + QString(name).replace(QLatin1Char('"'), QStringLiteral("\"\"")) + QLatin1Char('"'); }

std::atomic<qint64> g_sliceBytes{32 * 1024 * 1024};

// A file descriptor of the store file for reading, opened once per file and never
// closed: closing any descriptor of a file drops every lock this process holds on it
// (POSIX record locks), the program's own connection's included.
int readDescriptor(const QString &path)
{
    static std::mutex lock;
    static std::map<std::pair<dev_t, ino_t>, int> open;
    const QByteArray name = QFile::encodeName(path);
    struct stat st {};
    if (::stat(name.constData(), &st) != 0)
        return -1;
    const std::lock_guard<std::mutex> guard(lock);
    const auto found = open.find({st.st_dev, st.st_ino});
    if (found != open.end())
        return found->second;
    const int fd = ::open(name.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat opened {};
    ::fstat(fd, &opened);
    open[{opened.st_dev, opened.st_ino}] = fd; // kept even if the file was replaced meanwhile
    return opened.st_dev == st.st_dev && opened.st_ino == st.st_ino ? fd : -1;
}

bool readAt(int fd, char *into, qint64 size, qint64 at)
{
    while (size > 0) {
        const ssize_t n = ::pread(fd, into, size_t(size), at);
        if (n <= 0)
            return false;
        into += n;
        size -= n;
        at += n;
    }
    return true;
}

bool copyRange(int from, int to, qint64 at, qint64 size)
{
    loff_t in = at, out = at;
    while (size > 0) {
        const ssize_t n = ::copy_file_range(from, &in, to, &out, size_t(size), 0);
        if (n == 0)
            errno = EIO; // the file ends before its header says
        if (n <= 0)
            return false;
        size -= n;
    }
    return true;
}

// The copy made by the kernel, a slice at a time, for a store in rollback-journal mode
// (the program's): each slice is copied while this connection holds SQLite's shared lock,
// under which no other connection can change the file, and the slices make one consistent
// file only if the file's change counter and size (bytes 24 to 39 of its header, which
// every commit changes, as other connections' caches rely on) read the same at each;
// otherwise the copy starts again, and after a few such restarts the rest is copied under
// one lock. Costs a sixth of the processor time of the online backup, which copies page
// by page through user space. Returns -1 without copying when the store is not such a
// store or the kernel cannot copy the file; else the pages copied.
int kernelCopy(const QString &source, const QString &temp, const std::atomic_bool *stop)
{
    sqlite::Connection src(source, sqlite::Connection::Mode::ReadWrite);
    if (src.column(QStringLiteral("PRAGMA journal_mode")).value(0).toLower() != QLatin1String("delete"))
        return -1;
    const int in = readDescriptor(source);
    if (in < 0)
        return -1;
    const int out = ::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        throw StoreError(QStringLiteral("Impossibile creare la copia %1: %2").arg(native(temp), QString::fromLocal8Bit(strerror(errno))));
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closeOut{out};

    QByteArray version; // header bytes 24..39 when the copy began
    qint64 pageSize = 0, pages = 0, done = 0;
    int restarts = 0;
    while (done == 0 || done < pages * pageSize) {
        if (stop && stop->load())
            throw StoreError(QStringLiteral("Copia di %1 interrotta.").arg(native(source)));
        src.exec(QStringLiteral("BEGIN"));
        try {
            // Reading the schema takes the shared lock (and plays back a journal left by a crash).
            src.column(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        } catch (const StoreError &) {
            if ((sqlite3_extended_errcode(src.handle()) & 0xff) != SQLITE_BUSY)
                throw;
            src.exec(QStringLiteral("ROLLBACK"));
            QThread::msleep(20); // a writer has been committing for a while: let it finish
            continue;
        }
        char header[100];
        if (!readAt(in, header, sizeof header, 0)) {
            src.exec(QStringLiteral("COMMIT"));
            return -1;
        }
        const QByteArray now(header + 24, 16);
        if (version.isEmpty() || now != version) {
            if (!version.isEmpty())
                ++restarts;
            const auto u = [&](int at) {
                return quint32(quint8(header[at])) << 24 | quint32(quint8(header[at + 1])) << 16
                    | quint32(quint8(header[at + 2])) << 8 | quint32(quint8(header[at + 3]));
            };
            if (u(92) != u(24)) { // a page count the last writer did not keep: leave it to SQLite
                src.exec(QStringLiteral("COMMIT"));
                return -1;
            }
            const int sizeField = (quint8(header[16]) << 8) | quint8(header[17]);
            pageSize = sizeField == 1 ? 65536 : sizeField;
            pages = u(28);
            if (pages <= 0 || pageSize < 512) {
                src.exec(QStringLiteral("COMMIT"));
                return -1;
            }
            version = now;
            done = 0;
            if (::ftruncate(out, 0) != 0)
                throw StoreError(QStringLiteral("Impossibile scrivere la copia %1.").arg(native(temp)));
        }
        const qint64 total = pages * pageSize;
        const qint64 slice = restarts >= 3 ? total - done : std::min(g_sliceBytes.load(), total - done);
        const bool copied = copyRange(in, out, done, slice);
        const int error = errno;
        src.exec(QStringLiteral("COMMIT"));
        if (!copied) {
            if (done == 0 && (error == EXDEV || error == ENOSYS || error == EOPNOTSUPP || error == EINVAL))
                return -1; // this system or file system copies no files in the kernel
            throw StoreError(QStringLiteral("Copia di %1 non riuscita: %2").arg(native(source), QString::fromLocal8Bit(strerror(error))));
        }
        done += slice;
    }
    return int(pages);
}

struct Stamped {
    QDateTime time;
    int serial; // "-N" of a second copy in the same second
    QString name;
    bool operator>(const Stamped &o) const
    {
        return time != o.time ? time > o.time : serial != o.serial ? serial > o.serial : name > o.name;
    }
};

int serialOf(const QString &name)
{
    static const QRegularExpression serial(QStringLiteral("_\\d{6}-(\\d+)\\.sqlite(\\.zst)?$"));
    const auto m = serial.match(name);
    return m.hasMatch() ? m.captured(1).toInt() : 0;
}

QList<Stamped> stampedFiles(const QString &dir, bool rotatedOnly)
{
    static const QRegularExpression any(QStringLiteral("^Vavo-(\\d{4}-\\d{2}-\\d{2}_\\d{6})(-.+?)?\\.sqlite(\\.zst)?$"));
    QList<Stamped> out;
    const QStringList names = QDir(dir).entryList(backupNamePatterns(), QDir::Files);
    for (const QString &name : names) {
        QDateTime time = rotatedBackupTime(name);
        if (!time.isValid() && !rotatedOnly) {
            const auto m = any.match(name);
            if (m.hasMatch())
                time = QDateTime::fromString(m.captured(1), kTimeFormat);
        }
        if (time.isValid())
            out.append({time, serialOf(name), name});
    }
    std::sort(out.begin(), out.end(), std::greater<>());
    return out;
}

// A free name in dir for a copy made at when ("-1", "-2" when the second is taken), with
// extension after ".sqlite"; a name is taken by a copy of either form.
QString freeName(const QString &dir, const QDateTime &when, const QString &suffix, const QString &extension = {})
{
    const auto taken = [&](const QString &name) {
        return QFileInfo::exists(QDir(dir).filePath(name)) || QFileInfo::exists(QDir(dir).filePath(name + kCompressed));
    };
    QString name = backupFileName(when, suffix);
    for (int n = 1; taken(name); ++n)
        name = backupFileName(when, suffix.isEmpty() ? QString::number(n) : suffix + QLatin1Char('-') + QString::number(n));
    return QDir(dir).filePath(name + extension);
}

void makeFolder(const QString &dir)
{
    if (!QDir().mkpath(dir))
        throw StoreError(QStringLiteral("Impossibile creare la cartella %1.").arg(native(dir)));
}

} // namespace

void setCopySliceBytes(qint64 bytes) { g_sliceBytes = bytes; }

Clock systemClock()
{
    return [] { return QDateTime::currentDateTime(); };
}

QString backupDirPath(const QString &programDir) { return QDir(databaseDirPath(programDir)).filePath(QStringLiteral("backup")); }

QString backupFileName(const QDateTime &when, const QString &suffix)
{
    return QStringLiteral("Vavo-") + when.toString(kTimeFormat) + (suffix.isEmpty() ? QString() : QLatin1Char('-') + suffix)
        + QStringLiteral(".sqlite");
}

QDateTime rotatedBackupTime(const QString &fileName)
{
    static const QRegularExpression rotated(QStringLiteral("^Vavo-(\\d{4}-\\d{2}-\\d{2}_\\d{6})(-\\d+)?\\.sqlite(\\.zst)?$"));
    const auto m = rotated.match(fileName);
    return m.hasMatch() ? QDateTime::fromString(m.captured(1), kTimeFormat) : QDateTime();
}

namespace {
void copyStoreFile(const QString &source, const QString &target, const std::atomic_bool *stop, Verify verify, bool durable);
} // namespace

void copyStore(const QString &source, const QString &target, const std::atomic_bool *stop, Verify verify)
{
    copyStoreFile(source, target, stop, verify, true);
}

namespace {
// durable false: for a copy that only lives until it is compressed, and so is never
// written to disk on its own.
void copyStoreFile(const QString &source, const QString &target, const std::atomic_bool *stop, Verify verify, bool durable)
{
    const QFileInfo info(source);
    if (!info.isFile())
        throw StoreError(QStringLiteral("L'archivio %1 non esiste.").arg(native(source)));
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw StoreError(QStringLiteral("Il file %1 esiste già: non viene sovrascritto.").arg(native(target)));
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);
    QFile::remove(temp + QStringLiteral("-journal"));
    try {
        int pages = kernelCopy(info.absoluteFilePath(), temp, stop);
        if (pages < 0) {
            QFile::remove(temp);
            pages = onlineCopy(info.absoluteFilePath(), temp, stop);
        }
        const QStringList problems = verify == Verify::Structure ? structureProblems(temp, pages)
                                                                 : integrityProblems(temp, verify == Verify::Quick, stop);
        if (stop && stop->load())
            throw StoreError(QStringLiteral("Copia di %1 interrotta.").arg(native(source)));
        if (!problems.isEmpty())
            throw StoreError(QStringLiteral("La copia di %1 non supera il controllo di integrità: %2")
                                 .arg(native(source), problems.first()));
        if (durable && !syncPath(temp))
            throw StoreError(QStringLiteral("Impossibile scrivere su disco la copia %1.").arg(native(target)));
        if (QFileInfo::exists(target))
            throw StoreError(QStringLiteral("Il file %1 esiste già: non viene sovrascritto.").arg(native(target)));
        if (durable) {
            renameDurably(temp, target);
        } else if (std::rename(QFile::encodeName(temp).constData(), QFile::encodeName(target).constData()) != 0) {
            throw StoreError(QStringLiteral("Impossibile dare il nome %1 alla copia: %2")
                                 .arg(native(target), QString::fromLocal8Bit(strerror(errno))));
        }
    } catch (...) {
        QFile::remove(temp);
        QFile::remove(temp + QStringLiteral("-journal"));
        throw;
    }
}
} // namespace

namespace {

struct Descriptor {
    int fd = -1;
    ~Descriptor()
    {
        if (fd >= 0)
            ::close(fd);
    }
};

constexpr int kCompressionLevel = 3; // zstd's default: near its best ratio on RTF at a fraction of the time

QString systemError() { return QString::fromLocal8Bit(strerror(errno)); }

bool writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= size_t(n);
    }
    return true;
}

// Streams source through zstd (compressing or not) into a new file temp, made 0600.
template <typename Step>
void streamFile(const QString &source, const QString &temp, const std::atomic_bool *stop, size_t inChunk, size_t outChunk,
                Step step, const QString &failure)
{
    Descriptor in{::open(QFile::encodeName(source).constData(), O_RDONLY | O_CLOEXEC)};
    if (in.fd < 0)
        throw StoreError(QStringLiteral("Impossibile leggere %1: %2").arg(native(source), systemError()));
    Descriptor out{::open(QFile::encodeName(temp).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600)};
    if (out.fd < 0)
        throw StoreError(QStringLiteral("Impossibile creare %1: %2").arg(native(temp), systemError()));
    std::vector<char> inBuffer(inChunk), outBuffer(outChunk);
    for (;;) {
        if (stop && stop->load())
            throw StoreError(QStringLiteral("Copia di %1 interrotta.").arg(native(source)));
        const ssize_t n = ::read(in.fd, inBuffer.data(), inBuffer.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            throw StoreError(QStringLiteral("Impossibile leggere %1: %2").arg(native(source), systemError()));
        ZSTD_inBuffer input{inBuffer.data(), size_t(n), 0};
        const bool last = n == 0;
        bool finished = false;
        do {
            ZSTD_outBuffer output{outBuffer.data(), outBuffer.size(), 0};
            const size_t rc = step(&output, &input, last, &finished);
            if (ZSTD_isError(rc))
                throw StoreError(failure.arg(QString::fromUtf8(ZSTD_getErrorName(rc))));
            if (!writeAll(out.fd, outBuffer.data(), output.pos))
                throw StoreError(QStringLiteral("Impossibile scrivere %1: %2").arg(native(temp), systemError()));
        } while (input.pos < input.size || (last && !finished));
        if (last)
            break;
    }
    if (::fsync(out.fd) != 0)
        throw StoreError(QStringLiteral("Impossibile scrivere su disco %1.").arg(native(temp)));
}

} // namespace

bool isCompressedCopy(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray magic = f.read(4);
    return magic == QByteArray("\x28\xB5\x2F\xFD", 4);
}

void compressCopy(const QString &source, const QString &target, const std::atomic_bool *stop)
{
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw StoreError(QStringLiteral("Il file %1 esiste già: non viene sovrascritto.").arg(native(target)));
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);
    std::unique_ptr<ZSTD_CCtx, size_t (*)(ZSTD_CCtx *)> context(ZSTD_createCCtx(), ZSTD_freeCCtx);
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_compressionLevel, kCompressionLevel);
    // Every frame carries a checksum of its content, so a copy damaged on disk is found
    // when it is read back, not restored.
    ZSTD_CCtx_setParameter(context.get(), ZSTD_c_checksumFlag, 1);
    try {
        streamFile(source, temp, stop, ZSTD_CStreamInSize(), ZSTD_CStreamOutSize(),
                   [&](ZSTD_outBuffer *out, ZSTD_inBuffer *in, bool last, bool *finished) {
                       const size_t rc = ZSTD_compressStream2(context.get(), out, in, last ? ZSTD_e_end : ZSTD_e_continue);
                       *finished = rc == 0;
                       return rc;
                   },
                   QStringLiteral("Impossibile comprimere la copia %1: %2").arg(native(target)));
        if (QFileInfo::exists(target))
            throw StoreError(QStringLiteral("Il file %1 esiste già: non viene sovrascritto.").arg(native(target)));
        renameDurably(temp, target);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

void decompressCopy(const QString &source, const QString &target, const std::atomic_bool *stop)
{
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink())
        throw StoreError(QStringLiteral("Il file %1 esiste già: non viene sovrascritto.").arg(native(target)));
    const QString temp = target + QStringLiteral(".part");
    QFile::remove(temp);
    std::unique_ptr<ZSTD_DCtx, size_t (*)(ZSTD_DCtx *)> context(ZSTD_createDCtx(), ZSTD_freeDCtx);
    bool frameDone = true; // an empty file is no copy: the check below finds that
    bool sawData = false;
    try {
        streamFile(source, temp, stop, ZSTD_DStreamInSize(), ZSTD_DStreamOutSize(),
                   [&](ZSTD_outBuffer *out, ZSTD_inBuffer *in, bool, bool *finished) -> size_t {
                       sawData = sawData || in->size > 0;
                       const size_t rc = ZSTD_decompressStream(context.get(), out, in);
                       // 0: a frame ends here, all of it given out. A call with nothing
                       // to read or give says nothing of the frame just ended.
                       if (!ZSTD_isError(rc) && (in->size > 0 || out->pos > 0))
                           frameDone = rc == 0;
                       // Room left in out: zstd has given all it holds (at the end, with no
                       // input, it flushes what it kept back).
                       *finished = out->pos < out->size;
                       return rc;
                   },
                   QStringLiteral("La copia %1 è danneggiata: %2").arg(native(source)));
        if (!sawData || !frameDone)
            throw StoreError(QStringLiteral("La copia %1 è danneggiata: il file finisce prima del previsto.").arg(native(source)));
        renameDurably(temp, target);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
}

QStringList copyProblems(const QString &file, const std::atomic_bool *stop)
{
    if (!isCompressedCopy(file))
        return integrityProblems(file, true, stop);
    const QString unpacked = file + QStringLiteral(".verifica");
    QFile::remove(unpacked);
    const auto remove = qScopeGuard([&] { QFile::remove(unpacked); });
    try {
        decompressCopy(file, unpacked, stop);
    } catch (const StoreError &e) {
        return {stop && stop->load() ? checkStoppedText() : e.message()};
    }
    return integrityProblems(unpacked, true, stop);
}

bool rollBackInterruptedWrite(const QString &file, QString *error)
{
    const QString journal = file + QStringLiteral("-journal");
    if (!QFileInfo::exists(journal))
        return true;
    try {
        // Reading the schema on a connection that may write makes SQLite play the journal
        // back (when no live writer holds it), which a read-only connection cannot do: it
        // fails with "attempt to write a readonly database" and the store reads as damaged.
        sqlite::Connection db(file, sqlite::Connection::Mode::ReadWrite);
        db.column(QStringLiteral("SELECT count(*) FROM sqlite_master"));
        return true;
    } catch (const StoreError &e) {
        if (error)
            *error = QStringLiteral("la scrittura interrotta registrata in %1 non si può annullare (%2)")
                         .arg(native(journal), e.message());
        return false;
    }
}

QStringList integrityProblems(const QString &file, bool quick, const std::atomic_bool *stop)
{
    QString rollbackError;
    if (!rollBackInterruptedWrite(file, &rollbackError))
        return {rollbackError};
    try {
        sqlite::Connection db(file, sqlite::Connection::Mode::ReadOnly);
        // A check of a large store reads it all (tens of seconds on a cold disk): a set
        // stop interrupts it within a few thousand of SQLite's steps.
        if (stop) {
            sqlite3_progress_handler(
                db.handle(), 1000, [](void *flag) { return static_cast<const std::atomic_bool *>(flag)->load() ? 1 : 0; },
                const_cast<std::atomic_bool *>(stop));
        }
        QStringList rows = db.column(quick ? QStringLiteral("PRAGMA quick_check") : QStringLiteral("PRAGMA integrity_check"));
        if (rows == QStringList{QStringLiteral("ok")})
            return {};
        return rows;
    } catch (const StoreError &e) {
        if (stop && stop->load())
            return {checkStoppedText()};
        return {e.message()};
    }
}

QString checkStoppedText() { return QStringLiteral("controllo interrotto"); }

QStringList structureProblems(const QString &file, qint64 expectedPages)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {QStringLiteral("impossibile leggere %1").arg(native(file))};
    const QByteArray header = f.read(100);
    if (header.size() < 100 || !header.startsWith(QByteArrayLiteral("SQLite format 3\0")))
        return {QStringLiteral("%1 non è un archivio SQLite").arg(native(file))};
    const int sizeField = (quint8(header[16]) << 8) | quint8(header[17]);
    const qint64 pageSize = sizeField == 1 ? 65536 : sizeField;
    if (pageSize < 512 || pageSize > 65536 || (pageSize & (pageSize - 1)) != 0)
        return {QStringLiteral("dimensione di pagina non valida (%1)").arg(pageSize)};
    const qint64 fileSize = f.size();
    if (fileSize % pageSize != 0)
        return {QStringLiteral("la dimensione del file (%1 byte) non è un multiplo della pagina").arg(fileSize)};
    const qint64 pages = fileSize / pageSize;
    QStringList problems;
    // The page count in the header is trusted only when it was written with the last
    // change (the "valid for" number equals the change counter), as SQLite does.
    if (bigEndian32(header.constData() + 92) == bigEndian32(header.constData() + 24)
        && bigEndian32(header.constData() + 28) != pages)
        problems << QStringLiteral("l'intestazione conta %1 pagine, il file ne ha %2").arg(bigEndian32(header.constData() + 28)).arg(pages);
    if (expectedPages >= 0 && pages != expectedPages)
        problems << QStringLiteral("la copia ha %1 pagine invece di %2").arg(pages).arg(expectedPages);
    // The free-page list: trunk pages chained from the header, each naming its leaves;
    // every page named lies in the file, none twice, and they add up to the header's count.
    const quint32 freeCount = bigEndian32(header.constData() + 36);
    quint32 trunk = bigEndian32(header.constData() + 32);
    qint64 seen = 0;
    std::set<quint32> named;
    while (trunk != 0 && problems.isEmpty()) {
        if (trunk > pages || !named.insert(trunk).second) {
            problems << QStringLiteral("elenco delle pagine libere non valido (pagina %1)").arg(trunk);
            break;
        }
        ++seen;
        f.seek((trunk - 1) * pageSize);
        const QByteArray page = f.read(pageSize);
        const quint32 leaves = page.size() == pageSize ? bigEndian32(page.constData() + 4) : quint32(-1);
        if (leaves > quint32(pageSize / 4 - 2)) {
            problems << QStringLiteral("elenco delle pagine libere non valido (pagina %1)").arg(trunk);
            break;
        }
        for (quint32 i = 0; i < leaves; ++i) {
            const quint32 leaf = bigEndian32(page.constData() + 8 + 4 * i);
            if (leaf < 2 || leaf > pages || !named.insert(leaf).second) {
                problems << QStringLiteral("elenco delle pagine libere non valido (pagina %1)").arg(leaf);
                break;
            }
        }
        seen += leaves;
        trunk = bigEndian32(page.constData());
    }
    if (problems.isEmpty() && seen != freeCount)
        problems << QStringLiteral("l'intestazione conta %1 pagine libere, l'elenco ne ha %2").arg(freeCount).arg(seen);
    f.close();
    if (!problems.isEmpty())
        return problems;

    // The schema, and the first row of every table: its root page and the pages down to
    // its first leaf are read, so a table whose pages are not where the schema says fails.
    try {
        sqlite::Connection db(file, sqlite::Connection::Mode::ReadOnly);
        const QStringList tables = db.column(QStringLiteral(
            "SELECT name FROM sqlite_master WHERE type = 'table' AND rootpage > 0 ORDER BY name"));
        for (const QString &table : tables)
            db.column(QStringLiteral("SELECT 1 FROM %1 NOT INDEXED LIMIT 1").arg(quoted(table)));
    } catch (const StoreError &e) {
        return {e.message()};
    }
    return {};
}

QStringList filesToRotate(const QStringList &fileNames)
{
    QList<Stamped> files;
    for (const QString &name : fileNames) {
        const QDateTime time = rotatedBackupTime(name);
        if (time.isValid())
            files.append({time, serialOf(name), name});
    }
    std::sort(files.begin(), files.end(), std::greater<>());
    std::set<QDate> days;
    std::set<std::pair<int, int>> weeks;
    QStringList remove;
    for (const Stamped &f : std::as_const(files)) {
        bool keep = false;
        const QDate day = f.time.date();
        if (!days.count(day) && days.size() < 7) {
            days.insert(day);
            keep = true;
        }
        int year = 0;
        const int week = day.weekNumber(&year);
        if (!weeks.count({year, week}) && weeks.size() < 4) {
            weeks.insert({year, week});
            keep = true;
        }
        // A day or week already kept or past the count: its place is taken.
        days.insert(day);
        weeks.insert({year, week});
        if (!keep)
            remove << f.name;
    }
    return remove;
}

Result backupNow(const QString &programDir, const QDateTime &now, const std::atomic_bool *stop, Verify verify)
{
    const QString dir = backupDirPath(programDir);
    makeFolder(dir);
    Result result;
    result.file = freeName(dir, now, {}, kCompressed);
    // The consistent, checked copy first, then its compressed form in its place: a
    // daily copy takes a fraction of the store's room.
    const QString plain = result.file + QStringLiteral(".copia");
    QFile::remove(plain);
    try {
        copyStoreFile(storeFilePath(programDir), plain, stop, verify, false);
        compressCopy(plain, result.file, stop);
    } catch (...) {
        QFile::remove(plain);
        throw;
    }
    QFile::remove(plain);
    const QString newName = QFileInfo(result.file).fileName();
    for (const QString &name : filesToRotate(QDir(dir).entryList(backupNamePatterns(), QDir::Files))) {
        if (name == newName)
            continue; // the copy just made and checked is never the one to go
        if (QFile::remove(QDir(dir).filePath(name)))
            result.removed << QDir(dir).filePath(name);
    }
    return result;
}

bool backedUpOn(const QString &programDir, const QDate &day)
{
    for (const Stamped &f : stampedFiles(backupDirPath(programDir), true)) {
        if (f.time.date() == day)
            return true;
    }
    return false;
}

QString latestGoodBackup(const QString &programDir, const std::atomic_bool *stop)
{
    const QString dir = backupDirPath(programDir);
    for (const Stamped &f : stampedFiles(dir, false)) {
        if (stop && stop->load())
            return {};
        const QString path = QDir(dir).filePath(f.name);
        if (copyProblems(path, stop).isEmpty())
            return path;
    }
    return {};
}

QString storeLockPath(const QString &storeFile) { return storeFile + QStringLiteral(".lock"); }

std::unique_ptr<QLockFile> tryLockStore(const QString &storeFile, qint64 *holderPid, QString *holderApp, QString *error)
{
    auto lock = std::make_unique<QLockFile>(storeLockPath(storeFile));
    lock->setStaleLockTime(0); // only a dead holder makes it stale, never its age
    if (lock->tryLock(0))
        return lock;
    if (lock->error() == QLockFile::LockFailedError) {
        qint64 pid = 0;
        QString host, app;
        if (!lock->getLockInfo(&pid, &host, &app)) {
            // An empty or unreadable lock file left by a crash while it was written.
            if (lock->removeStaleLockFile() && lock->tryLock(0))
                return lock;
        }
        if (holderPid)
            *holderPid = pid;
        if (holderApp)
            *holderApp = app;
        return nullptr;
    }
    if (error)
        *error = QStringLiteral("Impossibile creare il file di blocco %1.").arg(native(storeLockPath(storeFile)));
    return nullptr;
}

QString restoreStore(const QString &programDir, const QString &file, const QDateTime &now)
{
    const QString store = storeFilePath(programDir);
    if (!QFileInfo(file).isFile())
        throw StoreError(QStringLiteral("La copia %1 non esiste.").arg(native(file)));
    if (QFileInfo(file).canonicalFilePath() == QFileInfo(store).canonicalFilePath())
        throw StoreError(QStringLiteral("%1 è l'archivio stesso, non una copia.").arg(native(file)));
    makeFolder(databaseDirPath(programDir));

    qint64 pid = 0;
    QString app, lockError;
    const auto lock = tryLockStore(store, &pid, &app, &lockError);
    if (!lock) {
        if (!lockError.isEmpty())
            throw StoreError(lockError);
        throw StoreError(QStringLiteral("L'archivio %1 è in uso (%2, processo %3): chiudere Vavo prima del ripristino.")
                             .arg(native(store), app.isEmpty() ? QStringLiteral("Vavo") : app)
                             .arg(pid));
    }

    // A compressed copy is unpacked beside the store first; the rest reads that.
    const QString given = file;
    QString plain = file;
    const QString unpacked = store + QStringLiteral(".restore-copia");
    const auto removeUnpacked = qScopeGuard([&] { QFile::remove(unpacked); });
    if (isCompressedCopy(given)) {
        QFile::remove(unpacked);
        decompressCopy(given, unpacked);
        plain = unpacked;
    }

    // The copy must be a sound store before anything is touched.
    const QStringList problems = integrityProblems(plain);
    if (!problems.isEmpty())
        throw StoreError(QStringLiteral("La copia %1 non supera il controllo di integrità: %2").arg(native(file), problems.first()));
    {
        sqlite::Connection db(plain, sqlite::Connection::Mode::ReadOnly);
        const QStringList tables = db.column(QStringLiteral(
            "SELECT lower(name) FROM sqlite_master WHERE type='table' AND lower(name) IN ('settori','argomenti','data_memo')"));
        if (tables.size() != 3)
            throw StoreError(QStringLiteral("%1 non è un archivio di Vavo: mancano le tabelle Settori, Argomenti o Data_Memo.")
                                 .arg(native(file)));
    }

    // The current store is kept first. A store too damaged for the online copy is kept
    // byte for byte, with its journal when it has one.
    QString kept;
    if (QFileInfo::exists(store)) {
        const QString dir = backupDirPath(programDir);
        makeFolder(dir);
        kept = freeName(dir, now, kRestoreSuffix);
        try {
            copyStore(store, kept);
        } catch (const StoreError &) {
            if (!QFile::copy(store, kept) || !syncPath(kept))
                throw StoreError(QStringLiteral("Impossibile conservare l'archivio attuale in %1: ripristino annullato.")
                                     .arg(native(kept)));
            const QString journal = store + QStringLiteral("-journal");
            if (QFileInfo::exists(journal))
                QFile::copy(journal, kept + QStringLiteral("-journal"));
        }
    }

    const QString temp = store + QStringLiteral(".restore");
    QFile::remove(temp);
    copyStore(plain, temp);
    // A journal left beside the old store would be played back into the new one.
    for (const char *extra : {"-journal", "-wal", "-shm"})
        QFile::remove(store + QLatin1String(extra));
    try {
        renameDurably(temp, store);
    } catch (...) {
        QFile::remove(temp);
        throw;
    }
    return kept;
}

} // namespace vavo::backup
