#pragma once
// A fresh program folder with an empty store (on the server run, a server store), connected, plus plain-SQL helpers to seed
// it and to read back what the windows wrote.

#include "Database.h"
#include "ProgramFolder.h"
#include "ServerStore.h"
#include "UserFolders.h"
#include "WindowChildren.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <stdexcept>

namespace memotest {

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

    /// Makes the store refuse every event (INSERT, UPDATE, DELETE) on Data_Memo with
    /// message, through a trigger called name; allow(name) drops it.
    void refuse(const QString &name, const QString &event, const QString &message) const
    {
        for (const QString &sql : vavo::testing::refuseStatements(name, event, QStringLiteral("Data_Memo"), message))
            exec(sql);
    }
    void allow(const QString &name) const { exec(vavo::testing::dropTriggerStatement(name, QStringLiteral("Data_Memo"))); }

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

    void addMemo(qint32 sector, qint32 topic, const QString &title, const QString &body = QString()) const
    {
        exec(QStringLiteral("INSERT INTO Data_Memo (Id_Settore, Id_Argomento, Titolo, Data_Argomento) VALUES (?, ?, ?, ?)"),
             {sector, topic, title, vavo::testing::bodyValue(body)});
    }

    struct Memo {
        qint32 sector;
        qint32 topic;
        QString title;
        QVariant body;
    };

    QList<Memo> memos() const
    {
        QSqlQuery q(db->connection());
        if (!q.exec(QStringLiteral("SELECT Id_Settore, Id_Argomento, Titolo, Data_Argomento FROM Data_Memo "
                                   "ORDER BY Id_Settore, Id_Argomento, Titolo")))
            throw std::runtime_error(q.lastError().text().toStdString());
        QList<Memo> out;
        while (q.next())
            out.append({q.value(0).toInt(), q.value(1).toInt(), q.value(2).toString(), q.value(3)});
        return out;
    }

    QStringList titles() const
    {
        QStringList out;
        for (const Memo &m : memos())
            out << m.title;
        return out;
    }
};

// The new memo dialog's parts, by object name. The insert query and its data source
// live only from showing to closing, so those two may be null.
inline QLineEdit *titleEdit(const QObject &dlg) { return vavo::testing::child<QLineEdit>(dlg, "Edit1"); }
inline QPushButton *button(const QObject &dlg, const char *name) { return vavo::testing::child<QPushButton>(dlg, name); }
inline vavo::Query *memoQuery(const QObject &dlg) { return dlg.findChild<vavo::Query *>(QStringLiteral("qry_Memo")); }
inline vavo::DataSource *memoSource(const QObject &dlg)
{
    return dlg.findChild<vavo::DataSource *>(QStringLiteral("ds_Memo"));
}

} // namespace memotest
