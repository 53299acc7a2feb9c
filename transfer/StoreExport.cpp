/*
 * Reads a store and writes its memos into a folder tree with an HTML index and a catalogue file.
 * Exporter::run opens the store read-only, then readCatalogue loads every sector and topic with
 * its memo count and filters them by the chosen sector and topic. It gives each one a folder name.
 * Before any write, run refuses an earlier export and any symbolic link in the way, unless
 * overwrite is set. It then writes the memo files one by one through writeMemoFile while the
 * catalogue and index lines build up in save files, which are committed only after a final flush.
 * Any failure or a stop is thrown as Failure and caught at the end of run, which turns it into the
 * returned ExportResult.
 */
#include "StoreExport.h"

#include "Catalogue.h"
#include "FileNames.h"

#include "Dialect.h"
#include "ProgramFolder.h"
#include "StoreCopy.h"
#include "StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSaveFile>
#include <QUrl>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <filesystem>
#include <memory>
#include <system_error>
#include <vector>

namespace vavo::transfer {
namespace {

// Equal descriptions are kept in id order, so the order in which folder names are claimed is the
// same on every run.
const char kSectors[] = "SELECT Id_Settore, Descrizione FROM Settori ORDER BY Descrizione, Id_Settore";
const char kTopics[] =
    "SELECT Id_Argomento, Descrizione FROM Argomenti WHERE Id_Settore = ? ORDER BY Descrizione, Id_Argomento";
// One grouped query gives the count of every sector and topic pair; the topics read later take
// theirs from a hash instead of a query each.
const char kCounts[] = "SELECT Id_Settore, Id_Argomento, COUNT(*) FROM Data_Memo GROUP BY Id_Settore, Id_Argomento";
const char kMemos[] =
    "SELECT Titolo, Data_Argomento FROM Data_Memo WHERE Id_Settore = ? AND Id_Argomento = ? ORDER BY Titolo";

// An empty message stands for a stop asked by progress, which sets cancelled instead of error.
struct Failure {
    QString message;
};

struct Topic {
    qint32 id = 0;
    QString description;
    QString folder;
    qint64 memos = 0;
};
struct Sector {
    qint32 id = 0;
    QString description;
    QString folder;
    std::vector<Topic> topics;
};

// Packs the sector into the high 32 bits and the topic into the low 32, e.g. sector 2, topic 5
// gives 0x0000000200000005. Casting the topic through quint32 keeps a negative id from
// sign-extending into the sector's half.
quint64 pairKey(qint64 sector, qint64 topic)
{
    return (quint64(quint32(sector)) << 32) | quint32(topic);
}

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

/// A description; a NULL one reads as empty text.
QString textOf(const QVariant &value)
{
    const QString text = value.toString();
    return text.isNull() ? QStringLiteral("") : text;
}

QString escaped(const QString &text)
{
    return text.toHtmlEscaped();
}

/// A relative link: each name percent-encoded, "/" between them.
QString href(const QStringList &names)
{
    // Encoding each name on its own keeps a "/" inside a title from splitting the path, e.g. "A/B"
    // becomes "A%2FB".
    QStringList parts;
    for (const QString &n : names)
        parts << QString::fromLatin1(QUrl::toPercentEncoding(n));
    return parts.join(u'/');
}

/// Picks the entries whose description is `wanted`: the exact ones, or when there are
/// none, those equal without regard to case.
template<typename T>
std::vector<T> choose(std::vector<T> all, const QString &wanted)
{
    if (wanted.isEmpty())
        return all;
    std::vector<T> exact, folded;
    for (T &item : all) {
        if (item.description == wanted)
            exact.push_back(item);
        else if (item.description.compare(wanted, Qt::CaseInsensitive) == 0)
            folded.push_back(item);
    }
    // E.g. wanted "Casa" among "Casa" and "CASA" keeps only "Casa"; without "Casa", both "CASA"
    // and "casa" would be kept.
    return exact.empty() ? folded : exact;
}

class Exporter {
public:
    Exporter(const ExportOptions &options, const ExportProgress &progress) : m_options(options), m_progress(progress) {}
    ExportResult run();

private:
    void openStore();
    std::vector<Sector> readCatalogue();
    QSqlQuery prepare(const char *sql);
    void exec(QSqlQuery &q);
    void writeLine(QSaveFile &file, const QByteArray &bytes);
    void makeFolder(const QString &path);
    void replaceLink(const QString &path, const QString &replacement);
    void makeOwnFolder(const QString &path);

