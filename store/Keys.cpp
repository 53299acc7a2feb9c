#include "Keys.h"

#include "Database.h"
#include "Dialect.h"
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

// An editable query over one statement, for the writes below.
void prepareLive(Query &q, Database &db, const QString &name, const QStringList &statement)
{
    q.setObjectName(name);
    q.setDatabase(&db);
    q.setSql(statement);
    q.setRequestLive(true);
}

// Runs a one-row count statement and reads its column "trovati".
int readCount(Database &db, const QStringList &statement, const QList<QPair<QString, qint32>> &params)
{
    Query count;
    count.setObjectName(QStringLiteral("qry_Conta"));
    count.setDatabase(&db);
    count.setSql(statement);
    for (const auto &[name, value] : params)
        count.setParamInt(name, value);
    count.open();
    const int found = count.fieldByName(QStringLiteral("trovati")).asInteger();
    count.close();
    return found;
}

void renameRow(Database &db, const QStringList &statement, const QString &keyParam, qint32 key,
               const QString &description)
{
    Query rename;
    prepareLive(rename, db, QStringLiteral("qry_Rinomina"), statement);
    rename.setParamInt(keyParam, key);
    rename.open();
    if (!rename.isEmpty()) {
        rename.edit();
        rename.fieldByName(QStringLiteral("Descrizione")).setAsString(description); // post cuts it
        rename.post();
    }
    rename.close();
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

namespace {

void insertSectorRow(Database &db, qint32 key, const QString &description)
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
}

void insertTopicRow(Database &db, qint32 key, qint32 sectorId, const QString &description)
{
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
}

// True when the store holds a row of the statement whose description is exactly text. The
// statement may find more (the embedded store compares descriptions without regard to
// case); what counts is the same text, letter for letter, as the dialogs compare.
bool descriptionTaken(Database &db, const QStringList &statement, qint32 sectorId, const QString &text)
{
    Query named;
    named.setObjectName(QStringLiteral("qry_Esistente"));
    named.setDatabase(&db);
    named.setSql(statement);
    if (named.paramNames().contains(QStringLiteral("Id_Settore"), Qt::CaseInsensitive))
        named.setParamInt(QStringLiteral("Id_Settore"), sectorId);
    named.setParamText(QStringLiteral("Descrizione"), text);
    named.open();
    bool taken = false;
    for (named.first(); !named.eof() && !taken; named.next())
        taken = named.fieldByName(QStringLiteral("Descrizione")).asString() == text;
    named.close();
    return taken;
}

void refuseExistingSector(Database &db, const QString &description)
{
    if (descriptionTaken(db, Statements::SectorNamed, 0, description))
        throw EntryExistsError(QStringLiteral("Il settore %1 esiste già: nessun settore aggiunto").arg(description));
}

void refuseExistingTopic(Database &db, qint32 sectorId, const QString &description)
{
    if (descriptionTaken(db, Statements::TopicNamed, sectorId, description))
        throw EntryExistsError(
            QStringLiteral("L'argomento %1 esiste già in questo settore: nessun argomento aggiunto").arg(description));
}

// The statement that serialises the allocation of table's keys among the users of a server;
// empty on the embedded store (and on a store not connected, which then says so).
QString allocationLock(const Database &db, const QString &table)
{
    return db.isServer() ? db.dialect().keyAllocationLock(table) : QString();
}

} // namespace

qint32 insertSector(Database &db, const QString &description)
{
    const QString lock = allocationLock(db, QStringLiteral("Settori"));
    if (lock.isEmpty()) {
        const qint32 key = newSectorKey(db); // before and outside the transaction
        TransactionGuard transaction(db); // rolls back unless committed
        refuseExistingSector(db, description);
        insertSectorRow(db, key, description); // its query is gone before the commit
        transaction.commit();
        return key;
    }
    // On a server another user may be adding a sector at this moment: the key is read under
    // the allocation lock, in the transaction that makes the row, so a second user's
    // MAX + 1 waits for this row to be committed and reads past it. The same holds for the
    // description: a second user adding the same name at once finds this one's row.
    TransactionGuard transaction(db);
    db.exec(lock);
    refuseExistingSector(db, description);
    const qint32 key = newSectorKey(db);
    insertSectorRow(db, key, description);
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
    const QString lock = allocationLock(db, QStringLiteral("Argomenti"));
    if (lock.isEmpty()) {
        refuseExistingTopic(db, sectorId, description);
        const qint32 key = newTopicKey(db);
        insertTopicRow(db, key, sectorId, description);
        return key;
    }
    // As for sectors: key and row under the allocation lock, in one transaction (the
    // caller's when one is open, kept usable after a failure by a savepoint).
    qint32 key = 0;
    const auto allocate = [&] {
        db.exec(lock);
        refuseExistingTopic(db, sectorId, description);
        key = newTopicKey(db);
        insertTopicRow(db, key, sectorId, description);
    };
    if (db.inTransaction()) {
        db.withinSavepoint(allocate);
        return key;
    }
    TransactionGuard transaction(db);
    allocate();
    transaction.commit();
    return key;
}

