#pragma once
// One gate per store file in this process, between the program's own transactions and
// the search index's background writer.
//
// SQLite cannot let a transaction that has read turn into a writing one while another
// connection is writing: it fails at once with "database is locked", without waiting.
// The program's edit mode and the sector add are such transactions. So a Database holds
// the gate for the whole of each transaction it starts, and the index writer only ever
// tries it, writing later when it is held: it never starts a batch inside one of them.

#include <QRecursiveMutex>
#include <QString>

namespace vavo {

/// The gate of a store file (any spelling of its path names the same gate).
QRecursiveMutex &writeGate(const QString &storeFile);

} // namespace vavo
