#pragma once
// A disk that fills up on demand, for tests: a SQLite VFS over the default one whose
// writes fail with SQLITE_FULL, as on a full disk, while the test says so. Registered as
// the default VFS, it serves every connection opened afterwards in this process,
// Qt's driver included (it uses the same SQLite library).
//
//   vavo::testing::FullDisk disk;            // before the store is opened
//   disk.fill(FullDisk::Journal);            // writes to rollback journals now fail
//   ...
//   disk.free();                             // space is back

#include <sqlite3.h>

#include <cstring>

namespace vavo::testing {

class FullDisk {
public:
    enum Files { Nothing = 0, Database = 1, Journal = 2, Everything = 3 };

    FullDisk()
    {
        if (!s_vfs.zName) {
            sqlite3_initialize();
            s_real = sqlite3_vfs_find(nullptr);
            s_vfs = *s_real;
            s_vfs.zName = "vavo-full-disk";
            s_vfs.szOsFile = int(sizeof(File)) + s_real->szOsFile;
            s_vfs.xOpen = &open;
            sqlite3_vfs_register(&s_vfs, 1);
        }
        s_full = Nothing;
    }
    ~FullDisk() { s_full = Nothing; }

    /// From now on, writes to these files fail with SQLITE_FULL.
    void fill(Files files) { s_full = files; }
    void free() { s_full = Nothing; }

private:
    struct File {
        sqlite3_file base;
        int kind;
        sqlite3_file *real() { return reinterpret_cast<sqlite3_file *>(this + 1); }
    };

    static File *file(sqlite3_file *f) { return reinterpret_cast<File *>(f); }

    static int open(sqlite3_vfs *, sqlite3_filename name, sqlite3_file *f, int flags, int *outFlags)
    {
        File *shim = file(f);
        std::memset(shim, 0, sizeof(File));
        const int rc = s_real->xOpen(s_real, name, shim->real(), flags, outFlags);
        if (rc != SQLITE_OK || !shim->real()->pMethods)
            return rc;
        shim->kind = (flags & SQLITE_OPEN_MAIN_DB) ? Database : Journal;
        s_methods = *shim->real()->pMethods; // the same methods for every file of this VFS
        s_methods.xClose = [](sqlite3_file *f) {
            const int rc = file(f)->real()->pMethods->xClose(file(f)->real());
            f->pMethods = nullptr;
            return rc;
        };
        s_methods.xRead = [](sqlite3_file *f, void *p, int n, sqlite3_int64 o) {
            return file(f)->real()->pMethods->xRead(file(f)->real(), p, n, o);
        };
        s_methods.xWrite = [](sqlite3_file *f, const void *p, int n, sqlite3_int64 o) {
            if (s_full & file(f)->kind)
                return SQLITE_FULL;
            return file(f)->real()->pMethods->xWrite(file(f)->real(), p, n, o);
        };
        s_methods.xTruncate = [](sqlite3_file *f, sqlite3_int64 size) {
            return file(f)->real()->pMethods->xTruncate(file(f)->real(), size);
        };
        s_methods.xSync = [](sqlite3_file *f, int flags) { return file(f)->real()->pMethods->xSync(file(f)->real(), flags); };
        s_methods.xFileSize = [](sqlite3_file *f, sqlite3_int64 *size) {
            return file(f)->real()->pMethods->xFileSize(file(f)->real(), size);
        };
        s_methods.xLock = [](sqlite3_file *f, int l) { return file(f)->real()->pMethods->xLock(file(f)->real(), l); };
        s_methods.xUnlock = [](sqlite3_file *f, int l) { return file(f)->real()->pMethods->xUnlock(file(f)->real(), l); };
        s_methods.xCheckReservedLock = [](sqlite3_file *f, int *out) {
            return file(f)->real()->pMethods->xCheckReservedLock(file(f)->real(), out);
        };
        s_methods.xFileControl = [](sqlite3_file *f, int op, void *arg) {
            return file(f)->real()->pMethods->xFileControl(file(f)->real(), op, arg);
        };
        s_methods.xSectorSize = [](sqlite3_file *f) { return file(f)->real()->pMethods->xSectorSize(file(f)->real()); };
        s_methods.xDeviceCharacteristics = [](sqlite3_file *f) {
            return file(f)->real()->pMethods->xDeviceCharacteristics(file(f)->real());
        };
        // No shared memory and no memory mapping: the stores use a rollback journal, and
        // every write must go through xWrite to be refused.
        s_methods.iVersion = 1;
        f->pMethods = &s_methods;
        return rc;
    }

    static inline sqlite3_vfs s_vfs{};
    static inline sqlite3_vfs *s_real = nullptr;
    static inline sqlite3_io_methods s_methods{};
    static inline int s_full = Nothing;
};

} // namespace vavo::testing
