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

/// A row that another connection holds locked (on a server, a row lock taken for editing):
/// nothing was changed, and the same step may be tried again later.
class RowLockedError : public StoreError {
public:
    using StoreError::StoreError;
};

/// A row the program shows is no longer in the store under its key: deleted, or its key
/// changed, by someone else since it was read. Nothing was written.
class RowGoneError : public StoreError {
public:
    using StoreError::StoreError;
};

} // namespace vavo
