#pragma once
// One gate per store file in this process, between the program's own transactions and
// the search index's background writer.
//
// SQLite cannot let a transaction that has read turn into a writing one while another
// connection is writing: it fails at once with "database is locked", without waiting.
// The sector add is such a transaction. So a Database holds the gate for the whole of each
// transaction it starts (for edit mode's deferred one, from its first write, at the save,
// to its end), and the index writer only ever tries it, writing later when it is held: it
// never starts a batch inside one of them.

#include <QRecursiveMutex>
#include <QString>

namespace vavo {

/// The gate of a store file (any spelling of its path names the same gate).
QRecursiveMutex &writeGate(const QString &storeFile);

} // namespace vavo
