#include "ServerDriver.h"

#include <QSqlDriver>
#include <QSqlResult>
#include <QVariant>

#include <libpq-fe.h>

namespace vavo::pg {

namespace {

PGconn *handle(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    // Qt registers the handle under libpq's struct name.
    if (!v.isValid() || (qstrcmp(v.typeName(), "pg_conn*") != 0 && qstrcmp(v.typeName(), "PGconn*") != 0))
        return nullptr;
    return *static_cast<PGconn *const *>(v.constData());
}

} // namespace

bool connectionLost(const QSqlDatabase &db)
{
    PGconn *conn = handle(db);
    return conn && PQstatus(conn) == CONNECTION_BAD;
}

Transaction transaction(const QSqlDatabase &db)
{
    PGconn *conn = handle(db);
    if (!conn || PQstatus(conn) == CONNECTION_BAD)
        return Transaction::Unknown;
    switch (PQtransactionStatus(conn)) {
    case PQTRANS_IDLE:
        return Transaction::None;
    case PQTRANS_INTRANS:
    case PQTRANS_ACTIVE:
        return Transaction::Open;
    case PQTRANS_INERROR:
        return Transaction::Failed;
    default:
        return Transaction::Unknown;
    }
}

QVector<qint64> sourceColumns(const QSqlQuery &q)
{
    const QSqlResult *result = q.result();
    if (!result || !q.isActive())
        return {};
    const QVariant v = result->handle();
    // Qt registers the handle under libpq's struct name.
    if (!v.isValid() || (qstrcmp(v.typeName(), "pg_result*") != 0 && qstrcmp(v.typeName(), "PGresult*") != 0))
        return {};
    const PGresult *r = *static_cast<PGresult *const *>(v.constData());
    if (!r)
        return {};
    QVector<qint64> out(PQnfields(r), 0);
    for (int c = 0; c < out.size(); ++c) {
        const Oid table = PQftable(r, c);
        const int column = PQftablecol(r, c);
        if (table != InvalidOid && column > 0)
            out[c] = (qint64(table) << 16) | qint64(column);
    }
    return out;
}

int backendPid(const QSqlDatabase &db)
{
    PGconn *conn = handle(db);
    return conn && PQstatus(conn) == CONNECTION_OK ? PQbackendPID(conn) : 0;
}

} // namespace vavo::pg
