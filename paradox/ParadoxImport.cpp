#include "ParadoxImport.h"

#include "TableFile.h"

#include "BulkInsert.h"
#include "Dialect.h"
#include "ProgramFolder.h"
#include "Statements.h"
#include "StoreCopy.h"
#include "StoreError.h"
#include "TextLimit.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <limits>
#include <memory>
#include <optional>
#include <vector>

namespace vavo::paradox {
namespace {

// Column sizes of the store; longer legacy text is cut to them.
constexpr int kSectorDescriptionSize = 40;
constexpr int kTopicDescriptionSize = 100;
constexpr int kTitleSize = 100;
constexpr qint64 kProgressEvery = 10000;

/// A failure that ends the import; the transaction is rolled back.
struct ImportFailure {
    QString message;
};

quint64 pairKey(qint64 sector, qint64 topic)
{
    return (quint64(quint32(sector)) << 32) | quint32(topic);
}

/// Cuts to `size` characters as the store cuts a column (cutToCharacters).
QString cut(const QString &text, int size) { return vavo::cutToCharacters(text, size); }

/// True when text has more than `size` characters (a surrogate pair counts once).
bool tooLong(const QString &text, int size) { return vavo::characterCount(text) > size; }

QString quoted(const QString &text)
{
    return u'"' + text + u'"';
}

class Importer {
public:
    Importer(const ImportOptions &options, const std::function<void(const QString &)> &progress)
        : m_options(options), m_progress(progress)
    {
    }

    ImportResult run();

private:
    struct Source {
        std::unique_ptr<TableFile> file;
        const Table *table = nullptr;
        TableCounts counts;
    };
    struct MemoPlan {
        bool write = false;
        qint32 sector = 0;
        qint32 topic = 0;
        QString title;
    };

    void openSources();
    Source openSource(const QString &name);
    int column(const Source &source, const QString &name, bool wholeNumber);
    void checkStore();
    void importSectors();
    void importTopics();
    void importMemos();
    void noteTable(Source &source, qint64 found);

    std::optional<qint32> key(const Source &source, QByteArrayView record, int field, const QString &what);
    QString textValue(const Source &source, QByteArrayView record, int field);
    void anomaly(Anomaly::Kind kind, const Source &source, qint64 record, const QString &text);
    void progress(const Source &source, qint64 done, const QString &verb);
    QSqlQuery prepare(const QStringList &statement);
    void exec(QSqlQuery &query);
    void add(BulkInsert &insert, const QVector<QVariant> &values, const QString &label);
    void flush(BulkInsert &insert);

    const ImportOptions &m_options;
    const std::function<void(const QString &)> &m_progress;
    ImportResult m_result;
    Source m_sectors;
    Source m_topics;
    Source m_memos;
    StoreConnection *m_store = nullptr;
    bool m_bodyIsBinary = false; // a server keeps bodies as bytes

