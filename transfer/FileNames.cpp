#include "FileNames.h"

#include <QTextBoundaryFinder>

namespace vavo::transfer {
namespace {

bool forbidden(char16_t c)
{
    return c < 0x20 || c == 0x7F || c == u'/' || c == u'\\' || c == u':' || c == u'*' || c == u'?' || c == u'"' ||
           c == u'<' || c == u'>' || c == u'|';
}

bool blank(QChar c)
{
    return c.isSpace() || c == QChar(0x200B) || c == QChar(0xFEFF);
}

/// Drops blanks at both ends and dots and blanks at the end.
QString trimEnds(QString s)
{
    qsizetype start = 0;
    while (start < s.size() && blank(s.at(start)))
        ++start;
    qsizetype end = s.size();
    while (end > start && (blank(s.at(end - 1)) || s.at(end - 1) == u'.'))
        --end;
    return s.mid(start, end - start);
}

bool reservedOnWindows(const QString &base)
{
    static const QSet<QString> names = [] {
        QSet<QString> set = {QStringLiteral("CON"), QStringLiteral("PRN"), QStringLiteral("AUX"),
                             QStringLiteral("NUL"), QStringLiteral("CONIN$"), QStringLiteral("CONOUT$")};
        // COM0 and LPT0 too, and the superscript digits that Windows also counts as ports.
        const QString digits = QStringLiteral("0123456789\u00B9\u00B2\u00B3");
        for (QChar d : digits) {
            set.insert(QStringLiteral("COM") + d);
            set.insert(QStringLiteral("LPT") + d);
        }
        return set;
    }();
    return names.contains(base.toUpper());
}

/// "_" after a reserved name's reserved part: "CON" -> "CON_", "nul.txt" -> "nul_.txt".
QString avoidReserved(const QString &s)
{
    qsizetype dot = s.indexOf(u'.');
    if (dot < 0)
        dot = s.size();
    QString base = s.left(dot);
    // Windows also ignores blanks before the extension ("CON .txt").
    while (!base.isEmpty() && base.back().isSpace())
        base.chop(1);
    if (!reservedOnWindows(base))
        return s;
    return s.left(base.size()) + u'_' + s.mid(base.size());
}

QString clean(QString s)
{
    for (qsizetype i = 0; i < s.size(); ++i) {
        const QChar c = s.at(i);
        if (c.isHighSurrogate() && i + 1 < s.size() && s.at(i + 1).isLowSurrogate()) {
            ++i;
            continue;
        }
        if (c.isSurrogate() || forbidden(c.unicode()))
            s[i] = u'_';
    }
    s = trimEnds(s);
    if (s.startsWith(u'.'))
        s[0] = u'_';
    s = avoidReserved(s);
    return s.isEmpty() ? QStringLiteral("_") : s;
}

} // namespace

QString cleanName(const QString &text)
{
    return clean(text.normalized(QString::NormalizationForm_C));
}

QString fitName(const QString &stem, const QString &suffix, const QString &extension, int maxBytes)
{
    const qsizetype budget = maxBytes - suffix.toUtf8().size() - extension.toUtf8().size();
    QString s = stem;
    if (s.toUtf8().size() > budget) {
        // The longest prefix that ends at a character boundary and fits.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, s);
        qsizetype best = 0;
        qsizetype bytes = 0;
        qsizetype from = 0;
        for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary()) {
            bytes += QStringView(s).mid(from, at - from).toUtf8().size();
            if (bytes > budget)
                break;
            best = at;
            from = at;
        }
        s = s.left(best);
        s = clean(s);
        // A cleaned cut can only grow by the "_" of an empty or reserved name.
        while (s.toUtf8().size() > budget && s.size() > 1)
            s.chop(1);
    }
    return s + suffix + extension;
}

void NameSet::reserve(const QString &name)
{
    m_taken.insert(key(name));
}

QString NameSet::claim(const QString &text, const QString &extension)
{
    const QString stem = cleanName(text);
    QString name = fitName(stem, {}, extension, m_maxBytes);
    for (int k = 2; m_taken.contains(key(name)); ++k)
        name = fitName(stem, QStringLiteral(" (%1)").arg(k), extension, m_maxBytes);
    m_taken.insert(key(name));
    return name;
}

QString NameSet::key(const QString &name)
{
    return name.normalized(QString::NormalizationForm_C).toCaseFolded();
}

} // namespace vavo::transfer
