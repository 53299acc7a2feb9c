#include "StoreCheck.h"

#include "Backup.h"
#include "SqliteHandle.h"
#include "StoreError.h"

namespace vavo {

QList<StoreFinding> checkStoreFile(const QString &file)
{
    QList<StoreFinding> findings;
    for (const QString &problem : backup::integrityProblems(file))
        findings.append({StoreFinding::Kind::Integrity, QStringLiteral("Integrità: %1").arg(problem)});
    if (!findings.isEmpty())
        return findings;
    try {
        sqlite::Connection db(file, sqlite::Connection::Mode::ReadOnly);
        {
            sqlite::Statement s(db, QStringLiteral("PRAGMA foreign_key_check"));
            while (s.step())
                findings.append({StoreFinding::Kind::ForeignKey,
                                 QStringLiteral("Chiave esterna: la riga %1 di %2 rimanda a %3 che non esiste")
                                     .arg(s.text(1), s.text(0), s.text(2))});
        }
        {
            sqlite::Statement s(db, QStringLiteral(
                "SELECT a.Id_Argomento, a.Descrizione, a.Id_Settore FROM Argomenti a "
                "WHERE NOT EXISTS (SELECT 1 FROM Settori s WHERE s.Id_Settore = a.Id_Settore) "
                "ORDER BY a.Id_Argomento"));
            while (s.step())
                findings.append({StoreFinding::Kind::TopicWithoutSector,
                                 QStringLiteral("Argomento senza settore: argomento %1 \"%2\", settore %3 inesistente")
                                     .arg(s.text(0), s.text(1), s.text(2))});
        }
        {
            sqlite::Statement s(db, QStringLiteral(
                "SELECT m.Id_Settore, m.Id_Argomento, m.Titolo FROM Data_Memo m "
                "WHERE NOT EXISTS (SELECT 1 FROM Argomenti a WHERE a.Id_Argomento = m.Id_Argomento "
                "AND a.Id_Settore = m.Id_Settore) ORDER BY m.Id_Settore, m.Id_Argomento, m.Titolo"));
            while (s.step())
                findings.append({StoreFinding::Kind::MemoWithoutTopic,
                                 QStringLiteral("Memo senza argomento: \"%3\" (settore %1, argomento %2 inesistente "
                                                "in quel settore)")
                                     .arg(s.text(0), s.text(1), s.text(2))});
        }
        {
            sqlite::Statement s(db, QStringLiteral(
                "SELECT Id_Settore, Id_Argomento, Titolo, count(*) FROM Data_Memo "
                "GROUP BY Id_Settore, Id_Argomento, Titolo HAVING count(*) > 1 ORDER BY 1, 2, 3"));
            while (s.step())
                findings.append({StoreFinding::Kind::DuplicateTriple,
                                 QStringLiteral("Memo doppio: \"%3\" (settore %1, argomento %2) compare %4 volte")
                                     .arg(s.text(0), s.text(1), s.text(2), s.text(3))});
        }
    } catch (const StoreError &e) {
        findings.append({StoreFinding::Kind::Integrity, QStringLiteral("Integrità: %1").arg(e.message())});
    }
    return findings;
}

} // namespace vavo
