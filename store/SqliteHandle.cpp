#include "SqliteHandle.h"

#include "StoreError.h"

#include <QDir>
#include <QFile>

#include <sqlite3.h>

namespace vavo::sqlite {

Connection::Connection(const QString &path, Mode mode, int busyTimeoutMs) : m_path(path)
{
    int flags = SQLITE_OPEN_NOMUTEX;
    switch (mode) {
    case Mode::ReadOnly:
        flags |= SQLITE_OPEN_READONLY;
        break;
    case Mode::ReadWrite:
        flags |= SQLITE_OPEN_READWRITE;
        break;
    case Mode::Create:
        flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE;
        break;
    }
    const QByteArray name = QFile::encodeName(path);
    const int rc = sqlite3_open_v2(name.constData(), &m_db, flags, nullptr);
    if (rc != SQLITE_OK) {
        const QString message = m_db ? QString::fromUtf8(sqlite3_errmsg(m_db)) : QString::fromUtf8(sqlite3_errstr(rc));
        sqlite3_close(m_db);
        m_db = nullptr;
        throw StoreError(QStringLiteral("Impossibile aprire %1: %2").arg(QDir::toNativeSeparators(path), message));
    }
    sqlite3_busy_timeout(m_db, busyTimeoutMs);
    sqlite3_extended_result_codes(m_db, 1);
}

Connection::~Connection()
{
    if (m_db)
        sqlite3_close_v2(m_db);
}

QString Connection::lastError() const { return QString::fromUtf8(sqlite3_errmsg(m_db)); }

void Connection::exec(const QString &sql)
{
    char *message = nullptr;
    const QByteArray text = sql.toUtf8();
    if (sqlite3_exec(m_db, text.constData(), nullptr, nullptr, &message) != SQLITE_OK) {
        const QString error = message ? QString::fromUtf8(message) : lastError();
        sqlite3_free(message);
        throw StoreError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_path), error));
    }
}

QStringList Connection::column(const QString &sql)
{
    Statement s(*this, sql);
    QStringList out;
    while (s.step())
        out << s.text(0);
    return out;
}

Statement::Statement(Connection &db, const QString &sql) : m_db(db)
{
    const QByteArray text = sql.toUtf8();
    if (sqlite3_prepare_v2(db.handle(), text.constData(), int(text.size()), &m_stmt, nullptr) != SQLITE_OK)
        throw StoreError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(db.path()), db.lastError()));
}

Statement::~Statement() { sqlite3_finalize(m_stmt); }

void Statement::bind(int index, const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    sqlite3_bind_text(m_stmt, index, utf8.constData(), int(utf8.size()), SQLITE_TRANSIENT);
}

void Statement::bind(int index, qint64 value) { sqlite3_bind_int64(m_stmt, index, value); }

void Statement::bindBlob(int index, const QByteArray &data)
{
    sqlite3_bind_blob(m_stmt, index, data.constData(), int(data.size()), SQLITE_TRANSIENT);
}

bool Statement::step()
{
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW)
        return true;
    if (rc == SQLITE_DONE)
        return false;
    throw StoreError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(m_db.path()), m_db.lastError()));
}

void Statement::reset()
{
    sqlite3_reset(m_stmt);
    sqlite3_clear_bindings(m_stmt);
}

QString Statement::text(int column) const
{
    const auto *p = reinterpret_cast<const char *>(sqlite3_column_text(m_stmt, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(m_stmt, column)) : QString();
}

qint64 Statement::integer(int column) const { return sqlite3_column_int64(m_stmt, column); }

QByteArray Statement::blob(int column) const
{
    const auto *p = static_cast<const char *>(sqlite3_column_blob(m_stmt, column));
    return p ? QByteArray(p, sqlite3_column_bytes(m_stmt, column)) : QByteArray();
}

} // namespace vavo::sqlite
