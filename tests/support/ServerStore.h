#pragma once
// The store a test runs on: the embedded one, or with VAVO_TEST_STORE=server a database on
// the PostgreSQL server that VAVO_PG_URI names (scripts/pg-test-server.sh starts one). The
// same test executable runs on both: CTest registers it once per store.

#include "Database.h"
#include "ProgramFolder.h"
#include "ServerFile.h"
#include "StoreCopy.h"
#include "StoreError.h"

#include <QFile>

#include <QMap>
#include <QTest>
#include <QUrl>
#include <QUuid>

namespace vavo::testing {

/// True on the run against the server.
inline bool onServer() { return qEnvironmentVariable("VAVO_TEST_STORE") == QLatin1String("server"); }

/// In initTestCase: skips the whole run on the server when there is none to test on.
#define VAVO_NEED_STORE()                                                                                          \
    do {                                                                                                           \
        if (vavo::testing::onServer() && qEnvironmentVariableIsEmpty("VAVO_PG_URI"))                               \
            QSKIP("VAVO_PG_URI is not set: no PostgreSQL server to run on");                                      \
    } while (false)

/// For a test about the embedded store's own file (its bytes, locks, permissions).
#define VAVO_EMBEDDED_ONLY()                                                                                       \
    do {                                                                                                           \
        if (vavo::testing::onServer())                                                                             \
            QSKIP("about the embedded store's file");                                                             \
    } while (false)

/// The URI of a database of this process's own on the server (made at its first use); a
/// test that needs two stores at once asks for a second slot.
inline QString serverDatabase(int slot = 0)
{
    static QMap<int, QString> uris;
    if (const auto it = uris.constFind(slot); it != uris.cend())
        return *it;
    const QString admin = qEnvironmentVariable("VAVO_PG_URI");
    const QString name = QStringLiteral("vavo_t_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
    {
        StoreConnection connection(admin, StoreConnection::Mode::Write);
        connection.exec(QStringLiteral("CREATE DATABASE %1").arg(name));
    }
    QUrl url(admin);
    url.setPath(QLatin1Char('/') + name);
    uris.insert(slot, url.toString());
    return url.toString();
}

/// The process's server database (of the slot) with the three tables made afresh and empty.
inline QString freshServerStore(int slot = 0)
{
    const QString uri = serverDatabase(slot);
    {
        StoreConnection connection(uri, StoreConnection::Mode::Write);
        connection.exec(QStringLiteral("DROP TABLE IF EXISTS Settori, Argomenti, Data_Memo"));
    }
    initServerStore(uri);
    return uri;
}

/// Points db at the test's store: the program folder's own file, or on the server run a
/// fresh server store, which the program folder's server file then names too (so that a
/// window started over the folder opens the same store). Returns the server's URI (empty
/// on the embedded store).
inline QString useTestStore(Database &db, const QString &programDir)
{
    if (!onServer()) {
        db.setDirectory(databaseDirPath(programDir));
        return {};
    }
    const QString uri = freshServerStore();
    QFile file(serverFilePath(programDir));
    if (!file.open(QIODevice::WriteOnly) || file.write("[server]\nuri=" + uri.toUtf8() + "\n") < 0)
        throw StoreError(QStringLiteral("cannot write %1").arg(file.fileName()));
    db.setServer(uri);
    return uri;
}

/// A memo body as a seeding statement binds it: text on the embedded store, its UTF-8
/// bytes for a server's bytea column.
inline QVariant bodyValue(const QString &body)
{
    if (body.isNull())
        return QVariant(QMetaType(QMetaType::QString));
    return onServer() ? QVariant(body.toUtf8()) : QVariant(body);
}

/// The statements that make the store refuse every `event` (INSERT, UPDATE or DELETE) on
/// table with message, through a trigger called name; and the one that drops it again.
inline QStringList refuseStatements(const QString &name, const QString &event, const QString &table,
                                    const QString &message)
{
    if (onServer())
        return {QStringLiteral("CREATE OR REPLACE FUNCTION %1_f() RETURNS trigger LANGUAGE plpgsql AS "
                               "$$BEGIN RAISE EXCEPTION '%2'; END$$")
                    .arg(name, message),
                QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 FOR EACH ROW EXECUTE FUNCTION %1_f()")
                    .arg(name, event, table)};
    return {QStringLiteral("CREATE TRIGGER %1 BEFORE %2 ON %3 BEGIN SELECT RAISE(ABORT, '%4'); END")
                .arg(name, event, table, message)};
}
inline QString dropTriggerStatement(const QString &name, const QString &table)
{
    return onServer() ? QStringLiteral("DROP TRIGGER %1 ON %2").arg(name, table) : QStringLiteral("DROP TRIGGER %1").arg(name);
}

} // namespace vavo::testing
