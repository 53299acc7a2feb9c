#pragma once
// New keys for sectors and topics, and the rows made with them.

#include <QString>
#include <QtGlobal>

namespace vavo {

class Database;

/// The sector key query's MAX + 1 (1 on an empty table); throws past 2147483647.
qint32 newSectorKey(Database &db);
/// Makes a sector with a new key inside its own transaction, rolled back on any failure
/// (no row is made then). The key query runs before and outside the transaction.
/// Returns the new key.
qint32 insertSector(Database &db, const QString &description);

/// The topic key query's own value (MAX(Id_Argomento + 1); 0 on an empty table).
qint32 newTopicKey(Database &db);
/// Makes a topic of the sector with a new key, no transaction. Returns the new key.
qint32 insertTopic(Database &db, qint32 sectorId, const QString &description);

} // namespace vavo
