#pragma once
// The search index of a store file (SQLite FTS5): the back end of the search engine
// (SearchIndex.h) on the embedded store.
//
// Search_Text (FTS5) indexes each memo's title and the plain text of its body; Search_Titoli
// (FTS5) the titles alone, for searches that find many memos. Their rows
// are keyed by Search_Memo.DocId, a key of its own tied to the memo's triple (sector,
// topic, title): Data_Memo has no declared key, so its row numbers may change when the
// file is compacted, while the triple is unique and stays.
//
// Triggers on Data_Memo write the triple of every row inserted, updated or deleted into
// Search_Queue, in the writer's own transaction, whoever the writer is (the program, the
// import, another tool, an older build). indexPending() brings the index up to date from
// the queue; searches do that first. A store made before the index existed gets the
// tables on its first ensure(), with every memo queued.
//
// The tables and triggers are plain SQL and leave the three tables, their statements and
// their keys alone, so older builds keep reading and writing the store.

#include "SearchBackend.h"

#include <QSqlDatabase>

struct sqlite3;

namespace vavo::search {

class EmbeddedIndex final : public SearchBackend {
public:
    /// Throws StoreError when the connection is not an SQLite one.
    EmbeddedIndex(const QSqlDatabase &db, const QString &file);

    bool onServer() const override { return false; }
    bool exists() const override;
    bool ensure(bool *busy) override;
    void queueAll() override;
    qint64 pending() const override;
    int indexPending(int maxRows, int maxMs, bool *busy) override;
    void waitWhileBusy() override;
    QStringList compare() const override;

    QString expression(const ParsedQuery &query, bool requiredOnly) const override;
    std::unique_ptr<ReadScope> readScope() const override;
    qint64 count(const QString &match) const override;
    QList<qint64> found(const QString &match) const override;
    qint64 titledCount(const QString &required) const override;
    QList<qint64> titled(const QString &required, const QString &match, bool byTriple) const override;
    QHash<qint64, QList<WordCount>> wordCounts(const QString &within, const QList<qint64> &docs,
                                               const QList<IndexWord> &words, bool titlesOnly) const override;
    QList<qint64> newest(const QString &match, qint64 first) const override;
    QList<IndexedMemo> memos(const QList<qint64> &docs) const override;

private:
    QSqlDatabase m_db;
    QString m_file;
    sqlite3 *m_handle = nullptr;
};

} // namespace vavo::search
