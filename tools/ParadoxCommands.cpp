#include "Commands.h"

#include "ParadoxCodePage.h"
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
QString codePageMissing(const char *command)
{
    return QStringLiteral("vavo-store %1: --codepage vuole il numero di una tabella codici, per esempio --codepage 866\n")
        .arg(QLatin1String(command));
}
QString unknownCodePage(const char *command, const QString &value, const QList<int> &available)
{
    QStringList numbers;
    for (int n : available)
        numbers << QString::number(n);
    return QStringLiteral("vavo-store %1: tabella codici sconosciuta: %2\nTabelle codici disponibili: %3\n")
        .arg(QLatin1String(command), value, numbers.join(QStringLiteral(", ")));
}
const char16_t kCodePageUsage[] =
    u"    --codepage N legge il testo delle tabelle con la tabella codici N (per esempio 866 per il russo\n"
    u"    sotto DOS, 1251 sotto Windows) invece di quella indicata nell'intestazione\n";
const char16_t kImportFailed[] = u"Importazione non riuscita: nell'archivio non è stato scritto nulla.\n";
const char16_t kImportDone[] = u"Importazione completata.\n";
} // namespace text

// The options both commands share. Returns 0 when the arguments are read, or the
// exit status after the message has been written.
struct Arguments {
    bool merge = false;
    int codePage = 0;
    QStringList paths;
};

int readArguments(const char *command, const QStringList &args, bool mergeAllowed, Arguments &out, QTextStream &err)
{
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (mergeAllowed && arg == QLatin1String("--merge")) {
            out.merge = true;
            continue;
        }
        if (arg == QLatin1String("--codepage") || arg.startsWith(QLatin1String("--codepage="))) {
            QString value;
            if (arg.contains(u'='))
                value = arg.mid(arg.indexOf(u'=') + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            if (value.trimmed().isEmpty()) {
                err << text::codePageMissing(command);
                return 2;
            }
            bool ok = false;
            const int number = value.trimmed().toInt(&ok);
            if (!ok || number <= 0 || !paradox::CodePage(number).known()) {
                err << text::unknownCodePage(command, value, paradox::CodePage::available());
                return 2;
            }
            out.codePage = number;
            continue;
        }
        if (arg.startsWith(QLatin1String("--"))) {
            err << text::unknownOption(command, arg);
            return 2;
        }
        out.paths << arg;
    }
    return 0;
}

} // namespace

QString importParadoxUsage()
{
    return QStringLiteral(
               "vavo-store import-paradox [--merge] [--codepage N] CARTELLA_ORIGINE CARTELLA_DEL_PROGRAMMA|URI\n"
               "    importa Settori.DB, Argomenti.DB e Data_Memo.DB (con Data_Memo.MB) da CARTELLA_ORIGINE\n"
               "    nell'archivio CARTELLA_DEL_PROGRAMMA/database/Vavo.sqlite (creato da vavo-store init)\n"
               "    o in un catalogo su un server PostgreSQL (postgresql://UTENTE@HOST:PORTA/DATABASE, creato da\n"
               "    vavo-store init --server), tutto o niente; --merge aggiunge a un archivio non vuoto solo\n"
               "    le righe con chiavi nuove;\n") +
           QString::fromUtf16(text::kCodePageUsage);
}

QString paradoxDumpUsage()
{
    return QStringLiteral("vavo-store paradox-dump [--codepage N] FILE.DB\n"
                          "    stampa una tabella Paradox qualsiasi in formato CSV;\n") +
           QString::fromUtf16(text::kCodePageUsage);
}

int importParadoxCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    Arguments a;
    if (const int status = readArguments("import-paradox", args, true, a, err))
        return status;
    if (a.paths.size() != 2) {
        err << usageMessage(importParadoxUsage());
        return 2;
    }
    paradox::ImportOptions options;
    options.sourceFolder = a.paths[0];
    options.programFolder = a.paths[1];
    options.merge = a.merge;
    options.codePage = a.codePage;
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
    Arguments a;
    if (const int status = readArguments("paradox-dump", args, false, a, err))
        return status;
    if (a.paths.size() != 1) {
        err << usageMessage(paradoxDumpUsage());
        return 2;
    }
    try {
        const paradox::TableFile file(a.paths[0], a.codePage);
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
