#pragma once
// A plain SQLite connection for the store's maintenance (backups, checks, drafts), where
// the work runs on threads of its own and needs no QSqlDatabase. Errors throw StoreError.

#include <QString>
#include <QStringList>

struct sqlite3;
struct sqlite3_stmt;

namespace vavo::sqlite {

class Connection {
public:
    enum class Mode { ReadOnly, ReadWrite, Create };
    /// Opens path (never creating it unless mode is Create). Throws StoreError.
    Connection(const QString &path, Mode mode, int busyTimeoutMs = 5000);
    ~Connection();
    Connection(const Connection &) = delete;
    Connection &operator=(const Connection &) = delete;

    sqlite3 *handle() const { return m_db; }
    QString path() const { return m_path; }
    /// Runs statements that return no rows; throws with the engine's message.
    void exec(const QString &sql);
    /// Runs one statement and returns the first column of every row as text.
    QStringList column(const QString &sql);
    /// The engine's last message on this connection.
    QString lastError() const;

private:
    sqlite3 *m_db = nullptr;
    QString m_path;
};

/// One prepared statement with text and integer parameters by position (1-based).
class Statement {
public:
    Statement(Connection &db, const QString &sql);
    ~Statement();
    Statement(const Statement &) = delete;
    Statement &operator=(const Statement &) = delete;

    void bind(int index, const QString &text);
    void bind(int index, qint64 value);
    void bindBlob(int index, const QByteArray &data);
    /// Steps once: true when a row is there, false when done. Throws on error.
    bool step();
    void reset();
    QString text(int column) const;
    qint64 integer(int column) const;
    QByteArray blob(int column) const;

private:
    Connection &m_db;
    sqlite3_stmt *m_stmt = nullptr;
};

} // namespace vavo::sqlite
