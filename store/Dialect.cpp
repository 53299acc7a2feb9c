#include "Dialect.h"

#include "SchemaSql.h"
#include "SqlErrors.h"
#include "StoreError.h"

#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

#include <libpq-fe.h>

namespace vavo {

// ---------------------------------------------------------------- ServerAddress

bool ServerAddress::isServerUri(const QString &text)
{
    return text.startsWith(QLatin1String("postgresql://"), Qt::CaseInsensitive)
        || text.startsWith(QLatin1String("postgres://"), Qt::CaseInsensitive);
}

ServerAddress ServerAddress::parse(const QString &uri)
{
    char *error = nullptr;
    PQconninfoOption *options = PQconninfoParse(uri.toUtf8().constData(), &error);
    if (!options) {
        // libpq's reason may quote a piece of the text, password included: not shown.
        if (error)
            PQfreemem(error);
        throw StoreError(QStringLiteral("Indirizzo del server non valido: si attende un URI come "
                                        "postgresql://utente@host:porta/database"));
    }
    ServerAddress server;
    for (const PQconninfoOption *o = options; o->keyword; ++o) {
        if (o->val && *o->val)
            server.m_options.insert(QString::fromUtf8(o->keyword), QString::fromUtf8(o->val));
    }
    PQconninfoFree(options);
    return server;
}

QString ServerAddress::displayName() const
{
    QString host = option(QStringLiteral("host"));
    if (host.isEmpty())
        host = option(QStringLiteral("hostaddr"));
    QString out;
    if (!option(QStringLiteral("user")).isEmpty())
        out += option(QStringLiteral("user")) + QLatin1Char('@');
    out += host.isEmpty() ? QStringLiteral("localhost") : host;
    if (!option(QStringLiteral("port")).isEmpty())
        out += QLatin1Char(':') + option(QStringLiteral("port"));
    out += QLatin1Char('/') + option(QStringLiteral("dbname"));
    return out;
}

namespace {

// A value in a libpq connection string: single quotes, backslash and quote escaped.
QString quoteConnValue(const QString &value)
{
    QString v = value;
    v.replace(QLatin1Char('\\'), QStringLiteral("\\\\"));
    v.replace(QLatin1Char('\''), QStringLiteral("\\'"));
    return QLatin1Char('\'') + v + QLatin1Char('\'');
}

} // namespace

QString ServerAddress::connectionString() const
{
    QStringList parts;
    for (auto it = m_options.cbegin(); it != m_options.cend(); ++it) {
        if (it.key() != QLatin1String("password"))
            parts << it.key() + QLatin1Char('=') + quoteConnValue(it.value());
    }
    return parts.join(QLatin1Char(' '));
}

QSqlDatabase openServer(const ServerAddress &server, const QString &connectionName)
{
    const QString name = server.displayName();
    if (!QSqlDatabase::isDriverAvailable(QStringLiteral("QPSQL")))
        throw StoreError(QStringLiteral("Impossibile collegarsi al server %1: manca il driver PostgreSQL di Qt "
                                        "(pacchetto libqt6sql6-psql)")
                             .arg(name));
    // Every keyword goes through the driver's connection options, so that libpq sees
    // exactly what the URI said. The driver turns ';' into blanks: a value holding one
    // cannot be passed on.
    QStringList parts;
    for (auto it = server.options().cbegin(); it != server.options().cend(); ++it) {
        if (it.value().contains(QLatin1Char(';')))
            throw StoreError(QStringLiteral("Impossibile collegarsi al server %1: il valore di %2 contiene ';', "
                                            "che non è ammesso")
                                 .arg(name, it.key()));
        parts << it.key() + QLatin1Char('=') + quoteConnValue(it.value());
    }
    if (!server.options().contains(QStringLiteral("application_name")))
        parts << QStringLiteral("application_name='vavo'");
    // A server that does not answer is given up after a while rather than waiting for the
    // system's own timeout of minutes, with the window frozen meanwhile.
    if (!server.options().contains(QStringLiteral("connect_timeout")))
        parts << QStringLiteral("connect_timeout='10'");
    // Over TCP, a server gone from the network (a cut cable, a host switched off) is found
    // within about a minute even on an idle connection: keepalive probes after 30 s of
    // silence, and data the server does not acknowledge for 30 s breaks the connection. A
    // server that answers slowly is not affected. Unix sockets ignore these.
    static const QList<QPair<QString, QString>> network = {
        {QStringLiteral("keepalives"), QStringLiteral("1")},
        {QStringLiteral("keepalives_idle"), QStringLiteral("30")},
        {QStringLiteral("keepalives_interval"), QStringLiteral("10")},
        {QStringLiteral("keepalives_count"), QStringLiteral("3")},
        {QStringLiteral("tcp_user_timeout"), QStringLiteral("30000")},
    };
    for (const auto &[key, value] : network) {
        if (!server.options().contains(key))
            parts << key + QStringLiteral("='") + value + QLatin1Char('\'');
    }
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), connectionName);
        db.setConnectOptions(parts.join(QLatin1Char(' ')));
        if (!db.open())
            error = db.lastError().databaseText().trimmed();
        if (error.isEmpty()) {
            // Text compares and sorts as UTF-8; messages of the server in the user's words
            // are not needed, its codes are what the store reads.
            QSqlQuery q(db);
            if (!q.exec(QStringLiteral("SET client_encoding TO 'UTF8'")))
                error = q.lastError().databaseText().trimmed();
        }
        if (!error.isEmpty())
            db.close();
    }
    if (!error.isEmpty()) {
        QSqlDatabase::removeDatabase(connectionName);
        // libpq's reason spans lines with tabs: one sentence after another in a message box.
        QStringList lines;
        for (const QString &line : error.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
            const QString text = line.simplified();
            if (text.isEmpty())
                continue;
            if (!lines.isEmpty() && !lines.last().endsWith(QLatin1Char('.')) && !lines.last().endsWith(QLatin1Char('?')))
                lines.last() += QLatin1Char('.');
            lines << text;
        }
        throw StoreError(connectFailureMessage(name, lines.join(QLatin1Char(' '))));
    }
    return QSqlDatabase::database(connectionName, false);
}

