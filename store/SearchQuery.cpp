#include "SearchQuery.h"

#include <QSet>

#include <sqlite3.h>

#include <algorithm>
#include <memory>

namespace vavo::search {

namespace {

// The index splits text into runs of letters and digits (the tokenizer's default
// categories); anything else separates words, the apostrophe of "l'argomento" included.
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c.category() == QChar::Other_PrivateUse; }

bool hasWord(const QString &text)
{
    for (const QChar c : text) {
        if (isWordChar(c))
            return true;
    }
    return false;
}

// The engine's unicode61 tokenizer, with the options the index is declared with. The
// tokenizer is reached through the full-text module's interface on a private in-memory
// connection, made once; each use makes its own tokenizer instance, so any thread may
// tokenize.
struct Tokenizer {
    fts5_api *api = nullptr;
    fts5_tokenizer calls{};
    void *userData = nullptr;
    bool ok = false;
};

const Tokenizer &tokenizer()
{
    static const Tokenizer t = [] {
        Tokenizer t;
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) != SQLITE_OK) {
            sqlite3_close(db);
            return t;
        }
        sqlite3_stmt *stmt = nullptr;
        if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &stmt, nullptr) == SQLITE_OK) {
            sqlite3_bind_pointer(stmt, 1, static_cast<void *>(&t.api), "fts5_api_ptr", nullptr);
            sqlite3_step(stmt);
        }
        sqlite3_finalize(stmt);
        // The connection stays open: the module's interface and its tokenizers belong to it.
        if (t.api && t.api->xFindTokenizer(t.api, "unicode61", &t.userData, &t.calls) == SQLITE_OK)
            t.ok = t.calls.xCreate && t.calls.xTokenize && t.calls.xDelete;
        return t;
    }();
    return t;
}

// Byte offsets of the UTF-8 text to QChar offsets of the text it was made from, for
// offsets that only go forward.
struct OffsetCursor {
    const char *utf8;
    int byte = 0;
    int unit = 0;
    int advance(int to)
    {
        for (; byte < to; ++byte) {
            const auto c = static_cast<unsigned char>(utf8[byte]);
            if ((c & 0xC0) != 0x80)
                unit += c >= 0xF0 ? 2 : 1; // four bytes: a surrogate pair
        }
        return unit;
    }
};

struct TokenSink {
    OffsetCursor cursor;
    QList<IndexToken> *tokens;
};

int takeToken(void *context, int, const char *token, int size, int start, int end)
{
    auto *sink = static_cast<TokenSink *>(context);
    IndexToken t;
    t.start = sink->cursor.advance(start);
    t.length = sink->cursor.advance(end) - t.start;
    t.folded = QByteArray(token, size);
    sink->tokens->append(std::move(t));
    return SQLITE_OK;
}

} // namespace

// The options must stay those of the index's tables (SearchEmbedded.cpp).
QList<IndexToken> indexTokens(const QString &text)
{
    QList<IndexToken> tokens;
    const Tokenizer &t = tokenizer();
    if (!t.ok || text.isEmpty())
        return tokens;
    const char *options[] = {"remove_diacritics", "2"};
    Fts5Tokenizer *instance = nullptr;
    if (t.calls.xCreate(t.userData, options, 2, &instance) != SQLITE_OK)
        return tokens;
    const QByteArray utf8 = text.toUtf8();
    TokenSink sink{{utf8.constData()}, &tokens};
    t.calls.xTokenize(instance, &sink, FTS5_TOKENIZE_DOCUMENT, utf8.constData(), int(utf8.size()), takeToken);
    t.calls.xDelete(instance);
    return tokens;
}

QString foldWord(const QString &word)
{
    QStringList words;
    for (const IndexToken &t : indexTokens(word))
        words.append(QString::fromUtf8(t.folded));
    return words.join(QLatin1Char(' '));
}

