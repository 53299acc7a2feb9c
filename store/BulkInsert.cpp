#include "BulkInsert.h"

#include "Dialect.h"
#include "ServerDriver.h"
#include "StoreCopy.h"

#include <QSqlError>
#include <QtEndian>

#include <limits>

namespace vavo {

namespace {

// libpq gets the data in pieces of about this size; the server works on one while the
// next is made.
constexpr qsizetype kPutBytes = 256 * 1024;

const char kCopySignature[] = "PGCOPY\n\377\r\n"; // and its terminating NUL: 11 bytes

template <typename T>
void appendBig(QByteArray &out, T value)
{
    const T big = qToBigEndian(value);
    out.append(reinterpret_cast<const char *>(&big), sizeof big);
}

bool isInteger(const QVariant &v)
{
    switch (v.typeId()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Long:
    case QMetaType::ULong:
        return true;
    default:
        return false;
    }
}

// The bytes of a text or body value, when it is one.
bool bytesOf(const QVariant &v, QByteArray *out)
{
    if (v.typeId() == QMetaType::QByteArray) {
        *out = v.toByteArray();
        return true;
    }
    if (v.typeId() == QMetaType::QString) {
        *out = v.toString().toUtf8();
        return true;
    }
    return false;
}

bool validUtf8(const QByteArray &bytes) { return QString::fromUtf8(bytes).toUtf8() == bytes; }

} // namespace

BulkInsert::BulkInsert(StoreConnection &store, const QString &table, const QStringList &columns)
    : m_store(store), m_table(table), m_columns(columns), m_types(columns.size(), Type::Other)
{
    m_server = store.dialect().engine() == Dialect::Engine::Postgres;
    if (!m_server)
        return;
    // The binary COPY needs each column's type: the rows' values are sent in its form.
    QSqlQuery q(store.db());
    q.setForwardOnly(true);
    q.prepare(QStringLiteral("SELECT column_name, data_type FROM information_schema.columns "
                             "WHERE table_schema = current_schema() AND table_name = ?"));
    q.addBindValue(table.toLower());
    if (!q.exec())
        throw StoreError(store.describeError(q.lastError()));
    while (q.next()) {
        const QString name = q.value(0).toString();
        int i = 0;
        while (i < m_columns.size() && m_columns.at(i).compare(name, Qt::CaseInsensitive) != 0)
            ++i;
        if (i == m_columns.size())
            continue;
        const QString type = q.value(1).toString();
        if (type == QLatin1String("integer"))
            m_types[i] = Type::Int4;
        else if (type == QLatin1String("bigint"))
            m_types[i] = Type::Int8;
        else if (type == QLatin1String("smallint"))
            m_types[i] = Type::Int2;
        else if (type == QLatin1String("character varying") || type == QLatin1String("text")
                 || type == QLatin1String("character"))
            m_types[i] = Type::Text; // their binary form is the text's bytes, checked by the server
        else if (type == QLatin1String("bytea"))
            m_types[i] = Type::Bytes;
    }
    q.finish();
    m_copy = !m_types.contains(Type::Other);
    // Bodies of a few KB are compressed as they are stored; the server's default method
    // (pglz) took three quarters of the server's time on a copy here, lz4 about a quarter
    // of that, for a fifth more room. Readers see the same bytes either way. For this
    // transaction only, and only where the server has lz4 (PostgreSQL 14 and later, built
    // with it).
    QSqlQuery compression(store.db());
    if (!compression.exec(QStringLiteral("SELECT set_config('default_toast_compression', 'lz4', true) FROM pg_settings "
                                         "WHERE name = 'default_toast_compression' AND 'lz4' = ANY (enumvals)")))
        throw StoreError(store.describeError(compression.lastError()));
    // Names are the caller's constants, never user text.
    m_copyStatement = QStringLiteral("COPY %1 (%2) FROM STDIN (FORMAT binary)")
                          .arg(m_table.toLower(), m_columns.join(QStringLiteral(", ")).toLower())
                          .toUtf8();
}

BulkInsert::~BulkInsert() = default;

void BulkInsert::setBatchLimits(int rows, qint64 bytes)
{
    m_batchRows = qMax(1, rows);
    m_batchBytes = qMax<qint64>(1, bytes);
}

void BulkInsert::run(const QString &sql)
{
    QSqlQuery q(m_store.db());
    if (!q.exec(sql))
        fail(QString(), q.lastError());
}

void BulkInsert::fail(const QString &label, const QSqlError &error)
{
    if (m_inSavepoint) {
        // Back to before the batch, so that the prepared statement can be let go of on a
        // transaction still usable; the caller rolls the rest back.
        QSqlQuery q(m_store.db());
        q.exec(QStringLiteral("ROLLBACK TO SAVEPOINT vavo_bulk"));
        m_inSavepoint = false;
    }
    m_insert = QSqlQuery();
    m_insertReady = false;
    throw BulkInsertError(label, error, m_store.describeError(error));
}

QVariant BulkInsert::bindable(const QVariant &value, Type type) const
{
    if (value.isNull())
        return value;
    if (value.typeId() == QMetaType::QString)
        return m_server && type == Type::Bytes ? QVariant(value.toString().toUtf8()) : value;
    if (value.typeId() != QMetaType::QByteArray)
        return value; // as given: the engine judges it
    const QByteArray bytes = value.toByteArray();
    if (m_server && type == Type::Bytes)
        return bytes;
    // Text (and the embedded store's bodies, kept as text): bytes that are not UTF-8 stay
    // bytes rather than being turned into replacement characters.
    return validUtf8(bytes) ? QVariant(QString::fromUtf8(bytes)) : QVariant(bytes);
}

void BulkInsert::insertOne(const QVector<QVariant> &values, const QString &label)
{
    if (!m_insertReady) {
        m_insert = QSqlQuery(m_store.db());
        const QString marks = QStringList(m_columns.size(), QStringLiteral("?")).join(QLatin1Char(','));
        if (!m_insert.prepare(QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                  .arg(m_table, m_columns.join(QStringLiteral(", ")), marks)))
            fail(label, m_insert.lastError());
        m_insertReady = true;
    }
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        // Qt's driver would send bytes for a text column as a bytea literal, which the
        // server turns into the text of its escaped form: refused here instead.
        if (m_server && m_types.at(i) == Type::Text && v.typeId() == QMetaType::QByteArray && !validUtf8(v.toByteArray()))
            fail(label, QSqlError(QString(),
                                  QStringLiteral("%1: il testo non è UTF-8 valido, il server non lo accetta").arg(m_columns.at(i)),
                                  QSqlError::StatementError, QStringLiteral("22021")));
        m_insert.bindValue(i, bindable(v, m_types.at(i)));
    }
    if (!m_insert.exec())
        fail(label, m_insert.lastError());
}

