#include "Commands.h"

#include "ParadoxDump.h"
#include "ParadoxImport.h"
#include "TableFile.h"

#include <QTextStream>

namespace vavo::tools {
namespace {

// The texts of import-paradox and paradox-dump.
namespace text {
QString unknownOption(const char *command, const QString &option)
{
    return QStringLiteral("vavo-store %1: opzione sconosciuta %2\n").arg(QLatin1String(command), option);
}
const char16_t kImportFailed[] = u"Importazione non riuscita: nell'archivio non è stato scritto nulla.\n";
const char16_t kImportDone[] = u"Importazione completata.\n";
} // namespace text

} // namespace

QString importParadoxUsage()
{
    return QStringLiteral(
        "vavo-store import-paradox [--merge] CARTELLA_ORIGINE CARTELLA_DEL_PROGRAMMA\n"
        "    importa Settori.DB, Argomenti.DB e Data_Memo.DB (con Data_Memo.MB) da CARTELLA_ORIGINE\n"
        "    nell'archivio CARTELLA_DEL_PROGRAMMA/database/Vavo.sqlite (creato da vavo-store init),\n"
        "    tutto o niente; --merge aggiunge a un archivio non vuoto solo le righe con chiavi nuove\n");
}

QString paradoxDumpUsage()
{
    return QStringLiteral("vavo-store paradox-dump FILE.DB\n"
                          "    stampa una tabella Paradox qualsiasi in formato CSV\n");
}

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
            err << text::unknownOption("import-paradox", arg);
            return 2;
        } else
            folders << arg;
    }
    if (folders.size() != 2) {
        err << usageMessage(importParadoxUsage());
        return 2;
    }
    options.sourceFolder = folders[0];
    options.programFolder = folders[1];
    const paradox::ImportResult result = paradox::importParadox(options, [&err](const QString &line) {
        err << line << "\n";
        err.flush();
    });
    if (!result.ok) {
        err << QString::fromUtf16(text::kImportFailed) << result.error << "\n";
        return 1;
    }
    out << QString::fromUtf16(text::kImportDone) << result.summary();
    return 0;
}

int paradoxDumpCommand(const QStringList &args)
{
    QTextStream err(stderr);
    QStringList files;
    for (const QString &arg : args) {
        if (arg.startsWith(QLatin1String("--"))) {
            err << text::unknownOption("paradox-dump", arg);
            return 2;
        }
        files << arg;
    }
    if (files.size() != 1) {
        err << usageMessage(paradoxDumpUsage());
        return 2;
    }
    try {
        const paradox::TableFile file(files[0]);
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
