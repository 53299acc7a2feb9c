#include "Commands.h"

#include "FolderImport.h"
#include "MemoFile.h"
#include "StoreExport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTextStream>

namespace vavo::tools {
namespace {

// The texts of export and import-folder.
namespace text {
QString unknownOption(const char *command, const QString &option)
{
    return QStringLiteral("vavo-store %1: opzione sconosciuta %2\n").arg(QLatin1String(command), option);
}
QString valueMissing(const QString &option)
{
    return QStringLiteral("vavo-store export: %1 vuole un valore\n").arg(option);
}
QString unknownFormat(const QString &value)
{
    return QStringLiteral("vavo-store export: formato sconosciuto \"%1\": scegli rtf, html, txt o pdf\n").arg(value);
}
QString formatMissing()
{
    return QStringLiteral("vavo-store export: indica il formato con --format rtf, html, txt o pdf\n");
}
QString exporting(qint64 done, qint64 total)
{
    return QStringLiteral("Esportazione: %1 di %2 memo\n").arg(done).arg(total);
}
QString exported(const transfer::ExportResult &r, const QString &dest, double seconds)
{
    QString out = QStringLiteral("Esportati %1 memo di %2 settori e %3 argomenti in %4 (%5 s)\n")
                      .arg(r.memos)
                      .arg(r.sectors)
                      .arg(r.topics)
                      .arg(QDir::toNativeSeparators(dest))
                      .arg(seconds, 0, 'f', 1);
    if (r.renamed)
        out += QStringLiteral("File con un nome diverso dal titolo (caratteri non ammessi, nomi riservati o troppo "
                              "lunghi, titoli uguali): %1; i titoli esatti sono in index.html e catalogo-vavo.jsonl\n")
                   .arg(r.renamed);
    if (r.unreachable)
        out += QStringLiteral("Memo non esportati perché il loro settore o argomento non esiste: %1\n").arg(r.unreachable);
    return out;
}
QString exportFailed(const QString &why, qint64 written)
{
    return QStringLiteral("vavo-store export: %1\nEsportazione non completata: %2 memo scritti, index.html non "
                          "scritto.\n")
        .arg(why)
        .arg(written);
}
const char16_t kImportFailed[] = u"Importazione non riuscita: nell'archivio non è stato scritto nulla.\n";
const char16_t kImportDone[] = u"Importazione completata.\n";
} // namespace text

} // namespace

QString exportUsage()
{
    return QStringLiteral(
        "vavo-store export [--force] --format rtf|html|txt|pdf [--sector S] [--topic T] CARTELLA_DEL_PROGRAMMA|URI "
        "DESTINAZIONE\n"
        "    scrive ogni memo in un file DESTINAZIONE/settore/argomento/titolo.estensione e un indice\n"
        "    index.html che li collega tutti: rtf il testo com'è nell'archivio, html e pdf con la\n"
        "    formattazione, txt il solo testo in UTF-8. I caratteri che un nome di file non ammette\n"
        "    diventano \"_\"; i titoli esatti restano nell'indice e in catalogo-vavo.jsonl, che\n"
        "    import-folder rilegge. --sector e --topic scelgono un settore o un argomento per\n"
        "    descrizione; --force sovrascrive i file che esistono già. Al posto della cartella del\n"
        "    programma, un catalogo su un server PostgreSQL (postgresql://UTENTE@HOST:PORTA/DATABASE)\n");
}

QString importFolderUsage()
{
    return QStringLiteral(
        "vavo-store import-folder CARTELLA_DEL_PROGRAMMA|URI ORIGINE\n"
        "    importa l'albero di cartelle ORIGINE nell'archivio della cartella del programma o in un catalogo\n"
        "    su un server PostgreSQL (postgresql://UTENTE@HOST:PORTA/DATABASE): le cartelle sono i settori,\n"
        "    le loro sottocartelle gli argomenti, i file .rtf, .txt e .html i memo, con il nome del file\n"
        "    come titolo (in maiuscolo, al massimo 100 caratteri); rilegge catalogo-vavo.jsonl di\n"
        "    un'esportazione.\n"
        "    Tutto o niente; un titolo che l'argomento ha già diventa \"TITOLO (2)\"\n");
}

int exportCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    transfer::ExportOptions options;
    bool formatGiven = false;
    QStringList paths;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString &arg = args[i];
        if (arg == QLatin1String("--force")) {
            options.overwrite = true;
            continue;
        }
        const bool isFormat = arg == QLatin1String("--format") || arg.startsWith(QLatin1String("--format="));
        const bool isSector = arg == QLatin1String("--sector") || arg.startsWith(QLatin1String("--sector="));
        const bool isTopic = arg == QLatin1String("--topic") || arg.startsWith(QLatin1String("--topic="));
        if (isFormat || isSector || isTopic) {
            const qsizetype eq = arg.indexOf(u'=');
            QString value;
            if (eq >= 0)
                value = arg.mid(eq + 1);
            else if (i + 1 < args.size())
                value = args[++i];
            if (value.isEmpty()) {
                err << text::valueMissing(eq >= 0 ? arg.left(eq) : arg);
                return 2;
            }
            if (isFormat) {
                const auto format = transfer::formatFromName(value);
                if (!format) {
                    err << text::unknownFormat(value);
                    return 2;
                }
                options.format = *format;
                formatGiven = true;
            } else if (isSector) {
                options.sector = value;
            } else {
                options.topic = value;
            }
            continue;
        }
        if (arg.startsWith(QLatin1String("--"))) {
            err << text::unknownOption("export", arg);
            return 2;
        }
        paths << arg;
    }
    if (paths.size() != 2 || paths[0].isEmpty() || paths[1].isEmpty()) {
        err << usageMessage(exportUsage());
        return 2;
    }
    if (!formatGiven) {
        err << text::formatMissing();
        return 2;
    }
    options.programFolder = paths[0];
    options.destination = paths[1];
    QElapsedTimer clock;
    clock.start();
    QElapsedTimer shown;
    shown.start();
    const transfer::ExportResult result = transfer::exportStore(options, [&](qint64 done, qint64 total) {
        if (shown.elapsed() >= 1000 || (done == total && total > 0 && clock.elapsed() >= 1000)) {
            err << text::exporting(done, total) << Qt::flush;
            shown.restart();
        }
        return true;
    });
    if (!result.ok) {
        err << text::exportFailed(result.error, result.memos);
        return 1;
    }
    out << text::exported(result, QDir(options.destination).absolutePath(), clock.elapsed() / 1000.0);
    return 0;
}

int importFolderCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    for (const QString &arg : args) {
        if (arg.startsWith(QLatin1String("--"))) {
            err << text::unknownOption("import-folder", arg);
            return 2;
        }
    }
    if (args.size() != 2 || args[0].isEmpty() || args[1].isEmpty()) {
        err << usageMessage(importFolderUsage());
        return 2;
    }
    transfer::FolderImportOptions options;
    options.programFolder = args[0];
    options.source = args[1];
    const transfer::FolderImportResult result = transfer::importFolder(options, [&err](const QString &line) {
        err << line << "\n" << Qt::flush;
    });
    if (!result.ok) {
        err << QString::fromUtf16(text::kImportFailed) << result.error << "\n";
        return 1;
    }
    out << QString::fromUtf16(text::kImportDone) << result.summary();
    return 0;
}

} // namespace vavo::tools
