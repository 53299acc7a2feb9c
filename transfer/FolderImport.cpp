#include "FolderImport.h"

#include "Catalogue.h"

#include "BulkInsert.h"
#include "Dialect.h"
#include "ProgramFolder.h"
#include "Rtf.h"
#include "Statements.h"
#include "StoreCopy.h"
#include "StoreError.h"
#include "TextLimit.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QTextDocument>

#include <limits>
#include <memory>
#include <optional>

namespace vavo::transfer {
namespace {

// Column sizes of the store.
constexpr int kSectorDescriptionSize = 40;
constexpr int kTopicDescriptionSize = 100;
constexpr int kTitleSize = 100;
// A memo file larger than this is left out rather than read whole into memory.
constexpr qint64 kMaxFileBytes = 256 * 1024 * 1024;
constexpr qint64 kProgressEvery = 1000;

struct Failure {
    QString message;
};

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

/// Cuts to size characters as the store cuts a column.
QString cut(const QString &text, int size)
{
    return cutToCharacters(text, size);
}

/// True when text has more than size characters (a surrogate pair counts once).
bool tooLong(const QString &text, int size)
{
    return characterCount(text) > size;
}

enum class Kind { Rtf, Txt, Html, Other };

Kind kindOf(const QFileInfo &file)
{
    const QString suffix = file.suffix().toLower();
    if (suffix == QLatin1String("rtf"))
        return Kind::Rtf;
    if (suffix == QLatin1String("txt"))
        return Kind::Txt;
    if (suffix == QLatin1String("html") || suffix == QLatin1String("htm"))
        return Kind::Html;
    return Kind::Other;
}

/// UTF-8 when the bytes are UTF-8 (a byte-order mark dropped), else Windows 1252,
/// the code page of the texts the old program's users kept.
QString decodeText(const QByteArray &bytes, bool *wasUtf8 = nullptr)
{
    QStringDecoder utf8(QStringDecoder::Utf8);
    QString text = utf8(bytes);
    const bool ok = !utf8.hasError();
    if (wasUtf8)
        *wasUtf8 = ok;
    if (ok)
        return text;
    QStringDecoder cp1252("windows-1252");
    if (cp1252.isValid())
        return cp1252(bytes);
    return QString::fromLatin1(bytes);
}

class Importer {
public:
    Importer(const FolderImportOptions &options, const std::function<void(const QString &)> &progress)
        : m_options(options), m_progress(progress)
    {
    }
    FolderImportResult run();

private:
    void readCatalogue();
    QSqlQuery prepare(const QStringList &statement);
    void exec(QSqlQuery &q);
    qint64 singleNumber(const QStringList &statement);
    void importSector(const QFileInfo &folder);
    void importTopic(const QFileInfo &folder, qint32 sector, const QString &sectorName);
    void importMemo(const QFileInfo &file, qint32 sector, qint32 topic, QSet<QString> &titles);
    QString body(const QFileInfo &file, Kind kind, const QByteArray &bytes);
    QString relative(const QFileInfo &info) const;
    void note(const QString &path, const QString &text) { m_result.notes << path + QStringLiteral(": ") + text; }
    void skip(const QString &path, const QString &why)
    {
        ++m_result.skipped;
        note(path, why + QStringLiteral(": saltato"));
    }

