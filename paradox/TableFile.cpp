#include "TableFile.h"

#include <QFileInfo>

namespace vavo::paradox {

QString findFileIgnoringCase(const QDir &dir, const QString &name)
{
    const QString exact = dir.filePath(name);
    if (QFileInfo(exact).isFile())
        return exact;
    const QStringList entries = dir.entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString &entry : entries)
        if (entry.compare(name, Qt::CaseInsensitive) == 0)
            return dir.filePath(entry);
    return {};
}

QByteArrayView TableFile::load(QFile &file, QByteArray &fallback)
{
    if (!file.open(QIODevice::ReadOnly))
        throw ParadoxError(QStringLiteral("%1: impossibile aprire il file: %2").arg(file.fileName(), file.errorString()));
    const qint64 size = file.size();
    if (size == 0)
        return {};
    // Mapping keeps a memo file of gigabytes out of the heap; reading is the fallback.
    if (uchar *map = file.map(0, size))
        return QByteArrayView(reinterpret_cast<const char *>(map), size);
    fallback = file.readAll();
    if (fallback.size() != size)
        throw ParadoxError(QStringLiteral("%1: impossibile leggere il file: %2").arg(file.fileName(), file.errorString()));
    return fallback;
}

TableFile::TableFile(const QString &path, int codePage) : m_path(path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        throw ParadoxError(QStringLiteral("%1: il file non esiste").arg(path));
    m_db.setFileName(path);
    const QByteArrayView db = load(m_db, m_dbCopy);
    m_memoPath = findFileIgnoringCase(info.dir(), info.completeBaseName() + QStringLiteral(".MB"));
    QByteArrayView mb;
    if (!m_memoPath.isEmpty()) {
        m_mb.setFileName(m_memoPath);
        mb = load(m_mb, m_mbCopy);
    }
    m_table = std::make_unique<Table>(db, mb, !m_memoPath.isEmpty(), info.fileName(), codePage);
}

} // namespace vavo::paradox
