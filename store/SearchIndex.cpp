#include "SearchIndex.h"

#include "BodyText.h"
#include "SearchBackend.h"
#include "SearchEmbedded.h"
#include "ServerSearch.h"
#include "StoreError.h"

#include <QSet>
#include <QSqlQuery>
#include <QThread>
#include <QUrl>

#include <algorithm>

namespace vavo::search {

namespace {

// The words of the query's required terms as the index holds them: every word of a phrase
// whole, the last word of a plain word also as the start of longer ones.
QList<IndexWord> requiredWords(const ParsedQuery &query)
{
    QList<IndexWord> words;
    for (const QueryTerm &term : query.terms) {
        if (term.excluded)
            continue;
        const QList<IndexToken> tokens = indexTokens(term.text);
        for (int k = 0; k < tokens.size(); ++k) {
            const IndexWord word{tokens[k].folded, !term.phrase && k == tokens.size() - 1};
            if (!words.contains(word))
                words.append(word);
        }
    }
    return words;
}

// A server's word list keeps at most 256 places of a word in a memo: beyond that a memo
// counts as holding it 256 times, on either store.
constexpr int kMaxCount = 256;

// How much a word saturates: its tenth place in a memo adds far less than its second.
constexpr double kSaturation = 1.2;

/// The relevance of memos to a query's words, the same on every store: for each word, how
/// often the memo holds it, saturating (its tenth place adds far less than its second), a
/// title place weighing five body places.
class Relevance {
public:
    explicit Relevance(const ParsedQuery &query) : m_words(requiredWords(query)) {}

    /// ids best first (by title places alone with titleOnly); equal ones keep their order.
    void sort(const SearchBackend &backend, const QString &within, QList<qint64> &ids, bool titleOnly) const
    {
        const QHash<qint64, QList<WordCount>> counts = backend.wordCounts(within, ids, m_words, titleOnly);
        QHash<qint64, double> scores;
        scores.reserve(counts.size());
        for (auto it = counts.cbegin(); it != counts.cend(); ++it)
            scores.insert(it.key(), score(it.value(), titleOnly));

        std::stable_sort(ids.begin(), ids.end(),
                         [&](qint64 a, qint64 b) { return scores.value(a) > scores.value(b); });
    }

private:
    double score(const QList<WordCount> &counts, bool titleOnly) const
    {
        double total = 0;
        for (int w = 0; w < counts.size(); ++w) {
            const int title = std::min(counts[w].title, kMaxCount);
            const int body = std::min(counts[w].body, kMaxCount);
            const double places = titleOnly ? double(title) : 5.0 * title + body;
            if (places > 0)
                total += places * (kSaturation + 1) / (places + kSaturation);
        }
        return total;
    }

    QList<IndexWord> m_words;
};

} // namespace

void tuneForSearches(const QSqlDatabase &db)
{
    if (db.driverName() != QLatin1String("QSQLITE"))
        return;
    QSqlQuery q(db);
    q.exec(QStringLiteral("PRAGMA cache_size = -%1").arg(kSearchCacheKb));
}

Index::Index(const QSqlDatabase &db)
{
    if (!db.isOpen())
        throw StoreError(QStringLiteral("Ricerca: l'archivio non è aperto"));
    if (db.driverName() == QLatin1String("QPSQL")) {
        m_backend = std::make_shared<ServerIndex>(db);
        return;
    }
    // The store file as errors name it: the connection's name without the URI's options.
    QString file = db.databaseName();
    const int query = int(file.indexOf(QLatin1Char('?')));
    if (query >= 0)
        file.truncate(query);
    if (file.startsWith(QLatin1String("file:")))
        file = QUrl(file).toLocalFile();
    m_backend = std::make_shared<EmbeddedIndex>(db, file);
}

bool Index::exists() const { return m_backend->exists(); }

bool Index::onServer() const { return m_backend->onServer(); }

bool Index::ensure(bool *busy) { return m_backend->ensure(busy); }

void Index::queueAll() { m_backend->queueAll(); }

qint64 Index::pending() const { return m_backend->pending(); }

int Index::indexPending(int maxRows, int maxMs, bool *busy) { return m_backend->indexPending(maxRows, maxMs, busy); }

void Index::indexAll(const std::function<void(qint64, qint64)> &progress)
{
    const qint64 total = pending();
    qint64 done = 0;
    for (;;) {
        bool busy = false;
        const int n = indexPending(2000, 500, &busy);
        if (busy) {
            m_backend->waitWhileBusy();
            continue;
        }
        if (n == 0)
            break;
        done += n;
        if (progress)
            progress(std::min(done, total), std::max(done, total));
    }
}

QString Index::effectiveMatch(const ParsedQuery &query, bool requiredOnly) const
{
    if (query.isEmpty())
        return {};
    return m_backend->expression(query, requiredOnly);
}

QList<Hit> Index::search(const ParsedQuery &query, int offset, int limit, qint64 *total) const
{
    QList<Hit> hits;
    if (total)
        *total = 0;
    if (query.isEmpty())
        return hits;
    offset = std::max(0, offset);
    const auto scope = m_backend->readScope();
    const QString match = effectiveMatch(query);
    if (match.isEmpty())
        return hits;
    const qint64 found = m_backend->count(match);
    if (total)
        *total = found;
    if (limit <= 0 || offset >= found)
        return hits;

    QList<qint64> page;
    if (found <= m_exactRankLimit) {
        // Few enough to score every one.
        QList<qint64> ids = m_backend->found(match);
        Relevance(query).sort(*m_backend, match, ids, false);
        page = ids.mid(offset, limit);
    } else {
        // First the memos whose title holds every required word, by the title's relevance
        // while there are few enough of them to score, else the most recently indexed first.
        const QString required = effectiveMatch(query, true);
        const bool byRelevance = m_backend->titledCount(required) <= m_exactRankLimit;
        QList<qint64> titled = m_backend->titled(required, match, byRelevance);
        if (byRelevance)
            Relevance(query).sort(*m_backend, required, titled, true);
        const qint64 titledCount = titled.size();
        for (qint64 at = offset; at < titledCount && page.size() < limit; ++at)
            page.append(titled.at(at));
        // Then the others, the most recently indexed first, read only as far as the page:
        // the titled ones are among them, so the first offset + limit + titledCount hold it.
        if (page.size() < limit) {
            QSet<qint64> skip(titled.cbegin(), titled.cend());
            const qint64 skipOthers = std::max<qint64>(0, offset - titledCount);
            qint64 at = 0;
            for (const qint64 id : m_backend->newest(match, skipOthers + limit + titledCount)) {
                if (page.size() >= limit)
                    break;
                if (skip.contains(id))
                    continue;
                if (at++ >= skipOthers)
                    page.append(id);
            }
        }
    }

    const WordMatcher words(query);
    for (IndexedMemo &memo : m_backend->memos(page)) {
        memo.hit.snippet = snippetOf(bodyText(memo.body), words);
        hits.append(std::move(memo.hit));
    }
    return hits;
}

qint64 Index::count(const ParsedQuery &query) const
{
    if (query.isEmpty())
        return 0;
    const auto scope = m_backend->readScope();
    const QString match = effectiveMatch(query);
    return match.isEmpty() ? 0 : m_backend->count(match);
}

QStringList Index::compare() const { return m_backend->compare(); }

} // namespace vavo::search
