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

void UpperCaseValidator::fixup(QString &input) const { upperCaseInPlace(input); }

} // namespace vavo
