#include "SearchQuery.h"

#include <QSet>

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

// The words of a text as (start, length) runs, surrogate pairs kept whole.
QList<std::pair<int, int>> wordRuns(const QString &text)
{
    QList<std::pair<int, int>> runs;
    int start = -1;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        bool word;
        int width = 1;
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t ucs = QChar::surrogateToUcs4(c, text.at(i + 1));
            word = QChar::isLetterOrNumber(ucs);
            width = 2;
        } else {
            word = isWordChar(c);
        }
        if (word && start < 0)
            start = i;
        else if (!word && start >= 0) {
            runs.append({start, i - start});
            start = -1;
        }
        i += width - 1;
    }
    if (start >= 0)
        runs.append({start, int(text.size()) - start});
    return runs;
}

QString quoted(const QString &text)
{
    QString q = text;
    q.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + q + QLatin1Char('"');
}

} // namespace

QString foldWord(const QString &word)
{
    const QString decomposed = word.normalized(QString::NormalizationForm_KD);
    QString folded;
    folded.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        const QChar::Category cat = c.category();
        if (cat == QChar::Mark_NonSpacing || cat == QChar::Mark_SpacingCombining || cat == QChar::Mark_Enclosing)
            continue;
        folded.append(c);
    }
    return folded.toCaseFolded();
}

ParsedQuery parseQuery(const QString &input)
{
    ParsedQuery parsed;
    const QString text = input.simplified();
    int i = 0;
    const int n = int(text.size());
    while (i < n) {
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
                    parsed.terms.append({inner, true, excluded});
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
            parsed.terms.append({word, false, excluded});
        i = std::max(end, start + 1);
    }

    QStringList required;
    QStringList excludedTerms;
    for (const QueryTerm &term : std::as_const(parsed.terms)) {
        // A word is a prefix: its last token may continue ("fattur" finds "fatturazione").
        const QString expression = term.phrase ? quoted(term.text) : quoted(term.text) + QLatin1Char('*');
        (term.excluded ? excludedTerms : required).append(expression);
    }
    if (required.isEmpty())
        return parsed; // nothing to find: exclusions alone select nothing
    parsed.match = required.join(QLatin1String(" AND "));
    if (!excludedTerms.isEmpty())
        parsed.match = QLatin1Char('(') + parsed.match + QLatin1String(") NOT (") + excludedTerms.join(QLatin1String(" OR "))
                       + QLatin1Char(')');
    return parsed;
}

QList<std::pair<int, int>> matchRanges(const QString &text, const ParsedQuery &query)
{
    QSet<QString> exact;
    QStringList prefixes;
    for (const QueryTerm &term : query.terms) {
        if (term.excluded)
            continue;
        const QList<std::pair<int, int>> runs = wordRuns(term.text);
        for (int k = 0; k < runs.size(); ++k) {
            const QString folded = foldWord(term.text.mid(runs[k].first, runs[k].second));
            // As in the index: only the last word of a plain word is a prefix.
            if (!term.phrase && k == runs.size() - 1)
                prefixes.append(folded);
            else
                exact.insert(folded);
        }
    }
    QList<std::pair<int, int>> ranges;
    if (exact.isEmpty() && prefixes.isEmpty())
        return ranges;
    for (const auto &run : wordRuns(text)) {
        const QString folded = foldWord(text.mid(run.first, run.second));
        bool hit = exact.contains(folded);
        for (int k = 0; !hit && k < prefixes.size(); ++k)
            hit = folded.startsWith(prefixes.at(k));
        if (hit)
            ranges.append(run);
    }
    return ranges;
}

} // namespace vavo::search
