#pragma once
// A Paradox table opened from disk: the .DB and, when present, its .MB, mapped
// into memory for the reader.
#include "ParadoxTable.h"

#include <QByteArray>
#include <QDir>
#include <QFile>

#include <memory>

namespace vavo::paradox {

class TableFile {
public:
    /// Opens `path` and the memo file beside it (same name, extension .MB in
    /// any letter case). Throws a ParadoxError when the table cannot be read.
    /// A non-zero `codePage` overrides the header's (see Table).
    explicit TableFile(const QString &path, int codePage = 0);
    TableFile(const TableFile &) = delete;
    TableFile &operator=(const TableFile &) = delete;

    const Table &table() const { return *m_table; }
    const QString &path() const { return m_path; }
    /// Empty when the table has no memo file.
    const QString &memoPath() const { return m_memoPath; }

private:
    QByteArrayView load(QFile &file, QByteArray &fallback);

    QString m_path;
    QString m_memoPath;
    QFile m_db;
    QFile m_mb;
    QByteArray m_dbCopy;
    QByteArray m_mbCopy;
    std::unique_ptr<Table> m_table;
};

/// The path of the file `name` in `dir`, letter case ignored (tables copied from
/// Windows keep whatever case they had); empty when there is none.
QString findFileIgnoringCase(const QDir &dir, const QString &name);

} // namespace vavo::paradox
