#pragma once
// A program folder in a temporary folder with a fresh store (on the server run a server
// store, which the folder's server file names), a connection over it and
// helpers to seed sectors, topics and memos. Also moves the user's config and runtime
// folders to temporary ones, so a test never touches the user's files.

#include "Database.h"
#include "ProgramFolder.h"
#include "ServerStore.h"
#include "StoreError.h"
#include "UserFolders.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>

#include <memory>

namespace vavo::testing {

class CatalogueStore {
public:
    CatalogueStore()
    {
        initProgramFolder(dir.path());
        db = std::make_unique<Database>();
        db->setDatabaseName(QStringLiteral("DB_Master"));
        useTestStore(*db, dir.path());
        db->setConnected(true);
        // Seeding needs no durability; it keeps a test's set-up from waiting on the disk.
        if (!onServer())
            exec(QStringLiteral("PRAGMA synchronous=OFF"));
    }

    QString programDir() const { return dir.path(); }

    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db->connection());
        const bool ok = values.isEmpty() ? q.exec(sql) : [&] { // a server prepares no CREATE or DROP
            q.prepare(sql);
            for (int i = 0; i < values.size(); ++i)
                q.bindValue(i, values.at(i));
            return q.exec();
        }();
        if (!ok)
            fail(sql + QStringLiteral(": ") + q.lastError().text());
        q.finish();
    }

    void sector(int id, const QString &description)
    {
        exec(QStringLiteral("INSERT INTO Settori (Id_Settore, Descrizione) VALUES (?, ?)"), {id, description});
    }
    void topic(int sectorId, int id, const QString &description)
    {
        exec(QStringLiteral("INSERT INTO Argomenti (Id_Settore, Id_Argomento, Descrizione) VALUES (?, ?, ?)"),
             {sectorId, id, description});
    }
    void memo(int sectorId, int topicId, const QString &title, const QString &body = QString())
    {
        exec(QStringLiteral("INSERT INTO Data_Memo (Id_Settore, Id_Argomento, Titolo, Data_Argomento) VALUES (?, ?, ?, ?)"),
             {sectorId, topicId, title, bodyValue(body.isNull() ? QStringLiteral("body of ") + title : body)});
    }
    /// Many memos in one transaction (large-catalogue tests).
    void memos(int sectorId, int topicId, int count, const QString &prefix)
    {
        if (onServer()) { // in one statement: row by row, each a round trip, takes long
            exec(QStringLiteral("INSERT INTO Data_Memo (Id_Settore, Id_Argomento, Titolo, Data_Argomento) "
                                "SELECT ?, ?, ? || lpad(CAST(g AS text), 5, '0'), convert_to('body ' || g, 'UTF8') "
                                "FROM generate_series(0, ?) g"),
                 {sectorId, topicId, prefix, count - 1});
            return;
        }
        QSqlDatabase c = db->connection();
        c.transaction();
        QSqlQuery q(c);
        q.prepare(QStringLiteral("INSERT INTO Data_Memo (Id_Settore, Id_Argomento, Titolo, Data_Argomento) VALUES (?, ?, ?, ?)"));
        for (int i = 0; i < count; ++i) {
            q.bindValue(0, sectorId);
            q.bindValue(1, topicId);
            q.bindValue(2, QStringLiteral("%1%2").arg(prefix).arg(i, 5, 10, QLatin1Char('0')));
            q.bindValue(3, bodyValue(QStringLiteral("body %1").arg(i)));
            if (!q.exec())
                fail(q.lastError().text());
        }
        q.finish();
        c.commit();
    }

    QTemporaryDir dir;
    std::unique_ptr<Database> db;

private:
    [[noreturn]] static void fail(const QString &message) { throw StoreError(message); }
};

} // namespace vavo::testing
