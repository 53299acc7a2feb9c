#pragma once
#include <QValidator>

namespace vavo {

/// Turns letters into upper case as they are typed or pasted, one character for one
/// (a letter whose upper case is longer, like German ß, stays as it is), so a text
/// box's length limit still holds after the change.
class UpperCaseValidator : public QValidator {
    Q_OBJECT
public:
    using QValidator::QValidator;
    State validate(QString &input, int &pos) const override;
    void fixup(QString &input) const override;
};

} // namespace vavo