void renameSector(Database &db, qint32 sectorId, const QString &description)
{
    renameRow(db, Statements::SectorRename, QStringLiteral("Id_Settore"), sectorId, description);
}

void renameTopic(Database &db, qint32 topicId, const QString &description)
{
    renameRow(db, Statements::TopicRename, QStringLiteral("Id_Argomento"), topicId, description);
}

int sectorUseCount(Database &db, qint32 sectorId)
{
    return readCount(db, Statements::SectorUseCount, {{QStringLiteral("par"), sectorId}});
}

int topicUseCount(Database &db, qint32 sectorId, qint32 topicId)
{
    return readCount(db, Statements::TopicUseCount, {{QStringLiteral("par1"), sectorId}, {QStringLiteral("par2"), topicId}});
}

namespace {

// Keeps every other writer of memos out until the open transaction ends, so that a use
// count read in it still holds when the delete that relies on it commits. A server's count
// sees only committed rows, so the memo table is locked against writes: the lock waits for
// writes under way (as long as any lock wait), and later ones wait for the commit. SQLite
// needs nothing: a writer there cannot commit while this transaction has read the table,
// and the delete after the count fails rather than skip past a memo committed meanwhile.
void holdMemoWrites(Database &db)
{
    if (db.isServer())
        db.exec(QStringLiteral("LOCK TABLE Data_Memo IN SHARE MODE"));
}

} // namespace

bool deleteSector(Database &db, qint32 sectorId)
{
    TransactionGuard transaction(db);
    holdMemoWrites(db);
    if (sectorUseCount(db, sectorId) > 0)
        return false; // rolled back: nothing was written

    Query sector;
    prepareLive(sector, db, QStringLiteral("qry_Elimina"), Statements::SectorDelete);
    sector.setParamInt(QStringLiteral("Settore"), sectorId);
    sector.open();
    // On an empty result this fails before any topic is touched.
    sector.deleteCurrent();
    sector.close();

    Query topics;
    prepareLive(topics, db, QStringLiteral("qry_Elimina_Argomenti"), Statements::SectorTopicsDelete);
    topics.setParamInt(QStringLiteral("Settore"), sectorId);
    topics.open();
    while (!topics.isEmpty())
        topics.deleteCurrent();
    topics.close();

    transaction.commit();
    return true;
}

bool deleteTopic(Database &db, qint32 sectorId, qint32 topicId)
{
    TransactionGuard transaction(db);
    holdMemoWrites(db);
    if (topicUseCount(db, sectorId, topicId) > 0)
        return false;

    Query remove;
    prepareLive(remove, db, QStringLiteral("qry_Elimina"), Statements::TopicDelete);
    remove.setParamInt(QStringLiteral("Settore"), sectorId);
    remove.setParamInt(QStringLiteral("Argomento"), topicId);
    remove.open();
    remove.deleteCurrent();
    remove.close();

    transaction.commit();
    return true;
}

bool deleteMemo(Database &db, qint32 sectorId, qint32 topicId, const QString &title, int lockWaitMs)
{
    const auto remove = [&] {
        Query remove;
        prepareLive(remove, db, QStringLiteral("qry_Cancella_Memo"), Statements::MemoDelete);
        remove.setParamInt(QStringLiteral("Id_Argomento"), topicId);
        remove.setParamInt(QStringLiteral("Id_Settore"), sectorId);
        remove.setParamText(QStringLiteral("Titolo"), title);
        remove.open();
        const bool found = !remove.isEmpty();
        if (found) {
            remove.first();
            remove.edit();
            remove.deleteCurrent();
        }
        remove.close();
        return found;
    };
    if (lockWaitMs <= 0 || !db.isServer() || db.inTransaction())
        return remove();
    // The shorter wait holds for this transaction alone; the delete is its only write, as
    // when it runs by itself.
    TransactionGuard transaction(db);
    db.exec(QStringLiteral("SET LOCAL lock_timeout = %1").arg(lockWaitMs));
    const bool found = remove();
    transaction.commit();
    return found;
}

} // namespace vavo
