#pragma once
// The catalogue's writes: new keys for sectors and topics and the rows made with them,
// renames, use counts and deletes of sectors and topics, and the delete of a memo.
// Values always go through named parameters; every failure throws StoreError.

#include "StoreError.h"

#include <QString>
#include <QtGlobal>

namespace vavo {

class Database;

/// An add refused because the store already holds a sector with that description (a topic
/// of the same sector, for topics), compared exactly: another user may have added it after
/// the dialog read its list. Nothing was written.
class EntryExistsError : public StoreError {
public:
    using StoreError::StoreError;
};

/// The sector key query's MAX + 1 (1 on an empty table); throws past 2147483647.
qint32 newSectorKey(Database &db);
/// Makes a sector with a new key inside its own transaction, rolled back on any failure
/// (no row is made then). The key query runs before and outside the transaction; on a
/// server, where several users may add at once, inside it, under a lock that serialises
/// the allocation (Dialect::keyAllocationLock), so two users never take the same key.
/// Inside that transaction (after the lock on a server) the store is asked whether a sector
/// already has the description: then EntryExistsError, and no row is made.
/// Returns the new key.
qint32 insertSector(Database &db, const QString &description);

/// The topic key query's own value (MAX(Id_Argomento + 1); 0 on an empty table).
qint32 newTopicKey(Database &db);
/// Makes a topic of the sector with a new key, no transaction; on a server in a transaction
/// under the allocation lock, as for sectors. A topic of the same sector with the same
/// description (asked of the store, under the lock on a server) throws EntryExistsError.
/// Returns the new key.
qint32 insertTopic(Database &db, qint32 sectorId, const QString &description);

/// Gives the sector a new description, stored as given but cut to the column's size.
/// Nothing happens when no sector has the key.
void renameSector(Database &db, qint32 sectorId, const QString &description);
/// The same for a topic.
void renameTopic(Database &db, qint32 topicId, const QString &description);

/// How many memos are filed under the sector.
int sectorUseCount(Database &db, qint32 sectorId);
/// How many memos are filed under the topic of the sector.
int topicUseCount(Database &db, qint32 sectorId, qint32 topicId);

/// Deletes the sector and its topics in one transaction (a later sector given the same
/// key must not inherit them), unless a memo is filed under the sector: then nothing is
/// deleted and it returns false. The use count runs in the same transaction as the delete,
/// with memo writes held off until it ends (on a server the memo table is locked against
/// writes; SQLite has one writer at a time), so no memo can be filed in between.
/// A key no sector has throws before any topic is touched.
bool deleteSector(Database &db, qint32 sectorId);
/// Deletes the topic of the sector, unless a memo is filed under it (then false), in one
/// transaction with its use count, as for sectors; a pair no topic has throws.
bool deleteTopic(Database &db, qint32 sectorId, qint32 topicId);

/// Deletes the memo with that title under the topic. A memo that has already gone is
/// nothing to report: returns false then. With lockWaitMs above 0, a memo that another
/// user of a server holds (in edit mode) is waited for at most that long, rather than the
/// store's own lock wait, before the delete fails with the "held by another user" message:
/// for a delete the user waits on.
bool deleteMemo(Database &db, qint32 sectorId, qint32 topicId, const QString &title, int lockWaitMs = 0);

} // namespace vavo
