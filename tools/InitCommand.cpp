#include "Commands.h"

#include "Dialect.h"
#include "ProgramFolder.h"
#include "StoreCopy.h"
#include "StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace vavo::tools {
namespace {

// The texts of init.
namespace text {
QString created(const QString &path, bool isStore, NewStore content)
{
    const QString line = !isStore                        ? QStringLiteral("Creata la cartella %1\n")
                         : content == NewStore::WithGuide ? QStringLiteral("Creato l'archivio con la guida %1\n")
                                                          : QStringLiteral("Creato l'archivio vuoto %1\n");
    return line.arg(QDir::toNativeSeparators(path));
}
QString storeKept(const QString &store)
{
    return QStringLiteral("L'archivio %1 esiste già: lasciato com'è\n").arg(QDir::toNativeSeparators(store));
}
QString nothingToDo(const QString &folder)
{
    return QStringLiteral("Niente da fare: %1 è già pronta\n").arg(QDir::toNativeSeparators(folder));
}
QString serverReady(const QString &server)
{
    return QStringLiteral("Create le tabelle Settori, Argomenti e Data_Memo sul server %1\n").arg(server);
}
QString failed(const QString &why)
{
    return QStringLiteral("vavo-store init: %1\n").arg(why);
}
const char16_t kServerWithoutOption[] =
    u"vavo-store init: questo è l'indirizzo di un server, non una cartella: per creare le tabelle sul server "
    u"usare vavo-store init --server \"URI\" (la guida per chi comincia si crea solo in un archivio locale)\n";
} // namespace text

} // namespace

QString initUsage()
{
    return QStringLiteral("vavo-store init CARTELLA_DEL_PROGRAMMA\n"
                          "    crea CARTELLA_DEL_PROGRAMMA/database/Vavo.sqlite (un archivio vuoto), Priv e Net,\n"
                          "    solo quelli che mancano; un archivio esistente resta com'è\n"
                          "vavo-store init --guida CARTELLA_DEL_PROGRAMMA\n"
                          "    lo stesso, ma un archivio creato ora contiene la guida per chi comincia\n"
                          "    (settore GUIDA, argomento COME SI USA), come al primo avvio nella cartella dell'utente\n"
                          "vavo-store init --server \"postgresql://UTENTE@HOST:PORTA/DATABASE\"\n"
                          "    crea le tre tabelle, le chiavi e gli indici in un database PostgreSQL che non ha\n"
                          "    tabelle con quei nomi (per una cartella del socket: postgresql://UTENTE@/DATABASE?host=/cartella);\n"
                          "    la password viene da ~/.pgpass, PGPASSWORD o da un certificato\n");
}

// init [--guida] FOLDER: makes what is missing of FOLDER/database/Vavo.sqlite, FOLDER/Priv
// and FOLDER/Net, and says what it made. An existing store is left exactly as it is.
int initCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (!args.isEmpty() && args.first() == QLatin1String("--server")) {
        if (args.size() != 2 || !ServerAddress::isServerUri(args.at(1))) {
            err << usageMessage(initUsage());
            return 2;
        }
        try {
            out << text::serverReady(initServerStore(args.at(1)));
            return 0;
        } catch (const StoreError &e) {
            err << text::failed(e.message());
            return 1;
        }
    }
    QStringList rest = args;
    const NewStore content = rest.removeAll(QStringLiteral("--guida")) > 0 ? NewStore::WithGuide : NewStore::Empty;
    if (rest.size() != 1 || rest.first().isEmpty() || rest.first().startsWith(QLatin1String("--"))) {
        err << usageMessage(initUsage());
        return 2;
    }
    // A server named where a folder goes would otherwise become a folder "postgresql:".
    if (ServerAddress::isServerUri(rest.first())) {
        err << QString::fromUtf16(text::kServerWithoutOption);
        return 2;
    }
    const QString folder = QFileInfo(rest.first()).absoluteFilePath();
    const QString store = storeFilePath(folder);
    try {
        const QStringList created = initProgramFolder(folder, content);
        for (const QString &path : created)
            out << text::created(path, path == store, content);
        if (!created.contains(store))
            out << text::storeKept(store);
        if (created.isEmpty())
            out << text::nothingToDo(folder);
        return 0;
    } catch (const StoreError &e) {
        err << text::failed(e.message());
        return 1;
    }
}

} // namespace vavo::tools
