#pragma once
// What a user types in the search field, read as a full-text query.
//
// Words are all required and each also matches as the start of a longer word; text in
// double quotes is a phrase; a word or phrase after "-" excludes the memos that hold it.
// Anything else (a lone quote, a bare "-", operators of the engine's own syntax, "*")
// reads as plain words, so no input ever reaches the engine as syntax: every word goes
// to it as a quoted string.

#include <QList>
#include <QString>
#include <QStringList>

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

    bool isEmpty() const { return match.isEmpty(); }
};

ParsedQuery parseQuery(const QString &text);

/// A word folded as the index folds it: lower case, accents and other marks removed.
QString foldWord(const QString &word);

/// Where the required words of the query stand in a text (start, length), in order:
/// every word of the text that starts with a required word, or equals a word of a
/// required phrase, compared as the index compares words.
QList<std::pair<int, int>> matchRanges(const QString &text, const ParsedQuery &query);

} // namespace vavo::search
