#include "StoreCopy.h"

#include "BulkInsert.h"
#include "ServerSearch.h"

#include "ProgramFolder.h"
#include "SqlErrors.h"
#include "StoreError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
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

// A value as the program reads it, made engine-neutral: an integer, a text (UTF-8) or a
// body (its bytes: SQLite hands text, PostgreSQL a bytea).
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
        bytes = value.toString().toUtf8();
        break;
    case Kind::Body:
        tag = 'B';
        bytes = value.typeId() == QMetaType::QByteArray ? value.toByteArray() : value.toString().toUtf8();
        break;
    }
    return tag + QByteArray::number(bytes.size()) + ':' + bytes + ';';
}

QString selectAll(const Dialect &dialect, const QString &table)
{
    return QStringLiteral("SELECT %1 FROM %2 ORDER BY %3")
        .arg(Dialect::storeColumns(table).join(QStringLiteral(", ")), table, dialect.keyOrder(table));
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
        for (int i = 0; i < columns.size(); ++i) {
            values[i] = q.value(i);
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
        BulkInsert insert(target, table, Dialect::storeColumns(table));
        qint64 done = 0;
        try {
            copied << scan(source, table, [&](const QVector<QVariant> &values) {
                ++done;
                insert.add(values, QString::number(done));
                if (progress && done % 1000 == 0)
                    progress(table, done);
            });
            insert.flush();
        } catch (const BulkInsertError &e) {
            const QString where = e.label().isEmpty() ? QString() : QStringLiteral(", riga %1").arg(e.label());
            throw StoreError(QStringLiteral("%1, tabella %2%3: %4")
                                 .arg(target.displayName(), table, where, e.sqlError().text()));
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
