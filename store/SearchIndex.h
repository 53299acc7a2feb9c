#pragma once
// The full-text index of the memos, kept in the store file beside the three tables.
//
// Search_Text (FTS5) indexes each memo's title and the plain text of its body; Search_Titoli
// (FTS5) the titles alone, for searches that find many memos. Their rows
// are keyed by Search_Memo.DocId, a key of its own tied to the memo's triple (sector,
// topic, title): Data_Memo has no declared key, so its row numbers may change when the
// file is compacted, while the triple is unique and stays. Search_Memo also keeps the
// indexed text (compressed), which is what the index needs to take a memo out again and
// what the snippets are cut from.
//
// Triggers on Data_Memo write the triple of every row inserted, updated or deleted into
// Search_Queue, in the writer's own transaction, whoever the writer is (the program, the
// import, another tool, an older build). indexPending() brings the index up to date from
// the queue; searches do that first. A store made before the index existed gets the
// tables on its first ensure(), with every memo queued.
//
// The tables and triggers are plain SQL and leave the three tables, their statements and
// their keys alone, so older builds keep reading and writing the store.

#include "SearchQuery.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

#include <functional>
#include <memory>

struct sqlite3;

namespace vavo::search {

struct Hit {
    qint32 sectorId = 0;
    qint32 topicId = 0;
    QString title;
    QString sector; // the descriptions; empty when the sector or topic row is missing
    QString topic;
    /// A short piece of the body around the matched words, as plain text; each matched
    /// word is enclosed in kMarkStart and kMarkEnd.
    QString snippet;
};

inline constexpr QChar kMarkStart = QChar(0xE000);
inline constexpr QChar kMarkEnd = QChar(0xE001);

/// The snippet as HTML: the text escaped, the matched words in bold.
QString snippetHtml(const QString &snippet);

/// The piece of text of about `words` words that holds the most of the required words
/// (the most distinct ones first), each enclosed in kMarkStart and kMarkEnd, "…" where
/// the text goes on; the start of the text when none is in it.
QString snippetOf(const QString &text, const WordMatcher &words, int size = 14);

/// The page cache of a connection that runs searches: large enough to keep the word
/// lists of common words between one query and the next, which would otherwise be read
/// again from the file at each keystroke.
inline constexpr int kSearchCacheKb = 16 * 1024;
void tuneForSearches(const QSqlDatabase &db);

// The words a body gives depend on the RTF reader. Whenever a change of the reader
// changes the text it gives, this number goes up, and indexes made with another number
// are made afresh: an index can only take out the words it put in.
inline constexpr char kSearchTextVersion[] = "2";

class ServerIndex;

class Index {
public:
    /// Works on an open connection to a store (QSQLITE, or QPSQL for a catalogue on a
    /// server: ServerSearch.h). Throws StoreError when the connection is not open.
    explicit Index(const QSqlDatabase &db);

    /// True when the store holds the index tables and triggers.
    bool exists() const;
    /// True on a catalogue on a server.
    bool onServer() const { return m_server != nullptr; }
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
    /// Best first: when at most exactRankLimit() memos hold the words, by bm25 over title
    /// and body, a title match weighing five body matches. Ranking scores every memo
    /// found, so for more memos than that (common words) the order is by tiers: first the
    /// memos whose title holds all the required words, by bm25 of the title; then the
    /// others, the most recently indexed first. The memos found, and their count, are the
    /// same either way.
    QList<Hit> search(const ParsedQuery &query, int offset, int limit, qint64 *total = nullptr) const;
    /// How many memos hold the query's words.
    qint64 count(const ParsedQuery &query) const;

    /// Differences between the index and Data_Memo, one line each (empty: in step).
    /// Queued memos count as in step.
    QStringList compare() const;

    /// The plain ranked statement with its snippets, for benchmarks' bare baselines:
    /// parameter 1 is ParsedQuery::match, 2 the limit, 3 the offset.
    static QString rankedStatement();

    /// The expression the index is asked: ParsedQuery::match where each prefix word that
    /// the index holds in one form only is asked as that word (the same memos, found
    /// without merging every word that starts like it). requiredOnly: without exclusions.
    QString effectiveMatch(const ParsedQuery &query, bool requiredOnly = false) const;

    static constexpr int kExactRankLimit = 5000;
    int exactRankLimit() const { return m_exactRankLimit; }
    void setExactRankLimit(int memos) { m_exactRankLimit = memos; }

private:
    QSqlDatabase m_db;
    QString m_file;
    sqlite3 *m_handle = nullptr;
    int m_exactRankLimit = kExactRankLimit;
    std::shared_ptr<ServerIndex> m_server;
};

} // namespace vavo::search
