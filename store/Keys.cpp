#include "Keys.h"

#include "Database.h"
#include "Query.h"
#include "Statements.h"
#include "StoreError.h"
#include "Transaction.h"

#include <limits>

namespace vavo {

namespace {

// Runs a one-row key statement and reads its one column as an integer (NULL reads as 0).
qint64 readKey(Database &db, const QStringList &statement, const QString &name, const QString &column)
{
    Query q;
    q.setObjectName(name);
    q.setDatabase(&db);
    q.setSql(statement);
    q.open();
    const QVariant v = q.fieldByName(column).value();
    q.close();
    if (v.isNull())
        return 0;
    bool ok = false;
    const qint64 n = v.toLongLong(&ok);
    if (!ok)
        throw StoreError(QStringLiteral("%1: '%2' non è un valore intero valido").arg(name, v.toString()));
    return n;
}

} // namespace

qint32 newSectorKey(Database &db)
{
    const qint64 highest = readKey(db, Statements::SectorKey, QStringLiteral("qry_Chiave"), QStringLiteral("Valore"));
    if (highest >= std::numeric_limits<qint32>::max())
        throw StoreError(QStringLiteral("Non ci sono più codici liberi per i settori: il più alto è già %1")
                             .arg(highest));
    return qint32(highest + 1);
}

qint32 insertSector(Database &db, const QString &description)
{
    const qint32 key = newSectorKey(db); // before and outside the transaction
    TransactionGuard transaction(db); // rolls back unless committed
    {
        Query insert;
        insert.setObjectName(QStringLiteral("qry_Inserisci"));
        insert.setDatabase(&db);
        insert.setSql(Statements::SectorInsert);
        insert.setRequestLive(true);
        insert.openForAppend();
        insert.append();
        insert.fieldByName(QStringLiteral("Descrizione")).setAsString(description);
        insert.fieldByName(QStringLiteral("Id_Settore")).setAsInteger(key);
        insert.post();
    } // the insert query is dropped before the commit, also after a failure
    transaction.commit();
    return key;
}

qint32 newTopicKey(Database &db)
{
    // The statement adds 1 itself: the first topic of an empty table gets 0.
    const qint64 key = readKey(db, Statements::TopicKey, QStringLiteral("qry_Chiave"), QStringLiteral("Id_argomento"));
    if (key > std::numeric_limits<qint32>::max() || key < std::numeric_limits<qint32>::min())
        throw StoreError(QStringLiteral("Non ci sono più codici liberi per gli argomenti: il più alto è già %1")
                             .arg(key - 1));
    return qint32(key);
}

qint32 insertTopic(Database &db, qint32 sectorId, const QString &description)
{
    const qint32 key = newTopicKey(db);
    Query insert;
    insert.setObjectName(QStringLiteral("qry_Inserisci"));
    insert.setDatabase(&db);
    insert.setSql(Statements::TopicInsert);
    insert.setRequestLive(true);
    insert.openForAppend();
    insert.append();
    insert.fieldByName(QStringLiteral("Id_Argomento")).setAsInteger(key);
    insert.fieldByName(QStringLiteral("Id_Settore")).setAsInteger(sectorId);
    insert.fieldByName(QStringLiteral("Descrizione")).setAsString(description);
    insert.post();
    return key;
}

} // namespace vavo
