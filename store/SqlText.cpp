#include "SqlText.h"

#include <QSet>
#include <QVector>

namespace vavo::sqltext {

namespace {

bool isWordStart(QChar c) { return c.isLetter() || c == QLatin1Char('_'); }
bool isWordChar(QChar c) { return c.isLetterOrNumber() || c == QLatin1Char('_') || c == QLatin1Char('$'); }

// Length of the literal, quoted name or comment starting at i, or 0 when none starts there.
int skipLength(const QString &s, int i)
{
    const int n = int(s.size());
    const QChar c = s.at(i);
    auto until = [&](QChar close, bool doubled) {
        int j = i + 1;
        while (j < n) {
            if (s.at(j) == close) {
                if (doubled && j + 1 < n && s.at(j + 1) == close) {
                    j += 2;
                    continue;
                }
                return j + 1 - i;
            }
            ++j;
        }
        return n - i;
    };
    if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('`'))
        return until(c, true);
    if (c == QLatin1Char('['))
        return until(QLatin1Char(']'), false);
    if (c == QLatin1Char('-') && i + 1 < n && s.at(i + 1) == QLatin1Char('-')) {
        int j = i;
        while (j < n && s.at(j) != QLatin1Char('\n'))
            ++j;
        return j - i;
    }
    if (c == QLatin1Char('/') && i + 1 < n && s.at(i + 1) == QLatin1Char('*')) {
        const int end = int(s.indexOf(QStringLiteral("*/"), i + 2));
        return end < 0 ? n - i : end + 2 - i;
    }
    return 0;
}

struct Token {
    QString text; // words unquoted; punctuation as one character
    int start;
    int end;
    int depth;
    bool word;
};

QVector<Token> tokens(const QString &s)
{
    QVector<Token> out;
    const int n = int(s.size());
    int depth = 0;
    int i = 0;
    while (i < n) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
            continue;
        }
        if (const int skip = skipLength(s, i)) {
            if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('['))
                out.push_back({s.mid(i + 1, skip - 2), i, i + skip, depth, true});
            else if (c == QLatin1Char('\''))
                out.push_back({QStringLiteral("'"), i, i + skip, depth, false});
            i += skip;
            continue;
        }
        if (isWordStart(c)) {
            int j = i + 1;
            while (j < n && isWordChar(s.at(j)))
                ++j;
            out.push_back({s.mid(i, j - i), i, j, depth, true});
            i = j;
            continue;
        }
        if (c == QLatin1Char(')'))
            depth = qMax(0, depth - 1);
        out.push_back({QString(c), i, i + 1, depth, false});
        if (c == QLatin1Char('('))
            ++depth;
        ++i;
    }
    return out;
}

bool is(const Token &t, const char *word) { return t.word && t.text.compare(QLatin1String(word), Qt::CaseInsensitive) == 0; }

} // namespace

Positional toPositional(const QString &sql)
{
    Positional out;
    const int n = int(sql.size());
    out.sql.reserve(n);
    int i = 0;
    while (i < n) {
        const QChar c = sql.at(i);
        if (const int skip = skipLength(sql, i)) {
            out.sql += QStringView(sql).mid(i, skip);
            i += skip;
            continue;
        }
        // ":name", but not "::" casts nor a colon inside a word.
        if (c == QLatin1Char(':') && i + 1 < n && isWordStart(sql.at(i + 1))
            && (i == 0 || (sql.at(i - 1) != QLatin1Char(':') && !isWordChar(sql.at(i - 1))))) {
            int j = i + 1;
            while (j < n && isWordChar(sql.at(j)))
                ++j;
            out.names << sql.mid(i + 1, j - i - 1);
            out.sql += QLatin1Char('?');
            i = j;
            continue;
        }
        out.sql += c;
        ++i;
    }
    return out;
}

SingleTable singleTable(const QString &sql)
{
    static const QSet<QString> stop = {QStringLiteral("where"), QStringLiteral("order"), QStringLiteral("group"),
                                       QStringLiteral("having"), QStringLiteral("limit"), QStringLiteral("window")};
    static const QSet<QString> joins = {QStringLiteral("join"), QStringLiteral("natural"), QStringLiteral("left"),
                                        QStringLiteral("right"), QStringLiteral("inner"), QStringLiteral("cross"),
                                        QStringLiteral("full"), QStringLiteral("outer"), QStringLiteral("union"),
                                        QStringLiteral("except"), QStringLiteral("intersect")};
    SingleTable out;
    const QVector<Token> t = tokens(sql);
    if (t.isEmpty() || !is(t[0], "select"))
        return out;
    int from = -1;
    for (int i = 1; i < t.size(); ++i) {
        if (t[i].depth == 0 && is(t[i], "from")) {
            from = i;
            break;
        }
    }
    if (from < 0 || from + 1 >= t.size() || !t[from + 1].word)
        return out;
    int next = from + 2;
    // schema.table is not supported: the engine works on one database.
    out.table = t[from + 1].text;
    if (next < t.size() && is(t[next], "as"))
        ++next;
    if (next < t.size() && t[next].word && !stop.contains(t[next].text.toLower())
        && !joins.contains(t[next].text.toLower())) {
        out.alias = t[next].text;
        ++next;
    }
    for (int i = next; i < t.size(); ++i) {
        if (t[i].depth != 0)
            continue;
        if (t[i].text == QLatin1String(",") || (t[i].word && joins.contains(t[i].text.toLower())))
            return out;
        if (t[i].word && stop.contains(t[i].text.toLower()))
            break;
        if (i == next)
            return out; // something unexpected after the table
    }
    out.selectEnd = t[0].end;
    out.selectList = sql.mid(t[0].end, t[from].start - t[0].end).trimmed();
    out.ok = !out.selectList.isEmpty();
    return out;
}

} // namespace vavo::sqltext