// ---------------------------------------------------------------- Dialect

const Dialect &Dialect::sqlite()
{
    static const Dialect d(Engine::Sqlite);
    return d;
}

const Dialect &Dialect::postgres()
{
    static const Dialect d(Engine::Postgres);
    return d;
}

const Dialect &Dialect::of(const QSqlDatabase &db)
{
    return db.driverName() == QLatin1String("QPSQL") ? postgres() : sqlite();
}

QString Dialect::driverName() const
{
    return m_engine == Engine::Postgres ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE");
}

QString Dialect::foldName(const QString &name) const
{
    return m_engine == Engine::Postgres ? name.toLower() : name;
}

QString Dialect::fieldName(const QString &name) const
{
    if (m_engine == Engine::Sqlite)
        return name;
    static const QStringList known = {QStringLiteral("Id_Settore"), QStringLiteral("Id_Argomento"),
                                      QStringLiteral("Descrizione"), QStringLiteral("Titolo"),
                                      QStringLiteral("Data_Argomento")};
    for (const QString &k : known) {
        if (k.compare(name, Qt::CaseInsensitive) == 0)
            return k;
    }
    return name;
}

QStringList Dialect::schemaStatements() const
{
    if (m_engine == Engine::Postgres) {
        // und-u-ks-level2: letters compare by base letter and accent, not by case, so
        // "a" and "A" sit together and "à" follows them. The collation is deterministic:
        // names equal but for case still have a fixed order (by their bytes).
        return {
            QStringLiteral("CREATE COLLATION IF NOT EXISTS vavo_descrizione (provider = icu, locale = 'und-u-ks-level2')"),
            QStringLiteral("CREATE TABLE Settori (\n"
                           "  Id_Settore   integer NOT NULL PRIMARY KEY,\n"
                           "  Descrizione  varchar(40) COLLATE vavo_descrizione\n"
                           ")"),
            QStringLiteral("CREATE TABLE Argomenti (\n"
                           "  Id_Settore   integer NOT NULL,\n"
                           "  Id_Argomento integer NOT NULL PRIMARY KEY,\n"
                           "  Descrizione  varchar(100) COLLATE vavo_descrizione\n"
                           ")"),
            QStringLiteral("CREATE INDEX Argomenti_Settore ON Argomenti (Id_Settore, Descrizione)"),
            // Every statement finds a memo by its triple: the triple is the key.
            QStringLiteral("CREATE TABLE Data_Memo (\n"
                           "  Id_Settore     integer NOT NULL,\n"
                           "  Id_Argomento   integer NOT NULL,\n"
                           "  Titolo         varchar(100) COLLATE \"C\" NOT NULL,\n"
                           "  Data_Argomento bytea,\n"
                           "  CONSTRAINT Data_Memo_Triple PRIMARY KEY (Id_Settore, Id_Argomento, Titolo)\n"
                           ")"),
        };
    }
    QString text = QString::fromUtf8(kSchemaSql);
    text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    QStringList out;
    for (const QString &part : text.split(QLatin1Char(';'))) { // schema.sql holds no ';' inside text
        const QString statement = part.trimmed();
        if (!statement.isEmpty())
            out << statement;
    }
    return out;
}

