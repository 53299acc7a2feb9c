#pragma once
// The search index of a catalogue on a PostgreSQL server.
//
// The server cannot read the RTF bodies, so the program makes the words: each memo's title
// and the plain text of its body are split and folded by the same tokenizer as the
// embedded index (SearchQuery.h: letter case and accents removed, the same word breaks),
// and the words go to the server as a tsvector, the title's with weight A, the body's
// with weight B. A query is made of the same folded words, as a tsquery built here with
// every word quoted and handed to the server as a bound value: the same words find the
// same memos on either store, and nothing the user types reaches the SQL.
//
// search_memo holds one row per indexed memo (its triple, the title's words, the words of
// title and body), each word list with a GIN index. A trigger on data_memo (a function
// running with its owner's rights, so that users need no rights on the queue) writes the
// triple of every row inserted, updated or deleted into search_queue, in the writer's own
// transaction, whoever the writer is. Any client running a search takes queued memos in
// batches and writes their words; one client at a time (an advisory lock), so that an
// older text never overwrites a newer one.
//
// Rights: the index's tables belong to their owner alone. Users read them through the
// views search_indice and search_coda, which show rows only to whoever may read data_memo,
// and write the words only through vavo_search_write (owner's rights, EXECUTE granted by
// the administrator), which takes a batch's queue rows and writes the words of the memos
// they name, and nothing else.
//
// The objects are made by vavo-store init --server (and by a copy into an empty server
// database), or on an older catalogue by vavo-store reindex. The program itself never
// makes them: a trigger on the shared table waits for every open edit.

#include "SearchBackend.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace vavo::search {

/// The statements that make the search objects on a server, for a database that has just
/// got its three tables (leftovers of an earlier index are dropped first).
QStringList serverSearchStatements();

/// The tsvector, as text, of a memo: the title's words with weight A at positions from 1,
/// then the body's with weight B, so that a phrase never runs from the title into the body.
QString serverVector(const QString &title, const QString &bodyText);
/// The tsquery, as text, of a query's terms: the required ones joined by &, the excluded
/// ones (unless requiredOnly) taken out with !; each word quoted, the last word of a plain
/// word a prefix (:*). Empty when no term is required or a required term has no word.
QString serverQuery(const ParsedQuery &query, bool requiredOnly = false);

/// The back end of the search engine (SearchIndex.h) on a catalogue on a server.
class ServerIndex final : public SearchBackend {
public:
    explicit ServerIndex(const QSqlDatabase &db);

    bool onServer() const override { return true; }
    bool exists() const override;
    /// Nothing is made here: throws StoreError saying how to make the index when it is
    /// missing.
    bool ensure(bool *busy) override;
    /// Empties the index and queues every memo, as one transaction (the reindex command);
    /// makes the objects first where any is missing. Existing objects stay, with the
    /// rights given on them.
    void queueAll() override;
    qint64 pending() const override;
    /// Indexes up to maxRows queue rows in one transaction, their words written in one
    /// call; returns the queue rows taken. busy: another client is indexing. A user
    /// without EXECUTE on vavo_search_write gets 0 and searches what others indexed.
    int indexPending(int maxRows, int maxMs, bool *busy) override;
    /// Another client is indexing: the queue empties meanwhile.
    void waitWhileBusy() override;
    QStringList compare() const override;

    /// serverQuery.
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
    void requireIndex() const;
    void create();

    QSqlDatabase m_db;
    QString m_name;
    std::optional<bool> m_mayWrite; // false: the user may only search the index
};

} // namespace vavo::search
