#pragma once
// The search engine: the full-text index of the memos and the queries on it, the same on
// either store. The index itself is kept by a back end (SearchBackend.h): on a store file
// the FTS5 tables beside the three tables (SearchEmbedded.h), on a catalogue on a server
// its word lists (ServerSearch.h). What is found first, the pages and the snippets are
// made here once, so that a query finds the same memos in the same order on either.
//
// Triggers on Data_Memo queue every memo inserted, updated or deleted, whoever the writer
// is; indexPending() brings the index up to date from that queue, and searches do that
// first.

#include "SearchQuery.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

namespace vavo::search {

class SearchBackend;

/// The page cache of a connection that runs searches: large enough to keep the word
/// lists of common words between one query and the next, which would otherwise be read
/// again from the file at each keystroke.
inline constexpr int kSearchCacheKb = 16 * 1024;
void tuneForSearches(const QSqlDatabase &db);

class Index {
public:
    /// Works on an open connection to a store (QSQLITE, or QPSQL for a catalogue on a
    /// server: ServerSearch.h). Throws StoreError when the connection is not open.
    explicit Index(const QSqlDatabase &db);

    /// True when the store holds the index tables and triggers.
    bool exists() const;
    /// True on a catalogue on a server.
    bool onServer() const;
    /// Creates what is missing of the index tables and triggers. When the index itself
    /// was missing, or a trigger was, every memo is queued. On a server nothing is made
    /// (vavo-store init --server and reindex make it there): a missing index throws
    /// StoreError saying how to make it. Returns true when anything
    /// was made. Throws StoreError (a read-only store, an SQLite without FTS5). When a
    /// transaction of the program's own holds the store, busy (if given) is set and
    /// nothing is done; without busy, that throws.
    bool ensure(bool *busy = nullptr);
    /// Empties the index and queues every memo (the reindex command); on a server the
    /// index's objects are made afresh, which only the owner of the tables may do.
    void queueAll();
    /// Memos waiting to be indexed.
    qint64 pending() const;
    /// Indexes queued memos in one transaction, until the queue is empty, maxRows rows
    /// were taken or about maxMs milliseconds passed (0: no time limit). Returns the
    /// number of queue rows taken. Throws StoreError; when the store is locked by another
    /// writer nothing is written and busy (if given) is set.
    int indexPending(int maxRows, int maxMs = 0, bool *busy = nullptr);
    /// indexPending until the queue is empty; progress(done, total) after each batch.
    void indexAll(const std::function<void(qint64, qint64)> &progress = {});

    /// The memos that hold the query's words, best first, from offset, at most limit;
    /// total (if given) is how many memos hold them.
    ///
    /// Best first: when at most exactRankLimit() memos hold the words, by relevance over
    /// title and body: for each required word, how often the memo holds it (saturating),
    /// a title match weighing five body matches. Ranking scores every memo
    /// found, so for more memos than that (common words) the order is by tiers: first the
    /// memos whose title holds all the required words, by the title's relevance (the most
    /// recently indexed first when more than exactRankLimit() titles hold them); then the
    /// others, the most recently indexed first. The memos found, and their count, are the
    /// same either way. Equal scores go by sector, topic and title.
    QList<Hit> search(const ParsedQuery &query, int offset, int limit, qint64 *total = nullptr) const;
    /// How many memos hold the query's words.
    qint64 count(const ParsedQuery &query) const;

    /// Differences between the index and Data_Memo, one line each (empty: in step).
    /// Queued memos count as in step.
    QStringList compare() const;

    /// The expression the index is asked for the query (requiredOnly: without exclusions).
    /// On the embedded store, ParsedQuery::match where each prefix word that the index
    /// holds in one form only is asked as that word (the same memos, found without merging
    /// every word that starts like it); on a server, the tsquery (serverQuery).
    QString effectiveMatch(const ParsedQuery &query, bool requiredOnly = false) const;

    static constexpr int kExactRankLimit = 5000;
    int exactRankLimit() const { return m_exactRankLimit; }
    void setExactRankLimit(int memos) { m_exactRankLimit = memos; }

private:
    std::shared_ptr<SearchBackend> m_backend;
    int m_exactRankLimit = kExactRankLimit;
};

} // namespace vavo::search
