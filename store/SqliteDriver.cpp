#include "SqliteDriver.h"

#include <QSqlDriver>

#include <sqlite3.h>

namespace vavo::sqlite {

sqlite3 *handle(const QSqlDatabase &db)
{
    if (!db.isValid() || !db.isOpen() || !db.driver())
        return nullptr;
    const QVariant v = db.driver()->handle();
    if (!v.isValid() || qstrcmp(v.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(v.constData());
}

bool autocommit(const QSqlDatabase &db)
{
    sqlite3 *h = handle(db);
    return h && sqlite3_get_autocommit(h) != 0; // another engine: nothing to tell
}

QString decodeStoredText(const char *bytes, int size)
{
    QString out;
    out.reserve(size);
    const auto *p = reinterpret_cast<const unsigned char *>(bytes);
    int i = 0;
    while (i < size) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            out.append(QChar(lead));
            ++i;
            continue;
        }
        int length = 0;
        char32_t cp = 0;
        char32_t smallest = 0;
        if ((lead & 0xE0) == 0xC0) {
            length = 2, cp = lead & 0x1F, smallest = 0x80;
        } else if ((lead & 0xF0) == 0xE0) {
            length = 3, cp = lead & 0x0F, smallest = 0x800;
        } else if ((lead & 0xF8) == 0xF0) {
            length = 4, cp = lead & 0x07, smallest = 0x10000;
        }
        bool ok = length > 0 && i + length <= size;
        for (int k = 1; ok && k < length; ++k) {
            ok = (p[i + k] & 0xC0) == 0x80;
            cp = (cp << 6) | (p[i + k] & 0x3F);
        }
        if (!ok || cp < smallest || cp > 0x10FFFF) {
            out.append(QChar::ReplacementCharacter);
            ++i;
            continue;
        }
        if (QChar::requiresSurrogates(cp)) {
            out.append(QChar(QChar::highSurrogate(cp)));
            out.append(QChar(QChar::lowSurrogate(cp)));
        } else {
            out.append(QChar(char16_t(cp))); // a lone surrogate stays what it was
        }
        i += length;
    }
    return out;
}

namespace {

int bind(sqlite3_stmt *stmt, int index, const QVariant &value)
{
    if (value.isNull())
        return sqlite3_bind_null(stmt, index);
    switch (value.typeId()) {
    case QMetaType::QByteArray: {
        const QByteArray bytes = value.toByteArray();
        return sqlite3_bind_blob(stmt, index, bytes.constData(), int(bytes.size()), SQLITE_TRANSIENT);
    }
    case QMetaType::Bool:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::UChar:
    case QMetaType::Long:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
        return sqlite3_bind_int64(stmt, index, value.toLongLong());
    case QMetaType::Double:
    case QMetaType::Float:
        return sqlite3_bind_double(stmt, index, value.toDouble());
    default: {
        // UTF-16, as the driver binds text, so SQLite converts it the same way.
        const QString text = value.toString();
        return sqlite3_bind_text16(stmt, index, text.utf16(), int(text.size() * sizeof(char16_t)), SQLITE_TRANSIENT);
    }
    }
}

} // namespace

bool readStoredText(const QSqlDatabase &db, const QString &sql, const QVariantList &values,
                    QVector<QVector<QString>> *rows)
{
    sqlite3 *h = handle(db);
    if (!h)
        return false;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *stmt = nullptr;
    if (sqlite3_prepare_v2(h, text.constData(), int(text.size()), &stmt, nullptr) != SQLITE_OK) {
        sqlite3_finalize(stmt);
        return false;
    }
    for (int i = 0; i < values.size(); ++i) {
        if (bind(stmt, i + 1, values.at(i)) != SQLITE_OK) {
            sqlite3_finalize(stmt);
            return false;
        }
    }
    QVector<QVector<QString>> out;
    const int columns = sqlite3_column_count(stmt);
    int rc = SQLITE_OK;
    while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
        QVector<QString> row(columns);
        for (int c = 0; c < columns; ++c) {
            if (sqlite3_column_type(stmt, c) != SQLITE_TEXT)
                continue;
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(stmt, c));
            row[c] = decodeStoredText(bytes, sqlite3_column_bytes(stmt, c));
            if (row[c].isNull())
                row[c] = QStringLiteral(""); // empty text, told apart from a value that is not text
        }
        out.push_back(std::move(row));
    }
    sqlite3_finalize(stmt);
    if (rc != SQLITE_DONE)
        return false;
    *rows = std::move(out);
    return true;
}

} // namespace vavo::sqlite
