#include "Commands.h"

#include "Database.h"
#include "Dialect.h"
#include "ProgramFolder.h"
#include "SearchIndex.h"
#include "StoreError.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QTextStream>

#include <algorithm>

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
QString onlyExclusions()
{
    return QStringLiteral("vavo-store search: indicare almeno una parola da trovare\n");
}
QString cut()
{
    return QStringLiteral("vavo-store search: cercate solo le prime %1 parole\n").arg(search::kMaxQueryWords);
}
QString more(qint64 shown, qint64 total)
{
    return QStringLiteral("vavo-store search: stampati i primi %1 di %2 memo trovati (--limit N per averne N, "
                          "--all per averli tutti)\n")
        .arg(shown)
        .arg(total);
}
QString failed(const char *command, const QString &why)
{
    return QStringLiteral("vavo-store %1: %2\n").arg(QLatin1String(command), why);
}
} // namespace text

// Memos printed when no --limit or --all is given: a common word finds a large part of a
// catalogue, and a screenful of the best is what a shell user reads.
constexpr qint64 kDefaultLimit = 50;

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
    return QStringLiteral("vavo-store search CARTELLA_DEL_PROGRAMMA|URI_DEL_SERVER \"PAROLE\" [--limit N | --all]\n"
                          "    stampa i memo che contengono tutte le parole, i migliori per primi: settore,\n"
                          "    argomento e titolo separati da tabulazioni, uno per riga. Ogni parola vale\n"
                          "    anche come inizio di parola; \"testo tra virgolette\" è una frase, -parola esclude.\n"
                          "    Stampa i primi 50 (--limit N: i primi N; --all: tutti)\n");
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
        // The index is made from the memos, which are sound: it can always be made again.
        if (!lines.isEmpty())
            lines << QStringLiteral("Indice di ricerca: i memo non ne risentono; vavo-store reindex %1 lo ricostruisce")
                         .arg(programFolder);
        return lines;
    } catch (const StoreError &e) {
        return {QStringLiteral("Indice di ricerca: %1").arg(e.message())};
    }
}

int searchCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    // FOLDER WORDS, then --limit N or --all.
    qint64 limit = kDefaultLimit;
    bool usage = args.size() < 2 || !isFolderArgument(args.first());
    if (!usage && args.size() == 3 && args.at(2) == QLatin1String("--all")) {
        limit = -1;
    } else if (!usage && args.size() == 4 && args.at(2) == QLatin1String("--limit")) {
        bool number = false;
        limit = args.at(3).toLongLong(&number);
        usage = !number || limit <= 0;
    } else if (args.size() != 2) {
        usage = true;
    }
    if (usage) {
        err << usageMessage(searchUsage());
        return 2;
    }
    const search::ParsedQuery query = search::parseQuery(args.at(1));
    if (query.isEmpty()) {
        err << (query.onlyExclusions() ? text::onlyExclusions() : text::noWords());
        return 2;
    }
    if (query.cut)
        err << text::cut() << Qt::flush;
    try {
        Database db;
        connect(db, args.first());
        search::Index index(db.connection());
        catchUp(index, err);
        constexpr int kPage = 500;
        qint64 total = 0;
        qint64 printed = 0;
        for (int offset = 0;; offset += kPage) {
            const int page = limit < 0 ? kPage : int(std::min<qint64>(kPage, limit - printed));
            if (page <= 0)
                break;
            qint64 found = 0;
            const QList<search::Hit> hits = index.search(query, offset, page, &found);
            if (offset == 0)
                total = found;
            for (const search::Hit &h : hits)
                out << cell(h.sector) << '\t' << cell(h.topic) << '\t' << cell(h.title) << '\n';
            printed += hits.size();
            if (hits.size() < page)
                break;
        }
        out.flush();
        if (printed < total)
            err << text::more(printed, total);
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
