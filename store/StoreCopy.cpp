#include "StoreCopy.h"

#include "BulkInsert.h"
#include "ServerSearch.h"

#include "ProgramFolder.h"
#include "SqlErrors.h"
#include "SqliteDriver.h"
#include "StoreError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QUrl>
#include <QUuid>

namespace vavo {

// ---------------------------------------------------------------- StoreConnection

StoreConnection::StoreConnection(const QString &location, Mode mode)
{
    m_connectionName = QStringLiteral("vavo-store-") + QUuid::createUuid().toString(QUuid::Id128);
    if (ServerAddress::isServerUri(location)) {
        const ServerAddress server = ServerAddress::parse(location);
        m_displayName = server.displayName();
        m_dialect = &Dialect::postgres();
        openServer(server, m_connectionName);
        return;
    }
    m_dialect = &Dialect::sqlite();
    const QString file = QFileInfo(storeFilePath(location)).absoluteFilePath();
    m_displayName = QDir::toNativeSeparators(file);
    if (!QFileInfo(file).isFile())
        throw StoreError(QStringLiteral("L'archivio %1 non esiste").arg(m_displayName));
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connectionName);
        // mode=rw/ro: SQLite never creates a missing file.
        db.setDatabaseName(QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded)
                           + (mode == Mode::Read ? QStringLiteral("?mode=ro") : QStringLiteral("?mode=rw")));
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=5000"));
        if (!db.open())
            error = db.lastError().text();
    }
    if (!error.isEmpty()) {
        QSqlDatabase::removeDatabase(m_connectionName);
        throw StoreError(QStringLiteral("Impossibile aprire l'archivio %1: %2").arg(m_displayName, error));
    }
    if (mode == Mode::Write) {
        // A committed write survives a power cut, as the program's own; a larger page
        // cache for the bulk writes of copies and imports.
        exec(QStringLiteral("PRAGMA synchronous=FULL"));
        exec(QStringLiteral("PRAGMA cache_size=-65536"));
    }
}

StoreConnection::~StoreConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_connectionName, false);
        db.close();
    }
    QSqlDatabase::removeDatabase(m_connectionName);
}

QSqlDatabase StoreConnection::db() const { return QSqlDatabase::database(m_connectionName, false); }

void StoreConnection::exec(const QString &sql)
{
    QSqlQuery q(db());
    if (!q.exec(sql))
        throw StoreError(QStringLiteral("%1: %2").arg(m_displayName, q.lastError().text()));
}

QString StoreConnection::describeError(const QSqlError &error) const
{
    if (m_dialect->engine() == Dialect::Engine::Postgres)
        return describeServerError(error, m_displayName);
    return QStringLiteral("Errore dell'archivio %1: %2").arg(m_displayName, error.text());
}

void StoreConnection::requireStoreTables()
{
    const QStringList existing = m_dialect->existingStoreTables(db());
    QStringList missing;
    for (const QString &table : Dialect::storeTables()) {
        if (!existing.contains(table))
            missing << table;
    }
    if (missing.isEmpty())
        return;
    if (m_dialect->engine() == Dialect::Engine::Postgres && existing.isEmpty())
        throw StoreError(QStringLiteral("Il database %1 non ha le tabelle di Vavo. Crealo prima con: "
                                        "vavo-store init --server URI")
                             .arg(m_displayName));
    throw StoreError(QStringLiteral("L'archivio %1 non è un archivio di Vavo completo: manca la tabella %2")
                         .arg(m_displayName, missing.join(QStringLiteral(", "))));
}

// ---------------------------------------------------------------- StoreTransaction

StoreTransaction::StoreTransaction(StoreConnection &store) : m_store(store)
{
    m_store.exec(store.dialect().beginWrite());
}

StoreTransaction::~StoreTransaction()
{
    if (m_open) {
        QSqlQuery q(m_store.db());
        q.exec(QStringLiteral("ROLLBACK"));
    }
}

void StoreTransaction::commit()
{
    m_store.exec(QStringLiteral("COMMIT"));
    m_open = false;
}

