#pragma once
// A fresh program folder with an empty store (on the server run, a server store), connected,
// plus plain-SQL helpers to seed
// sectors, topics and memos and to read back what the dialogs wrote.

#include "Database.h"
#include "ProgramFolder.h"
#include "ServerStore.h"
#include "UserFolders.h"

#include <QDir>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <memory>
#include <stdexcept>

namespace cattest {

/// Points the per-user folders at temporary ones; call before anything reads them.
inline void isolateUserFolders()
{
    static QTemporaryDir home;
    vavo::testing::isolateUserFolders(home);
}

struct Row {
    qint32 sector;
    qint32 topic; // -1 for a sector row
    QString description;
    bool operator==(const Row &o) const = default;
};

struct Store {
    QTemporaryDir dir;
    std::unique_ptr<vavo::Database> db;

    Store()
    {
        if (!dir.isValid())
            throw std::runtime_error("no temporary folder");
        vavo::initProgramFolder(dir.path());
        db = std::make_unique<vavo::Database>();
        db->setDatabaseName(QStringLiteral("DB_Master"));
        vavo::testing::useTestStore(*db, dir.path());
        db->setConnected(true);
    }

    /// Makes the store refuse every event (INSERT, UPDATE, DELETE) on table with message.
    void refuse(const QString &event, const QString &table, const QString &message) const
    {
        for (const QString &sql : vavo::testing::refuseStatements(QStringLiteral("refuse"), event, table, message))
            exec(sql);
    }

    void exec(const QString &sql, const QVariantList &values = {}) const
    {
        QSqlQuery q(db->connection());
        if (values.isEmpty()) { // a server prepares no CREATE or DROP
            if (!q.exec(sql))
                throw std::runtime_error(q.lastError().text().toStdString());
            return;
        }
        if (!q.prepare(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
        for (const QVariant &v : values)
            q.addBindValue(v);
        if (!q.exec())
            throw std::runtime_error(q.lastError().text().toStdString());
    }

    void addSector(qint32 key, const QString &description) const
    {
        exec(QStringLiteral("INSERT INTO Settori (Id_Settore, Descrizione) VALUES (?, ?)"), {key, description});
    }
    void addTopic(qint32 sector, qint32 key, const QString &description) const
    {
        exec(QStringLiteral("INSERT INTO Argomenti (Id_Settore, Id_Argomento, Descrizione) VALUES (?, ?, ?)"),
             {sector, key, description});
    }
    void addMemo(qint32 sector, qint32 topic, const QString &title) const
    {
        exec(QStringLiteral("INSERT INTO Data_Memo (Id_Settore, Id_Argomento, Titolo, Data_Argomento) VALUES (?, ?, ?, '')"),
             {sector, topic, title});
    }

    /// Every sector, by key.
    QList<Row> sectors() const
    {
        return rows(QStringLiteral("SELECT Id_Settore, -1, Descrizione FROM Settori ORDER BY Id_Settore"));
    }
    /// Every topic of every sector, by key.
    QList<Row> topics() const
    {
        return rows(QStringLiteral("SELECT Id_Settore, Id_Argomento, Descrizione FROM Argomenti ORDER BY Id_Argomento"));
    }

    QList<Row> rows(const QString &sql) const
    {
        QSqlQuery q(db->connection());
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
        QList<Row> out;
        while (q.next())
            out.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString()});
        return out;
    }
};

/// How QCOMPARE prints a row.
inline char *toString(const Row &r)
{
    return qstrdup(QStringLiteral("(%1, %2, \"%3\")").arg(r.sector).arg(r.topic).arg(r.description).toUtf8().constData());
}

} // namespace cattest
