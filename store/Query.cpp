#include "Query.h"

#include "DataSource.h"
#include "Database.h"
#include "Dialect.h"
#include "SqlErrors.h"
#include "ServerDriver.h"
#include "SqlText.h"
#include "SqliteDriver.h"
#include "StoreError.h"
#include "TextLimit.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>

#include <limits>
#include <optional>

namespace vavo {

namespace {

const QString kEmptyDataSet = QStringLiteral("Cannot perform this operation on an empty dataset");

bool isTextType(const QVariant &v)
{
    const int t = v.typeId();
    return t == QMetaType::QString || t == QMetaType::QByteArray;
}

bool sameValue(const QVariant &stored, const QVariant &wanted)
{
    if (stored.isNull() || wanted.isNull())
        return stored.isNull() && wanted.isNull();
    if (isTextType(wanted) || isTextType(stored))
        return stored.toString() == wanted.toString();
    bool a = false, b = false;
    const qlonglong x = stored.toLongLong(&a), y = wanted.toLongLong(&b);
    if (a && b)
        return x == y;
    return stored == wanted;
}

} // namespace

struct Query::Prepared {
    explicit Prepared(const QSqlDatabase &db) : select(db) {}
    QSqlQuery select;
    QString sql; // as prepared, for the engine
    QString connection;
    bool live = false;
};

struct Query::Table {
    QString name;             // as the store declares it
    QStringList columns;      // the table's columns
    QVector<int> sizes;       // declared text size per column; 0 when none
    QVector<bool> binary;     // per column: kept as bytes (a server's bytea)
    QVector<int> fieldColumn; // per result field: its table column, -1 when none
};

// ---------------------------------------------------------------- Field

QString ConstField::name() const { return m_query->m_fieldNames.value(m_column); }
QVariant ConstField::value() const { return m_query->fieldValue(m_column); }
bool ConstField::isNull() const { return value().isNull(); }

qint32 ConstField::asInteger() const
{
    const QVariant v = value();
    if (v.isNull())
        return 0;
    bool ok = false;
    qlonglong n = 0;
    if (v.typeId() == QMetaType::Double) {
        const double d = v.toDouble();
        ok = d == double(qlonglong(d));
        n = qlonglong(d);
    } else {
        n = v.toString().trimmed().toLongLong(&ok);
    }
    if (!ok || n < std::numeric_limits<qint32>::min() || n > std::numeric_limits<qint32>::max())
        throw StoreError(QStringLiteral("'%1' non è un valore intero valido per il campo %2").arg(v.toString(), name()));
    return qint32(n);
}

QString ConstField::asString() const
{
    const QVariant v = value();
    return v.isNull() ? QString() : v.toString();
}

void Field::setValue(const QVariant &value) { m_target->setFieldValue(m_column, value); }

// ---------------------------------------------------------------- Query: set-up

Query::Query(QObject *parent) : QObject(parent) {}

Query::~Query()
{
    if (m_master)
        m_master->removeDetail(this);
    for (const QPointer<DataSource> &ds : std::as_const(m_sources)) {
        if (ds && ds->m_dataSet == this)
            ds->m_dataSet = nullptr;
    }
    if (m_db)
        m_db->detach(this);
    dropPrepared();
}

Database *Query::database() const { return m_db; }
DataSource *Query::dataSource() const { return m_master; }

void Query::fail(const QString &message) const { throw StoreError(message); }

void Query::setDatabase(Database *db)
{
    if (db == m_db)
        return;
    close();
    unprepare();
    if (m_db)
        m_db->detach(this);
    m_db = db;
    if (m_db)
        m_db->attach(this);
}

QString Query::sqlText() const { return m_lines.join(QStringLiteral("\r\n")); }

void Query::setSql(const QStringList &lines)
{
    close();
    unprepare();
    m_lines = lines;
    parse();
}

void Query::setRequestLive(bool live)
{
    if (live == m_live)
        return;
    close();
    unprepare();
    m_live = live;
}

void Query::parse()
{
    const QString text = sqlText();
    const sqltext::Positional positional = sqltext::toPositional(text);
    m_positionalSql = positional.sql;
    m_slotParams.clear();
    QList<Param> params;
    for (const QString &name : positional.names) {
        m_slotParams << name.toLower();
        const bool known = std::any_of(params.cbegin(), params.cend(), [&](const Param &p) {
            return p.name.compare(name, Qt::CaseInsensitive) == 0;
        });
        if (known)
            continue;
        Param p;
        p.name = name;
        // Values of parameters the new text still has are kept.
        if (const Param *old = findParam(name)) {
            p.value = old->value;
            p.setByProgram = old->setByProgram;
        }
        params << p;
    }
    m_params = params;

    const sqltext::SingleTable single = sqltext::singleTable(text);
    m_parsedLive = single.ok;
    m_tableName = single.table;
    m_selectList = single.selectList;
    m_tableRef = single.alias.isEmpty() ? single.table : single.alias;
    m_fromClause = QStringLiteral("FROM ") + single.table + (single.alias.isEmpty() ? QString() : QLatin1Char(' ') + single.alias);
    // The live text is made when the store is known: its row identity depends on the engine.
    m_liveText = single.ok ? text : QString();
    m_selectEnd = single.selectEnd;
    m_livePositionalSql.clear();
    m_identity.clear();
}

void Query::setDataSource(DataSource *master)
{
    if (master == m_master)
        return;
    for (DataSource *ds = master; ds && ds->dataSet();) {
        if (ds->dataSet() == this)
            fail(QStringLiteral("%1: collegamento circolare tra le query").arg(objectName()));
        ds = ds->dataSet()->dataSource();
    }
    if (m_master)
        m_master->removeDetail(this);
    m_master = master;
    if (m_master) {
        m_master->addDetail(this);
        if (active())
            rerun();
    }
}

// ---------------------------------------------------------------- parameters

Query::Param *Query::findParam(const QString &name)
{
    for (Param &p : m_params) {
        if (p.name.compare(name, Qt::CaseInsensitive) == 0)
            return &p;
    }
    return nullptr;
}

// Binds the parameters' values to q's placeholders in slot order and runs it; the
// values bound, for a read of the row again later. Fails with the store's message.
QVariantList Query::bindAndRun(QSqlQuery &q) const
{
    QVariantList bound;
    for (int i = 0; i < m_slotParams.size(); ++i) {
        const Param *p = findParam(m_slotParams.at(i));
        bound << (p ? p->value : QVariant());
        q.bindValue(i, bound.last());
    }
    if (!q.exec()) {
        const QString message = m_db->describeError(q.lastError());
        q.finish();
        fail(message);
    }
    return bound;
}

const Query::Param *Query::findParam(const QString &name) const { return const_cast<Query *>(this)->findParam(name); }

QStringList Query::paramNames() const
{
    QStringList out;
    for (const Param &p : m_params)
        out << p.name;
    return out;
}

void Query::setParamValue(const QString &name, const QVariant &value)
{
    Param *p = findParam(name);
    if (!p)
        fail(QStringLiteral("%1: parametro '%2' inesistente").arg(objectName(), name));
    p->value = value;
    p->setByProgram = true;
}

void Query::setParamInt(const QString &name, qint32 value) { setParamValue(name, QVariant(value)); }
void Query::setParamText(const QString &name, const QString &value) { setParamValue(name, QVariant(value)); }

void Query::clearParam(const QString &name)
{
    Param *p = findParam(name);
    if (!p)
        fail(QStringLiteral("%1: parametro '%2' inesistente").arg(objectName(), name));
    p->value = QVariant();
    p->setByProgram = false;
}

QVariant Query::paramValue(const QString &name) const
{
    const Param *p = findParam(name);
    if (!p)
        fail(QStringLiteral("%1: parametro '%2' inesistente").arg(objectName(), name));
    return p->value;
}

void Query::fillParamsFromMaster()
{
    if (!m_master)
        return;
    Query *master = m_master->dataSet();
    for (Param &p : m_params) {
        if (p.setByProgram)
            continue;
        if (!master || !master->active()) {
            p.value = QVariant();
            continue;
        }
        const int column = master->fieldIndex(p.name);
        if (column >= 0)
            p.value = master->fieldValue(column);
    }
}

// ---------------------------------------------------------------- open and close

bool Query::prepared() const { return m_prepared != nullptr; }

void Query::unprepare() { dropPrepared(); }

void Query::dropPrepared()
{
    if (!m_prepared)
        return;
    // On a server, dropping a prepared statement is a round trip too (DEALLOCATE).
    const auto watch = m_db ? m_db->watchStatement() : nullptr;
    m_prepared.reset();
}

void Query::prepare() { ensurePrepared(); }

void Query::ensurePrepared()
{
    if (!m_db)
        fail(QStringLiteral("%1: nessun database").arg(objectName()));
    m_db->checkConnected(objectName()); // never connects by itself
    if (m_prepared && m_prepared->live == m_live && m_prepared->connection == m_db->m_connectionName)
        return;
    dropPrepared();
    if (m_lines.isEmpty())
        fail(QStringLiteral("%1: nessuna istruzione SQL").arg(objectName()));
    const Dialect &dialect = m_db->dialect();
    if (m_live) {
        if (!m_parsedLive)
            fail(QStringLiteral("%1: il risultato non si può modificare: serve una SELECT su una sola tabella")
                     .arg(objectName()));
        m_identity = dialect.rowIdentity(m_tableName);
        if (m_identity.isEmpty())
            fail(QStringLiteral("%1: il risultato non si può modificare: la tabella %2 non ha una chiave")
                     .arg(objectName(), m_tableName));
        loadTableInfo();
        // The row identity as hidden first columns.
        QStringList hidden;
        for (int i = 0; i < m_identity.size(); ++i)
            hidden << m_tableRef + QLatin1Char('.') + m_identity.at(i) + QStringLiteral(" AS vavo_key%1_").arg(i);
        const QString live = m_liveText.left(m_selectEnd) + QLatin1Char(' ') + hidden.join(QLatin1Char(','))
            + QLatin1Char(',') + m_liveText.mid(m_selectEnd);
        m_livePositionalSql = sqltext::toPositional(live).sql;
    }
    auto prepared = std::make_unique<Prepared>(m_db->connection());
    prepared->connection = m_db->m_connectionName;
    prepared->live = m_live;
    prepared->sql = dialect.adaptSelect(m_live ? m_livePositionalSql : m_positionalSql);
    // SQLite steps a forward-only result row by row, holding nothing twice. Qt's driver for
    // the server reads a forward-only result one row at a time, a result object of libpq
    // per row, which costs several times the row itself: there the whole result comes at
    // once (the rows are all buffered here anyway).
    prepared->select.setForwardOnly(dialect.engine() == Dialect::Engine::Sqlite);
    if (!prepared->select.prepare(prepared->sql))
        fail(m_db->describeError(prepared->select.lastError()));
    m_prepared = std::move(prepared);
}

void Query::loadTableInfo()
{
    auto table = std::make_unique<Table>();
    // The engine's own catalogue gives the columns and their sizes.
    QSqlError error;
    const QVector<ColumnInfo> columns = Dialect::of(m_db->connection()).columns(m_db->connection(), m_tableName, &error);
    if (error.isValid())
        fail(m_db->describeError(error));
    for (const ColumnInfo &c : columns) {
        table->columns << c.name;
        table->sizes << c.size;
        table->binary << c.binary;
    }
    if (table->columns.isEmpty())
        fail(QStringLiteral("La tabella %1 non esiste nell'archivio %2").arg(m_tableName, m_db->storeName()));
    table->name = m_tableName;
    m_table = std::move(table);
}

void Query::open()
{
    if (active())
        return;
    runOpen();
}

void Query::openForAppend()
{
    if (active())
        return;
    m_skipRows = true;
    try {
        runOpen();
    } catch (...) {
        m_skipRows = false;
        throw;
    }
    m_skipRows = false;
}

void Query::runOpen()
{
    if (m_db && !m_db->inTransaction())
        m_db->restoreLink(); // a server that dropped the connection meanwhile is joined again
    // Preparing, the statement and the reading of its rows: on a server each waits on it.
    const auto watch = m_db->watchStatement();
    ensurePrepared();
    fillParamsFromMaster();
    const bool server = m_db->dialect().engine() == Dialect::Engine::Postgres;
    // Opened only to append: SQLite stops at the first row, but a server would send the
    // whole result (the whole memo table, for a new memo). It is asked for no row.
    std::optional<QSqlQuery> columnsOnly;
    if (m_skipRows && server) {
        columnsOnly.emplace(m_db->connection());
        columnsOnly->setForwardOnly(true);
        if (!columnsOnly->prepare(QStringLiteral("SELECT * FROM (%1) AS vavo_rows LIMIT 0").arg(m_prepared->sql)))
            fail(m_db->describeError(columnsOnly->lastError()));
    }
    QSqlQuery &q = columnsOnly ? *columnsOnly : m_prepared->select;
    const QVariantList bound = bindAndRun(q);
    const int hidden = m_live ? int(m_identity.size()) : 0;
    const QSqlRecord record = q.record();
    const int columns = record.count() - hidden;
    QStringList names;
    names.reserve(columns);
    for (int c = 0; c < columns; ++c)
        names << m_db->dialect().fieldName(record.fieldName(c + hidden));
    // A hidden identity column that the statement also shows (the title list shows its
    // whole key) is read once: on a server the result tells which table column each
    // column comes from, and the driver's conversion of a value is most of a row's cost.
    QVector<int> keyFrom(hidden, -1);
    if (server && hidden && !m_skipRows) {
        const QVector<qint64> source = pg::sourceColumns(q);
        for (int k = 0; k < hidden && k < source.size(); ++k) {
            for (int c = 0; c < columns && source.at(k) != 0; ++c) {
                if (source.value(c + hidden) == source.at(k)) {
                    keyFrom[k] = c;
                    break;
                }
            }
        }
    }
    QVector<QVector<QVariant>> rows;
    QVector<QVariantList> keys;
    while (!m_skipRows && q.next()) {
        QVector<QVariant> row(columns);
        for (int c = 0; c < columns; ++c)
            row[c] = q.value(c + hidden);
        if (hidden) {
            QVariantList key;
            key.reserve(hidden);
            for (int k = 0; k < hidden; ++k)
                key << (keyFrom.at(k) >= 0 ? row.at(keyFrom.at(k)) : q.value(k));
            keys.push_back(std::move(key));
        }
        rows.push_back(std::move(row));
    }
    const QSqlError error = q.lastError();
    q.finish(); // ends the read, so no lock stays behind
    if (error.isValid())
        fail(m_db->describeError(error));
    // Text that is not UTF-8 reaches the program only from SQLite: a server checks the
    // encoding of what it stores.
    if (!server)
        recoverStoredText(m_prepared->sql, bound, hidden, &rows);

    m_fieldNames = names;
    if (m_live && m_table) {
        m_table->fieldColumn.fill(-1, columns);
        for (int c = 0; c < columns; ++c) {
            for (int t = 0; t < m_table->columns.size(); ++t) {
                if (m_table->columns.at(t).compare(names.at(c), Qt::CaseInsensitive) == 0) {
                    m_table->fieldColumn[c] = t;
                    break;
                }
            }
        }
    }
    m_rows = std::move(rows);
    m_rowKeys = std::move(keys);
    m_current = m_rows.isEmpty() ? -1 : 0;
    m_bof = true;
    m_eof = m_rows.isEmpty();
    m_editBuffer.clear();
    m_modified = false;
    m_insertRow = -1;
    m_state = State::Browse;
    notify(Event::StateChanged);
    emit stateChanged();
    notify(Event::Opened);
    emit afterOpen();
    if (!m_rows.isEmpty())
        emit afterScroll();
}

void Query::close() { closeInternal(false); }

void Query::closeInternal(bool quietly)
{
    if (!active())
        return;
    // An unposted row is dropped.
    m_state = State::Inactive;
    m_rows.clear();
    m_rowKeys.clear();
    m_current = -1;
    m_bof = m_eof = true;
    m_editBuffer.clear();
    m_modified = false;
    m_insertRow = -1;
    if (quietly)
        return;
    notify(Event::StateChanged);
    emit stateChanged();
    notify(Event::Closed);
    emit afterClose();
}

void Query::databaseClosing(bool quietly)
{
    closeInternal(quietly);
    dropPrepared();
}

void Query::rerun()
{
    checkBrowseMode();
    close();
    runOpen();
}

void Query::checkActive(const char *what) const
{
    if (!active())
        fail(QStringLiteral("%1: impossibile %2 su una query chiusa").arg(objectName(), QLatin1String(what)));
}

void Query::checkLive() const
{
    if (!m_live || !m_table)
        fail(QStringLiteral("%1: il risultato è di sola lettura").arg(objectName()));
}

// ---------------------------------------------------------------- notifications

void Query::notify(Event event)
{
    if (m_disableCount > 0 && event != Event::UpdateData)
        return;
    const auto sources = m_sources;
    for (const QPointer<DataSource> &ds : sources) {
        if (ds)
            ds->dispatch(event);
    }
}

void Query::masterEvent(Event event)
{
    if (!active())
        return; // a closed detail stays closed
    switch (event) {
    case Event::CheckBrowseMode:
        checkBrowseMode();
        break;
    case Event::Opened:
    case Event::Scrolled:
    case Event::DataSetChanged:
        rerun();
        break;
    case Event::RecordChanged:
        if (m_master && m_master->dataSet() && m_master->dataSet()->state() == State::Browse)
            rerun();
        break;
    default:
        break;
    }
}

void Query::setState(State state)
{
    if (state == m_state)
        return;
    m_state = state;
    notify(Event::StateChanged);
    emit stateChanged();
}

void Query::disableControls() { ++m_disableCount; }

void Query::enableControls()
{
    if (m_disableCount == 0)
        return;
    if (--m_disableCount > 0)
        return;
    if (active()) {
        notify(Event::DataSetChanged);
        emit dataSetChanged();
    } else {
        notify(Event::Closed);
    }
}

void Query::attachDataSource(DataSource *ds)
{
    if (!m_sources.contains(ds))
        m_sources.append(ds);
}

void Query::detachDataSource(DataSource *ds) { m_sources.removeAll(ds); }

// ---------------------------------------------------------------- moving

void Query::moveTo(int row)
{
    checkActive("spostarsi");
    if (m_rows.isEmpty())
        return;
    row = qBound(0, row, int(m_rows.size()) - 1);
    m_bof = m_eof = false;
    if (row == m_current)
        return;
    checkBrowseMode();
    if (row >= m_rows.size()) // cancelling an appended row shortened the rows
        row = int(m_rows.size()) - 1;
    emit beforeScroll();
    notify(Event::CheckBrowseMode);
    m_current = row;
    notify(Event::Scrolled);
    emit afterScroll();
}

void Query::first()
{
    checkActive("spostarsi");
    moveTo(0);
    m_bof = true;
    m_eof = m_rows.isEmpty();
}

void Query::last()
{
    checkActive("spostarsi");
    moveTo(int(m_rows.size()) - 1);
    m_eof = true;
    m_bof = m_rows.isEmpty();
}

void Query::next()
{
    checkActive("spostarsi");
    if (m_current + 1 < m_rows.size()) {
        moveTo(m_current + 1);
    } else {
        checkBrowseMode();
        m_eof = true;
    }
}

void Query::prior()
{
    checkActive("spostarsi");
    if (m_current > 0) {
        moveTo(m_current - 1);
    } else {
        checkBrowseMode();
        m_bof = true;
    }
}

bool Query::locate(const QString &field, const QVariant &value)
{
    checkActive("cercare");
    const int column = fieldByName(field).index();
    for (int row = 0; row < m_rows.size(); ++row) {
        if (sameValue(this->value(row, column), value)) {
            moveTo(row);
            return true;
        }
    }
    return false;
}

bool Query::contains(const QString &field, const QVariant &value) const
{
    if (!active())
        return false;
    const int column = fieldByName(field).index();
    for (int row = 0; row < m_rows.size(); ++row) {
        if (sameValue(this->value(row, column), value))
            return true;
    }
    return false;
}

QString Query::currentText(const QString &field) const
{
    return active() && !isEmpty() ? fieldByName(field).asString() : QString();
}

qint32 Query::currentInteger(const QString &field) const
{
    return active() && !isEmpty() ? fieldByName(field).asInteger() : 0;
}

bool Query::tryOpen() noexcept
{
    try {
        open();
        return true;
    } catch (...) {
        return false;
    }
}

// ---------------------------------------------------------------- fields

int Query::fieldIndex(const QString &name) const
{
    for (int i = 0; i < m_fieldNames.size(); ++i) {
        if (m_fieldNames.at(i).compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

int Query::columnOf(const QString &name) const
{
    const int column = fieldIndex(name);
    if (column < 0)
        fail(QStringLiteral("%1: Field '%2' not found").arg(objectName(), name));
    return column;
}

Field Query::fieldByName(const QString &name) { return Field(this, columnOf(name)); }

ConstField Query::fieldByName(const QString &name) const { return ConstField(this, columnOf(name)); }

QVariant Query::value(int row, int column) const
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_fieldNames.size())
        return QVariant();
    if (row == m_current && (m_state == State::Edit || m_state == State::Insert))
        return m_editBuffer.value(column);
    return m_rows.at(row).value(column);
}

QVariant Query::fieldValue(int column) const { return value(m_current, column); }

void Query::setFieldValue(int column, const QVariant &value)
{
    if (m_state != State::Edit && m_state != State::Insert)
        fail(QStringLiteral("%1: la query non è in modifica").arg(objectName()));
    if (column < 0 || column >= m_editBuffer.size())
        fail(QStringLiteral("%1: campo inesistente").arg(objectName()));
    if (!m_table || m_table->fieldColumn.value(column, -1) < 0)
        fail(QStringLiteral("%1: il campo %2 non si può modificare").arg(objectName(), m_fieldNames.value(column)));
    m_editBuffer[column] = value;
    m_editModifiedMask[column] = true;
    m_modified = true;
}

// ---------------------------------------------------------------- editing

QVector<QVariant> Query::readRow(const QVariantList &key, bool *found)
{
    const auto watch = m_db->watchStatement(); // outlives q, whose end is a round trip too
    QSqlQuery q(m_db->connection());
    q.setForwardOnly(true);
    QStringList where;
    for (const QString &column : std::as_const(m_identity))
        where << m_tableRef + QLatin1Char('.') + column + QStringLiteral(" = ?");
    const QString sql = QStringLiteral("SELECT %1 FROM %2 WHERE %3")
                            .arg(m_selectList, m_fromClause.mid(5), where.join(QStringLiteral(" AND ")));
    if (!q.prepare(sql))
        fail(m_db->describeError(q.lastError()));
    for (int i = 0; i < key.size(); ++i)
        q.bindValue(i, key.at(i));
    if (!q.exec())
        fail(m_db->describeError(q.lastError()));
    QVector<QVariant> row;
    *found = q.next();
    if (*found) {
        row.resize(m_fieldNames.size());
        for (int c = 0; c < row.size(); ++c)
            row[c] = q.value(c);
    }
    q.finish();
    if (*found) {
        QVector<QVector<QVariant>> rows{row};
        recoverStoredText(sql, key, 0, &rows);
        row = rows.constFirst();
    }
    return row;
}

void Query::runStep(const std::function<void()> &work) { m_db->withinSavepoint(work); }

void Query::recoverStoredText(const QString &sql, const QVariantList &values, int hidden,
                              QVector<QVector<QVariant>> *rows) const
{
    // SQLite hands Qt's driver U+FFFD for bytes that are not UTF-8, and a value read so
    // can never be found again by its text: a memo whose title ends in half a character
    // would show no body and could be neither edited nor deleted. Such values are read
    // again from their stored bytes (rare: only when a U+FFFD shows up).
    const QChar replacement(QChar::ReplacementCharacter);
    bool suspect = false;
    for (const QVector<QVariant> &row : std::as_const(*rows)) {
        for (const QVariant &v : row) {
            if (v.typeId() == QMetaType::QString && v.toString().contains(replacement)) {
                suspect = true;
                break;
            }
        }
        if (suspect)
            break;
    }
    if (!suspect)
        return;
    QVector<QVector<QString>> stored;
    if (!sqlite::readStoredText(m_db->connection(), sql, values, &stored) || stored.size() != rows->size())
        return; // the store changed in between: keep what was read
    for (int r = 0; r < rows->size(); ++r) {
        QVector<QVariant> &row = (*rows)[r];
        for (int c = 0; c < row.size(); ++c) {
            const QString &text = stored.at(r).value(c + hidden);
            if (!text.isNull() && row.at(c).typeId() == QMetaType::QString && row.at(c).toString().contains(replacement))
                row[c] = text;
        }
    }
}

void Query::append()
{
    checkActive("aggiungere");
    checkLive();
    checkBrowseMode();
    emit beforeScroll();
    notify(Event::CheckBrowseMode);
    m_rowBeforeInsert = m_current;
    m_rows.append(QVector<QVariant>(m_fieldNames.size()));
    m_rowKeys.append(QVariantList());
    m_insertRow = int(m_rows.size()) - 1;
    m_current = m_insertRow;
    m_editBuffer = QVector<QVariant>(m_fieldNames.size());
    m_editModifiedMask = QVector<bool>(m_fieldNames.size(), false);
    m_modified = false;
    m_bof = m_eof = false;
    setState(State::Insert);
    notify(Event::DataSetChanged);
    emit dataSetChanged();
    emit afterScroll();
}

void Query::edit()
{
    checkActive("modificare");
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    checkLive();
    // Editing nothing is an error, never a silent insert of a half-empty row.
    if (m_rows.isEmpty())
        fail(kEmptyDataSet);
    bool found = false;
    const QVector<QVariant> fresh = readRow(m_rowKeys.at(m_current), &found);
    if (!found)
        throw RowGoneError(QStringLiteral("%1: la riga non esiste più nell'archivio").arg(objectName()));
    m_rows[m_current] = fresh;
    m_editBase = fresh;
    m_editBuffer = fresh;
    m_editModifiedMask = QVector<bool>(m_fieldNames.size(), false);
    m_modified = false;
    setState(State::Edit);
    notify(Event::RecordChanged);
    emit recordChanged();
}

bool Query::lockCurrentRow()
{
    checkActive("modificare");
    checkLive();
    if (m_rows.isEmpty())
        fail(kEmptyDataSet);
    const QString lock = m_db->dialect().rowLockClause();
    if (lock.isEmpty())
        return true;
    bool found = false;
    runStep([&] {
        QStringList where;
        for (const QString &column : std::as_const(m_identity))
            where << m_tableRef + QLatin1Char('.') + column + QStringLiteral(" = ?");
        const QString sql = QStringLiteral("SELECT 1 FROM %1 WHERE %2")
                                .arg(m_fromClause.mid(5), where.join(QStringLiteral(" AND ")))
            + lock;
        const auto watch = m_db->watchStatement();
        QSqlQuery q(m_db->connection());
        q.setForwardOnly(true);
        if (!q.prepare(sql))
            fail(m_db->describeError(q.lastError()));
        const QVariantList key = m_rowKeys.at(m_current);
        for (int i = 0; i < key.size(); ++i)
            q.bindValue(i, key.at(i));
        if (!q.exec()) {
            const QSqlError error = q.lastError();
            const QString message = m_db->describeError(error);
            q.finish();
            if (error.nativeErrorCode() == QLatin1String("55P03")) // lock_not_available
                throw RowLockedError(message);
            fail(message);
        }
        found = q.next();
        q.finish();
    });
    return found;
}

bool Query::storedRowChanged()
{
    checkActive("modificare");
    checkLive();
    if (m_rows.isEmpty())
        fail(kEmptyDataSet);
    bool found = false;
    const QVector<QVariant> stored = readRow(m_rowKeys.at(m_current), &found);
    return !found || stored != m_rows.at(m_current);
}

Query::StoredRow Query::compareWithStore()
{
    checkActive("modificare");
    checkLive();
    if (m_state != State::Edit || m_rows.isEmpty() || m_editBase.isEmpty())
        fail(QStringLiteral("%1: nessuna riga in modifica").arg(objectName()));
    ensurePrepared();
    QSqlQuery q(m_db->connection());
    q.setForwardOnly(true);
    if (!q.prepare(m_prepared->sql))
        fail(m_db->describeError(q.lastError()));
    const QVariantList bound = bindAndRun(q);
    const int hidden = int(m_identity.size());
    const int columns = int(m_fieldNames.size());
    const QVariantList &key = m_rowKeys.at(m_current);
    QVector<QVector<QVariant>> found;
    QVariantList foundKey;
    int rows = 0;
    while (q.next()) {
        ++rows;
        QVariantList rowKey;
        for (int k = 0; k < hidden; ++k)
            rowKey << q.value(k);
        // The edited row itself, or the first row while it is not among them.
        if (found.isEmpty() || rowKey == key) {
            QVector<QVariant> row(columns);
            for (int c = 0; c < columns; ++c)
                row[c] = q.value(c + hidden);
            found = {row};
            foundKey = rowKey;
        }
    }
    const QSqlError error = q.lastError();
    q.finish(); // ends the read: nothing of the store stays held
    if (error.isValid())
        fail(m_db->describeError(error));
    if (found.isEmpty() || (foundKey != key && rows != 1))
        return StoredRow::Gone;
    if (m_db->dialect().engine() == Dialect::Engine::Sqlite)
        recoverStoredText(m_prepared->sql, bound, hidden, &found);
    const QVector<QVariant> &stored = found.constFirst();
    const bool same = stored == m_editBase;
    if (same && foundKey == key)
        return StoredRow::Same;
    // The row as stored now is the one the next post writes over, once told.
    m_editBase = stored;
    m_rows[m_current] = stored;
    m_rowKeys[m_current] = foundKey;
    return same ? StoredRow::Same : StoredRow::Changed;
}

void Query::editPosted()
{
    checkActive("modificare");
    if (m_state == State::Edit || m_state == State::Insert)
        return;
    checkLive();
    if (m_rows.isEmpty())
        fail(kEmptyDataSet);
    m_editBuffer = m_rows.at(m_current);
    m_editModifiedMask = QVector<bool>(m_fieldNames.size(), false);
    for (int c = 0; c < m_editModifiedMask.size(); ++c)
        m_editModifiedMask[c] = m_table->fieldColumn.value(c, -1) >= 0;
    m_modified = true;
    setState(State::Edit); // the values are the ones shown: nothing to load again
}

void Query::post()
{
    checkActive("registrare");
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    m_db->beginWriting(); // a deferred transaction begins in the engine with its first write
    notify(Event::UpdateData);
    emit beforePost();

    QStringList columns;
    QVariantList values;
    for (int c = 0; c < m_editBuffer.size(); ++c) {
        const int t = m_table->fieldColumn.value(c, -1);
        if (t < 0)
            continue;
        const bool wanted = m_state == State::Insert ? (m_editModifiedMask[c] || !m_editBuffer[c].isNull())
                                                     : m_editModifiedMask[c];
        if (!wanted)
            continue;
        QVariant v = m_editBuffer[c];
        if (isTextType(v) && m_table->sizes.at(t) > 0)
            v = cutToCharacters(v.toString(), m_table->sizes.at(t));
        m_editBuffer[c] = v;
        columns << m_table->columns.at(t);
        values << m_db->dialect().bindable(v, m_table->binary.at(t));
    }

    const Dialect &dialect = m_db->dialect();
    QVariantList key = m_rowKeys.value(m_current);
    bool found = false;
    QVector<QVariant> stored;
    // The write and the reading back are one step: a failure undoes both and, on a server,
    // leaves an open transaction usable. The statement outlives the step, so that a server
    // frees it once the failed step is undone (freed inside the failed transaction, it
    // would stay prepared on the server for the rest of the connection).
    const auto watch = m_db->watchStatement(); // the whole write, and the end of q
    QSqlQuery q(m_db->connection());
    const bool writes = m_state == State::Insert || !columns.isEmpty();
    runStep([&] {
        if (writes) {
            // The identity's names are the engine's own (rowid) or the key's: written bare.
            const QStringList identity = m_identity;
            const QString table = dialect.quoteName(m_table->name);
            const QString returning = QStringLiteral(" RETURNING ") + identity.join(QLatin1Char(','));
            QString sql;
            if (m_state == State::Insert) {
                if (columns.isEmpty()) {
                    sql = QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table) + returning;
                } else {
                    QStringList names, marks;
                    for (const QString &c : std::as_const(columns)) {
                        names << dialect.quoteName(c);
                        marks << QStringLiteral("?");
                    }
                    sql = QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                              .arg(table, names.join(QLatin1Char(',')), marks.join(QLatin1Char(',')))
                        + returning;
                }
            } else {
                QStringList sets, where;
                for (const QString &c : std::as_const(columns))
                    sets << dialect.quoteName(c) + QStringLiteral(" = ?");
                for (const QString &c : std::as_const(identity))
                    where << c + QStringLiteral(" = ?");
                sql = QStringLiteral("UPDATE %1 SET %2 WHERE %3")
                          .arg(table, sets.join(QLatin1Char(',')), where.join(QStringLiteral(" AND ")))
                    + returning;
                values << key;
            }
            q.setForwardOnly(true);
            if (!q.prepare(sql))
                fail(m_db->describeError(q.lastError()));
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            if (!q.exec()) {
                const QString message = m_db->describeError(q.lastError());
                q.finish();
                fail(message); // the row stays in Edit or Insert state: nothing typed is lost
            }
            const bool gotRow = q.next();
            if (gotRow) {
                key.clear();
                for (int i = 0; i < m_identity.size(); ++i)
                    key << q.value(i);
            }
            const QSqlError late = q.lastError();
            q.finish();
            if (!gotRow) {
                if (late.isValid())
                    fail(m_db->describeError(late));
                throw RowGoneError(QStringLiteral("%1: la riga non esiste più nell'archivio").arg(objectName()));
            }
        }
        stored = readRow(key, &found);
    });
    if (writes)
        m_db->noteWrite(m_table->name);
    m_rows[m_current] = found ? stored : m_editBuffer;
    m_rowKeys[m_current] = key;
    m_editBuffer.clear();
    m_modified = false;
    m_insertRow = -1;
    setState(State::Browse);
    notify(Event::RecordChanged);
    emit recordChanged();
    emit afterPost();
}

void Query::cancel()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    const bool inserting = m_state == State::Insert;
    m_editBuffer.clear();
    m_modified = false;
    if (inserting) {
        m_rows.removeAt(m_insertRow);
        m_rowKeys.removeAt(m_insertRow);
        m_insertRow = -1;
        m_current = m_rows.isEmpty() ? -1 : qBound(0, m_rowBeforeInsert, int(m_rows.size()) - 1);
        m_eof = m_bof = m_rows.isEmpty();
    }
    setState(State::Browse);
    if (inserting) {
        notify(Event::DataSetChanged);
        emit dataSetChanged();
    } else {
        notify(Event::RecordChanged);
        emit recordChanged();
    }
}