    const FolderImportOptions &m_options;
    const std::function<void(const QString &)> &m_progress;
    FolderImportResult m_result;
    QDir m_top;
    StoreConnection *m_store = nullptr;
    bool m_bodyIsBinary = false; // a server keeps bodies as bytes
    QHash<QString, CatalogueEntry> m_catalogue;
    qint64 m_nextSector = 0;
    qint64 m_nextTopic = 0;
    // The memos, written in batches; flushed before any other statement on the store.
    std::unique_ptr<BulkInsert> m_memos;
    void flushMemos();
};

void Importer::flushMemos()
{
    if (!m_memos)
        return;
    try {
        m_memos->flush();
    } catch (const BulkInsertError &e) {
        throw Failure{e.label().isEmpty() ? e.message() : e.label() + QStringLiteral(": ") + e.message()};
    }
}

QString Importer::relative(const QFileInfo &info) const
{
    return m_top.relativeFilePath(info.absoluteFilePath());
}

QSqlQuery Importer::prepare(const QStringList &statement)
{
    QSqlQuery q(m_store->db());
    q.setForwardOnly(true);
    if (!q.prepare(Statements::joined(statement)))
        throw Failure{m_store->describeError(q.lastError())};
    return q;
}

void Importer::exec(QSqlQuery &q)
{
    if (!q.exec())
        throw Failure{m_store->describeError(q.lastError())};
}

qint64 Importer::singleNumber(const QStringList &statement)
{
    QSqlQuery q = prepare(statement);
    exec(q);
    return q.next() ? q.value(0).toLongLong() : 0; // NULL on an empty table reads as 0
}

void Importer::readCatalogue()
{
    QFile file(m_top.filePath(catalogueFileName()));
    if (!file.exists())
        return;
    if (!file.open(QIODevice::ReadOnly)) {
        note(catalogueFileName(), QStringLiteral("non leggibile (%1): titoli presi dai nomi dei file").arg(file.errorString()));
        return;
    }
    qint64 bad = 0;
    while (!file.atEnd()) {
        const QByteArray line = file.readLine().trimmed();
        if (line.isEmpty())
            continue;
        CatalogueEntry entry;
        if (readCatalogueLine(line, entry))
            m_catalogue.insert(entry.path, entry);
        else
            ++bad;
    }
    if (bad)
        note(catalogueFileName(), QStringLiteral("%1 righe non lette").arg(bad));
}

FolderImportResult Importer::run()
{
    try {
        const QFileInfo source(m_options.source);
        if (!source.isDir())
            throw Failure{QStringLiteral("%1: la cartella non esiste").arg(native(m_options.source))};
        m_top = QDir(source.absoluteFilePath());
        // The destination: a program folder's store file (never made here), or a server.
        if (!ServerAddress::isServerUri(m_options.programFolder)) {
            const QString storePath = storeFilePath(QFileInfo(m_options.programFolder).absoluteFilePath());
            if (!QFileInfo(storePath).isFile())
                throw Failure{QStringLiteral("L'archivio %1 non esiste. Crealo prima con: vavo-store init %2")
                                  .arg(native(storePath), native(m_options.programFolder))};
        }
        StoreConnection store(m_options.programFolder, StoreConnection::Mode::Write);
        m_store = &store;
        StoreTransaction transaction(store);
        try {
            store.requireStoreTables();
            for (const ColumnInfo &column : store.dialect().columns(store.db(), QStringLiteral("Data_Memo"))) {
                if (column.name.compare(QLatin1String("Data_Argomento"), Qt::CaseInsensitive) == 0)
                    m_bodyIsBinary = column.binary;
            }
            readCatalogue();
            m_nextSector = singleNumber(Statements::SectorKey) + 1;
            m_nextTopic = singleNumber(Statements::TopicKey);
            const QFileInfoList entries =
                m_top.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst);
            for (const QFileInfo &entry : entries) {
                if (entry.isDir()) {
                    importSector(entry);
                } else if (entry.fileName() != indexFileName() && entry.fileName() != catalogueFileName()) {
                    skip(relative(entry), QStringLiteral("file fuori da una cartella di argomento"));
                }
            }
            flushMemos();
        } catch (...) {
            m_memos.reset(); // before the transaction is rolled back and the store closed
            m_store = nullptr;
            throw;
        }
        m_memos.reset();
        transaction.commit();
        m_store = nullptr;
        m_result.ok = true;
    } catch (const Failure &f) {
        m_result.ok = false;
        m_result.error = f.message;
    } catch (const StoreError &e) {
        m_result.ok = false;
        m_result.error = e.message();
    }
    if (!m_result.ok) {
        m_result.written = 0;
        m_result.sectorsMade = m_result.topicsMade = 0;
    }
    return m_result;
}

void Importer::importSector(const QFileInfo &folder)
{
    flushMemos(); // the sector's statements below need the connection
    const QString path = relative(folder);
    const auto known = m_catalogue.constFind(path);
    QString description = known != m_catalogue.cend() ? known->sector : folder.fileName();
    if (tooLong(description, kSectorDescriptionSize)) {
        const QString shorter = cut(description, kSectorDescriptionSize);
        note(path, QStringLiteral("descrizione del settore tagliata a %1 caratteri: %2")
                       .arg(kSectorDescriptionSize)
                       .arg(quoted(shorter)));
        description = shorter;
    }
    // A sector with the same description is the one the dialogs would have refused to
    // make twice: the topics go into it.
    qint32 sector = 0;
    bool found = false;
    {
        QSqlQuery q = prepare(Statements::ImportSectors);
        exec(q);
        while (q.next()) {
            if (q.value(1).toString() == description) {
                sector = q.value(0).toInt();
                found = true;
                break;
            }
        }
    }
    if (found) {
        ++m_result.sectorsFound;
    } else {
        if (m_nextSector > std::numeric_limits<qint32>::max())
            throw Failure{QStringLiteral("%1: non ci sono più chiavi libere per un nuovo settore").arg(path)};
        sector = qint32(m_nextSector++);
        QSqlQuery insert = prepare(Statements::ImportSectorInsert);
        insert.bindValue(QStringLiteral(":Id_Settore"), sector);
        insert.bindValue(QStringLiteral(":Descrizione"), description);
        exec(insert);
        ++m_result.sectorsMade;
    }
    const QFileInfoList entries =
        QDir(folder.absoluteFilePath()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            importTopic(entry, sector, description);
        else
            skip(relative(entry), QStringLiteral("file fuori da una cartella di argomento"));
    }
}

void Importer::importTopic(const QFileInfo &folder, qint32 sector, const QString &sectorName)
{
    flushMemos(); // the topic's statements below need the connection, and a topic found again its titles
    const QString path = relative(folder);
    const auto known = m_catalogue.constFind(path);
    QString description = known != m_catalogue.cend() && !known->topic.isNull() ? known->topic : folder.fileName();
    if (tooLong(description, kTopicDescriptionSize)) {
        const QString shorter = cut(description, kTopicDescriptionSize);
        note(path, QStringLiteral("descrizione dell'argomento tagliata a %1 caratteri: %2")
                       .arg(kTopicDescriptionSize)
                       .arg(quoted(shorter)));
        description = shorter;
    }
    qint32 topic = 0;
    bool found = false;
    {
        QSqlQuery q = prepare(Statements::ImportSectorTopics);
        q.bindValue(QStringLiteral(":Id_Settore"), sector);
        exec(q);
        while (q.next()) {
            if (q.value(1).toString() == description) {
                topic = q.value(0).toInt();
                found = true;
                break;
            }
        }
    }
    QSet<QString> titles;
    if (found) {
        ++m_result.topicsFound;
        QSqlQuery q = prepare(Statements::ImportTopicTitles);
        q.bindValue(QStringLiteral(":Id_Settore"), sector);
        q.bindValue(QStringLiteral(":Id_Argomento"), topic);
        exec(q);
        while (q.next())
            titles.insert(q.value(0).toString());
    } else {
        if (m_nextTopic > std::numeric_limits<qint32>::max())
            throw Failure{QStringLiteral("%1: non ci sono più chiavi libere per un nuovo argomento").arg(path)};
        topic = qint32(m_nextTopic++);
        QSqlQuery insert = prepare(Statements::ImportTopicInsert);
        insert.bindValue(QStringLiteral(":Id_Settore"), sector);
        insert.bindValue(QStringLiteral(":Id_Argomento"), topic);
        insert.bindValue(QStringLiteral(":Descrizione"), description);
        exec(insert);
        ++m_result.topicsMade;
    }
    Q_UNUSED(sectorName);
    const QFileInfoList entries =
        QDir(folder.absoluteFilePath()).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::DirsFirst);
    for (const QFileInfo &entry : entries) {
        if (entry.isDir())
            skip(relative(entry), QStringLiteral("cartella dentro un argomento"));
        else
            importMemo(entry, sector, topic, titles);
    }
}

