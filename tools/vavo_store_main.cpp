#include "Commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <functional>
#include <map>

namespace {

void usage(QTextStream &err)
{
    err << "Usage:\n"
           "  vavo-store init FOLDER\n"
           "      creates FOLDER/database/Vavo.sqlite, FOLDER/Priv and FOLDER/Net when missing\n"
           "  vavo-store import-paradox [--merge] SOURCE_FOLDER PROGRAM_FOLDER\n"
           "      imports Settori.DB, Argomenti.DB and Data_Memo.DB into the program folder's store\n"
           "  vavo-store paradox-dump FILE.DB\n"
           "      prints any Paradox table as CSV\n";
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    QTextStream err(stderr);
    QStringList args = app.arguments().mid(1);
    if (args.isEmpty()) {
        usage(err);
        return 2;
    }
    const std::map<QString, std::function<int(const QStringList &)>> commands = {
        {QStringLiteral("init"), vavo::tools::initCommand},
        {QStringLiteral("import-paradox"), vavo::tools::importParadoxCommand},
        {QStringLiteral("paradox-dump"), vavo::tools::paradoxDumpCommand},
    };
    const QString name = args.takeFirst();
    const auto it = commands.find(name);
    if (it == commands.end()) {
        err << "vavo-store: unknown command '" << name << "'\n";
        usage(err);
        return 2;
    }
    return it->second(args);
}
