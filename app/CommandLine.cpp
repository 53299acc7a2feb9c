#include "CommandLine.h"

#include "ProgramFolder.h"
#include "VersionInfo.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <cstring>

namespace vavo::app {

namespace {

QString folderLine(const DataFolder &folder)
{
    return QStringLiteral("Cartella dei dati: %1 (%2)\n")
        .arg(QDir::toNativeSeparators(folder.path),
             folder.portable ? QStringLiteral("copia portatile: la cartella database sta accanto al programma")
                             : QStringLiteral("cartella dell'utente"));
}

} // namespace

CommandLineRequest commandLineRequest(int argc, char **argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0)
            return CommandLineRequest::Help;
        if (std::strcmp(argv[i], "--version") == 0)
            return CommandLineRequest::Version;
    }
    return CommandLineRequest::Run;
}

QString helpText(const DataFolder &folder)
{
    return QStringLiteral("Uso: vavo [--help | --version]\n"
                          "\n"
                          "Vavo conserva appunti con un titolo e un testo formattato, archiviati per settore e argomento.\n"
                          "Senza opzioni apre la finestra principale; se Vavo è già aperto, porta in primo piano\n"
                          "la sua finestra.\n"
                          "\n"
                          "Opzioni:\n"
                          "  -h, --help     mostra questo aiuto ed esce\n"
                          "      --version  mostra la versione ed esce\n"
                          "\n")
        + folderLine(folder)
        + QStringLiteral("Gli appunti stanno in database/Vavo.sqlite dentro questa cartella. Quando accanto al\n"
                         "programma c'è una cartella database, Vavo usa quella (copia portatile); altrimenti usa\n"
                         "$XDG_DATA_HOME/Vavo (di solito ~/.local/share/Vavo) e la prepara al primo avvio.\n");
}

QString versionText(const DataFolder &folder, const QString &version)
{
    return QStringLiteral("Vavo %1\n").arg(version) + folderLine(folder);
}

int answerCommandLine(CommandLineRequest request)
{
    const DataFolder folder = chooseDataFolder(QCoreApplication::applicationDirPath());
    QTextStream out(stdout);
    if (request == CommandLineRequest::Help)
        out << helpText(folder);
    else
        out << versionText(folder, readFileVersion(programFilePath()).value_or(QStringLiteral("1.0")));
    out.flush();
    return 0;
}

} // namespace vavo::app
