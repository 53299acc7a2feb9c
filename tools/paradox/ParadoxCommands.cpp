#include "Commands.h"

#include "ParadoxDump.h"
#include "ParadoxImport.h"
#include "TableFile.h"

#include <QTextStream>

namespace vavo::tools {

int importParadoxCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    paradox::ImportOptions options;
    QStringList folders;
    for (const QString &arg : args) {
        if (arg == QLatin1String("--merge"))
            options.merge = true;
        else if (arg.startsWith(QLatin1String("--"))) {
            err << "vavo-store import-paradox: unknown option " << arg << "\n";
            return 2;
        } else
            folders << arg;
    }
    if (folders.size() != 2) {
        err << "Usage: vavo-store import-paradox [--merge] SOURCE_FOLDER PROGRAM_FOLDER\n"
               "  SOURCE_FOLDER holds Settori.DB, Argomenti.DB, Data_Memo.DB and Data_Memo.MB;\n"
               "  PROGRAM_FOLDER holds database/Vavo.sqlite (made by vavo-store init).\n";
        return 2;
    }
    options.sourceFolder = folders[0];
    options.programFolder = folders[1];
    const paradox::ImportResult result = paradox::importParadox(options, [&err](const QString &line) {
        err << line << "\n";
        err.flush();
    });
    if (!result.ok) {
        err << "Import failed; nothing was written.\n" << result.error << "\n";
        return 1;
    }
    out << "Import done.\n" << result.summary();
    return 0;
}

int paradoxDumpCommand(const QStringList &args)
{
    QTextStream err(stderr);
    if (args.size() != 1 || args[0].startsWith(QLatin1String("--"))) {
        err << "Usage: vavo-store paradox-dump FILE.DB\n";
        return 2;
    }
    try {
        const paradox::TableFile file(args[0]);
        QTextStream out(stdout);
        paradox::dumpCsv(file.table(), out);
        out.flush();
    } catch (const paradox::ParadoxError &e) {
        err << e.message() << "\n";
        return 1;
    }
    return 0;
}

} // namespace vavo::tools
