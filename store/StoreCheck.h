#pragma once
// The check of a store file: what SQLite finds (integrity, foreign keys) and what the
// catalogue's rules forbid (a topic whose sector is gone, a memo whose topic is gone or
// belongs to another sector, two memos with the same sector, topic and title).

#include <QList>
#include <QString>

namespace vavo {

struct StoreFinding {
    enum class Kind { Integrity, ForeignKey, TopicWithoutSector, MemoWithoutTopic, DuplicateTriple };
    Kind kind;
    QString text; // one line in Italian, naming the rows concerned
};

/// Checks the store file read-only. A file that cannot be opened gives one Integrity
/// finding; the catalogue's rules are checked only on a file that passes integrity_check.
QList<StoreFinding> checkStoreFile(const QString &file);

/// Checks the catalogue's rules on a server's store (the server keeps its own files sound,
/// and its keys forbid duplicate memos). Throws StoreError when the server cannot be
/// reached or the database holds no store.
QList<StoreFinding> checkServerStore(const QString &uri);

} // namespace vavo
