#pragma once
// What a user types in the search field, read as a full-text query.
//
// Words are all required and each also matches as the start of a longer word; text in
// double quotes is a phrase; a word or phrase after "-" excludes the memos that hold it.
// Anything else (a lone quote, a bare "-", operators of the engine's own syntax, "*")
// reads as plain words, so no input ever reaches the engine as syntax: every word goes
// to it as a quoted string.

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <functional>

namespace vavo::search {

struct QueryTerm {
    /// The words of a term as typed (one for a word, several for a phrase).
    QString text;
    bool phrase = false;
    bool excluded = false;
};

struct ParsedQuery {
    QList<QueryTerm> terms;
    /// The full-text expression for the index; empty when no word is required.
    QString match;
    /// True when the text held more words than a query takes (kMaxQueryWords): the terms
    /// are those of the first words.
    bool cut = false;

    bool isEmpty() const { return match.isEmpty(); }
    /// True when the text names words, but only words to leave out ("-perche").
    bool onlyExclusions() const { return match.isEmpty() && !terms.isEmpty(); }
};

/// The words a query takes at most. Every word of a query is a list the index merges; a
/// pasted page of text would make one query of minutes, and finds no more than its
/// first words do.
inline constexpr int kMaxQueryWords = 64;

ParsedQuery parseQuery(const QString &text);

/// The full-text expression of terms: each term through expression (by default the
/// quoted words, a plain word ending in "*"), the required ones joined by AND, the
/// excluded ones (unless requiredOnly) taken out with NOT. Empty when no term is required.
QString matchExpression(const QList<QueryTerm> &terms, bool requiredOnly = false,
                        const std::function<QString(const QueryTerm &)> &expression = {});
/// A term's text quoted for the engine: every character literal.
QString quotedTerm(const QString &text);

/// A word of a text as the index reads it: where it stands in the text (in QChar units)
/// and its folded form (UTF-8).
struct IndexToken {
    int start = 0;
    int length = 0;
    QByteArray folded;
};

/// The words of a text split and folded by the index's own tokenizer (the engine's
/// unicode61, accents removed, as the index is declared), so that what the program marks
/// or cuts out of a text is exactly what the index matched. Empty when the engine has no
/// full-text module.
QList<IndexToken> indexTokens(const QString &text);

/// A word folded as the index folds it: lower case, accents and other marks removed (the
/// folded words of the index's tokens, joined by a space when the index splits it).
QString foldWord(const QString &word);

/// The required words of a query, to find them again in a text as the index found them:
/// each word of the text that starts with a required word, or equals a word of a
/// required phrase, after the index's folding.
class WordMatcher {
public:
    explicit WordMatcher(const ParsedQuery &query);
    bool isEmpty() const { return m_exact.isEmpty() && m_prefixes.isEmpty(); }
    /// The required term (its number among the query's terms) a folded word belongs to, or -1.
    int termOf(const QByteArray &folded) const;

private:
    QHash<QByteArray, int> m_exact;
    QList<std::pair<QByteArray, int>> m_prefixes;
};

/// Where the required words of the query stand in a text (start, length), in order
/// (WordMatcher).
QList<std::pair<int, int>> matchRanges(const QString &text, const ParsedQuery &query);

/// A memo a search found.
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

// The words a body gives depend on the RTF reader. Whenever a change of the reader
// changes the text it gives, this number goes up, and indexes made with another number
// are made afresh: an index can only take out the words it put in.
inline constexpr char kSearchTextVersion[] = "2";

} // namespace vavo::search
