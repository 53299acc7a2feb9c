#include "UpperCaseValidator.h"

#include "TextLimit.h"

namespace vavo {

QValidator::State UpperCaseValidator::validate(QString &input, int &pos) const
{
    fixup(input);
    if (m_maxCharacters > 0 && characterCount(input) > m_maxCharacters) {
        // What was just typed or pasted ends at the cursor: cut it there and keep the rest,
        // as a length limit does.
        pos = qBound(0, pos, int(input.size()));
        const QString after = input.mid(pos);
        const int room = m_maxCharacters - characterCount(after);
        if (room < 0) {
            input = cutToCharacters(input, m_maxCharacters);
            pos = qMin(pos, int(input.size()));
        } else {
            const QString before = cutToCharacters(input.left(pos), room);
            pos = int(before.size());
            input = before + after;
        }
    }
    return Acceptable;
}

void UpperCaseValidator::fixup(QString &input) const
{
    for (qsizetype i = 0; i < input.size(); ++i) {
        const QChar c = input.at(i);
        if (c.isHighSurrogate() && i + 1 < input.size() && input.at(i + 1).isLowSurrogate()) {
            const char32_t upper = QChar::toUpper(QChar::surrogateToUcs4(c, input.at(i + 1)));
            if (QChar::requiresSurrogates(upper)) {
                input[i] = QChar(QChar::highSurrogate(upper));
                input[i + 1] = QChar(QChar::lowSurrogate(upper));
            }
            ++i;
        } else if (!c.isSurrogate()) {
            input[i] = c.toUpper();
        }
    }
}

} // namespace vavo