QString Importer::body(const QFileInfo &file, Kind kind, const QByteArray &bytes)
{
    const QString path = relative(file);
    switch (kind) {
    case Kind::Rtf: {
        bool utf8 = false;
        const QString text = decodeText(bytes, &utf8);
        // RTF that is UTF-8 (ours, and every RTF that keeps to ASCII) is the body as it
        // is; RTF with raw bytes of a code page is read by them and written again.
        if (utf8 || !rtf::looksLikeRtf(text))
            return text;
        QTextDocument doc;
        rtf::read(bytes, &doc);
        ++m_result.converted;
        note(path, QStringLiteral("RTF con caratteri di una tabella codici: riscritto"));
        return rtf::write(doc);
    }
    case Kind::Txt:
        return decodeText(bytes);
    case Kind::Html: {
        QTextDocument doc;
        doc.setHtml(decodeText(bytes));
        ++m_result.converted;
        return rtf::write(doc);
    }
    case Kind::Other:
        break;
    }
    return {};
}

void Importer::importMemo(const QFileInfo &file, qint32 sector, qint32 topic, QSet<QString> &titles)
{
    const QString path = relative(file);
    const Kind kind = kindOf(file);
    if (kind == Kind::Other) {
        skip(path, QStringLiteral("non è un file .rtf, .txt o .html"));
        return;
    }
    if (file.size() > kMaxFileBytes) {
        skip(path, QStringLiteral("file di %1 MB, oltre il limite di %2 MB").arg(file.size() >> 20).arg(kMaxFileBytes >> 20));
        return;
    }
    QFile in(file.absoluteFilePath());
    if (!in.open(QIODevice::ReadOnly)) {
        skip(path, QStringLiteral("non leggibile (%1)").arg(in.errorString()));
        return;
    }
    const QByteArray bytes = in.readAll();
    in.close();
    ++m_result.read;

    const auto known = m_catalogue.constFind(path);
    QString title;
    if (known != m_catalogue.cend() && !known->title.isNull()) {
        title = cut(known->title, kTitleSize);
    } else {
        title = dialogTitle(file.completeBaseName());
        if (tooLong(file.completeBaseName(), kTitleSize))
            note(path, QStringLiteral("titolo tagliato a %1 caratteri: %2").arg(kTitleSize).arg(quoted(title)));
    }
    if (title.isEmpty()) {
        skip(path, QStringLiteral("nome senza titolo"));
        return;
    }
    if (titles.contains(title)) {
        QString renamed;
        for (int k = 2;; ++k) {
            const QString suffix = QStringLiteral(" (%1)").arg(k);
            renamed = cut(title, kTitleSize - int(suffix.size())) + suffix;
            if (!titles.contains(renamed))
                break;
        }
        note(path, QStringLiteral("l'argomento ha già un memo intitolato %1: rinominato %2").arg(quoted(title), quoted(renamed)));
        ++m_result.renamed;
        title = renamed;
    }
    const QString text = body(file, kind, bytes);
    if (!m_memos)
        m_memos = std::make_unique<BulkInsert>(*m_store, QStringLiteral("Data_Memo"),
                                               Dialect::storeColumns(QStringLiteral("Data_Memo")));
    try {
        m_memos->add({sector, topic, title, m_store->dialect().bindable(text, m_bodyIsBinary)}, path);
    } catch (const BulkInsertError &e) {
        throw Failure{e.label().isEmpty() ? e.message() : e.label() + QStringLiteral(": ") + e.message()};
    }
    titles.insert(title);
    ++m_result.written;
    if (m_progress && m_result.read % kProgressEvery == 0)
        m_progress(QStringLiteral("%1 file letti").arg(m_result.read));
}

} // namespace

