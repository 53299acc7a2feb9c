#include "TextLimit.h"

#include <QTextBoundaryFinder>

namespace vavo {

namespace {

bool pairAt(const QString &text, qsizetype i)
{
    return text.at(i).isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate();
}

} // namespace

int characterCount(const QString &text)
{
    int count = 0;
    for (qsizetype i = 0; i < text.size(); i += pairAt(text, i) ? 2 : 1)
        ++count;
    return count;
}

QString cutToCharacters(const QString &text, int maxCharacters)
{
    if (maxCharacters <= 0)
        return QString();
    if (text.size() <= maxCharacters) // no more characters than UTF-16 units
        return text;
    qsizetype end = 0;
    for (int count = 0; end < text.size() && count < maxCharacters; ++count)
        end += pairAt(text, end) ? 2 : 1;
    if (end >= text.size())
        return text;
    QTextBoundaryFinder clusters(QTextBoundaryFinder::Grapheme, text);
    clusters.setPosition(end);
    if (!clusters.isAtBoundary()) {
        const qsizetype start = clusters.toPreviousBoundary();
        if (start > 0)
            end = start;
    }
    return text.left(end);
}

void upperCaseInPlace(QString &text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate()) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, text.at(i + 1)));
            if (QChar::requiresSurrogates(upper)) {
                text[i] = QChar(QChar::highSurrogate(upper));
                text[i + 1] = QChar(QChar::lowSurrogate(upper));
            }
            ++i;
        } else if (!c.isSurrogate()) {
            text[i] = c.toUpper();
        }
    }
}

} // namespace vavo