    // References to the caller's arguments; the Exporter lives only within exportStore, so they
    // outlive it.
    const ExportOptions &m_options;
    const ExportProgress &m_progress;
    std::unique_ptr<StoreConnection> m_store;
    ExportResult m_result;
};

QSqlQuery Exporter::prepare(const char *sql)
{
    QSqlQuery q(m_store->db());
    // Forward-only, so the driver need not keep the rows already read.
    q.setForwardOnly(true);
    if (!q.prepare(QString::fromLatin1(sql)))
        throw Failure{m_store->describeError(q.lastError())};
    return q;
}

void Exporter::exec(QSqlQuery &q)
{
    if (!q.exec())
        throw Failure{m_store->describeError(q.lastError())};
}

void Exporter::openStore()
{
    // A program folder's store file, or a server.
    if (!ServerAddress::isServerUri(m_options.programFolder)) {
        // A local store file must exist before a connection is tried; a server address skips this
        // check.
        const QString storePath = storeFilePath(QFileInfo(m_options.programFolder).absoluteFilePath());
        if (!QFileInfo(storePath).isFile())
            throw Failure{QStringLiteral("L'archivio %1 non esiste").arg(native(storePath))};
    }
    try {
        m_store = std::make_unique<StoreConnection>(m_options.programFolder, StoreConnection::Mode::Read);
        m_store->requireStoreTables();
    } catch (const StoreError &e) {
        throw Failure{e.message()};
    }
}

std::vector<Sector> Exporter::readCatalogue()
{
    QHash<quint64, qint64> counts;
    qint64 all = 0;
    {
        QSqlQuery q = prepare(kCounts);
        exec(q);
        while (q.next()) {
            counts.insert(pairKey(q.value(0).toLongLong(), q.value(1).toLongLong()), q.value(2).toLongLong());
            all += q.value(2).toLongLong();
        }
    }
    std::vector<Sector> sectors;
    {
        QSqlQuery q = prepare(kSectors);
        exec(q);
        while (q.next())
            sectors.push_back(Sector{q.value(0).toInt(), textOf(q.value(1)), {}, {}});
    }
    // One prepared query serves every sector, rebound to each sector's id.
    QSqlQuery topics = prepare(kTopics);
    qint64 reachable = 0;
    for (Sector &s : sectors) {
        topics.bindValue(0, s.id);
        exec(topics);
        while (topics.next()) {
            Topic t{topics.value(0).toInt(), textOf(topics.value(1)), {}, 0};
            // A topic with no memos is not in the hash and gets 0.
            t.memos = counts.value(pairKey(s.id, t.id));
            reachable += t.memos;
            s.topics.push_back(t);
        }
    }
    topics.finish();
    // Counted before any filter: memos in the store whose sector and topic pair is not listed,
    // e.g. a topic removed from its sector.
    m_result.unreachable = all - reachable;

    if (!m_options.sector.isEmpty()) {
        sectors = choose(std::move(sectors), m_options.sector);
        if (sectors.empty())
            throw Failure{QStringLiteral("Nessun settore \"%1\" nell'archivio").arg(m_options.sector)};
    }
    // Sectors left with no matching topic are dropped; the error names the sector only when one
    // was asked for.
    if (!m_options.topic.isEmpty()) {
        bool any = false;
        std::vector<Sector> kept;
        for (Sector &s : sectors) {
            s.topics = choose(std::move(s.topics), m_options.topic);
            if (!s.topics.empty()) {
                any = true;
                kept.push_back(std::move(s));
            }
        }
        if (!any)
            throw Failure{m_options.sector.isEmpty()
                              ? QStringLiteral("Nessun argomento \"%1\" nell'archivio").arg(m_options.topic)
                              : QStringLiteral("Nessun argomento \"%1\" nel settore \"%2\"").arg(m_options.topic, m_options.sector)};
        sectors = std::move(kept);
    }
    // Folder names: distinct among the sectors, and among the topics of each sector.
    NameSet top;
    // The index and catalogue names are reserved first, so no sector folder can take either.
    top.reserve(indexFileName());
    top.reserve(catalogueFileName());
    for (Sector &s : sectors) {
        s.folder = top.claim(s.description);
        // A fresh set per sector: topics in different sectors may share a folder name.
        NameSet inSector;
        for (Topic &t : s.topics) {
            t.folder = inSector.claim(t.description);
            // Summed after the filters, so total is the number of memos this export will write.
            m_result.total += t.memos;
        }
    }
    return sectors;
}

void Exporter::writeLine(QSaveFile &file, const QByteArray &bytes)
{
    // A short write counts as a failure, as an error does.
    if (file.write(bytes) != bytes.size())
        throw Failure{QStringLiteral("Impossibile scrivere %1: %2").arg(native(file.fileName()), file.errorString())};
}

void Exporter::makeFolder(const QString &path)
{
    if (!QDir().mkpath(path))
        throw Failure{QStringLiteral("Impossibile creare la cartella %1").arg(native(path))};
}

/// A symbolic link at path, whatever it points to (a dangling one too). A link among the
/// folders and files the export makes would send what it writes somewhere the user did
/// not choose.
bool isLink(const QString &path)
{
    std::error_code error;
    // symlink_status does not follow the link, so a dangling one is still found; when the path
    // cannot be read, the result is false.
    return std::filesystem::is_symlink(std::filesystem::symlink_status(std::filesystem::path(path.toStdU16String()), error));
}

/// Refuses a link at path, or with overwrite removes it (the link alone, never what it
/// points to), as a file in a memo's place is replaced.
void Exporter::replaceLink(const QString &path, const QString &replacement)
{
    if (!isLink(path))
        return;
    if (!m_options.overwrite)
        throw Failure{QStringLiteral("%1 è un collegamento simbolico: l'esportazione non scrive attraverso di esso "
                                     "(--force per sostituirlo con %2)")
                          .arg(native(path), replacement)};
    std::error_code error;
    std::filesystem::remove(std::filesystem::path(path.toStdU16String()), error);
    if (error)
        throw Failure{QStringLiteral("Impossibile sostituire il collegamento simbolico %1: %2")
                          .arg(native(path), QString::fromLocal8Bit(error.message()))};
}

void Exporter::makeOwnFolder(const QString &path)
{
    // The link goes first: mkpath would otherwise follow it and create nothing here.
    replaceLink(path, QStringLiteral("una cartella"));
    makeFolder(path);
}

ExportResult Exporter::run()
{
    try {
        const QDir dest(QFileInfo(m_options.destination).absoluteFilePath());
        const QString indexPath = dest.filePath(indexFileName());
        const QString cataloguePath = dest.filePath(catalogueFileName());
        // The store is opened first, so a missing or unreadable store is reported before the
        // folder is looked at.
        openStore();
        // A second export into the same folder is refused before anything is written.
        if (!m_options.overwrite) {
            for (const QString &p : {indexPath, cataloguePath})
                if (QFileInfo::exists(p))
                    throw Failure{QStringLiteral("%1 esiste già: la cartella contiene un'altra esportazione "
                                                 "(--force per sovrascriverla)")
                                      .arg(native(p))};
        }
        std::vector<Sector> sectors = readCatalogue();
        // Without --force a link in the way is refused before anything is written.
        if (!m_options.overwrite) {
            for (const QString &p : {indexPath, cataloguePath})
                replaceLink(p, QStringLiteral("un file"));
            for (const Sector &s : sectors) {
                replaceLink(dest.filePath(s.folder), QStringLiteral("una cartella"));
                for (const Topic &t : s.topics)
                    replaceLink(dest.filePath(s.folder + u'/' + t.folder), QStringLiteral("una cartella"));
            }
        }
        makeFolder(dest.path());
        // A save file writes to the file a link names: the index and the catalogue are
        // files of this folder, never a link's target elsewhere.
        for (const QString &p : {indexPath, cataloguePath})
            replaceLink(p, QStringLiteral("un file"));

        // Each save file replaces its target only on commit; a failure or a stop before that
        // leaves any earlier index and catalogue as they were.
        QSaveFile index(indexPath);
        QSaveFile catalogue(cataloguePath);
        if (!index.open(QIODevice::WriteOnly))
            throw Failure{QStringLiteral("Impossibile scrivere %1: %2").arg(native(indexPath), index.errorString())};
        if (!catalogue.open(QIODevice::WriteOnly))
            throw Failure{QStringLiteral("Impossibile scrivere %1: %2").arg(native(cataloguePath), catalogue.errorString())};
        writeLine(index, QByteArrayLiteral("<!DOCTYPE html>\n<html lang=\"it\">\n<head>\n<meta charset=\"utf-8\">\n"
                                           "<title>Vavo: memo esportati</title>\n</head>\n<body>\n<h1>Memo esportati</h1>\n"));

        QSqlQuery memos = prepare(kMemos);
        const QString ext = extensionOf(m_options.format);
        qint64 done = 0;
        // Asked once before the first memo, so a stop here writes no memo file.
        if (m_progress && !m_progress(0, m_result.total)) {
            m_result.cancelled = true;
            throw Failure{};
        }
        for (const Sector &s : sectors) {
            ++m_result.sectors;
            makeOwnFolder(dest.filePath(s.folder));
            writeLine(catalogue, catalogueLine({s.folder, s.description, {}, {}}));
            writeLine(index, QStringLiteral("<h2>%1</h2>\n").arg(escaped(s.description)).toUtf8());
            for (const Topic &t : s.topics) {
                ++m_result.topics;
                const QString topicPath = s.folder + u'/' + t.folder;
                makeOwnFolder(dest.filePath(topicPath));
                writeLine(catalogue, catalogueLine({topicPath, s.description, t.description, {}}));
                writeLine(index, QStringLiteral("<h3>%1</h3>\n<ul>\n").arg(escaped(t.description)).toUtf8());
                // A fresh set per topic, so file names are distinct only within their topic's
                // folder.
                NameSet names;
                memos.bindValue(0, s.id);
                memos.bindValue(1, t.id);
                exec(memos);
                while (memos.next()) {
                    const QString title = memos.value(0).toString();
                    const QString body = memos.value(1).toString();
                    const QString file = names.claim(title, ext);
                    // Counts titles changed by claim, whether made safe for a file name or made
                    // distinct from an earlier one.
                    if (file != title + ext)
                        ++m_result.renamed;
                    const QString relative = topicPath + u'/' + file;
                    try {
                        // Not durable: each file skips its own flush, and one flushToDisk covers
                        // them all at the end. Overwrite is passed on, so an existing memo file is
                        // refused without --force.
                        writeMemoFile(dest.filePath(relative), title, body, m_options.format, m_options.overwrite, {}, false);
                    } catch (const WriteError &e) {
                        throw Failure{e.message};
                    }
                    writeLine(catalogue, catalogueLine({relative, s.description, t.description, title}));
                    // The percent-encoded path is escaped as well, since it sits inside an HTML
                    // attribute; it is relative to the destination, where the index lives.
                    writeLine(index, QStringLiteral("<li><a href=\"%1\">%2</a></li>\n")
                                         .arg(escaped(href({s.folder, t.folder, file})), escaped(title))
                                         .toUtf8());
                    ++done;
                    // Updated after each file, so a result that reports a failure still tells how
                    // many files were written.
                    m_result.memos = done;
                    if (m_progress && !m_progress(done, m_result.total)) {
                        m_result.cancelled = true;
                        throw Failure{};
                    }
                }
                writeLine(index, QByteArrayLiteral("</ul>\n"));
            }
        }
        memos.finish();
        writeLine(index, QByteArrayLiteral("</body>\n</html>\n"));
        // The memo files were written without a flush each; the index says the export is
        // whole, so it is committed (and flushed) after them.
        flushToDisk(dest.path());
        if (!catalogue.commit())
            throw Failure{QStringLiteral("Impossibile scrivere %1: %2").arg(native(cataloguePath), catalogue.errorString())};
        // The index is committed last of all.
        if (!index.commit())
            throw Failure{QStringLiteral("Impossibile scrivere %1: %2").arg(native(indexPath), index.errorString())};
        m_result.ok = true;
    } catch (const Failure &f) {
        m_result.ok = false;
        m_result.error = f.message;
    }
    // The connection is closed on success and on failure alike, before the result is returned.
    m_store.reset();
    return m_result;
}

} // namespace

ExportResult exportStore(const ExportOptions &options, const ExportProgress &progress)
{
    return Exporter(options, progress).run();
}

} // namespace vavo::transfer