namespace {

void makeServerTables(StoreConnection &store)
{
    for (const QString &statement : store.dialect().schemaStatements())
        store.exec(statement);
    // The search index (ServerSearch.h), which a copy then fills through its queue.
    for (const QString &statement : search::serverSearchStatements())
        store.exec(statement);
}

QString existingTablesMessage(const QString &name, const QStringList &tables)
{
    return QStringLiteral("Il database %1 ha già le tabelle %2: lasciato com'è. Serve un database senza "
                          "tabelle con quei nomi")
        .arg(name, tables.join(QStringLiteral(", ")));
}

enum class Kind { Integer, Text, Body };

Kind kindOf(const QString &column)
{
    if (column.startsWith(QLatin1String("Id_")))
        return Kind::Integer;
    return column == QLatin1String("Data_Argomento") ? Kind::Body : Kind::Text;
}

// A text value whose stored bytes are not UTF-8 (a legacy title, description or body on
// the embedded store). Qt's reading would hand U+FFFD for those bytes, on both sides of a
// copy alike, so a changed value would still pass the checksum: they are carried as bytes.
struct StoredText {
    QByteArray bytes;
};

} // namespace
} // namespace vavo

Q_DECLARE_METATYPE(vavo::StoredText)

namespace vavo {
namespace {

bool isUtf8(const QByteArray &bytes) { return bytes.isValidUtf8(); }

// The bytes of a text or body value, whatever form it was read in; never a null array
// for a value that is not NULL (Qt's drivers would bind an empty one as NULL).
QByteArray bytesOf(const QVariant &value)
{
    QByteArray bytes;
    if (value.typeId() == qMetaTypeId<StoredText>())
        bytes = value.value<StoredText>().bytes;
    else if (value.typeId() == QMetaType::QByteArray)
        bytes = value.toByteArray();
    else
        bytes = value.toString().toUtf8();
    return bytes.isNull() ? QByteArray("", 0) : bytes;
}

// Text from bytes known to be UTF-8, all of them: a leading byte-order mark stays (which
// QString::fromUtf8 would drop); empty text stays text, never NULL.
QString utf8Text(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        return QStringLiteral("");
    QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    return decode(bytes);
}

// A value made engine-neutral for the checksum: an integer, or a text or body by its
// stored bytes (SQLite hands text or blobs, PostgreSQL text or a bytea).
QByteArray canonical(const QVariant &value, Kind kind)
{
    if (value.isNull())
        return QByteArrayLiteral("N;");
    QByteArray bytes;
    char tag = 'T';
    switch (kind) {
    case Kind::Integer:
        tag = 'I';
        bytes = QByteArray::number(value.toLongLong());
        break;
    case Kind::Text:
        bytes = bytesOf(value);
        break;
    case Kind::Body:
        tag = 'B';
        bytes = bytesOf(value);
        break;
    }
    return tag + QByteArray::number(bytes.size()) + ':' + bytes + ';';
}

// On SQLite, each text or body column is read as its storage class and its bytes, so
// that nothing passes through a decoding (see StoredText).
bool readsRawBytes(const Dialect &dialect, Kind kind)
{
    return kind != Kind::Integer && dialect.engine() == Dialect::Engine::Sqlite;
}

// A server's text read as its UTF-8 bytes (convert_to): Qt's driver would drop a leading
// byte-order mark, and the copy would no longer match its source.
bool readsServerTextBytes(const Dialect &dialect, Kind kind)
{
    return kind == Kind::Text && dialect.engine() == Dialect::Engine::Postgres;
}

// The value at *at of a row read with selectAll; moves *at past its columns.
QVariant storedValue(const QSqlQuery &q, int *at, Kind kind, const Dialect &dialect)
{
    if (readsServerTextBytes(dialect, kind)) {
        const QVariant bytes = q.value((*at)++);
        return bytes.isNull() ? QVariant(QMetaType::fromType<QString>()) : QVariant(utf8Text(bytes.toByteArray()));
    }
    if (!readsRawBytes(dialect, kind))
        return q.value((*at)++);
    const QString type = q.value((*at)++).toString();
    const QByteArray bytes = q.value((*at)++).toByteArray();
    if (type == QLatin1String("null"))
        return QVariant(QMetaType::fromType<QString>());
    if (type == QLatin1String("blob"))
        return bytes.isNull() ? QByteArray("", 0) : bytes;
    if (isUtf8(bytes))
        return utf8Text(bytes);
    return QVariant::fromValue(StoredText{bytes});
}

// The placeholder of a column in the insert: on SQLite a text or body goes in as bytes,
// and a flag says whether they are stored as text (as they were read: CAST keeps the
// bytes) or as a blob.
QString insertPlaceholder(Kind kind, const Dialect &to)
{
    return readsRawBytes(to, kind) ? QStringLiteral("iif(?, CAST(? AS TEXT), ?)") : QStringLiteral("?");
}

// Binds value at *at for the insert's placeholder; moves *at past it.
void bindStored(QSqlQuery &insert, int *at, const QVariant &value, Kind kind, const Dialect &to)
{
    if (!readsRawBytes(to, kind)) {
        QVariant bound = value;
        if (!value.isNull() && kind == Kind::Body)
            bound = bytesOf(value); // a bytea
        else if (!value.isNull() && kind == Kind::Text)
            bound = utf8Text(bytesOf(value)); // UTF-8, as requireServerText made sure
        insert.bindValue((*at)++, bound);
        return;
    }
    if (value.isNull()) {
        insert.bindValue((*at)++, 0);
        insert.bindValue((*at)++, QVariant(QMetaType::fromType<QByteArray>()));
        insert.bindValue((*at)++, QVariant(QMetaType::fromType<QByteArray>()));
        return;
    }
    const QByteArray bytes = bytesOf(value);
    // A blob title stays a blob; a body from a server's bytea is text when it is UTF-8,
    // as the program writes bodies.
    const bool asText = value.typeId() != QMetaType::QByteArray || (kind == Kind::Body && isUtf8(bytes));
    insert.bindValue((*at)++, asText ? 1 : 0);
    insert.bindValue((*at)++, bytes);
    insert.bindValue((*at)++, bytes);
}

QString selectAll(const Dialect &dialect, const QString &table)
{
    QStringList list;
    for (const QString &c : Dialect::storeColumns(table)) {
        if (readsRawBytes(dialect, kindOf(c)))
            list << QStringLiteral("typeof(%1), CAST(%1 AS BLOB)").arg(c);
        else if (readsServerTextBytes(dialect, kindOf(c)))
            list << QStringLiteral("convert_to(%1, 'UTF8')").arg(c);
        else
            list << c;
    }
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
        .arg(list.join(QStringLiteral(", ")), table, dialect.keyOrder(table));
}

// Reads every row of table in key order; row(values) for each, and the count and checksum.
TableCopy scan(StoreConnection &store, const QString &table, const std::function<void(const QVector<QVariant> &)> &row)
{
    const QStringList columns = Dialect::storeColumns(table);
    QVector<Kind> kinds;
    for (const QString &c : columns)
        kinds << kindOf(c);
    QSqlQuery q(store.db());
    q.setForwardOnly(true);
    if (!q.exec(selectAll(store.dialect(), table)))
        throw StoreError(QStringLiteral("%1, tabella %2: %3").arg(store.displayName(), table, q.lastError().text()));
    TableCopy out;
    out.table = table;
    QCryptographicHash hash(QCryptographicHash::Sha256);
    QVector<QVariant> values(columns.size());
    while (q.next()) {
        for (int i = 0, at = 0; i < columns.size(); ++i) {
            values[i] = storedValue(q, &at, kinds[i], store.dialect());
            hash.addData(canonical(values[i], kinds[i]));
        }
        hash.addData("\n");
        ++out.rows;
        if (row)
            row(values);
    }
    if (q.lastError().isValid())
        throw StoreError(QStringLiteral("%1, tabella %2: %3").arg(store.displayName(), table, q.lastError().text()));
    out.checksum = hash.result();
    return out;
}

// A server keeps only UTF-8 in its text columns (bodies are bytea and take any bytes).
// A title or description of the embedded store that is not UTF-8 would be changed on the
// way, so the copy is refused before anything is written, naming the first such row.
void requireServerText(StoreConnection &source)
{
    if (source.dialect().engine() != Dialect::Engine::Sqlite)
        return;
    struct Column {
        const char *table;
        const char *sql; // the key columns, then the text's bytes
    };
    const Column columns[] = {
        {"Settori", "SELECT Id_Settore, 0, CAST(Descrizione AS BLOB) FROM Settori WHERE typeof(Descrizione) <> 'null'"},
        {"Argomenti", "SELECT Id_Settore, Id_Argomento, CAST(Descrizione AS BLOB) FROM Argomenti "
                      "WHERE typeof(Descrizione) <> 'null'"},
        {"Data_Memo", "SELECT Id_Settore, Id_Argomento, CAST(Titolo AS BLOB) FROM Data_Memo WHERE typeof(Titolo) <> 'null'"},
    };
    for (const Column &column : columns) {
        QSqlQuery q(source.db());
        q.setForwardOnly(true);
        if (!q.exec(QString::fromLatin1(column.sql)))
            throw StoreError(QStringLiteral("%1, tabella %2: %3")
                                 .arg(source.displayName(), QLatin1String(column.table), q.lastError().text()));
        while (q.next()) {
            const QByteArray bytes = q.value(2).toByteArray();
            if (isUtf8(bytes))
                continue;
            const QString shown = sqlite::decodeStoredText(bytes.constData(), int(bytes.size()));
            const QString sector = q.value(0).toString(), topic = q.value(1).toString();
            QString what;
            if (qstrcmp(column.table, "Settori") == 0)
                what = QStringLiteral("La descrizione del settore %1 (\"%2\")").arg(sector, shown);
            else if (qstrcmp(column.table, "Argomenti") == 0)
                what = QStringLiteral("La descrizione dell'argomento %1 del settore %2 (\"%3\")").arg(topic, sector, shown);
            else
                what = QStringLiteral("Il titolo del memo \"%1\" (settore %2, argomento %3)").arg(shown, sector, topic);
            throw StoreError(QStringLiteral("%1 contiene byte che non sono testo UTF-8: il server PostgreSQL non può "
                                            "conservarlo senza cambiarlo, e la copia non è stata fatta. Correggere "
                                            "il testo nell'archivio %2 e ripetere la copia")
                                 .arg(what, source.displayName()));
        }
    }
}

qint64 rowCount(StoreConnection &store, const QString &table)
{
    QSqlQuery q(store.db());
    if (!q.exec(QStringLiteral("SELECT count(*) FROM %1").arg(table)) || !q.next())
        throw StoreError(QStringLiteral("%1, tabella %2: %3").arg(store.displayName(), table, q.lastError().text()));
    return q.value(0).toLongLong();
}

} // namespace

// ---------------------------------------------------------------- init, copy

QString initServerStore(const QString &uri)
{
    StoreConnection store(uri, StoreConnection::Mode::Write);
    StoreTransaction transaction(store);
    const QStringList existing = store.dialect().existingStoreTables(store.db());
    if (!existing.isEmpty())
        throw StoreError(existingTablesMessage(store.displayName(), existing));
    makeServerTables(store);
    transaction.commit();
    return store.displayName();
}

QVector<TableCopy> storeChecksums(StoreConnection &store)
{
    QVector<TableCopy> out;
    for (const QString &table : Dialect::storeTables())
        out << scan(store, table, {});
    return out;
}

QVector<TableCopy> copyStore(const QString &from, const QString &to,
                             const std::function<void(const QString &, qint64)> &progress)
{
    const bool toServer = ServerAddress::isServerUri(to);
    if (!ServerAddress::isServerUri(from) && !toServer
        && QFileInfo(storeFilePath(from)).absoluteFilePath() == QFileInfo(storeFilePath(to)).absoluteFilePath())
        throw StoreError(QStringLiteral("Origine e destinazione sono lo stesso archivio"));
    if (!toServer && !QFileInfo::exists(storeFilePath(to)))
        initProgramFolder(to);

    StoreConnection source(from, StoreConnection::Mode::Read);
    StoreConnection target(to, StoreConnection::Mode::Write);
    // The source is read as one snapshot: a writer there meanwhile changes nothing copied.
    source.exec(source.dialect().engine() == Dialect::Engine::Postgres
                    ? QStringLiteral("BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY")
                    : QStringLiteral("BEGIN"));
    struct EndRead {
        StoreConnection &store;
        ~EndRead()
        {
            QSqlQuery q(store.db());
            q.exec(QStringLiteral("ROLLBACK"));
        }
    } endRead{source};

    if (toServer)
        requireServerText(source);

    StoreTransaction transaction(target);
    const QStringList existing = target.dialect().existingStoreTables(target.db());
    bool makeSearch = false;
    if (existing.isEmpty() && toServer) {
        for (const QString &statement : target.dialect().schemaStatements())
            target.exec(statement);
        makeSearch = true;
    } else if (existing.size() != Dialect::storeTables().size()) {
        throw StoreError(QStringLiteral("La destinazione %1 ha solo alcune delle tabelle (%2): non è un archivio")
                             .arg(target.displayName(), existing.join(QStringLiteral(", "))));
    } else {
        for (const QString &table : Dialect::storeTables()) {
            if (rowCount(target, table) > 0)
                throw StoreError(QStringLiteral("La destinazione %1 non è vuota (la tabella %2 ha già delle righe): "
                                                "la copia si fa solo in un archivio vuoto")
                                     .arg(target.displayName(), table));
        }
    }

    QVector<TableCopy> copied;
    for (const QString &table : Dialect::storeTables()) {
        const QStringList columns = Dialect::storeColumns(table);
        QVector<Kind> kinds;
        for (const QString &c : columns)
            kinds << kindOf(c);
        qint64 done = 0;
        if (toServer) {
            // To a server the rows go in batches (COPY); texts as UTF-8 (requireServerText
            // made sure they are), bodies as their bytes.
            BulkInsert insert(target, table, columns);
            try {
                copied << scan(source, table, [&](const QVector<QVariant> &values) {
                    ++done;
                    QVector<QVariant> row(values.size());
                    for (int i = 0; i < values.size(); ++i) {
                        if (values[i].isNull())
                            row[i] = values[i];
                        else if (kinds[i] == Kind::Body)
                            row[i] = bytesOf(values[i]);
                        else if (kinds[i] == Kind::Text)
                            row[i] = utf8Text(bytesOf(values[i]));
                        else
                            row[i] = values[i];
                    }
                    insert.add(row, QString::number(done));
                    if (progress && done % 1000 == 0)
                        progress(table, done);
                });
                insert.flush();
            } catch (const BulkInsertError &e) {
                const QString where = e.label().isEmpty() ? QString() : QStringLiteral(", riga %1").arg(e.label());
                throw StoreError(QStringLiteral("%1, tabella %2%3: %4")
                                     .arg(target.displayName(), table, where, e.sqlError().text()));
            }
        } else {
            QSqlQuery insert(target.db());
            QStringList placeholders;
            for (const Kind kind : std::as_const(kinds))
                placeholders << insertPlaceholder(kind, target.dialect());
            const QString marks = placeholders.join(QLatin1Char(','));
            if (!insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                    .arg(table, columns.join(QStringLiteral(", ")), marks)))
                throw StoreError(
                    QStringLiteral("%1, tabella %2: %3").arg(target.displayName(), table, insert.lastError().text()));
            copied << scan(source, table, [&](const QVector<QVariant> &values) {
                for (int i = 0, at = 0; i < values.size(); ++i)
                    bindStored(insert, &at, values[i], kinds[i], target.dialect());
                if (!insert.exec())
                    throw StoreError(QStringLiteral("%1, tabella %2, riga %3: %4")
                                         .arg(target.displayName(), table)
                                         .arg(done + 1)
                                         .arg(insert.lastError().text()));
                ++done;
                if (progress && done % 1000 == 0)
                    progress(table, done);
            });
        }
        if (progress)
            progress(table, done);
    }
    // The search index's objects come after the rows: its queue then gets every memo in
    // one statement instead of a trigger's insert for each row.
    if (makeSearch) {
        for (const QString &statement : search::serverSearchStatements())
            target.exec(statement);
    }

    // Read back what the transaction holds, before committing it.
    for (const TableCopy &expected : std::as_const(copied)) {
        const TableCopy got = scan(target, expected.table, {});
        if (got.rows != expected.rows || got.checksum != expected.checksum)
            throw StoreError(QStringLiteral("Verifica non riuscita sulla tabella %1: %2 righe lette contro %3 copiate, "
                                            "somme di controllo %4: la copia è stata annullata")
                                 .arg(expected.table)
                                 .arg(got.rows)
                                 .arg(expected.rows)
                                 .arg(got.checksum == expected.checksum ? QStringLiteral("uguali")
                                                                        : QStringLiteral("diverse")));
    }
    transaction.commit();
    return copied;
}

} // namespace vavo
