#pragma once
// What a search index keeps and answers, as the search engine (SearchIndex.h) asks it: the
// pieces that differ between the embedded store's full-text tables and a server's word
// lists. The engine holds the rest (which memos come first, in which order, the pages,
// the snippets), so that one query finds the same memos in the same order on either store.
//
// A query reaches a back end as its own expression of the query's words (expression()),
// made once per search; the candidates of a tier come back as document ids, the keys of
// the back end's own memo table.

#include "SearchQuery.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace vavo::search {

/// A word of a query as the index holds it (folded, UTF-8), or every word that starts so.
struct IndexWord {
    QByteArray folded;
    bool prefix = false;
    bool operator==(const IndexWord &) const = default;
};

/// How often a memo holds a word, in its title and in its body.
struct WordCount {
    int title = 0;
    int body = 0;
};

/// A memo as its document id names it: its names (Hit without the snippet) and its body
/// as the store keeps it.
struct IndexedMemo {
    Hit hit;
    QString body;
};

class SearchBackend {
public:
    virtual ~SearchBackend() = default;

    /// Holds one state of the store for the statements of a search while it lives.
    class ReadScope {
    public:
        virtual ~ReadScope() = default;
    };

    virtual bool onServer() const = 0;

    // ------------------------------------------------------------ the index itself
    virtual bool exists() const = 0;
    /// Index::ensure.
    virtual bool ensure(bool *busy) = 0;
    /// Index::queueAll.
    virtual void queueAll() = 0;
    virtual qint64 pending() const = 0;
    /// Takes one batch of the queue (Index::indexPending).
    virtual int indexPending(int maxRows, int maxMs, bool *busy) = 0;
    /// indexPending was busy while a whole index was being made: waits a while when another
    /// client may be indexing meanwhile, or throws the store's locked error.
    virtual void waitWhileBusy() = 0;
    /// Differences between the index and the memos, one line each.
    virtual QStringList compare() const = 0;

    // ------------------------------------------------------------ queries
    /// The back end's expression of the query's words (with requiredOnly, without the
    /// excluded ones); empty when nothing can match.
    virtual QString expression(const ParsedQuery &query, bool requiredOnly) const = 0;
    virtual std::unique_ptr<ReadScope> readScope() const = 0;
    /// How many memos match.
    virtual qint64 count(const QString &match) const = 0;
    /// Every memo that matches, by sector, topic and title (the same order on every store).
    virtual QList<qint64> found(const QString &match) const = 0;
    /// How many memos hold the required words in their title.
    virtual qint64 titledCount(const QString &required) const = 0;
    /// The memos that match and hold the required words in their title: with byTriple, by
    /// sector, topic and title; else the most recently indexed first.
    virtual QList<qint64> titled(const QString &required, const QString &match, bool byTriple) const = 0;
    /// How often each of docs holds each of words (in the order of words), in its title and
    /// body (with titlesOnly, in its title alone); a memo that holds none is left out. docs
    /// are memos that match within (with titlesOnly, whose title does).
    virtual QHash<qint64, QList<WordCount>> wordCounts(const QString &within, const QList<qint64> &docs,
                                                       const QList<IndexWord> &words, bool titlesOnly) const = 0;
    /// The first `first` memos that match, the most recently indexed first.
    virtual QList<qint64> newest(const QString &match, qint64 first) const = 0;
    /// The memos of document ids, in their order; a memo gone meanwhile is left out.
    virtual QList<IndexedMemo> memos(const QList<qint64> &docs) const = 0;
};

} // namespace vavo::search
