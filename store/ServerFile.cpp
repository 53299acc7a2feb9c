/*
 * Decides whether a program folder's catalogue lives on a PostgreSQL server and, if it does, turns
 * database/server.ini into a ServerAddress. readServerFile opens and checks the file, rejects
 * password and unknown keys, parses an optional uri, then lays the separate keywords over it and
 * insists on a database or service. aliasTargetFor and checkServerCatalogue both begin with
 * usesServer, so a folder without the file keeps the embedded store. checkServerCatalogue connects
 * and disconnects once.
 */
#include "ServerFile.h"

#include "Database.h"
#include "ProgramFolder.h"
#include "StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

namespace vavo {

namespace {

// The keywords the file may give (as the file names them -> as libpq names them). The
// password is not among them; anything else is a typing error worth saying.
const QMap<QString, QString> &fileKeys()
{
    // Both "database" and "dbname" map to libpq's dbname, so either spelling works. The lookup
    // compares lowercased key names, so every entry here must be lowercase.
    static const QMap<QString, QString> keys = {
        {QStringLiteral("host"), QStringLiteral("host")},
        {QStringLiteral("hostaddr"), QStringLiteral("hostaddr")},
        {QStringLiteral("port"), QStringLiteral("port")},
        {QStringLiteral("database"), QStringLiteral("dbname")},
        {QStringLiteral("dbname"), QStringLiteral("dbname")},
        {QStringLiteral("user"), QStringLiteral("user")},
        {QStringLiteral("sslmode"), QStringLiteral("sslmode")},
        {QStringLiteral("sslrootcert"), QStringLiteral("sslrootcert")},
        {QStringLiteral("sslcert"), QStringLiteral("sslcert")},
        {QStringLiteral("sslkey"), QStringLiteral("sslkey")},
        {QStringLiteral("sslcrl"), QStringLiteral("sslcrl")},
        {QStringLiteral("connect_timeout"), QStringLiteral("connect_timeout")},
        {QStringLiteral("service"), QStringLiteral("service")},
    };
    return keys;
}

QString noPassword(const QString &file)
{
    return QStringLiteral("Il file %1 contiene una password: Vavo non legge password dai suoi file. Toglierla "
                          "e indicarla nel file ~/.pgpass dell'utente (o nella variabile PGPASSWORD)")
        .arg(QDir::toNativeSeparators(file));
}

} // namespace

QString serverFilePath(const QString &programDir)
{
    return QDir(databaseDirPath(programDir)).filePath(QStringLiteral("server.ini"));
}

bool usesServer(const QString &programDir) { return QFileInfo::exists(serverFilePath(programDir)); }

ServerAddress readServerFile(const QString &programDir)
{
    const QString file = serverFilePath(programDir);
    const QString shown = QDir::toNativeSeparators(file);
    // An unreadable file gets its own message before QSettings parses anything.
    if (!QFileInfo(file).isReadable())
        throw StoreError(QStringLiteral("Il file %1 non si può leggere").arg(shown));
    QSettings ini(file, QSettings::IniFormat);
    if (ini.status() != QSettings::NoError)
        throw StoreError(QStringLiteral("Il file %1 non è scritto correttamente: si attende una sezione [server] "
                                        "con uri=postgresql://... oppure host, port, database, user")
                             .arg(shown));
    // [server] as written in any letter case; keys without a section are read too.
    QString group;
    // Keys that differ only by case all match, and the last group listed wins.
    for (const QString &g : ini.childGroups()) {
        if (g.compare(QLatin1String("server"), Qt::CaseInsensitive) == 0)
            group = g;
    }
    // Without a [server] group, childKeys later returns the keys at the top level.
    if (!group.isEmpty())
        ini.beginGroup(group);
    // A value holding commas (a list of hosts) comes back as a list: joined again.
    const auto value = [&ini](const QString &key) {
        const QVariant v = ini.value(key);
        // QSettings splits an unquoted value at its commas, so host=a,b comes back as ["a","b"]
        // and is joined again to "a,b".
        return v.typeId() == QMetaType::QStringList ? v.toStringList().join(QLatin1Char(',')) : v.toString().trimmed();
    };

    ServerAddress server;
    QString uri;
    QStringList keys = ini.childKeys();
    // This first pass checks every key before any value is used. A password key is therefore
    // refused even when a uri is also given, and "Password" is caught through the lowercasing.
    for (const QString &key : std::as_const(keys)) {
        const QString name = key.toLower();
        if (name == QLatin1String("password") || name == QLatin1String("passfile"))
            throw StoreError(noPassword(file));
        if (name == QLatin1String("uri")) {
            uri = value(key);
            continue;
        }
        if (!fileKeys().contains(name))
            throw StoreError(QStringLiteral("Il file %1 contiene la voce sconosciuta '%2': sono ammesse uri, host, "
                                            "port, database, user, sslmode, sslrootcert, sslcert, sslkey, "
                                            "connect_timeout")
                                 .arg(shown, key));
    }
    if (!uri.isEmpty()) {
        if (!ServerAddress::isServerUri(uri))
            throw StoreError(QStringLiteral("Nel file %1 la voce uri deve cominciare con postgresql://").arg(shown));
        // A parse failure is thrown again with the file's path in front of the parser's message.
        try {
            server = ServerAddress::parse(uri);
        } catch (const StoreError &e) {
            throw StoreError(QStringLiteral("Nel file %1: %2").arg(shown, e.message()));
        }
        // A password inside the URI is refused just like a password key.
        if (!server.option(QStringLiteral("password")).isEmpty())
            throw StoreError(noPassword(file));
    }
    // Keywords given one by one complete the URI, or stand for it.
    for (const QString &key : std::as_const(keys)) {
        const QString name = key.toLower();
        if (name == QLatin1String("uri"))
            continue;
        const QString v = value(key);
        if (!v.isEmpty())
            server.setOption(fileKeys().value(name), v);
    }
    // Either a dbname or a service is enough, since a libpq service entry can name the database
    // itself.
    if (server.option(QStringLiteral("dbname")).isEmpty() && server.option(QStringLiteral("service")).isEmpty())
        throw StoreError(QStringLiteral("Il file %1 non indica il database: serve database=NOME (o un uri con "
                                        "il nome del database)")
                             .arg(shown));
    return server;
}

AliasTarget aliasTargetFor(const QString &programDir)
{
    // The path for the embedded store is the database folder itself, not the sqlite file.
    if (!usesServer(programDir))
        return {kSqliteDriver, databaseDirPath(programDir)};
    return {kServerDriver, readServerFile(programDir).connectionString()};
}

void checkServerCatalogue(const QString &programDir)
{
    if (!usesServer(programDir))
        return;
    Database db;
    db.setServer(readServerFile(programDir).connectionString());
    // Opening and then closing the connection is the entire check. No statement runs here, and the
    // connection does not stay open.
    db.setConnected(true);
    db.setConnected(false);
}

} // namespace vavo