    // What the store holds once each table is done: keys of sectors, topic key ->
    // sector key, and for each sector and topic the titles its memos have.
    QSet<qint64> m_sectorKeys;
    QHash<qint64, qint64> m_topicSector;
    QHash<quint64, QSet<QString>> m_storeTitles;
};

ImportResult Importer::run()
{
    try {
        openSources();
        // The destination: a program folder's store file (never made here), or a server.
        const bool toServer = ServerAddress::isServerUri(m_options.programFolder);
        if (!toServer) {
            const QString storePath = storeFilePath(m_options.programFolder);
            if (!QFileInfo(storePath).isFile())
                throw ImportFailure{QStringLiteral("L'archivio %1 non esiste. Crealo prima con: vavo-store init %2")
                                        .arg(QDir::toNativeSeparators(storePath),
                                             QDir::toNativeSeparators(m_options.programFolder))};
        }
        StoreConnection store(m_options.programFolder, StoreConnection::Mode::Write);
        m_store = &store;
        StoreTransaction transaction(store);
        store.requireStoreTables();
        for (const ColumnInfo &column : store.dialect().columns(store.db(), QStringLiteral("Data_Memo"))) {
            if (column.name.compare(QLatin1String("Data_Argomento"), Qt::CaseInsensitive) == 0)
                m_bodyIsBinary = column.binary;
        }
        checkStore();
        importSectors();
        importTopics();
        importMemos();
        transaction.commit();
        m_store = nullptr;
        m_result.ok = true;
    } catch (const ImportFailure &failure) {
        m_result.ok = false;
        m_result.error = failure.message;
    } catch (const ParadoxError &error) {
        m_result.ok = false;
        m_result.error = error.message();
    } catch (const StoreError &error) {
        m_result.ok = false;
        m_result.error = error.message();
    }
    m_store = nullptr;
    m_result.tables = {m_sectors.counts, m_topics.counts, m_memos.counts};
    if (!m_result.ok)
        for (TableCounts &counts : m_result.tables)
            counts.written = 0;
    return m_result;
}

Importer::Source Importer::openSource(const QString &name)
{
    const QDir dir(m_options.sourceFolder);
    const QString path = findFileIgnoringCase(dir, name);
    if (path.isEmpty())
        throw ImportFailure{QStringLiteral("%1: la tabella non è in %2")
                                .arg(name, QDir::toNativeSeparators(m_options.sourceFolder))};
    Source source;
    source.file = std::make_unique<TableFile>(path, m_options.codePage);
    source.table = &source.file->table();
    source.counts.file = QFileInfo(path).fileName();
    const Table &t = *source.table;
    const CodePage &page = t.codePage();
    // A page the header names but this machine does not know is read as 1252.
    const int readAs = page.known() ? page.number() : 1252;
    source.counts.description = QStringLiteral("Paradox %1, tabella codici %2").arg(t.versionName()).arg(readAs);
    if (t.codePageGiven())
        source.counts.description += QStringLiteral(" (indicata)");
    if (t.codePageAssumed()) {
        source.counts.description += QStringLiteral(" (presunta)");
        const QString why = page.known()
                                ? QStringLiteral("la tabella non indica la sua tabella codici")
                                : QStringLiteral("la tabella indica la tabella codici %1, sconosciuta qui").arg(page.number());
        anomaly(Anomaly::CodePage, source, 0,
                QStringLiteral("%1; il testo è stato letto con la tabella codici %2 (se non è quella giusta, "
                               "indicala con --codepage N)")
                    .arg(why)
                    .arg(readAs));
    }
    return source;
}

void Importer::openSources()
{
    if (!QFileInfo(m_options.sourceFolder).isDir())
        throw ImportFailure{QStringLiteral("%1: la cartella non esiste").arg(QDir::toNativeSeparators(m_options.sourceFolder))};
    // Every header is checked before the store is touched: an encrypted, foreign
    // or truncated table stops the import with nothing written.
    m_sectors = openSource(QStringLiteral("Settori.DB"));
    m_topics = openSource(QStringLiteral("Argomenti.DB"));
    m_memos = openSource(QStringLiteral("Data_Memo.DB"));
}

int Importer::column(const Source &source, const QString &name, bool wholeNumber)
{
    const Table &t = *source.table;
    const int index = t.fieldIndex(name);
    if (index < 0)
        throw ImportFailure{QStringLiteral("%1: la tabella non ha la colonna %2").arg(source.counts.file, name)};
    if (wholeNumber) {
        const quint8 type = t.fields().at(index).type;
        if (type != Short && type != Long && type != AutoInc && type != Number && type != Money)
            throw ImportFailure{QStringLiteral("%1: la colonna %2 è di tipo %3, non un numero")
                                    .arg(source.counts.file, name, t.fields().at(index).typeName())};
    }
    return index;
}

void Importer::anomaly(Anomaly::Kind kind, const Source &source, qint64 record, const QString &text)
{
    const QString where = record > 0 ? QStringLiteral("%1 record %2").arg(source.counts.file, QString::number(record))
                                     : source.counts.file;
    m_result.anomalies.append(Anomaly{kind, source.counts.file, record, where + QStringLiteral(": ") + text});
}

void Importer::progress(const Source &source, qint64 done, const QString &verb)
{
    if (m_progress && done % kProgressEvery == 0)
        m_progress(QStringLiteral("%1: %2 record su %3 %4")
                       .arg(source.counts.file, QString::number(done),
                            QString::number(source.table->headerRecordCount()), verb));
}

void Importer::noteTable(Source &source, qint64 found)
{
    source.counts.read = found;
    if (found != qint64(source.table->headerRecordCount()))
        anomaly(Anomaly::RecordCount, source, 0,
                QStringLiteral("l'intestazione conta %1 record, la tabella ne contiene %2")
                    .arg(source.table->headerRecordCount())
                    .arg(found));
}

QSqlQuery Importer::prepare(const QStringList &statement)
{
    QSqlQuery query(m_store->db());
    query.setForwardOnly(true);
    if (!query.prepare(Statements::joined(statement)))
        throw ImportFailure{m_store->describeError(query.lastError())};
    return query;
}

void Importer::exec(QSqlQuery &query)
{
    if (!query.exec())
        throw ImportFailure{m_store->describeError(query.lastError())};
}

// Rows go to the store in batches (one round trip for many on a server); a row the store
// refuses is named by its file and record, and ends the import.
void Importer::add(BulkInsert &insert, const QVector<QVariant> &values, const QString &label)
{
    try {
        insert.add(values, label);
    } catch (const BulkInsertError &e) {
        throw ImportFailure{e.label().isEmpty() ? e.message() : e.label() + QStringLiteral(": ") + e.message()};
    }
}

void Importer::flush(BulkInsert &insert)
{
    try {
        insert.flush();
    } catch (const BulkInsertError &e) {
        throw ImportFailure{e.label().isEmpty() ? e.message() : e.label() + QStringLiteral(": ") + e.message()};
    }
}

void Importer::checkStore()
{
    QSqlQuery count = prepare(Statements::ImportRowCounts);
    exec(count);
    count.next();
    const qint64 sectors = count.value(0).toLongLong();
    const qint64 topics = count.value(1).toLongLong();
    const qint64 memos = count.value(2).toLongLong();
    count.finish();
    if (!m_options.merge && (sectors || topics || memos))
        throw ImportFailure{
            QStringLiteral("L'archivio %1 non è vuoto (settori: %2, argomenti: %3, memo: %4). Importa in un archivio "
                           "nuovo (vavo-store init), oppure indica --merge per aggiungere solo le righe con chiavi che "
                           "l'archivio non contiene ancora.")
                .arg(m_store->displayName(), QString::number(sectors), QString::number(topics),
                     QString::number(memos))};
    if (!m_options.merge)
        return;
    QSqlQuery q = prepare(Statements::ImportSectors);
    exec(q);
    while (q.next())
        m_sectorKeys.insert(q.value(0).toLongLong());
    q = prepare(Statements::ImportTopics);
    exec(q);
    while (q.next())
        m_topicSector.insert(q.value(0).toLongLong(), q.value(1).toLongLong());
    q = prepare(Statements::ImportMemoKeys);
    exec(q);
    while (q.next())
        m_storeTitles[pairKey(q.value(0).toLongLong(), q.value(1).toLongLong())].insert(q.value(2).toString());
    q.finish();
}

std::optional<qint32> Importer::key(const Source &source, QByteArrayView record, int field, const QString &what)
{
    const std::optional<qint64> value = source.table->integer(record, field);
    if (!value)
        return std::nullopt;
    if (*value < std::numeric_limits<qint32>::min() || *value > std::numeric_limits<qint32>::max())
        throw ParadoxError(QStringLiteral("%1 %2 fuori dall'intervallo ammesso per una chiave").arg(what).arg(*value));
    return qint32(*value);
}

QString Importer::textValue(const Source &source, QByteArrayView record, int field)
{
    const Table &t = *source.table;
    if (t.fields().at(field).type == Alpha)
        return t.text(record, field);
    return t.displayValue(record, field);
}

void Importer::importSectors()
{
    Source &s = m_sectors;
    const int idField = column(s, QStringLiteral("Id_Settore"), true);
    const int descField = column(s, QStringLiteral("Descrizione"), false);
    BulkInsert insert(*m_store, QStringLiteral("Settori"), Dialect::storeColumns(QStringLiteral("Settori")));
    QHash<qint64, qint64> firstRecord; // sector key -> record that brought it
    auto cursor = s.table->records();
    qint64 n = 0;
    while (cursor.next()) {
        n = cursor.recordNumber();
        const QByteArrayView rec = cursor.record();
        try {
            const std::optional<qint32> id = key(s, rec, idField, QStringLiteral("chiave di settore"));
            const bool nullText = s.table->isNull(rec, descField);
            QString text = textValue(s, rec, descField);
            if (!id) {
                anomaly(Anomaly::NullKey, s, n, QStringLiteral("settore %1 senza chiave: saltato").arg(quoted(text)));
                ++s.counts.skipped;
                continue;
            }
            if (const auto it = firstRecord.constFind(*id); it != firstRecord.cend()) {
                anomaly(Anomaly::DuplicateKey, s, n,
                        QStringLiteral("settore %1 %2 con la chiave del record %3: saltato")
                            .arg(QString::number(*id), quoted(text), QString::number(*it)));
                ++s.counts.skipped;
                continue;
            }
            firstRecord.insert(*id, n);
            if (m_sectorKeys.contains(*id)) {
                anomaly(Anomaly::KeyInStore, s, n,
                        QStringLiteral("settore %1 %2 già presente nell'archivio: saltato").arg(QString::number(*id), quoted(text)));
                ++s.counts.skipped;
                continue;
            }
            if (tooLong(text, kSectorDescriptionSize)) {
                const QString shorter = cut(text, kSectorDescriptionSize);
                anomaly(Anomaly::TextCut, s, n,
                        QStringLiteral("settore %1: descrizione %2 tagliata a %3 caratteri: %4")
                            .arg(QString::number(*id), quoted(text), QString::number(kSectorDescriptionSize), quoted(shorter)));
                text = shorter;
            }
            add(insert, {*id, nullText ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text)},
                QStringLiteral("%1, record %2").arg(s.counts.file, QString::number(n)));
            m_sectorKeys.insert(*id);
            ++s.counts.written;
        } catch (const ParadoxError &e) {
            throw ParadoxError(QStringLiteral("%1, record %2: %3").arg(s.counts.file, QString::number(n), e.message()));
        }
        progress(s, n, QStringLiteral("letti"));
    }
    flush(insert);
    noteTable(s, cursor.recordNumber());
}

void Importer::importTopics()
{
    Source &s = m_topics;
    const int sectorField = column(s, QStringLiteral("Id_Settore"), true);
    const int idField = column(s, QStringLiteral("Id_Argomento"), true);
    const int descField = column(s, QStringLiteral("Descrizione"), false);
    BulkInsert insert(*m_store, QStringLiteral("Argomenti"), Dialect::storeColumns(QStringLiteral("Argomenti")));
    QHash<qint64, qint64> firstRecord;
    auto cursor = s.table->records();
    qint64 n = 0;
    while (cursor.next()) {
        n = cursor.recordNumber();
        const QByteArrayView rec = cursor.record();
        try {
            const std::optional<qint32> sector = key(s, rec, sectorField, QStringLiteral("chiave di settore"));
            const std::optional<qint32> id = key(s, rec, idField, QStringLiteral("chiave di argomento"));
            const bool nullText = s.table->isNull(rec, descField);
            QString text = textValue(s, rec, descField);
            if (!id || !sector) {
                anomaly(Anomaly::NullKey, s, n,
                        QStringLiteral("argomento %1 senza %2: saltato")
                            .arg(quoted(text), !id ? QStringLiteral("chiave") : QStringLiteral("chiave di settore")));
                ++s.counts.skipped;
                continue;
            }
            if (const auto it = firstRecord.constFind(*id); it != firstRecord.cend()) {
                anomaly(Anomaly::DuplicateKey, s, n,
                        QStringLiteral("argomento %1 %2 con la chiave del record %3: saltato")
                            .arg(QString::number(*id), quoted(text), QString::number(*it)));
                ++s.counts.skipped;
                continue;
            }
            firstRecord.insert(*id, n);
            if (m_topicSector.contains(*id)) {
                anomaly(Anomaly::KeyInStore, s, n,
                        QStringLiteral("argomento %1 %2 già presente nell'archivio: saltato").arg(QString::number(*id), quoted(text)));
                ++s.counts.skipped;
                continue;
            }
            if (!m_sectorKeys.contains(*sector))
                anomaly(Anomaly::MissingSector, s, n,
                        QStringLiteral("argomento %1 %2 del settore %3, che non esiste: importato")
                            .arg(QString::number(*id), quoted(text), QString::number(*sector)));
            if (tooLong(text, kTopicDescriptionSize)) {
                const QString shorter = cut(text, kTopicDescriptionSize);
                anomaly(Anomaly::TextCut, s, n,
                        QStringLiteral("argomento %1: descrizione %2 tagliata a %3 caratteri: %4")
                            .arg(QString::number(*id), quoted(text), QString::number(kTopicDescriptionSize), quoted(shorter)));
                text = shorter;
            }
            add(insert, {*sector, *id, nullText ? QVariant(QMetaType(QMetaType::QString)) : QVariant(text)},
                QStringLiteral("%1, record %2").arg(s.counts.file, QString::number(n)));
            m_topicSector.insert(*id, *sector);
            ++s.counts.written;
        } catch (const ParadoxError &e) {
            throw ParadoxError(QStringLiteral("%1, record %2: %3").arg(s.counts.file, QString::number(n), e.message()));
        }
        progress(s, n, QStringLiteral("letti"));
    }
    flush(insert);
    noteTable(s, cursor.recordNumber());
}

void Importer::importMemos()
{
    Source &s = m_memos;
    const int sectorField = column(s, QStringLiteral("Id_Settore"), true);
    const int topicField = column(s, QStringLiteral("Id_Argomento"), true);
    const int titleField = column(s, QStringLiteral("Titolo"), false);
    const int bodyField = column(s, QStringLiteral("Data_Argomento"), false);
    const bool bodyIsBlob = s.table->fields().at(bodyField).isBlob();

    // First pass, keys and titles only: every title of a topic must be known
    // before a duplicate is renamed, so that the new name is free in the source
    // as well as in the store.
    std::vector<MemoPlan> plans;
    plans.reserve(qMin<quint32>(s.table->headerRecordCount(), 1'000'000)); // the header may lie
    QHash<quint64, QSet<QString>> sourceTitles;
    {
        auto cursor = s.table->records();
        while (cursor.next()) {
            const QByteArrayView rec = cursor.record();
            MemoPlan plan;
            try {
                const auto sector = key(s, rec, sectorField, QStringLiteral("chiave di settore"));
                const auto topic = key(s, rec, topicField, QStringLiteral("chiave di argomento"));
                plan.title = textValue(s, rec, titleField);
                if (plan.title.isNull())
                    plan.title = QLatin1String(""); // a blank title is a title: the store wants text, not NULL
                plan.write = sector && topic;
                plan.sector = sector.value_or(0);
                plan.topic = topic.value_or(0);
            } catch (const ParadoxError &e) {
                throw ParadoxError(
                    QStringLiteral("%1, record %2: %3").arg(s.counts.file, QString::number(cursor.recordNumber()), e.message()));
            }
            if (plan.write)
                sourceTitles[pairKey(plan.sector, plan.topic)].insert(cut(plan.title, kTitleSize));
            plans.push_back(std::move(plan));
        }
        noteTable(s, cursor.recordNumber());
    }

    // Decide each memo's fate and final title, in record order.
    QHash<quint64, QSet<QString>> usedTitles;
    for (size_t i = 0; i < plans.size(); ++i) {
        MemoPlan &plan = plans[i];
        const qint64 n = qint64(i) + 1;
        const QString original = plan.title;
        if (!plan.write) {
            anomaly(Anomaly::NullKey, s, n,
                    QStringLiteral("memo %1 senza chiave di settore o di argomento: saltato").arg(quoted(original)));
            ++s.counts.skipped;
            continue;
        }
        if (tooLong(plan.title, kTitleSize)) {
            plan.title = cut(plan.title, kTitleSize);
            anomaly(Anomaly::TextCut, s, n,
                    QStringLiteral("titolo %1 tagliato a %2 caratteri: %3")
                        .arg(quoted(original), QString::number(kTitleSize), quoted(plan.title)));
        }
        const quint64 pk = pairKey(plan.sector, plan.topic);
        QSet<QString> &used = usedTitles[pk];
        if (used.contains(plan.title)) {
            const QSet<QString> &all = sourceTitles[pk];
            QString renamed;
            for (int k = 2;; ++k) {
                const QString suffix = QStringLiteral(" (%1)").arg(k);
                renamed = cut(plan.title, kTitleSize - int(suffix.size())) + suffix;
                if (!all.contains(renamed) && !used.contains(renamed))
                    break;
            }
            anomaly(Anomaly::DuplicateTitle, s, n,
                    QStringLiteral("un secondo memo intitolato %1 nel settore %2, argomento %3: rinominato %4")
                        .arg(quoted(plan.title), QString::number(plan.sector), QString::number(plan.topic), quoted(renamed)));
            plan.title = renamed;
        }
        used.insert(plan.title);
        if (const auto it = m_storeTitles.constFind(pk); it != m_storeTitles.cend() && it->contains(plan.title)) {
            anomaly(Anomaly::KeyInStore, s, n,
                    QStringLiteral("memo %1 del settore %2, argomento %3 già presente nell'archivio: saltato")
                        .arg(quoted(plan.title), QString::number(plan.sector), QString::number(plan.topic)));
            plan.write = false;
            ++s.counts.skipped;
            continue;
        }
        const auto topic = m_topicSector.constFind(plan.topic);
        if (!m_sectorKeys.contains(plan.sector))
            anomaly(Anomaly::MissingSector, s, n,
                    QStringLiteral("memo %1 del settore %2, che non esiste: importato")
                        .arg(quoted(plan.title), QString::number(plan.sector)));
        if (topic == m_topicSector.cend())
            anomaly(Anomaly::MissingTopic, s, n,
                    QStringLiteral("memo %1 dell'argomento %2, che non esiste: importato")
                        .arg(quoted(plan.title), QString::number(plan.topic)));
        else if (*topic != plan.sector)
            anomaly(Anomaly::TopicInOtherSector, s, n,
                    QStringLiteral("memo %1 con settore %2 e argomento %3, ma quell'argomento è del settore %4: "
                                   "importato")
                        .arg(quoted(plan.title), QString::number(plan.sector), QString::number(plan.topic), QString::number(*topic)));
    }
    sourceTitles.clear();
    usedTitles.clear();

    // Second pass: the bodies.
    BulkInsert insert(*m_store, QStringLiteral("Data_Memo"), Dialect::storeColumns(QStringLiteral("Data_Memo")));
    const CodePage &codePage = s.table->codePage();
    auto cursor = s.table->records();
    size_t i = 0;
    while (cursor.next()) {
        const qint64 n = cursor.recordNumber();
        if (i >= plans.size())
            throw ParadoxError(QStringLiteral("%1, record %2: la tabella è cambiata durante la lettura").arg(s.counts.file, QString::number(n)));
        const MemoPlan &plan = plans[i++];
        if (plan.write) {
            QVariant body{QMetaType(QMetaType::QString)};
            try {
                if (bodyIsBlob) {
                    if (const auto bytes = s.table->blob(cursor.record(), bodyField))
                        body = memoText(*bytes, codePage);
                } else if (!s.table->isNull(cursor.record(), bodyField)) {
                    body = textValue(s, cursor.record(), bodyField);
                }
            } catch (const ParadoxError &e) {
                throw ParadoxError(QStringLiteral("%1, record %2 (memo %3): %4")
                                       .arg(s.counts.file, QString::number(n), quoted(plan.title), e.message()));
            }
            add(insert, {plan.sector, plan.topic, plan.title, m_store->dialect().bindable(body, m_bodyIsBinary)},
                QStringLiteral("%1, record %2 (memo %3)").arg(s.counts.file, QString::number(n), quoted(plan.title)));
            ++s.counts.written;
        }
        progress(s, n, QStringLiteral("importati"));
    }
    flush(insert);
}

} // namespace

QString ImportResult::summary() const
{
    QString out;
    for (const TableCounts &t : tables) {
        if (t.file.isEmpty())
            continue;
        out += QStringLiteral("%1 (%2): letti %3, scritti %4").arg(t.file, t.description, QString::number(t.read), QString::number(t.written));
        if (t.skipped)
            out += QStringLiteral(", saltati %1").arg(t.skipped);
        out += u'\n';
    }
    if (anomalies.isEmpty()) {
        out += QStringLiteral("Nessuna anomalia.\n");
    } else {
        out += (anomalies.size() == 1 ? QStringLiteral("1 anomalia:\n")
                                      : QStringLiteral("%1 anomalie:\n").arg(anomalies.size()));
        for (const Anomaly &a : anomalies)
            out += QStringLiteral("  ") + a.text + u'\n';
    }
    return out;
}

ImportResult importParadox(const ImportOptions &options, const std::function<void(const QString &)> &progress)
{
    return Importer(options, progress).run();
}

} // namespace vavo::paradox
