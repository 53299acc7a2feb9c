#include "Commands.h"

#include "Dialect.h"
#include "StoreCopy.h"
#include "StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <QTextStream>

namespace vavo::tools {
namespace {

// The texts of copy.
namespace text {
QString progress(const QString &table, qint64 rows)
{
    return QStringLiteral("%1: %2 righe copiate\n").arg(table).arg(rows);
}
QString verified(const TableCopy &t)
{
    return QStringLiteral("%1: %2 righe, somma di controllo %3 verificata\n")
        .arg(t.table)
        .arg(t.rows)
        .arg(QString::fromLatin1(t.checksum.toHex().left(16)));
}
QString done(const QString &from, const QString &to)
{
    return QStringLiteral("Copia riuscita da %1 a %2\n").arg(from, to);
}
QString failed(const QString &why)
{
    return QStringLiteral("vavo-store copy: %1\nNiente è stato scritto nella destinazione.\n").arg(why);
}
} // namespace text

// How the summary names a store: a folder as given, a server without its password.
QString nameOf(const QString &location)
{
    if (!ServerAddress::isServerUri(location))
        return QDir::toNativeSeparators(QFileInfo(location).absoluteFilePath());
    try {
        return ServerAddress::parse(location).displayName();
    } catch (const StoreError &) {
        return QStringLiteral("(server)");
    }
}

} // namespace

QString copyUsage()
{
    return QStringLiteral("vavo-store copy DA A\n"
                          "    copia tutte le righe di Settori, Argomenti e Data_Memo da un archivio a un altro\n"
                          "    vuoto, in una sola transazione, e verifica righe e somme di controllo di ogni tabella;\n"
                          "    DA e A sono cartelle del programma (archivio SQLite) o server PostgreSQL\n"
                          "    (postgresql://UTENTE@HOST:PORTA/DATABASE); una cartella senza archivio lo riceve,\n"
                          "    un database senza le tabelle le riceve\n");
}

int copyCommand(const QStringList &args)
{
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (args.size() != 2 || args.at(0).isEmpty() || args.at(1).isEmpty() || args.at(0).startsWith(QLatin1String("--"))
        || args.at(1).startsWith(QLatin1String("--"))) {
        err << usageMessage(copyUsage());
        return 2;
    }
    try {
        const QVector<TableCopy> copied = copyStore(args.at(0), args.at(1), [&](const QString &table, qint64 rows) {
            out << text::progress(table, rows);
            out.flush();
        });
        for (const TableCopy &t : copied)
            out << text::verified(t);
        out << text::done(nameOf(args.at(0)), nameOf(args.at(1)));
        return 0;
    } catch (const StoreError &e) {
        err << text::failed(e.message());
        return 1;
    }
}

} // namespace vavo::tools
