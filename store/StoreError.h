#pragma once
#include <QString>
#include <stdexcept>

namespace vavo {

/// The one error type of the store engine. Its message is written for the user:
/// plain words that say what failed and, where known, what to do about it.
class StoreError : public std::runtime_error {
public:
    explicit StoreError(const QString &message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString &message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace vavo