void Query::checkBrowseMode()
{
    if (m_state != State::Edit && m_state != State::Insert)
        return;
    notify(Event::UpdateData);
    if (m_modified)
        post();
    else
        cancel();
}

void Query::deleteCurrent()
{
    checkActive("cancellare");
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_rows.isEmpty())
        fail(kEmptyDataSet);
    checkLive();
    notify(Event::CheckBrowseMode);
    m_db->beginWriting();
    const Dialect &dialect = m_db->dialect();
    const auto watch = m_db->watchStatement(); // the whole delete, and the end of q
    QSqlQuery q(m_db->connection()); // outlives the step: see post
    runStep([&] {
        QStringList where;
        for (const QString &c : std::as_const(m_identity))
            where << c + QStringLiteral(" = ?");
        if (!q.prepare(QStringLiteral("DELETE FROM %1 WHERE %2")
                           .arg(dialect.quoteName(m_table->name), where.join(QStringLiteral(" AND ")))))
            fail(m_db->describeError(q.lastError()));
        const QVariantList key = m_rowKeys.at(m_current);
        for (int i = 0; i < key.size(); ++i)
            q.bindValue(i, key.at(i));
        if (!q.exec())
            fail(m_db->describeError(q.lastError()));
        q.finish();
    });
    m_db->noteWrite(m_table->name);
    m_rows.removeAt(m_current);
    m_rowKeys.removeAt(m_current);
    m_editBuffer.clear();
    m_modified = false;
    if (m_current >= m_rows.size())
        m_current = int(m_rows.size()) - 1;
    m_eof = m_bof = m_rows.isEmpty();
    setState(State::Browse);
    notify(Event::DataSetChanged);
    emit dataSetChanged();
    if (!m_rows.isEmpty())
        emit afterScroll();
}

} // namespace vavo
