#include "UpperCaseValidator.h"

namespace vavo {

QValidator::State UpperCaseValidator::validate(QString &input, int &) const
{
    fixup(input);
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
