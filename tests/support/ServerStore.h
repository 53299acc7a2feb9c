#pragma once
// The store a test runs on: the embedded one, or with VAVO_TEST_STORE=server a database on
// the PostgreSQL server that VAVO_PG_URI names (scripts/pg-test-server.sh starts one). The
// same test executable runs on both: CTest registers it once per store.

#include "StoreCopy.h"
#include "StoreError.h"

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

/// The URI of a database of this process's own on the server (made at its first use).
inline QString serverDatabase()
{
    static const QString uri = [] {
        const QString admin = qEnvironmentVariable("VAVO_PG_URI");
        const QString name = QStringLiteral("vavo_t_") + QUuid::createUuid().toString(QUuid::Id128).left(16);
        {
            StoreConnection connection(admin, StoreConnection::Mode::Write);
            connection.exec(QStringLiteral("CREATE DATABASE %1").arg(name));
        }
        QUrl url(admin);
        url.setPath(QLatin1Char('/') + name);
        return url.toString();
    }();
    return uri;
}

/// The process's server database with the three tables made afresh and empty.
inline QString freshServerStore()
{
    const QString uri = serverDatabase();
    {
        StoreConnection connection(uri, StoreConnection::Mode::Write);
        connection.exec(QStringLiteral("DROP TABLE IF EXISTS Settori, Argomenti, Data_Memo"));
    }
    initServerStore(uri);
    return uri;
}

} // namespace vavo::testing