QString dialogTitle(const QString &text)
{
    QString input = text;
    upperCaseInPlace(input);
    return cut(input, kTitleSize);
}

QString FolderImportResult::summary() const
{
    QString out = QStringLiteral("File letti: %1, memo scritti: %2, rinominati: %3, saltati: %4\n")
                      .arg(read)
                      .arg(written)
                      .arg(renamed)
                      .arg(skipped);
    out += QStringLiteral("Settori creati: %1, già presenti: %2; argomenti creati: %3, già presenti: %4\n")
               .arg(sectorsMade)
               .arg(sectorsFound)
               .arg(topicsMade)
               .arg(topicsFound);
    if (converted)
        out += QStringLiteral("Testi convertiti in RTF: %1\n").arg(converted);
    if (notes.isEmpty()) {
        out += QStringLiteral("Nessuna anomalia.\n");
    } else {
        out += notes.size() == 1 ? QStringLiteral("1 anomalia:\n") : QStringLiteral("%1 anomalie:\n").arg(notes.size());
        for (const QString &n : notes)
            out += QStringLiteral("  ") + n + u'\n';
    }
    return out;
}

FolderImportResult importFolder(const FolderImportOptions &options, const std::function<void(const QString &)> &progress)
{
    return Importer(options, progress).run();
}

} // namespace vavo::transfer
