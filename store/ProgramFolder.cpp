#include "ProgramFolder.h"

#include "SchemaSql.h"
#include "StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace vavo {

QString databaseDirPath(const QString &programDir) { return QDir(programDir).filePath(QStringLiteral("database")); }
QString storeFilePath(const QString &programDir)
{
    return QDir(databaseDirPath(programDir)).filePath(QStringLiteral("Vavo.sqlite"));
}
QString privateDirPath(const QString &programDir) { return QDir(programDir).filePath(QStringLiteral("Priv")); }
QString netDirPath(const QString &programDir) { return QDir(programDir).filePath(QStringLiteral("Net")); }

QString schemaSql() { return QString::fromUtf8(kSchemaSql); }

namespace {

// The schema's statements, comments dropped (schema.sql holds no ';' inside text).
QStringList schemaStatements()
{
    QString text = schemaSql();
    text.remove(QRegularExpression(QStringLiteral("--[^\n]*")));
    QStringList out;
    for (const QString &part : text.split(QLatin1Char(';'))) {
        const QString statement = part.trimmed();
        if (!statement.isEmpty())
            out << statement;
    }
    return out;
}

// Builds the store in a temporary file beside its final place, so that a store that
// exists under the final name is always complete.
void createStore(const QString &file)
{
    const QString temp = file + QStringLiteral(".new-") + QUuid::createUuid().toString(QUuid::Id128);
    const QString connection = QStringLiteral("vavo-init-") + QUuid::createUuid().toString(QUuid::Id128);
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(temp);
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            const QStringList statements = QStringList{QStringLiteral("BEGIN")} + schemaStatements()
                + QStringList{QStringLiteral("COMMIT")};
            for (const QString &statement : statements) {
                if (!q.exec(statement)) {
                    error = q.lastError().text();
                    break;
                }
            }
            q.finish();
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(connection);
    if (!error.isEmpty()) {
        QFile::remove(temp);
        throw StoreError(QStringLiteral("Impossibile creare l'archivio %1: %2").arg(QDir::toNativeSeparators(file), error));
    }
    if (!QFile::rename(temp, file)) {
        QFile::remove(temp);
        if (!QFileInfo::exists(file))
            throw StoreError(QStringLiteral("Impossibile creare l'archivio %1.").arg(QDir::toNativeSeparators(file)));
    }
}

bool makeFolder(const QString &path, QStringList &created)
{
    const QFileInfo info(path);
    if (info.isDir())
        return false;
    if (info.exists())
        throw StoreError(QStringLiteral("%1 esiste ma non è una cartella.").arg(QDir::toNativeSeparators(path)));
    if (!QDir().mkpath(path))
        throw StoreError(QStringLiteral("Impossibile creare la cartella %1.").arg(QDir::toNativeSeparators(path)));
    created << path;
    return true;
}

} // namespace

QStringList initProgramFolder(const QString &programDir)
{
    QStringList created;
    makeFolder(programDir, created);
    makeFolder(databaseDirPath(programDir), created);
    const QString file = storeFilePath(programDir);
    const QFileInfo info(file);
    if (info.exists() || info.isSymLink()) {
        if (info.isDir())
            throw StoreError(QStringLiteral("%1 è una cartella, non un archivio.").arg(QDir::toNativeSeparators(file)));
    } else {
        createStore(file);
        created << file;
    }
    makeFolder(privateDirPath(programDir), created);
    makeFolder(netDirPath(programDir), created);
    return created;
}

} // namespace vavo
