#include "Commands.h"

#include "Backup.h"
#include "Dialect.h"
#include "ProgramFolder.h"
#include "StoreCheck.h"
#include "StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace vavo::tools {
namespace {

// The texts of backup, restore and check.
namespace text {
QString native(const QString &path) { return QDir::toNativeSeparators(path); }
QString backupMade(const QString &file) { return QStringLiteral("Copia di sicurezza creata e verificata: %1\n").arg(native(file)); }
QString backupRemoved(const QString &file) { return QStringLiteral("Copia più vecchia rimossa: %1\n").arg(native(file)); }
QString restored(const QString &file, const QString &store)
{
    return QStringLiteral("Archivio %1 ripristinato dalla copia %2\n").arg(native(store), native(file));
}
QString kept(const QString &file) { return QStringLiteral("L'archivio precedente è conservato in %1\n").arg(native(file)); }
QString checkSound(const QString &store) { return QStringLiteral("Archivio %1: nessun problema trovato\n").arg(native(store)); }
QString checkFindings(const QString &store, qsizetype count)
{
    return QStringLiteral("Archivio %1: %2 problemi trovati\n").arg(native(store)).arg(count);
}
QString noStore(const QString &store) { return QStringLiteral("L'archivio %1 non esiste.").arg(native(store)); }
QString failed(const char *command, const QString &why) { return QStringLiteral("vavo-store %1: %2\n").arg(QLatin1String(command), why); }
QString serverBackup(const QString &server)
{
    return QStringLiteral("vavo-store backup: il catalogo %1 è su un server PostgreSQL, e la sua copia di sicurezza "
                          "si fa sul server: usare pg_dump, per esempio\n"
                          "    pg_dump --format=custom --file=catalogo.dump \"URI\"\n"
                          "oppure copiarlo in un archivio locale vuoto con: vavo-store copy \"URI\" CARTELLA\n")
        .arg(server);
}
QString serverRestore(const QString &server)
{
    return QStringLiteral("vavo-store restore: il catalogo %1 è su un server PostgreSQL: una copia fatta con pg_dump "
                          "si rimette con pg_restore, per esempio\n"
                          "    pg_restore --clean --dbname=\"URI\" catalogo.dump\n"
                          "oppure si copia un archivio locale in un database vuoto con: vavo-store copy CARTELLA \"URI\"\n")
        .arg(server);
}
QString serverCheckNote()
{
    return QStringLiteral("(sul server si controllano le regole del catalogo; l'integrità dei file è compito del server)\n");
}
} // namespace text

bool badArgument(const QString &arg) { return arg.isEmpty() || arg.startsWith(QLatin1String("--")); }

// How messages name a server given on the command line, never with its password.
QString serverName(const QString &uri)
{
    try {
        return ServerAddress::parse(uri).displayName();
    } catch (const StoreError &) {
        return QStringLiteral("(server)");
    }
}

} // namespace

QString backupUsage()
{
    return QStringLiteral("vavo-store backup CARTELLA_DEL_PROGRAMMA [FILE]\n"
                          "    copia l'archivio (anche con Vavo aperto) in FILE, oppure in database/backup/\n"
                          "    con nome per data e ora, compressa con zstd (.sqlite.zst), tenendo le copie\n"
                          "    degli ultimi 7 giorni e 4 settimane;\n"
                          "    per un catalogo su un server PostgreSQL si usa pg_dump\n");
}

QString restoreUsage()
{
    return QStringLiteral("vavo-store restore CARTELLA_DEL_PROGRAMMA FILE\n"
                          "    rimette la copia FILE (anche compressa, .sqlite.zst) al posto dell'archivio,\n"
                          "    con Vavo chiuso; l'archivio attuale viene prima conservato in database/backup/\n");
}

QString checkUsage()
{
    return QStringLiteral("vavo-store check CARTELLA_DEL_PROGRAMMA\n"
                          "    controlla l'integrità dell'archivio, le chiavi esterne, argomenti senza settore,\n"
                          "    memo senza argomento e memo doppi; stato di uscita 1 se trova problemi\n"
                          "vavo-store check \"postgresql://UTENTE@HOST:PORTA/DATABASE\"\n"
                          "    su un server: argomenti senza settore e memo senza argomento\n");
}

int backupCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.isEmpty() || args.size() > 2 || std::any_of(args.cbegin(), args.cend(), badArgument)) {
        err << usageMessage(backupUsage());
        return 2;
    }
    if (ServerAddress::isServerUri(args.first())) {
        err << text::serverBackup(serverName(args.first()));
        return 1;
    }
    const QString folder = QFileInfo(args.first()).absoluteFilePath();
    try {
        if (args.size() == 2) {
            const QString target = QFileInfo(args.at(1)).absoluteFilePath();
            backup::copyStore(storeFilePath(folder), target);
            out << text::backupMade(target);
            return 0;
        }
        const backup::Result result = backup::backupNow(folder, backup::systemClock()());
        out << text::backupMade(result.file);
        for (const QString &file : result.removed)
            out << text::backupRemoved(file);
        return 0;
    } catch (const StoreError &e) {
        err << text::failed("backup", e.message());
        return 1;
    }
}

int restoreCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 2 || std::any_of(args.cbegin(), args.cend(), badArgument)) {
        err << usageMessage(restoreUsage());
        return 2;
    }
    if (ServerAddress::isServerUri(args.first())) {
        err << text::serverRestore(serverName(args.first()));
        return 1;
    }
    const QString folder = QFileInfo(args.first()).absoluteFilePath();
    const QString file = QFileInfo(args.at(1)).absoluteFilePath();
    try {
        const QString kept = backup::restoreStore(folder, file, backup::systemClock()());
        if (!kept.isEmpty())
            out << text::kept(kept);
        out << text::restored(file, storeFilePath(folder));
        return 0;
    } catch (const StoreError &e) {
        err << text::failed("restore", e.message());
        return 1;
    }
}

namespace {
int checkServer(const QString &uri, QTextStream &out, QTextStream &err)
{
    const QString name = serverName(uri);
    QList<StoreFinding> findings;
    try {
        findings = checkServerStore(uri);
    } catch (const StoreError &e) {
        err << text::failed("check", e.message());
        return 1;
    }
    for (const StoreFinding &f : findings)
        out << f.text << '\n';
    out << (findings.isEmpty() ? text::checkSound(name) : text::checkFindings(name, findings.size()))
        << text::serverCheckNote();
    return findings.isEmpty() ? 0 : 1;
}
} // namespace

int checkCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 1 || badArgument(args.first())) {
        err << usageMessage(checkUsage());
        return 2;
    }
    if (ServerAddress::isServerUri(args.first()))
        return checkServer(args.first(), out, err);
    const QString store = storeFilePath(QFileInfo(args.first()).absoluteFilePath());
    if (!QFileInfo(store).isFile()) {
        err << text::failed("check", text::noStore(store));
        return 1;
    }
    const QList<StoreFinding> findings = checkStoreFile(store);
    // The search index is compared with the memos only on a sound file.
    const QStringList indexFindings = findings.isEmpty() ? searchIndexFindings(args.first()) : QStringList();
    if (findings.isEmpty() && indexFindings.isEmpty()) {
        out << text::checkSound(store);
        return 0;
    }
    for (const StoreFinding &f : findings)
        out << f.text << '\n';
    for (const QString &line : indexFindings)
        out << line << '\n';
    out << text::checkFindings(store, findings.size() + indexFindings.size());
    return 1;
}

} // namespace vavo::tools
