#include "Commands.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QTextStream>

#include <memory>
#include <vector>

namespace {

struct Command {
    const char *name;
    QString (*usage)();
    int (*run)(const QStringList &args);
    bool documents = false; // lays out text documents (HTML, PDF): needs a QGuiApplication
};

// In the order the help lists them.
const std::vector<Command> &commands()
{
    static const std::vector<Command> list = {
        {"init", vavo::tools::initUsage, vavo::tools::initCommand},
        {"import-paradox", vavo::tools::importParadoxUsage, vavo::tools::importParadoxCommand},
        {"paradox-dump", vavo::tools::paradoxDumpUsage, vavo::tools::paradoxDumpCommand},
        {"search", vavo::tools::searchUsage, vavo::tools::searchCommand},
        {"reindex", vavo::tools::reindexUsage, vavo::tools::reindexCommand},
        {"backup", vavo::tools::backupUsage, vavo::tools::backupCommand},
        {"restore", vavo::tools::restoreUsage, vavo::tools::restoreCommand},
        {"check", vavo::tools::checkUsage, vavo::tools::checkCommand},
        {"export", vavo::tools::exportUsage, vavo::tools::exportCommand, true},
        {"import-folder", vavo::tools::importFolderUsage, vavo::tools::importFolderCommand, true},
        {"copy", vavo::tools::copyUsage, vavo::tools::copyCommand},
    };
    return list;
}

// The texts of the tool as a whole; each command keeps its own.
namespace text {
const char16_t kHead[] = u"Uso: vavo-store COMANDO [ARGOMENTI]\n"
                         u"Strumento a riga di comando per gli archivi di Vavo.\n"
                         u"\n"
                         u"Comandi:\n";
const char16_t kTail[] = u"\n"
                         u"vavo-store COMANDO --help mostra l'aiuto di un comando.\n"
                         u"Stato di uscita: 0 riuscito, 1 non riuscito o rifiutato, 2 uso errato.\n";
QString unknownCommand(const QString &name)
{
    return QStringLiteral("vavo-store: comando sconosciuto \"%1\"\n").arg(name);
}
} // namespace text

QString help()
{
    QString out = QString::fromUtf16(text::kHead);
    for (const Command &c : commands()) {
        // Each usage, indented under the heading.
        const QStringList lines = c.usage().split(u'\n', Qt::SkipEmptyParts);
        for (const QString &line : lines)
            out += QStringLiteral("  ") + line + u'\n';
    }
    return out + QString::fromUtf16(text::kTail);
}

} // namespace

int main(int argc, char **argv)
{
    // Commands that lay out documents get a GUI application on the offscreen platform,
    // so they run without a display.
    bool documents = false;
    if (argc > 1) {
        for (const Command &c : commands())
            documents = documents || (qstrcmp(argv[1], c.name) == 0 && c.documents);
    }
    if (documents && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    const std::unique_ptr<QCoreApplication> app =
        documents ? std::make_unique<QGuiApplication>(argc, argv) : std::make_unique<QCoreApplication>(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);
    QStringList args = app->arguments().mid(1);
    if (args.isEmpty()) {
        err << help();
        return 2;
    }
    const QString name = args.takeFirst();
    if (vavo::tools::isHelpOption(name)) {
        out << help();
        return 0;
    }
    for (const Command &c : commands()) {
        if (name != QLatin1String(c.name))
            continue;
        if (args.size() == 1 && vavo::tools::isHelpOption(args.first())) {
            out << vavo::tools::usageMessage(c.usage());
            return 0;
        }
        return c.run(args);
    }
    err << text::unknownCommand(name) << help();
    return 2;
}
