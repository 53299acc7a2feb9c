#pragma once
#include <QValidator>

namespace vavo {

/// Turns letters into upper case as they are typed or pasted, one character for one
/// (a letter whose upper case is longer, like German ß, stays as it is).
///
/// With a limit, the text holds at most that many characters, counted and cut as the
/// store cuts a column (cutToCharacters): what is typed or pasted past the limit is
/// dropped at a character boundary, never half of a surrogate pair. It replaces
/// QLineEdit's maxLength, which counts UTF-16 units.
class UpperCaseValidator : public QValidator {
    Q_OBJECT
public:
    explicit UpperCaseValidator(QObject *parent = nullptr) : QValidator(parent) {}
    UpperCaseValidator(int maxCharacters, QObject *parent) : QValidator(parent), m_maxCharacters(maxCharacters) {}

    int maxCharacters() const { return m_maxCharacters; }

    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;

private:
    int m_maxCharacters = 0; // 0: no limit
};

} // namespace vavo
