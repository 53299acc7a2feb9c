#include "ProgramFolder.h"

#include "ServerFile.h"

#include "FirstStartGuide.h"
#include "Dialect.h"
#include "SchemaSql.h"
#include "StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QUuid>

#include <sys/stat.h>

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

// The guide's sector, topic and memos, inside the store's first transaction.
bool insertGuide(QSqlQuery &q, const QString &programDir)
{
    constexpr int kSector = 1;
    constexpr int kTopic = 1;
    q.prepare(QStringLiteral("INSERT INTO Settori (Id_Settore, Descrizione) VALUES (?, ?)"));
    q.addBindValue(kSector);
    q.addBindValue(guideSector());
    if (!q.exec())
        return false;
    q.prepare(QStringLiteral("INSERT INTO Argomenti (Id_Settore, Id_Argomento, Descrizione) VALUES (?, ?, ?)"));
    q.addBindValue(kSector);
    q.addBindValue(kTopic);
    q.addBindValue(guideTopic());
    if (!q.exec())
        return false;
    q.prepare(QStringLiteral("INSERT INTO Data_Memo (Id_Settore, Id_Argomento, Titolo, Data_Argomento) VALUES (?, ?, ?, ?)"));
    for (const GuideMemo &memo : guideMemos(programDir)) {
        q.addBindValue(kSector);
        q.addBindValue(kTopic);
        q.addBindValue(memo.title);
        q.addBindValue(memo.body);
        if (!q.exec())
            return false;
    }
    return true;
}

// Builds the store in a temporary file beside its final place, so that a store that
// exists under the final name is always complete.
void createStore(const QString &file, NewStore content, const QString &programDir)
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
            bool ok = q.exec(QStringLiteral("BEGIN"));
            for (const QString &statement : Dialect::sqlite().schemaStatements())
                ok = ok && q.exec(statement);
            if (ok && content == NewStore::WithGuide)
                ok = insertGuide(q, programDir);
            ok = ok && q.exec(QStringLiteral("COMMIT"));
            if (!ok)
                error = q.lastError().text().isEmpty() ? QStringLiteral("errore sconosciuto") : q.lastError().text();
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

// Makes path the owner's alone (mode 0700 for a folder, 0600 for a file). A path of
// another owner stays as it is: the system refuses, and the program works as before.
void makePrivate(const QString &path, mode_t mode)
{
    ::chmod(QFile::encodeName(path).constData(), mode);
}

} // namespace

QStringList initProgramFolder(const QString &programDir, NewStore content)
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
        createStore(file, content, programDir);
        created << file;
    }
    makeFolder(privateDirPath(programDir), created);
    makeFolder(netDirPath(programDir), created);
    return created;
}

DataFolder chooseDataFolder(const QString &executableDir)
{
    if (QFileInfo(databaseDirPath(executableDir)).isDir())
        return {QDir::cleanPath(executableDir), true};
    const QString dataHome = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
    return {QDir(dataHome).filePath(QStringLiteral("Vavo")), false};
}

QStringList prepareDataFolder(const DataFolder &folder)
{
    if (folder.portable)
        return {};
    if (usesServer(folder.path)) {
        // The catalogue is on the server: only the working folders are made here.
        QStringList created;
        makeFolder(privateDirPath(folder.path), created);
        makeFolder(netDirPath(folder.path), created);
        return created;
    }
    // The user's memos are the user's alone: the folder is made owner-only before the
    // store is made in it, and the store (whose mode SQLite gives its journal too) is
    // owner-only. A folder made by an earlier version is brought to the same modes.
    QStringList created;
    makeFolder(folder.path, created);
    makePrivate(folder.path, 0700);
    created += initProgramFolder(folder.path, NewStore::WithGuide);
    makePrivate(databaseDirPath(folder.path), 0700);
    const QString store = storeFilePath(folder.path);
    for (const QString &file : {store, store + QStringLiteral("-journal")}) {
        if (QFileInfo(file).isFile() && !QFileInfo(file).isSymLink())
            makePrivate(file, 0600);
    }
    return created;
}

} // namespace vavo