QString quotedTerm(const QString &text)
{
    QString q = text;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

QString matchExpression(const QList<QueryTerm> &terms, bool requiredOnly,
                        const std::function<QString(const QueryTerm &)> &expression)
{
    QStringList required;
    QStringList excludedTerms;
    for (const QueryTerm &term : terms) {
        if (term.excluded && requiredOnly)
            continue;
        // A word is a prefix: its last token may continue ("fattur" finds "fatturazione").
        const QString e = expression ? expression(term)
                                     : term.phrase ? quotedTerm(term.text) : quotedTerm(term.text) + QLatin1Char('*');
        (term.excluded ? excludedTerms : required).append(e);
    }
    if (required.isEmpty())
        return {}; // nothing to find: exclusions alone select nothing
    QString match = required.join(QLatin1String(" AND "));
    if (!excludedTerms.isEmpty())
        match = QLatin1Char('(') + match + QLatin1String(") NOT (") + excludedTerms.join(QLatin1String(" OR ")) + QLatin1Char(')');
    return match;
}

ParsedQuery parseQuery(const QString &input)
{
    ParsedQuery parsed;
    const QString text = input.simplified();
    int i = 0;
    const int n = int(text.size());
    int words = 0;
    // A term is taken while the words taken so far stay within the bound.
    const auto add = [&](const QueryTerm &term) {
        if (parsed.cut)
            return;
        const int size = std::max(1, int(indexTokens(term.text).size()));
        if (words + size > kMaxQueryWords) {
            parsed.cut = true;
            return;
        }
        words += size;
        parsed.terms.append(term);
    };
    while (i < n && !parsed.cut) {
        if (text.at(i).isSpace()) {
            ++i;
            continue;
        }
        bool excluded = false;
        int start = i;
        // "-" right before a word or a phrase excludes it; a "-" on its own is nothing.
        if (text.at(i) == QLatin1Char('-') && i + 1 < n && !text.at(i + 1).isSpace()) {
            excluded = true;
            start = ++i;
        }
        if (text.at(start) == QLatin1Char('"')) {
            const int close = int(text.indexOf(QLatin1Char('"'), start + 1));
            if (close > start) {
                const QString inner = text.mid(start + 1, close - start - 1).trimmed();
                if (hasWord(inner))
                    add({inner, true, excluded});
                i = close + 1;
                continue;
            }
            // A quote that is never closed is only a separator.
            i = start + 1;
            if (!excluded)
                continue;
            start = i;
        }
        int end = start;
        while (end < n && !text.at(end).isSpace() && text.at(end) != QLatin1Char('"'))
            ++end;
        QString word = text.mid(start, end - start);
        // An elided article or preposition ("l'", "dell'", "sull'") is not part of the
        // word: "l'argomento" finds "sull'argomento" too.
        const int apostrophe = int(std::max({word.lastIndexOf(QLatin1Char('\'')), word.lastIndexOf(QChar(0x2019)),
                                             word.lastIndexOf(QLatin1Char('`'))}));
        if (apostrophe >= 0 && hasWord(word.mid(apostrophe + 1)))
            word = word.mid(apostrophe + 1);
        if (hasWord(word))
            add({word, false, excluded});
        i = std::max(end, start + 1);
    }

    parsed.match = matchExpression(parsed.terms);
    return parsed;
}

WordMatcher::WordMatcher(const ParsedQuery &query)
{
    for (int i = 0; i < query.terms.size(); ++i) {
        const QueryTerm &term = query.terms.at(i);
        if (term.excluded)
            continue;
        const QList<IndexToken> tokens = indexTokens(term.text);
        for (int k = 0; k < tokens.size(); ++k) {
            // As in the index: only the last word of a plain word is a prefix.
            if (!term.phrase && k == tokens.size() - 1)
                m_prefixes.append({tokens[k].folded, i});
            else if (!m_exact.contains(tokens[k].folded))
                m_exact.insert(tokens[k].folded, i);
        }
    }
}

int WordMatcher::termOf(const QByteArray &folded) const
{
    const auto exact = m_exact.constFind(folded);
    if (exact != m_exact.constEnd())
        return exact.value();
    for (const auto &[prefix, term] : m_prefixes) {
        if (folded.startsWith(prefix))
            return term;
    }
    return -1;
}

QList<std::pair<int, int>> matchRanges(const QString &text, const ParsedQuery &query)
{
    QList<std::pair<int, int>> ranges;
    const WordMatcher words(query);
    if (words.isEmpty())
        return ranges;
    for (const IndexToken &t : indexTokens(text)) {
        if (words.termOf(t.folded) >= 0)
            ranges.append({t.start, t.length});
    }
    return ranges;
}

QString snippetHtml(const QString &snippet)
{
    QString html;
    html.reserve(snippet.size() + 32);
    for (const QChar c : snippet) {
        if (c == kMarkStart)
            html += QLatin1String("<b>");
        else if (c == kMarkEnd)
            html += QLatin1String("</b>");
        else if (c == QLatin1Char('<'))
            html += QLatin1String("&lt;");
        else if (c == QLatin1Char('>'))
            html += QLatin1String("&gt;");
        else if (c == QLatin1Char('&'))
            html += QLatin1String("&amp;");
        else if (c == QLatin1Char('\n') || c == QLatin1Char('\r') || c == QLatin1Char('\t') || c == QChar::LineSeparator
                 || c == QChar::ParagraphSeparator)
            html += QLatin1Char(' ');
        else
            html += c;
    }
    return html;
}

QString snippetOf(const QString &text, const WordMatcher &words, int size)
{
    const QList<IndexToken> tokens = indexTokens(text);
    const int n = int(tokens.size());
    if (n == 0 || size <= 0)
        return {};
    QList<int> term(n);
    for (int i = 0; i < n; ++i)
        term[i] = words.termOf(tokens[i].folded);
    // The window that holds the most distinct required words, then the most matched
    // words; a matched word has two words before it where it can.
    int best = 0;
    qint64 bestScore = -1;
    QSet<int> distinct;
    for (int i = 0; i < n; ++i) {
        if (term[i] < 0)
            continue;
        const int start = std::max(0, std::min(i - 2, n - size));
        distinct.clear();
        int hits = 0;
        for (int k = start; k < std::min(n, start + size); ++k) {
            if (term[k] >= 0) {
                distinct.insert(term[k]);
                ++hits;
            }
        }
        const qint64 score = qint64(distinct.size()) * 1000 + hits;
        if (score > bestScore) {
            bestScore = score;
            best = start;
        }
    }
    const int end = std::min(n, best + size);
    QString snippet;
    if (best > 0)
        snippet += QStringLiteral("…");
    int at = tokens[best].start;
    for (int k = best; k < end; ++k) {
        const IndexToken &t = tokens[k];
        snippet += QStringView(text).mid(at, t.start - at);
        if (term[k] >= 0)
            snippet += kMarkStart;
        snippet += QStringView(text).mid(t.start, t.length);
        if (term[k] >= 0)
            snippet += kMarkEnd;
        at = t.start + t.length;
    }
    if (end < n)
        snippet += QStringLiteral("…");
    else
        snippet += QStringView(text).mid(at); // the end of the text, its last stop
    return snippet;
}

} // namespace vavo::search
