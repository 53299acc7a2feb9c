#pragma once
// Every statement the program runs, under its plain name, one literal per line.
// Statements held by a query are set as these lines; statements run from code are
// the lines joined with CR LF (Statements::joined). Never build SQL from user text:
// values always go through named parameters.

#include <QString>
#include <QStringList>

namespace vavo::Statements {

// Main window
inline const QStringList SectorList = {"SELECT *", "FROM", "Settori S", "ORDER BY S.Descrizione ASC"};
inline const QStringList TopicList = {"SELECT *", "FROM", "Argomenti A", "WHERE", "A.Id_Settore = :Id_Settore",
                                      "ORDER BY A.Descrizione ASC"};
inline const QStringList TitleList = {"SELECT DM.Id_Settore, DM.Id_Argomento, DM.Titolo",
                                      "From Data_Memo DM",
                                      "WHERE",
                                      "DM.Id_Settore = :Id_Settore",
                                      "AND",
                                      "DM.Id_Argomento = :Id_Argomento",
                                      "ORDER BY DM.Titolo ASC"};
inline const QStringList Body = {"SELECT DM.Data_Argomento",
                                 "FROM Data_Memo DM",
                                 "WHERE ",
                                 " DM.Id_Settore = :Id_Settore",
                                 "AND",
                                 " DM.id_Argomento = :Id_Argomento",
                                 "AND",
                                 " DM.Titolo = :Titolo"};
inline const QStringList MemoDelete = {"Select *",
                                       "FROM Data_Memo DM",
                                       "WHERE DM.Id_Settore = :Id_Settore",
                                       "AND",
                                       "DM.Id_Argomento = :Id_Argomento",
                                       "AND",
                                       "DM.Titolo = :Titolo"};

// Sector dialog
inline const QStringList DialogSectorList = {"SELECT *", "FROM Settori S", "Order By S.Descrizione ASC"};
inline const QStringList SectorKey = {"SELECT MAX(Settori.Id_Settore) AS Valore FROM Settori"};
inline const QStringList SectorInsert = {"SELECT * FROM Settori"};
inline const QStringList SectorRename = {"SELECT * FROM Settori S WHERE S.Id_Settore = :Id_Settore"};
inline const QStringList SectorUseCount = {"select count(dm.id_settore) as trovati", "FROM Data_Memo dm",
                                           "where dm.Id_Settore = :par"};
inline const QStringList SectorDelete = {"SELECT *", "FROM Settori S", "WHERE S.Id_Settore = :Settore"};
// The topics of a sector being deleted: editable, every row is deleted with the sector,
// so that a later sector given the same key never inherits them.
inline const QStringList SectorTopicsDelete = {"SELECT *", "FROM Argomenti A", "WHERE A.Id_Settore = :Settore"};
// The sectors that may hold the description of a new one; the exact comparison is the
// caller's (the embedded store compares descriptions without regard to case).
inline const QStringList SectorNamed = {"SELECT S.Descrizione", "FROM Settori S", "WHERE S.Descrizione = :Descrizione"};

// Topic dialog
inline const QStringList DialogTopicList = {"SELECT *", "FROM Argomenti A", "WHERE A.Id_Settore = :Id_Settore",
                                            "ORDER BY A.Descrizione ASC"};
inline const QStringList TopicKey = {"SELECT MAX(A.Id_Argomento + 1) as Id_Argomento FROM Argomenti A"};
inline const QStringList TopicInsert = {"SELECT * FROM Argomenti"};
inline const QStringList TopicRename = {"SELECT * FROM Argomenti A WHERE A.Id_Argomento = :Id_argomento"};
inline const QStringList TopicUseCount = {"select count(dm.Id_Settore) as trovati", "FROM Data_Memo dm",
                                          "where dm.Id_Settore = :par1", "AND", "dm.Id_Argomento = :par2"};
// The same for a topic of a sector.
inline const QStringList TopicNamed = {"SELECT A.Descrizione", "FROM Argomenti A", "WHERE A.Id_Settore = :Id_Settore",
                                       "AND", "A.Descrizione = :Descrizione"};
inline const QStringList TopicDelete = {"SELECT *", "FROM Argomenti A", "WHERE A.Id_Settore = :Settore", "AND",
                                        "A.Id_Argomento = :Argomento"};

// New memo dialog
inline const QStringList MemoInsert = {"SELECT * FROM DATA_MEMO"};

// vavo-store: the imports of legacy tables and of folder trees (run from code, with the
// values bound by name). New keys are taken as the dialogs take them.
inline const QStringList ImportRowCounts = {"SELECT (SELECT COUNT(*) FROM Settori), (SELECT COUNT(*) FROM Argomenti),",
                                            "(SELECT COUNT(*) FROM Data_Memo)"};
inline const QStringList ImportSectors = {"SELECT Id_Settore, Descrizione FROM Settori ORDER BY Id_Settore"};
inline const QStringList ImportTopics = {"SELECT Id_Argomento, Id_Settore, Descrizione FROM Argomenti",
                                         "ORDER BY Id_Argomento"};
inline const QStringList ImportSectorTopics = {"SELECT Id_Argomento, Descrizione FROM Argomenti",
                                               "WHERE Id_Settore = :Id_Settore ORDER BY Id_Argomento"};
inline const QStringList ImportMemoKeys = {"SELECT Id_Settore, Id_Argomento, Titolo FROM Data_Memo"};
inline const QStringList ImportTopicTitles = {"SELECT Titolo FROM Data_Memo",
                                              "WHERE Id_Settore = :Id_Settore AND Id_Argomento = :Id_Argomento"};
inline const QStringList ImportSectorInsert = {"INSERT INTO Settori (Id_Settore, Descrizione)",
                                               "VALUES (:Id_Settore, :Descrizione)"};
inline const QStringList ImportTopicInsert = {"INSERT INTO Argomenti (Id_Settore, Id_Argomento, Descrizione)",
                                              "VALUES (:Id_Settore, :Id_Argomento, :Descrizione)"};
// The imports' memos (and the legacy import's sectors and topics) go in as a copy's rows
// do, in batches: BulkInsert.h.

/// The lines of a statement held in code, joined with CR LF.
inline QString joined(const QStringList &lines) { return lines.join(QStringLiteral("\r\n")); }

} // namespace vavo::Statements
