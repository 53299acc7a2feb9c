// One user of a catalogue on a server, as a process of its own, for the tests of several
// users at once (tst_store_clients). It connects to the server named on its command line
// and then answers one line on standard output for each command line read from standard
// input:
//   open SECTOR TOPIC TITLE   opens the memo's body, as the main window shows it
//   edit                      enters edit mode on it (EditSession::start)
//   set TEXT                  puts TEXT in the body being edited
//   save | cancel             ends edit mode (EditSession::save, cancel)
//   sectors COUNT PREFIX      adds COUNT sectors PREFIX1, PREFIX2, ... one after another
//   topics SECTOR COUNT PREFIX   the same for topics of the sector
//   addsector NAME | addtopic SECTOR NAME   adds one sector (topic) named NAME
//   delsector SECTOR | deltopic SECTOR TOPIC   deletes it, as the dialogs do
//   quit
// Answers: "OK" (for sectors and topics followed by the keys given), "LOCKED message",
// "GONE message", "EXISTS message" (the name is taken), "INUSE" (a memo uses what was to
// be deleted) or "ERROR message".

#include "Database.h"
#include "EditSession.h"
#include "Keys.h"
#include "Query.h"
#include "Statements.h"
#include "StoreError.h"

#include <QCoreApplication>
#include <iostream>
#include <string>

using namespace vavo;

namespace {

void answer(const QString &line)
{
    std::cout << line.toStdString() << std::endl; // flushed: the test waits for each line
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    if (app.arguments().size() != 2) {
        std::cerr << "uso: store_client URI" << std::endl;
        return 2;
    }
    Database db;
    db.setDatabaseName(QStringLiteral("DB_Master"));
    db.setServer(app.arguments().at(1));
    try {
        db.setConnected(true);
    } catch (const StoreError &e) {
        answer(QStringLiteral("ERROR ") + e.message());
        return 1;
    }
    Query body;
    body.setObjectName(QStringLiteral("qry_Argomenti_Blob"));
    body.setDatabase(&db);
    body.setSql(Statements::Body);
    body.setRequestLive(true);
    EditSession session(&db, &body);

    answer(QStringLiteral("READY"));
    std::string raw;
    while (std::getline(std::cin, raw)) {
        const QString line = QString::fromStdString(raw);
        const QString command = line.section(QLatin1Char(' '), 0, 0);
        const auto arg = [&](int i) { return line.section(QLatin1Char(' '), i, i); };
        try {
            if (command == QLatin1String("open")) {
                body.close();
                body.setParamInt(QStringLiteral("Id_Settore"), arg(1).toInt());
                body.setParamInt(QStringLiteral("Id_Argomento"), arg(2).toInt());
                body.setParamText(QStringLiteral("Titolo"), line.section(QLatin1Char(' '), 3));
                body.open();
                answer(body.isEmpty() ? QStringLiteral("ERROR nessun memo") : QStringLiteral("OK"));
            } else if (command == QLatin1String("edit")) {
                session.start();
                answer(QStringLiteral("OK"));
            } else if (command == QLatin1String("set")) {
                body.fieldByName(QStringLiteral("Data_Argomento")).setAsString(line.section(QLatin1Char(' '), 1));
                answer(QStringLiteral("OK"));
            } else if (command == QLatin1String("save")) {
                session.save();
                answer(QStringLiteral("OK"));
            } else if (command == QLatin1String("cancel")) {
                session.cancel();
                answer(QStringLiteral("OK"));
            } else if (command == QLatin1String("sectors") || command == QLatin1String("topics")) {
                const bool sectors = command == QLatin1String("sectors");
                const int count = arg(sectors ? 1 : 2).toInt();
                const QString prefix = arg(sectors ? 2 : 3);
                QStringList keys;
                for (int i = 1; i <= count; ++i) {
                    const QString name = prefix + QString::number(i);
                    keys << QString::number(sectors ? insertSector(db, name) : insertTopic(db, arg(1).toInt(), name));
                }
                answer(QStringLiteral("OK ") + keys.join(QLatin1Char(' ')));
            } else if (command == QLatin1String("addsector")) {
                answer(QStringLiteral("OK %1").arg(insertSector(db, line.section(QLatin1Char(' '), 1))));
            } else if (command == QLatin1String("addtopic")) {
                answer(QStringLiteral("OK %1").arg(insertTopic(db, arg(1).toInt(), line.section(QLatin1Char(' '), 2))));
            } else if (command == QLatin1String("delsector") || command == QLatin1String("deltopic")) {
                const bool deleted = command == QLatin1String("delsector") ? deleteSector(db, arg(1).toInt())
                                                                           : deleteTopic(db, arg(1).toInt(), arg(2).toInt());
                answer(deleted ? QStringLiteral("OK") : QStringLiteral("INUSE"));
            } else if (command == QLatin1String("quit")) {
                answer(QStringLiteral("OK"));
                break;
            } else {
                answer(QStringLiteral("ERROR comando sconosciuto: ") + command);
            }
        } catch (const RowLockedError &e) {
            answer(QStringLiteral("LOCKED ") + e.message());
        } catch (const EntryExistsError &e) {
            answer(QStringLiteral("EXISTS ") + e.message());
        } catch (const RowGoneError &e) {
            answer(QStringLiteral("GONE ") + e.message());
        } catch (const StoreError &e) {
            answer(QStringLiteral("ERROR ") + e.message());
        }
    }
    if (session.active())
        session.cancel();
    return 0;
}