bool BulkInsert::encode(const QVector<QVariant> &values)
{
    // The whole row is checked before any of it is appended.
    const qsizetype mark = m_buffer.size();
    appendBig<qint16>(m_buffer, qint16(values.size()));
    QByteArray bytes;
    for (int i = 0; i < values.size(); ++i) {
        const QVariant &v = values.at(i);
        if (v.isNull()) {
            appendBig<qint32>(m_buffer, -1);
            continue;
        }
        switch (m_types.at(i)) {
        case Type::Int2:
        case Type::Int4:
        case Type::Int8: {
            if (!isInteger(v))
                break;
            bool ok = false;
            const qlonglong n = v.toLongLong(&ok);
            if (!ok || (v.typeId() == QMetaType::ULongLong && v.toULongLong() > quint64(std::numeric_limits<qint64>::max())))
                break;
            if (m_types.at(i) == Type::Int2) {
                if (n < std::numeric_limits<qint16>::min() || n > std::numeric_limits<qint16>::max())
                    break;
                appendBig<qint32>(m_buffer, 2);
                appendBig<qint16>(m_buffer, qint16(n));
            } else if (m_types.at(i) == Type::Int4) {
                if (n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
                    break; // the server's INSERT says it is out of range
                appendBig<qint32>(m_buffer, 4);
                appendBig<qint32>(m_buffer, qint32(n));
            } else {
                appendBig<qint32>(m_buffer, 8);
                appendBig<qint64>(m_buffer, qint64(n));
            }
            continue;
        }
        case Type::Text:
        case Type::Bytes:
            if (!bytesOf(v, &bytes) || bytes.size() > std::numeric_limits<qint32>::max())
                break;
            appendBig<qint32>(m_buffer, qint32(bytes.size()));
            m_buffer.append(bytes);
            continue;
        case Type::Other:
            break;
        }
        m_buffer.truncate(mark);
        return false;
    }
    return true;
}

void BulkInsert::startBatch()
{
    run(QStringLiteral("SAVEPOINT vavo_bulk"));
    m_inSavepoint = true;
    m_copyIn = std::make_unique<pg::CopyIn>();
    if (!m_copyIn->begin(m_store.db(), m_copyStatement)) {
        const QSqlError error = m_copyIn->error();
        m_copyIn.reset();
        fail(QString(), error);
    }
    m_buffer.clear();
    m_buffer.append(kCopySignature, sizeof kCopySignature); // 11 bytes with the NUL
    appendBig<qint32>(m_buffer, 0); // flags
    appendBig<qint32>(m_buffer, 0); // no header extension
}

void BulkInsert::endBatch()
{
    if (!m_copyIn)
        return;
    appendBig<qint16>(m_buffer, -1);
    m_copyIn->put(m_buffer);
    m_buffer.clear();
    const bool ok = m_copyIn->end();
    const QSqlError copyError = m_copyIn->error();
    m_copyIn.reset();
    std::vector<Pending> rows;
    rows.swap(m_pending);
    m_pendingBytes = 0;
    if (ok) {
        release();
        m_written += qint64(rows.size());
        return;
    }
    if (pg::transaction(m_store.db()) == pg::Transaction::Unknown) {
        m_inSavepoint = false;
        fail(QString(), copyError); // the link is gone: no row to blame
    }
    // Which row: the batch again, a row at a time, until the server says which.
    run(QStringLiteral("ROLLBACK TO SAVEPOINT vavo_bulk"));
    for (const Pending &row : rows)
        insertOne(row.values, row.label);
    // Every row went in this way (what stopped the COPY was not a row): they are written.
    release();
    m_written += qint64(rows.size());
}

void BulkInsert::release()
{
    m_inSavepoint = false;
    run(QStringLiteral("RELEASE SAVEPOINT vavo_bulk"));
}

void BulkInsert::add(const QVector<QVariant> &values, const QString &label)
{
    if (!m_server || !m_copy) {
        insertOne(values, label);
        ++m_written;
        return;
    }
    if (!m_copyIn)
        startBatch();
    if (!encode(values)) {
        // A value the binary form cannot carry as it is: the rows before it are written,
        // then this one through an INSERT, whose verdict is the server's own.
        endBatch();
        run(QStringLiteral("SAVEPOINT vavo_bulk"));
        m_inSavepoint = true;
        insertOne(values, label);
        release();
        ++m_written;
        return;
    }
    qint64 size = 0;
    for (const QVariant &v : values)
        size += v.typeId() == QMetaType::QByteArray ? v.toByteArray().size()
                : v.typeId() == QMetaType::QString  ? v.toString().size()
                                                     : 8;
    m_pending.push_back({values, label});
    m_pendingBytes += size;
    if (m_buffer.size() >= kPutBytes) {
        m_copyIn->put(m_buffer); // a failed link is told by end()
        m_buffer.clear();
    }
    if (qint64(m_pending.size()) >= m_batchRows || m_pendingBytes >= m_batchBytes)
        endBatch();
}

void BulkInsert::flush()
{
    if (m_server && m_copy)
        endBatch();
}

} // namespace vavo