QStringList Dialect::storeTables()
{
    return {QStringLiteral("Settori"), QStringLiteral("Argomenti"), QStringLiteral("Data_Memo")};
}

QStringList Dialect::keyColumns(const QString &table)
{
    if (table.compare(QLatin1String("Settori"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Id_Settore")};
    if (table.compare(QLatin1String("Argomenti"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Id_Argomento")};
    if (table.compare(QLatin1String("Data_Memo"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Id_Settore"), QStringLiteral("Id_Argomento"), QStringLiteral("Titolo")};
    return {};
}

QStringList Dialect::storeColumns(const QString &table)
{
    if (table.compare(QLatin1String("Settori"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Id_Settore"), QStringLiteral("Descrizione")};
    if (table.compare(QLatin1String("Argomenti"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Id_Settore"), QStringLiteral("Id_Argomento"), QStringLiteral("Descrizione")};
    if (table.compare(QLatin1String("Data_Memo"), Qt::CaseInsensitive) == 0)
        return {QStringLiteral("Id_Settore"), QStringLiteral("Id_Argomento"), QStringLiteral("Titolo"),
                QStringLiteral("Data_Argomento")};
    return {};
}

QString Dialect::keyOrder(const QString &table) const
{
    QStringList order;
    for (const QString &column : keyColumns(table)) {
        // Titles are the only text in a key: compared by their bytes on both engines.
        if (m_engine == Engine::Postgres && column == QLatin1String("Titolo"))
            order << column + QStringLiteral(" COLLATE \"C\"");
        else
            order << column;
    }
    return order.join(QStringLiteral(", "));
}

QVector<ColumnInfo> Dialect::columns(const QSqlDatabase &db, const QString &table, QSqlError *error) const
{
    QVector<ColumnInfo> out;
    const auto failed = [&](const QSqlQuery &q) {
        if (!error)
            throw StoreError(q.lastError().text());
        *error = q.lastError();
        return QVector<ColumnInfo>();
    };
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (m_engine == Engine::Postgres) {
        q.prepare(QStringLiteral("SELECT column_name, character_maximum_length, data_type FROM information_schema.columns "
                                 "WHERE table_schema = current_schema() AND table_name = ? ORDER BY ordinal_position"));
        q.addBindValue(foldName(table));
        if (!q.exec())
            return failed(q);
        while (q.next())
            out.push_back({q.value(0).toString(), q.value(1).isNull() ? 0 : q.value(1).toInt(),
                           q.value(2).toString() == QLatin1String("bytea")});
        return out;
    }
    // PRAGMA takes no bound values: the name is quoted as an identifier.
    QString quoted = table;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    if (!q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(quoted)))
        return failed(q);
    static const QRegularExpression size(QStringLiteral("\\(\\s*(\\d+)"));
    while (q.next()) {
        const auto m = size.match(q.value(2).toString());
        out.push_back({q.value(1).toString(), m.hasMatch() ? m.captured(1).toInt() : 0, false});
    }
    return out;
}

QStringList Dialect::existingStoreTables(const QSqlDatabase &db) const
{
    QSqlQuery q(db);
    q.setForwardOnly(true);
    const QString sql = m_engine == Engine::Postgres
        ? QStringLiteral("SELECT table_name FROM information_schema.tables WHERE table_schema = current_schema()")
        : QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'");
    if (!q.exec(sql))
        throw StoreError(q.lastError().text());
    QStringList out;
    while (q.next()) {
        const QString name = q.value(0).toString();
        for (const QString &table : storeTables()) {
            if (name.compare(table, Qt::CaseInsensitive) == 0 && !out.contains(table))
                out << table;
        }
    }
    return out;
}

QString Dialect::beginWrite() const
{
    // SQLite: take the write lock now rather than at the first write, so a busy store is
    // found before anything is done.
    return m_engine == Engine::Postgres ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN IMMEDIATE");
}

QString Dialect::rowLockClause() const
{
    return m_engine == Engine::Postgres ? QStringLiteral(" FOR UPDATE NOWAIT") : QString();
}

QString Dialect::keyAllocationLock(const QString &table) const
{
    if (m_engine == Engine::Sqlite)
        return QString();
    // One lock per table, in a class of the program's own ("vavo" as a number), so that
    // sectors and topics are allocated independently and no other program's advisory
    // locks are met. Held until the transaction ends; needs no rights on any table.
    const QStringList tables = storeTables();
    for (int i = 0; i < tables.size(); ++i) {
        if (tables.at(i).compare(table, Qt::CaseInsensitive) == 0)
            return QStringLiteral("SELECT pg_advisory_xact_lock(%1, %2)").arg(0x7661766F).arg(i + 1);
    }
    return QString();
}

QStringList Dialect::rowIdentity(const QString &table) const
{
    if (m_engine == Engine::Sqlite)
        return {QStringLiteral("rowid")};
    return keyColumns(table);
}

QString Dialect::quoteName(const QString &name) const
{
    QString n = foldName(name);
    n.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + n + QLatin1Char('"');
}

namespace {

// The position of the last ORDER BY outside literals; -1 when none. The text comes
// without its comments (withoutComments runs first).
int lastOrderBy(const QString &sql)
{
    static const QRegularExpression orderBy(QStringLiteral("\\border\\s+by\\b"), QRegularExpression::CaseInsensitiveOption);
    int found = -1;
    int i = 0;
    const int n = int(sql.size());
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int close = int(sql.indexOf(c, i + 1));
            i = close < 0 ? n : close + 1;
            continue;
        }
        const auto m = orderBy.match(sql, i, QRegularExpression::NormalMatch,
                                     QRegularExpression::AnchorAtOffsetMatchOption);
        if (m.hasMatch()) {
            found = i;
            i = int(m.capturedEnd());
            continue;
        }
        ++i;
    }
    return found;
}

} // namespace

namespace {

// The text without its comments (each made a blank), literals left as they are: Qt's
// driver for the server numbers every marker it finds, those inside comments included.
QString withoutComments(const QString &sql)
{
    QString out;
    out.reserve(sql.size());
    int i = 0;
    const int n = int(sql.size());
    while (i < n) {
        const QChar c = sql.at(i);
        if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            const int close = int(sql.indexOf(c, i + 1));
            const int end = close < 0 ? n : close + 1;
            out += sql.mid(i, end - i);
            i = end;
            continue;
        }
        if (c == QLatin1Char('-') && i + 1 < n && sql.at(i + 1) == QLatin1Char('-')) {
            const int eol = int(sql.indexOf(QLatin1Char('\n'), i));
            out += QLatin1Char(' ');
            i = eol < 0 ? n : eol;
            continue;
        }
        if (c == QLatin1Char('/') && i + 1 < n && sql.at(i + 1) == QLatin1Char('*')) {
            const int close = int(sql.indexOf(QStringLiteral("*/"), i + 2));
            out += QLatin1Char(' ');
            i = close < 0 ? n : close + 2;
            continue;
        }
        out += c;
        ++i;
    }
    return out;
}

} // namespace

QString Dialect::adaptSelect(const QString &text) const
{
    if (m_engine == Engine::Sqlite)
        return text;
    const QString sql = withoutComments(text);
    const int at = lastOrderBy(sql);
    if (at < 0)
        return sql;
    static const QRegularExpression orderBy(QStringLiteral("^order\\s+by\\s+"), QRegularExpression::CaseInsensitiveOption);
    const auto head = orderBy.match(sql.mid(at));
    const int listStart = at + int(head.capturedLength());
    // The program's orderings are lists of plain column terms, each perhaps with ASC or
    // DESC; the terms hold no commas of their own.
    static const QRegularExpression end(QStringLiteral("\\b(limit|offset|for)\\b"), QRegularExpression::CaseInsensitiveOption);
    const auto tail = end.match(sql, listStart);
    const int listEnd = tail.hasMatch() ? int(tail.capturedStart()) : int(sql.size());
    static const QRegularExpression nulls(QStringLiteral("\\bnulls\\s+(first|last)\\b"), QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression desc(QStringLiteral("\\bdesc\\s*$"), QRegularExpression::CaseInsensitiveOption);
    QStringList terms;
    for (const QString &term : sql.mid(listStart, listEnd - listStart).split(QLatin1Char(','))) {
        const QString t = term.trimmed();
        if (t.isEmpty() || nulls.match(t).hasMatch())
            terms << t;
        else
            terms << t + (desc.match(t).hasMatch() ? QStringLiteral(" NULLS LAST") : QStringLiteral(" NULLS FIRST"));
    }
    return sql.left(listStart) + terms.join(QStringLiteral(", ")) + (tail.hasMatch() ? QStringLiteral(" ") : QString())
        + sql.mid(listEnd);
}

QVariant Dialect::bindable(const QVariant &value, bool binaryColumn) const
{
    if (!binaryColumn || value.isNull() || value.typeId() == QMetaType::QByteArray)
        return value;
    return value.toString().toUtf8();
}

} // namespace vavo
