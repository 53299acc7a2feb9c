/*
 * Runs a fixed list of SQL checks over a store and turns each result row into a StoreFinding whose
 * Italian text is built by findingText. checkStoreFile first asks the backup module for integrity
 * problems on the file and stops there if it finds any. Otherwise it opens the file read-only and
 * runs every check, and a StoreError raised while opening or querying becomes one Integrity
 * finding. checkServerStore opens the server read-only, requires the store tables, skips the
 * foreign-key check and throws StoreError when a query fails.
 */
#include "StoreCheck.h"

#include "Backup.h"
#include "SqliteHandle.h"
#include "StoreCopy.h"
#include "StoreError.h"

#include <QSqlError>
#include <QSqlQuery>

namespace vavo {

namespace {

/// One check: a query whose every row is a finding, and how the finding reads; the
/// message's %1, %2... are the row's first columns in order.
struct Check {
    StoreFinding::Kind kind;
    const char *sql;
    const char *message;
    // How many leading columns of each row fill the message; findingText handles only 3 or 4.
    int columns;
};

const Check kChecks[] = {
    {StoreFinding::Kind::ForeignKey, "PRAGMA foreign_key_check",
     "Chiave esterna: la riga %2 di %1 rimanda a %3 che non esiste", 3},
    {StoreFinding::Kind::TopicWithoutSector,
     "SELECT a.Id_Argomento, a.Descrizione, a.Id_Settore FROM Argomenti a "
     "WHERE NOT EXISTS (SELECT 1 FROM Settori s WHERE s.Id_Settore = a.Id_Settore) "
     "ORDER BY a.Id_Argomento",
     "Argomento senza settore: argomento %1 \"%2\", settore %3 inesistente", 3},
    {StoreFinding::Kind::MemoWithoutTopic,
     "SELECT m.Id_Settore, m.Id_Argomento, m.Titolo FROM Data_Memo m "
     "WHERE NOT EXISTS (SELECT 1 FROM Argomenti a WHERE a.Id_Argomento = m.Id_Argomento "
     "AND a.Id_Settore = m.Id_Settore) ORDER BY m.Id_Settore, m.Id_Argomento, m.Titolo",
     "Memo senza argomento: \"%3\" (settore %1, argomento %2 inesistente in quel settore)", 3},
    {StoreFinding::Kind::DuplicateTriple,
     "SELECT Id_Settore, Id_Argomento, Titolo, count(*) FROM Data_Memo "
     "GROUP BY Id_Settore, Id_Argomento, Titolo HAVING count(*) > 1 ORDER BY 1, 2, 3",
     "Memo doppio: \"%3\" (settore %1, argomento %2) compare %4 volte", 4},
};

QString findingText(const Check &check, const QStringList &values)
{
    // All columns at once, so that a value holding "%1" is never read as a place.
    const QString message = QString::fromUtf8(check.message);
    // For a duplicate with values 2, 5, "Nota", 3, the text ends with "compare 3 volte".
    return check.columns == 4 ? message.arg(values.value(0), values.value(1), values.value(2), values.value(3))
                              : message.arg(values.value(0), values.value(1), values.value(2));
}

} // namespace

QList<StoreFinding> checkServerStore(const QString &uri)
{
    StoreConnection store(uri, StoreConnection::Mode::Read);
    store.requireStoreTables();
    QList<StoreFinding> findings;
    for (const Check &check : kChecks) {
        if (check.kind == StoreFinding::Kind::ForeignKey) // SQLite's own check
            continue;
        QSqlQuery q(store.db());
        q.setForwardOnly(true);
        if (!q.exec(QString::fromUtf8(check.sql)))
            throw StoreError(store.describeError(q.lastError()));
        while (q.next()) {
            QStringList values;
            for (int i = 0; i < check.columns; ++i)
                values << q.value(i).toString();
            findings.append({check.kind, findingText(check, values)});
        }
    }
    return findings;
}

QList<StoreFinding> checkStoreFile(const QString &file)
{
    QList<StoreFinding> findings;
    for (const QString &problem : backup::integrityProblems(file))
        findings.append({StoreFinding::Kind::Integrity, QStringLiteral("Integrità: %1").arg(problem)});
    // Rule checks run only on a file with no integrity problems, so a damaged file gives Integrity
    // findings alone.
    if (!findings.isEmpty())
        return findings;
    try {
        sqlite::Connection db(file, sqlite::Connection::Mode::ReadOnly);
        for (const Check &check : kChecks) {
            sqlite::Statement s(db, QString::fromUtf8(check.sql));
            while (s.step())
                findings.append({check.kind, findingText(check, {s.text(0), s.text(1), s.text(2),
                                                                 check.columns == 4 ? s.text(3) : QString()})});
        }
    } catch (const StoreError &e) {
        // Findings gathered before the error are kept, and this one follows them.
        findings.append({StoreFinding::Kind::Integrity, QStringLiteral("Integrità: %1").arg(e.message())});
    }
    return findings;
}

} // namespace vavo
