#include "Commands.h"

#include "Database.h"
#include "Dialect.h"
#include "ProgramFolder.h"
#include "SearchIndex.h"
#include "StoreError.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

namespace vavo::tools {
namespace {

// The texts of search and reindex.
namespace text {
QString indexing(qint64 done, qint64 total)
{
    return QStringLiteral("Indicizzazione: %1 di %2 memo\n").arg(done).arg(total);
}
QString rebuilt(qint64 memos, double seconds)
{
    return QStringLiteral("Indice di ricerca ricostruito: %1 memo in %2 s\n").arg(memos).arg(seconds, 0, 'f', 1);
}
QString noWords()
{
    return QStringLiteral("vavo-store search: la ricerca non contiene parole da cercare\n");
}
QString failed(const char *command, const QString &why)
{
    return QStringLiteral("vavo-store %1: %2\n").arg(QLatin1String(command), why);
}
} // namespace text

bool isFolderArgument(const QString &arg) { return !arg.isEmpty() && !arg.startsWith(QLatin1String("--")); }

/// Connects to the program folder's store, or to a server named by its URI.
void connect(Database &db, const QString &store)
{
    db.setDatabaseName(QStringLiteral("DB_Master"));
    if (ServerAddress::isServerUri(store))
        db.setServer(store);
    else
        db.setDirectory(databaseDirPath(QFileInfo(store).absoluteFilePath()));
    db.setConnected(true);
}

/// Brings the index up to date, with progress on stderr when there is much to do.
void catchUp(search::Index &index, QTextStream &err)
{
    index.ensure();
    QElapsedTimer shown;
    shown.start();
    index.indexAll([&](qint64 done, qint64 total) {
        if (shown.elapsed() >= 1000 || done == total) {
            if (total > 2000)
                err << text::indexing(done, total) << Qt::flush;
            shown.restart();
        }
    });
}

QString cell(QString value)
{
    for (QChar &c : value) {
        if (c == QLatin1Char('\t') || c == QLatin1Char('\n') || c == QLatin1Char('\r'))
            c = QLatin1Char(' ');
    }
    return value;
}

} // namespace

QString searchUsage()
{
    return QStringLiteral("vavo-store search CARTELLA_DEL_PROGRAMMA|URI_DEL_SERVER \"PAROLE\"\n"
                          "    stampa i memo che contengono tutte le parole, i migliori per primi: settore,\n"
                          "    argomento e titolo separati da tabulazioni, uno per riga. Ogni parola vale\n"
                          "    anche come inizio di parola; \"testo tra virgolette\" è una frase, -parola esclude\n");
}

QString reindexUsage()
{
    return QStringLiteral("vavo-store reindex CARTELLA_DEL_PROGRAMMA|URI_DEL_SERVER\n"
                          "    ricostruisce l'indice di ricerca dell'archivio da tutti i memo; su un server\n"
                          "    (postgresql://...) crea anche le tabelle e il trigger dell'indice, e va eseguito\n"
                          "    dal proprietario delle tabelle\n");
}

QStringList searchIndexFindings(const QString &programFolder)
{
    try {
        Database db;
        connect(db, programFolder);
        const search::Index index(db.connection());
        if (!index.exists())
            return {};
        QStringList lines;
        for (const QString &finding : index.compare())
            lines << QStringLiteral("Indice di ricerca: %1").arg(finding);
        return lines;
    } catch (const StoreError &e) {
        return {QStringLiteral("Indice di ricerca: %1").arg(e.message())};
    }
}

int searchCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 2 || !isFolderArgument(args.first())) {
        err << usageMessage(searchUsage());
        return 2;
    }
    const search::ParsedQuery query = search::parseQuery(args.at(1));
    if (query.isEmpty()) {
        err << text::noWords();
        return 2;
    }
    try {
        Database db;
        connect(db, args.first());
        search::Index index(db.connection());
        catchUp(index, err);
        constexpr int kPage = 500;
        for (int offset = 0;; offset += kPage) {
            const QList<search::Hit> hits = index.search(query, offset, kPage);
            for (const search::Hit &h : hits)
                out << cell(h.sector) << '\t' << cell(h.topic) << '\t' << cell(h.title) << '\n';
            if (hits.size() < kPage)
                break;
        }
        return 0;
    } catch (const StoreError &e) {
        err << text::failed("search", e.message());
        return 1;
    }
}

int reindexCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 1 || !isFolderArgument(args.first())) {
        err << usageMessage(reindexUsage());
        return 2;
    }
    try {
        QElapsedTimer clock;
        clock.start();
        Database db;
        connect(db, args.first());
        search::Index index(db.connection());
        index.queueAll();
        const qint64 memos = index.pending();
        catchUp(index, err);
        out << text::rebuilt(memos, clock.elapsed() / 1000.0);
        return 0;
    } catch (const StoreError &e) {
        err << text::failed("reindex", e.message());
        return 1;
    }
}

} // namespace vavo::tools
