// Another client of a server catalogue, for the tests of change notices: one write through
// the store's own layer, from a process of its own, then it ends.
//
//   notify_writer URI sector DESCRIPTION
//   notify_writer URI topic SECTOR DESCRIPTION
//   notify_writer URI memo SECTOR TOPIC TITLE BODY
//   notify_writer URI body SECTOR TOPIC TITLE BODY
//   notify_writer URI delete-memo SECTOR TOPIC TITLE
//   notify_writer URI rename-sector SECTOR DESCRIPTION
//
// Prints the new key for sector and topic; exit status 0 on success, 1 with the message on
// stderr on failure, 2 on bad usage.

#include "Database.h"
#include "Keys.h"
#include "Query.h"
#include "Statements.h"
#include "StoreError.h"

#include <QCoreApplication>
#include <QTextStream>

using namespace vavo;

namespace {

void writeMemo(Database &db, const QStringList &a, bool insert)
{
    Query q;
    q.setObjectName(QStringLiteral("qry_Memo"));
    q.setDatabase(&db);
    q.setRequestLive(true);
    if (insert) {
        q.setSql(Statements::MemoInsert);
        q.openForAppend();
        q.append();
        q.fieldByName(QStringLiteral("Id_Settore")).setAsInteger(a.at(0).toInt());
        q.fieldByName(QStringLiteral("Id_Argomento")).setAsInteger(a.at(1).toInt());
        q.fieldByName(QStringLiteral("Titolo")).setAsString(a.at(2));
    } else {
        q.setSql(Statements::Body);
        q.setParamInt(QStringLiteral("Id_Settore"), a.at(0).toInt());
        q.setParamInt(QStringLiteral("Id_Argomento"), a.at(1).toInt());
        q.setParamText(QStringLiteral("Titolo"), a.at(2));
        q.open();
        if (q.isEmpty())
            throw StoreError(QStringLiteral("no memo %1").arg(a.at(2)));
        q.edit();
    }
    q.fieldByName(QStringLiteral("Data_Argomento")).setAsString(a.at(3));
    q.post();
    q.close();
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = app.arguments().mid(1);
    QTextStream err(stderr);
    if (args.size() < 3) {
        err << "usage: notify_writer URI ACTION ARGS...\n";
        return 2;
    }
    const QString uri = args.takeFirst();
    const QString action = args.takeFirst();
    try {
        Database db;
        db.setDatabaseName(QStringLiteral("DB_Master"));
        db.setServer(uri);
        db.setConnected(true);
        if (action == QLatin1String("sector") && args.size() == 1) {
            QTextStream(stdout) << insertSector(db, args.at(0)) << '\n';
        } else if (action == QLatin1String("topic") && args.size() == 2) {
            QTextStream(stdout) << insertTopic(db, args.at(0).toInt(), args.at(1)) << '\n';
        } else if ((action == QLatin1String("memo") || action == QLatin1String("body")) && args.size() == 4) {
            writeMemo(db, args, action == QLatin1String("memo"));
        } else if (action == QLatin1String("delete-memo") && args.size() == 3) {
            if (!deleteMemo(db, args.at(0).toInt(), args.at(1).toInt(), args.at(2)))
                throw StoreError(QStringLiteral("no memo %1").arg(args.at(2)));
        } else if (action == QLatin1String("rename-sector") && args.size() == 2) {
            renameSector(db, args.at(0).toInt(), args.at(1));
        } else {
            err << "notify_writer: unknown action or wrong arguments: " << action << '\n';
            return 2;
        }
        db.setConnected(false);
    } catch (const StoreError &e) {
        err << e.message() << '\n';
        return 1;
    }
    return 0;
}
