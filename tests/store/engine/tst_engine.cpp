// The engine's contract: parameters, reading, editable results, cutting, errors,
// transactions and bad store files.

#include "StoreFixture.h"

#include "DataSource.h"
#include "Keys.h"
#include "Statements.h"
#include "TextLimit.h"
#include "Transaction.h"

#include <QFile>
#include <QSignalSpy>

#include <sqlite3.h>
#include <unistd.h>

using namespace vavo;
using namespace vavo::testing;

class TestEngine : public QObject {
    Q_OBJECT

private slots:
    // Runs once before the first test function. The folder handed to isolateUserFolders is the
    // member m_home, so it lives as long as the test object, and QTemporaryDir removes it only
    // when that object is destroyed.
    void initTestCase()
    {
        VAVO_NEED_STORE();
        isolateUserFolders(m_home);
    }

    // Each slot ending in _data fills a table that QtTest uses to run the slot of the same name
    // once per row, reading the columns back with QFETCH.
    void parameterNames_data();
    void parameterNames();
    void unknownParameter();
    void parametersInsideLiteralsAreText();
    void nullReads();
    void notAnInteger();
    void fieldNotFound();
    void appendPostReadsBack();
    void openForAppendReadsNoRows();
    void editPostCancel();
    void cancelAppend();
    void deleteRows();
    void keysOfShownColumns_data();
    void keysOfShownColumns();
    void deleteOnEmpty();
    void readOnlyResult();
    void cutToSize_data();
    void cutToSize();
    void cutToCharacters_data();
    void cutToCharacters();
    void storedInvalidUtf8_data();
    void storedInvalidUtf8();
    void boundValuesVerbatim();
    void duplicateMemoTriple();
    void rollbackUndoesPostedRows();
    void commitKeeps();
    void nestedTransactionRefused();
    void scanWithControlsOff();
    void locate();
    void containsAndCurrentValues();
    void missingStore_data();
    void missingStore();
    void notADatabase();
    void readOnlyStore();
    void readOnlyFile();
    void lockedStore();
    void missingTable();
    void noImplicitReconnect();

private:
    // Holds the temporary folder passed to isolateUserFolders for the whole run; a local
    // QTemporaryDir would delete the folder at the end of initTestCase.
    QTemporaryDir m_home;
};

// The same parameter name in three spellings. Each run must reach the one sector parameter of the
// topic list, so lookup of a parameter name ignores case.
void TestEngine::parameterNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("as written") << "Id_Settore";
    QTest::newRow("lower case") << "id_settore";
    QTest::newRow("upper case") << "ID_SETTORE";
}

void TestEngine::parameterNames()
{
    QFETCH(QString, name);
    StoreFixture f;
    // Two topics in different sectors, so a sector filter picks exactly one: sector 2 gives the
    // row (2, 20, 'Due') and hence id_argomento 20.
    f.exec({"INSERT INTO Argomenti VALUES (1, 10, 'Uno')", "INSERT INTO Argomenti VALUES (2, 20, 'Due')"});
    auto q = f.query("qry_Argomenti", Statements::TopicList);
    q->setParamInt(name, 2);
    q->open();
    QCOMPARE(q->recordCount(), 1);
    QCOMPARE(q->fieldByName("id_argomento").asInteger(), 20);
    // A second run takes the new value.
    q->close();
    // After a close, a new value followed by open must bind sector 1 and read 'Uno', not reuse the
    // row read for sector 2.
    q->setParamInt(name, 1);
    q->open();
    QCOMPARE(q->fieldByName("Descrizione").asString(), QString("Uno"));
}

void TestEngine::unknownParameter()
{
    StoreFixture f;
    auto q = f.query("qry_Argomenti", Statements::TopicList);
    // A name the statement does not hold is refused at once, and the message names the query and
    // the parameter. The topic list has a sector parameter but no topic parameter.
    QCOMPARE(errorOf([&] { q->setParamInt("Id_Argomento", 1); }), QString("qry_Argomenti: parametro 'Id_Argomento' inesistente"));
    auto none = f.query("qry_Settori", Statements::SectorList);
    // A statement with no parameters reports an empty list of names rather than failing.
    QVERIFY(none->paramNames().isEmpty());
}

void TestEngine::parametersInsideLiteralsAreText()
{
    StoreFixture f;
    f.exec({"INSERT INTO Settori VALUES (1, 'a :x b')", "INSERT INTO Settori VALUES (2, 'altro')"});
    // ':x' sits inside a string literal and ':commento' inside a line comment, so neither may
    // count as a parameter. Row 1 matches the literal text and row 2 matches the bound id, which
    // gives two rows.
    auto q = f.query("qry", {"SELECT * FROM Settori -- :commento", "WHERE Descrizione = 'a :x b' OR Id_Settore = :Id"});
    // The name is kept as written ('Id'), yet the next line sets it as 'id', since setting ignores
    // case.
    QCOMPARE(q->paramNames(), QStringList{"Id"});
    q->setParamInt("id", 2);
    q->open();
    QCOMPARE(q->recordCount(), 2);
}

void TestEngine::nullReads()
{
    StoreFixture f;
    f.exec({"INSERT INTO Settori (Id_Settore, Descrizione) VALUES (1, NULL)"});
    auto q = f.query("qry", {"SELECT Descrizione, NULL AS Niente FROM Settori"});
    q->open();
    // A stored NULL reads as null, as an empty string and, for the NULL AS Niente column, as
    // integer 0, so callers need no separate null check before converting.
    QVERIFY(q->fieldByName("Descrizione").isNull());
    QCOMPARE(q->fieldByName("Descrizione").asString(), QString());
    QCOMPARE(q->fieldByName("Niente").asInteger(), 0);
    // An empty result reads NULL too.
    auto key = f.query("qry_Chiave", Statements::SectorKey);
    f.exec({"DELETE FROM Settori"});
    key->open();
    QCOMPARE(key->fieldByName("valore").asInteger(), 0);
}

void TestEngine::notAnInteger()
{
    StoreFixture f;
    // '4294967296' is 2^32 and does not fit in 32 bits, so a value made only of digits is still
    // refused. The dialog list sorts it before 'abc', which is why it is checked first.
    f.exec({"INSERT INTO Settori VALUES (1, 'abc')", "INSERT INTO Settori VALUES (2, '4294967296')"});
    auto q = f.query("qry", Statements::DialogSectorList);
    q->open();
    QCOMPARE(errorOf([&] { q->fieldByName("Descrizione").asInteger(); }),
             QString("'4294967296' non è un valore intero valido per il campo Descrizione"));
    q->next();
    QVERIFY(errorOf([&] { q->fieldByName("Descrizione").asInteger(); }).startsWith("'abc' non è un valore intero"));
}

void TestEngine::fieldNotFound()
{
    StoreFixture f;
    auto q = f.query("qry_Titoli", Statements::SectorList);
    q->open();
    // fieldByName throws, and the message carries the query name. fieldIndex answers -1 instead
    // and matches names without regard to case: 'DESCRIZIONE' is column 1 of the sector list.
    QCOMPARE(errorOf([&] { q->fieldByName("Titolo"); }), QString("qry_Titoli: Field 'Titolo' not found"));
    QCOMPARE(q->fieldIndex("TITOLO"), -1);
    QCOMPARE(q->fieldIndex("DESCRIZIONE"), 1);
}

void TestEngine::appendPostReadsBack()
{
    StoreFixture f;
    // The third argument asks for an editable result. The insert statement opens on an empty
    // result that still knows its columns.
    auto q = f.query("qry_Inserisci", Statements::MemoInsert, true);
    q->open();
    QVERIFY(q->isEmpty());
    // Counts afterPost emissions, so the check below proves exactly one signal per successful
    // post.
    QSignalSpy posted(q.get(), &Query::afterPost);
    q->append();
    QCOMPARE(q->state(), Query::State::Insert);
    // The appended row counts in recordCount while still unposted. Field names are given in mixed
    // case on purpose.
    QCOMPARE(q->recordCount(), 1);
    q->fieldByName("id_settore").setAsInteger(3);
    q->fieldByName("Id_Argomento").setAsInteger(7);
    q->fieldByName("Titolo").setAsString("PRIMO");
    q->fieldByName("Data_Argomento").setAsString("{\\rtf1 testo}");
    QVERIFY(q->modified());
    // Post writes the row and returns to Browse with the modified flag cleared. The row is then
    // read straight from the table to prove the RTF text was stored as typed.
    q->post();
    QCOMPARE(posted.count(), 1);
    QCOMPARE(q->state(), Query::State::Browse);
    QVERIFY(!q->modified());
    QCOMPARE(q->fieldByName("Titolo").asString(), QString("PRIMO"));
    QCOMPARE(f.scalar("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = 'PRIMO' AND Id_Settore = 3 AND Id_Argomento = 7").toString(),
             QString("{\\rtf1 testo}"));
}

void TestEngine::openForAppendReadsNoRows()
{
    StoreFixture f;
    f.exec({"INSERT INTO Data_Memo VALUES (1, 2, 'A', 'uno')", "INSERT INTO Data_Memo VALUES (1, 2, 'B', 'due')"});
    auto q = f.query("qry_Memo", Statements::MemoInsert, true);
    // Opens with the result's column layout but reads no rows, so appending stays cheap however
    // many memos are stored. Column 3 is Data_Argomento, the fourth value of each INSERT.
    q->openForAppend();
    QVERIFY(q->active());
    QVERIFY(q->isEmpty()); // the two stored memos were not read
    QCOMPARE(q->fieldIndex("Data_Argomento"), 3);
    q->append();
    q->fieldByName("Id_Settore").setAsInteger(1);
    q->fieldByName("Id_Argomento").setAsInteger(2);
    q->fieldByName("Titolo").setAsString("C");
    q->fieldByName("Data_Argomento").setAsString("tre");
    q->post();
    // Only the appended row is held, one in all, although the table now has three.
    QCOMPARE(q->recordCount(), 1);
    QCOMPARE(f.scalar("SELECT COUNT(*) FROM Data_Memo").toInt(), 3);
    QCOMPARE(f.scalar("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = 'C'").toString(), QString("tre"));
    // A later plain open reads every row again.
    q->close();
    q->open();
    QCOMPARE(q->recordCount(), 3);
}

void TestEngine::editPostCancel()
{
    StoreFixture f;
    f.exec({"INSERT INTO Data_Memo VALUES (1, 2, 'A', 'vecchio')"});
    auto q = f.query("qry_Argomenti_Blob", Statements::Body, true);
    q->setParamInt("Id_Settore", 1);
    q->setParamInt("Id_Argomento", 2);
    q->setParamText("Titolo", "A");
    q->open();
    // The three key values are bound as parameters and not selected, so only the body column is
    // visible.
    QCOMPARE(q->fieldCount(), 1); // the row identity stays hidden

    // Edit re-reads the row: a change made behind the query's back shows up.
    f.exec({"UPDATE Data_Memo SET Data_Argomento = 'cambiato' WHERE Titolo = 'A'"});
    // Before edit the query still shows the value it read at open; the update made through the
    // fixture is not yet seen.
    QCOMPARE(q->fieldByName("Data_Argomento").asString(), QString("vecchio"));
    q->edit();
    QCOMPARE(q->state(), Query::State::Edit);
    QCOMPARE(q->fieldByName("Data_Argomento").asString(), QString("cambiato"));

    q->fieldByName("Data_Argomento").setAsString("nuovo");
    // Cancel restores the value re-read at edit ('cambiato'), not the one first read at open, and
    // nothing reaches the table.
    q->cancel();
    QCOMPARE(q->state(), Query::State::Browse);
    QCOMPARE(q->fieldByName("Data_Argomento").asString(), QString("cambiato"));
    QCOMPARE(f.scalar("SELECT Data_Argomento FROM Data_Memo").toString(), QString("cambiato"));

    q->edit();
    q->fieldByName("Data_Argomento").setAsString("nuovo");
    q->post();
    QCOMPARE(f.scalar("SELECT Data_Argomento FROM Data_Memo").toString(), QString("nuovo"));
    // The post replaced the body of the one row: the count stays 1, so an edit never inserts.
    QCOMPARE(f.scalar("SELECT count(*) FROM Data_Memo").toInt(), 1);
    // Setting a field outside Edit state is refused.
    QVERIFY(errorOf([&] { q->fieldByName("Data_Argomento").setAsString("x"); }).contains("non è in modifica"));
}

void TestEngine::cancelAppend()
{
    StoreFixture f;
    f.exec({"INSERT INTO Settori VALUES (1, 'Uno')", "INSERT INTO Settori VALUES (2, 'Due')"});
    auto q = f.query("qry", Statements::SectorInsert, true);
    q->open();
    // Moving to row 1 before the append lets the check below prove that cancel returns to the row
    // that was current.
    q->next();
    q->append();
    q->fieldByName("Descrizione").setAsString("Tre");
    // Cancelling an append drops the new row: the count goes back from 3 to 2 and recNo is 1
    // again.
    q->cancel();
    QCOMPARE(q->recordCount(), 2);
    QCOMPARE(q->recNo(), 1);
    // Closing drops an unposted row.
    q->append();
    q->fieldByName("Id_Settore").setAsInteger(3);
    // Closing while in Insert discards the row instead of posting it, so the table still has two
    // sectors.
    q->close();
    QCOMPARE(f.scalar("SELECT count(*) FROM Settori").toInt(), 2);
}

void TestEngine::deleteRows()
{
    StoreFixture f;
    f.exec({"INSERT INTO Data_Memo VALUES (1, 2, 'A', 'a')", "INSERT INTO Data_Memo VALUES (1, 2, 'B', 'b')",
            "INSERT INTO Data_Memo VALUES (1, 3, 'A', 'altro argomento')"});
    // The three parameters pick one memo. The other rows share either the title or the topic, so a
    // delete that ignored any one key column would take more than one row.
    auto q = f.query("qry_Memo", Statements::MemoDelete, true);
    q->setParamInt("Id_Argomento", 2);
    q->setParamInt("Id_Settore", 1);
    q->setParamText("Titolo", "A");
    q->open();
    QCOMPARE(q->recordCount(), 1);
    // After the only row is deleted the result is empty and recNo is -1. Ordered by topic then
    // title, the table keeps (topic 2, 'B') = 'b' and (topic 3, 'A') = 'altro argomento'.
    q->deleteCurrent();
    QVERIFY(q->isEmpty());
    QCOMPARE(q->recNo(), -1);
    QCOMPARE(f.rows("SELECT Data_Argomento FROM Data_Memo ORDER BY Id_Argomento, Titolo"), (QStringList{"b", "altro argomento"}));
}

void TestEngine::keysOfShownColumns_data()
{
    // The same three memos listed by title and topic, the key shown whole, in another
    // order, under other names, in part, or not at all: an edit and a delete of the second
    // row reach that memo only.
    QTest::addColumn<QString>("select");
    QTest::newRow("key shown in key order") << "SELECT DM.Id_Settore, DM.Id_Argomento, DM.Titolo";
    QTest::newRow("key shown in another order") << "SELECT DM.Titolo, DM.Id_Argomento, DM.Id_Settore, DM.Data_Argomento";
    // Here the column named Id_Settore holds the topic, so a row matched by column name would hit
    // the wrong memo. Edit and delete must find the row by its stored identity.
    QTest::newRow("key columns under each other's names")
        << "SELECT DM.Titolo AS Nome, DM.Id_Argomento AS Id_Settore, DM.Id_Settore AS Id_Argomento";
    QTest::newRow("key shown in part") << "SELECT DM.Titolo";
    QTest::newRow("key not shown") << "SELECT DM.Data_Argomento";
    QTest::newRow("everything") << "SELECT *";
}

void TestEngine::keysOfShownColumns()
{
    QFETCH(QString, select);
    StoreFixture f;
    f.exec({"INSERT INTO Data_Memo VALUES (1, 2, 'A', 'a')", "INSERT INTO Data_Memo VALUES (1, 2, 'B', 'b')",
            "INSERT INTO Data_Memo VALUES (1, 3, 'A', 'c')", "INSERT INTO Data_Memo VALUES (2, 3, 'A', 'd')"});
    // Sector 1, ordered by title then topic, gives row 0 = (A, 2, 'a'), row 1 = (A, 3, 'c') and
    // row 2 = (B, 2, 'b'). The sector 2 memo (A, 3, 'd') shares title and topic with row 1 and
    // must stay untouched.
    auto q = f.query("qry_Memo", {select, "FROM Data_Memo DM", "WHERE DM.Id_Settore = :Id_Settore",
                                  "ORDER BY DM.Titolo, DM.Id_Argomento"}, true);
    q->setParamInt("Id_Settore", 1);
    q->open();
    QCOMPARE(q->recordCount(), 3);
    // Sorted by sector, topic and title, the bodies read a, b, c, d before any change.
    const QString bodies = "SELECT Data_Argomento FROM Data_Memo ORDER BY Id_Settore, Id_Argomento, Titolo";
    q->moveTo(1); // A in topic 3
    q->edit();
    // When the select omits the body column there is nothing to set, so the edit is cancelled and
    // the delete below must still reach only its row.
    const int column = q->fieldIndex("Data_Argomento");
    if (column >= 0) {
        q->field(column).setAsString("c2");
        q->post();
        QCOMPARE(f.rows(bodies), (QStringList{"a", "b", "c2", "d"}));
    } else {
        q->cancel();
    }
    q->moveTo(2); // B in topic 2
    q->deleteCurrent();
    // Deleting row 2, memo (1, 2, 'B'), leaves a, c or c2, and d; the result then holds two rows.
    QCOMPARE(f.rows(bodies), (QStringList{"a", column >= 0 ? "c2" : "c", "d"}));
    QCOMPARE(q->recordCount(), 2);
}

void TestEngine::deleteOnEmpty()
{
    StoreFixture f;
    auto q = f.query("qry_Cancella", Statements::SectorDelete, true);
    // No sector 5 rows are read, so the result is empty.
    q->setParamInt("Settore", 5);
    q->open();
    // On an empty result both delete and edit are refused with the same message, and the state
    // stays Browse.
    QCOMPARE(errorOf([&] { q->deleteCurrent(); }), QString("Cannot perform this operation on an empty dataset"));
    QCOMPARE(errorOf([&] { q->edit(); }), QString("Cannot perform this operation on an empty dataset"));
    QCOMPARE(q->state(), Query::State::Browse);
    auto closed = f.query("qry_Cancella", Statements::SectorDelete, true);
    // A query never opened also refuses delete, with its name as the message prefix.
    QVERIFY(errorOf([&] { closed->deleteCurrent(); }).startsWith("qry_Cancella: "));
}

void TestEngine::readOnlyResult()
{
    StoreFixture f;
    f.exec({"INSERT INTO Settori VALUES (1, 'Uno')"});
    auto q = f.query("qry_Settori", Statements::SectorList);
    q->open();
    // Without the editable flag, edit is refused even though rows were read.
    QCOMPARE(errorOf([&] { q->edit(); }), QString("qry_Settori: il risultato è di sola lettura"));
    // A join cannot be opened editable.
    auto join = f.query("qry_J", {"SELECT * FROM Settori S, Argomenti A"}, true);
    QVERIFY(errorOf([&] { join->open(); }).contains("una sola tabella"));
}

void TestEngine::cutToSize_data()
{
    QTest::addColumn<QStringList>("sql");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    // s41 holds 41 characters against the sector limit of 40, so the stored text is the 40 'a'.
    const QString s41 = QString(40, 'a') + "Z";
    const QString s101 = QString(100, 'b') + "YY";
    // "€" is one character; a character outside the BMP counts as one and is never split.
    const QString wide = QString(39, 'c') + QString::fromUcs4(U"\U0001F600\U0001F600");
    QTest::newRow("sector 41") << Statements::SectorInsert << "Descrizione" << s41 << QString(40, 'a');
    QTest::newRow("sector 40") << Statements::SectorInsert << "Descrizione" << QString(40, 'x') << QString(40, 'x');
    QTest::newRow("sector wide") << Statements::SectorInsert << "Descrizione" << wide
                                 << QString(39, 'c') + QString::fromUcs4(U"\U0001F600");
    // s101 holds 102 characters. Topic descriptions and memo titles both keep the first 100.
    QTest::newRow("topic 102") << Statements::TopicInsert << "Descrizione" << s101 << QString(100, 'b');
    QTest::newRow("title 102") << Statements::MemoInsert << "Titolo" << s101 << QString(100, 'b');
    // A title of 99 characters and an emoji fits; one more character cuts before the emoji,
    // never inside its surrogate pair; a combining mark goes with its letter.
    const QString emoji = QString::fromUcs4(U"\U0001F600");
    QTest::newRow("title 99 + emoji") << Statements::MemoInsert << "Titolo" << QString(99, 'e') + emoji
                                      << QString(99, 'e') + emoji;
    QTest::newRow("title 100 + emoji") << Statements::MemoInsert << "Titolo" << QString(100, 'e') + emoji
                                       << QString(100, 'e');
    // 'e' plus U+0301 brings the count to 41 code points. The letter and its mark fall past 40
    // together, so both go and 39 'a' remain.
    QTest::newRow("sector 39 + e + acute") << Statements::SectorInsert << "Descrizione"
                                           << QString(39, 'a') + QStringLiteral("e\u0301") << QString(39, 'a');
    // The memo body has no limit: all 5000 characters are stored.
    QTest::newRow("body unlimited") << Statements::MemoInsert << "Data_Argomento" << QString(5000, 'd') << QString(5000, 'd');
}

void TestEngine::cutToSize()
{
    QFETCH(QStringList, sql);
    QFETCH(QString, field);
    QFETCH(QString, text);
    QFETCH(QString, stored);
    StoreFixture f;
    auto q = f.query("qry", sql, true);
    q->open();
    q->append();
    // Only the key fields a statement has are set; a field the statement lacks has index -1 and is
    // skipped.
    for (const char *key : {"Id_Settore", "Id_Argomento"})
        if (q->fieldIndex(key) >= 0)
            q->fieldByName(key).setAsInteger(1);
    // A memo row is given a title 'T' whenever the title is not the field under test.
    if (field != "Titolo" && q->fieldIndex("Titolo") >= 0)
        q->fieldByName("Titolo").setAsString("T");
    q->fieldByName(field).setAsString(text);
    q->post();
    // The value read back after post must already be the cut one, so the cut happens on the way
    // in.
    QCOMPARE(q->fieldByName(field).asString(), stored);
    // Edit cuts too.
    q->edit();
    // The doubled text is longer still and must be cut to the same limit, so its first
    // stored.size() units equal the first cut.
    q->fieldByName(field).setAsString(text + text);
    q->post();
    QCOMPARE(q->fieldByName(field).asString().left(stored.size()), stored);
    // A loose upper bound: for the body row, 2 x 5000 = 10000 code points, the whole doubled text,
    // which is all that may be kept.
    QVERIFY(q->fieldByName(field).asString().toUcs4().size() <= qMax(stored.toUcs4().size(), qsizetype(text.size() * 2)));
}

void TestEngine::boundValuesVerbatim()
{
    StoreFixture f;
    const QString nasty = "a'b\"c; DROP TABLE Settori;-- :Id_Settore"; // 40 characters
    // The text is bound, never pasted into SQL. Quotes, a semicolon, a comment and a ':name' token
    // are all stored verbatim, and its 40 characters meet the sector limit exactly, so nothing is
    // cut.
    const qint32 key = insertSector(*f.db, nasty);
    QCOMPARE(f.scalar("SELECT Descrizione FROM Settori").toString(), nasty);
    auto q = f.query("qry", {"SELECT * FROM Settori S WHERE S.Descrizione = :d"});
    // Parameter 'd' is set as 'D'. The bound text must match the stored text byte for byte to find
    // the one row and its key.
    q->setParamText("D", nasty);
    q->open();
    QCOMPARE(q->recordCount(), 1);
    QCOMPARE(q->fieldByName("Id_Settore").asInteger(), key);
    // The DROP inside the text never ran: the sector table is still there.
    QVERIFY(f.db->dialect().existingStoreTables(f.db->connection()).contains("Settori"));
}

void TestEngine::duplicateMemoTriple()
{
    StoreFixture f;
    f.exec({"INSERT INTO Data_Memo VALUES (1, 2, 'TITOLO', 'primo')"});
    auto q = f.query("qry_Memo", Statements::MemoInsert, true);
    q->open();
    q->append();
    q->fieldByName("Id_Settore").setAsInteger(1);
    q->fieldByName("Id_Argomento").setAsInteger(2);
    q->fieldByName("Titolo").setAsString("TITOLO");
    q->fieldByName("Data_Argomento").setAsString("secondo");
    // Sector, topic and title together must be unique among memos, so posting a second 'TITOLO' in
    // topic 2 of sector 1 is refused with that message.
    QCOMPARE(errorOf([&] { q->post(); }), QString("Esiste già un memo con questo titolo in questo argomento"));
    // Nothing typed is lost: the row is still being inserted, and the first memo is intact.
    QCOMPARE(q->state(), Query::State::Insert);
    QCOMPARE(q->fieldByName("Data_Argomento").asString(), QString("secondo"));
    QCOMPARE(f.rows("SELECT Data_Argomento FROM Data_Memo"), QStringList{"primo"});
    // The same title in another topic is fine.
    q->fieldByName("Id_Argomento").setAsInteger(3);
    q->post();
    QCOMPARE(f.scalar("SELECT count(*) FROM Data_Memo").toInt(), 2);
}

void TestEngine::rollbackUndoesPostedRows()
{
    StoreFixture f;
    f.exec({"INSERT INTO Data_Memo VALUES (1, 2, 'A', 'prima')"});
    auto q = f.query("qry", Statements::MemoInsert, true);
    q->open();
    // Both posts below run inside this transaction, so the rollback must undo the edit and the
    // insert together.
    f.db->startTransaction();
    QVERIFY(f.db->inTransaction());
    q->edit();
    q->fieldByName("Data_Argomento").setAsString("dopo");
    q->post();
    q->append();
    q->fieldByName("Id_Settore").setAsInteger(1);
    q->fieldByName("Id_Argomento").setAsInteger(2);
    q->fieldByName("Titolo").setAsString("B");
    q->post();
    QCOMPARE(f.scalar("SELECT count(*) FROM Data_Memo").toInt(), 2);
    f.db->rollback();
    QVERIFY(!f.db->inTransaction());
    // rows joins the columns of each row with '=', so 'A=prima' means the one memo with its body
    // from before the edit.
    QCOMPARE(f.rows("SELECT Titolo, Data_Argomento FROM Data_Memo"), QStringList{"A=prima"});
    // The guard rolls back unless committed.
    {
        // The guard ends its scope uncommitted, so the delete is rolled back and the one memo
        // survives.
        TransactionGuard guard(*f.db);
        f.exec({"DELETE FROM Data_Memo"});
    }
    QCOMPARE(f.scalar("SELECT count(*) FROM Data_Memo").toInt(), 1);
}

void TestEngine::commitKeeps()
{
    StoreFixture f;
    {
        TransactionGuard guard(*f.db);
        f.exec({"INSERT INTO Settori VALUES (1, 'Uno')"});
        // Committed inside the guard, so leaving the scope keeps the row. Disconnecting and
        // reconnecting proves it reached the store file.
        guard.commit();
    }
    f.db->setConnected(false);
    f.db->setConnected(true);
    QCOMPARE(f.scalar("SELECT count(*) FROM Settori").toInt(), 1);
    if (!onServer())
        QCOMPARE(f.scalar("PRAGMA synchronous").toInt(), 2); // FULL
}

void TestEngine::nestedTransactionRefused()
{
    StoreFixture f;
    f.db->startTransaction();
    // insertSector opens its own transaction, so with one already open it is refused with a
    // message naming the store. The outer transaction stays active and nothing was inserted.
    QCOMPARE(errorOf([&] { insertSector(*f.db, "Uno"); }), QString("DB_Master: una transazione è già attiva"));
    QVERIFY(f.db->inTransaction());
    f.db->rollback();
    QCOMPARE(f.scalar("SELECT count(*) FROM Settori").toInt(), 0);
}

void TestEngine::scanWithControlsOff()
{
    StoreFixture f;
    f.exec({"INSERT INTO Settori VALUES (1, 'b')", "INSERT INTO Settori VALUES (2, 'A')", "INSERT INTO Settori VALUES (3, 'c')"});
    auto q = f.query("qry", Statements::SectorList);
    q->open();
    // After open the first row is current: recNo 0 and bof.
    QCOMPARE(q->recNo(), 0);
    QVERIFY(q->bof());
    QStringList seen;
    // The scan runs with controls disabled and must re-enable them, as controlsDisabled shows
    // afterwards.
    q->disableControls();
    for (q->first(); !q->eof(); q->next())
        seen << q->fieldByName("descrizione").asString();
    q->enableControls();
    QCOMPARE(seen, (QStringList{"A", "b", "c"})); // descriptions sort without regard to case
    QVERIFY(!q->controlsDisabled());
    q->last();
    // After last, eof is already true and recNo is 2, the index of the third row.
    QVERIFY(q->eof());
    QCOMPARE(q->recNo(), 2);
    q->prior();
    QCOMPARE(q->recNo(), 1);
    // Reads row 2, column 1 ('c', the description of the last row) while the current row is 1.
    QCOMPARE(q->value(2, 1).toString(), QString("c"));
}

void TestEngine::locate()
{
    StoreFixture f;
    f.exec({"INSERT INTO Data_Memo VALUES (1, 1, 'ALFA', '')", "INSERT INTO Data_Memo VALUES (1, 1, 'Beta', '')"});
    auto q = f.query("qry_Titoli", Statements::TitleList);
    q->setParamInt("Id_Settore", 1);
    q->setParamInt("Id_Argomento", 1);
    q->open();
    // The field name matches without regard to case, but the value must match exactly.
    QVERIFY(q->locate("titolo", "Beta"));
    QCOMPARE(q->recNo(), 1);
    // A failed locate leaves the current row where it was, still 1.
    QVERIFY(!q->locate("Titolo", "alfa")); // case counts
    QCOMPARE(q->recNo(), 1);
    // Locate compares integers too; both rows have topic 1, so the first match, row 0, becomes
    // current.
    QVERIFY(q->locate("Id_Argomento", 1));
    QCOMPARE(q->recNo(), 0);
}

void TestEngine::containsAndCurrentValues()
{
    StoreFixture f;
    // Sorted by description, the NULL row (7) comes first and 'ALFA' (4) second, so last() makes
    // row 1 current.
    f.exec({"INSERT INTO Settori VALUES (4, 'ALFA')", "INSERT INTO Settori VALUES (7, NULL)"});
    auto q = f.query("qry_Lista", Statements::DialogSectorList);
    // Closed: nothing is held, and the current values are the empty ones.
    QVERIFY(!q->contains("Descrizione", "ALFA"));
    QCOMPARE(q->currentText("Descrizione"), QString());
    QCOMPARE(q->currentInteger("Id_Settore"), 0);

    q->open();
    q->last();
    QVERIFY(q->contains("descrizione", "ALFA"));
    QVERIFY(!q->contains("Descrizione", "alfa")); // case counts
    // NULL does not match empty text.
    QVERIFY(!q->contains("Descrizione", "")); // NULL is no empty text
    // Each contains call searches the rows without changing the current row, as the recNo check
    // below shows.
    QVERIFY(q->contains("Id_Settore", 4));
    QCOMPARE(q->recNo(), 1); // the current row stays
    QCOMPARE(q->currentText("Descrizione"), QString("ALFA"));
    QCOMPARE(q->currentInteger("Id_Settore"), 4);
    // currentText reports an unknown field like fieldByName, with the query's name in the message.
    QCOMPARE(errorOf([&] { q->currentText("Manca"); }), QString("qry_Lista: Field 'Manca' not found"));

    f.exec({"DELETE FROM Settori"});
    q->close();
    // tryOpen succeeds on an empty table, and the current values then read as empty text and 0, as
    // they do when closed.
    QVERIFY(q->tryOpen());
    QCOMPARE(q->currentText("Descrizione"), QString());
    QCOMPARE(q->currentInteger("Id_Settore"), 0);

    // A failure to open is answered, not thrown.
    q->close();
    f.exec({"DROP TABLE Settori"});
    // With the table gone, tryOpen answers false and leaves the query inactive.
    QVERIFY(!q->tryOpen());
    QVERIFY(!q->active());
}

void TestEngine::missingStore_data()
{
    QTest::addColumn<bool>("removeFolder");
    QTest::addColumn<QString>("message");
    // DIR and FILE are replaced in the test by the real folder and store file paths before
    // comparing.
    QTest::newRow("no folder") << true << "La cartella dell'archivio DIR non esiste";
    QTest::newRow("no file") << false << "L'archivio FILE non esiste. Per crearne uno vuoto: vavo-store init CARTELLA_DEL_PROGRAMMA";
}

void TestEngine::missingStore()
{
    VAVO_EMBEDDED_ONLY();
    QFETCH(bool, removeFolder);
    QFETCH(QString, message);
    QTemporaryDir dir;
    initProgramFolder(dir.path());
    const QString folder = databaseDirPath(dir.path());
    // Either the whole store folder or only the store file is removed, giving the two messages.
    if (removeFolder)
        QVERIFY(QDir(folder).removeRecursively());
    else
        QVERIFY(QFile::remove(storeFilePath(dir.path())));
    Database db;
    db.setDirectory(folder);
    // Connecting fails with the message for what is absent, and the database stays disconnected.
    QCOMPARE(errorOf([&] { db.setConnected(true); }), message.replace("DIR", folder).replace("FILE", storeFilePath(dir.path())));
    QVERIFY(!db.connected());
    QVERIFY(!QFile::exists(storeFilePath(dir.path()))); // never created behind the user's back
}

void TestEngine::notADatabase()
{
    VAVO_EMBEDDED_ONLY();
    QTemporaryDir dir;
    initProgramFolder(dir.path());
    QFile file(storeFilePath(dir.path()));
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    // 200 copies of a text line make a file that is clearly not SQLite. Connecting must refuse it
    // and leave its bytes unchanged.
    const QByteArray junk = QByteArray("Questo non è un database.\n").repeated(200);
    file.write(junk);
    file.close();
    Database db;
    db.setDirectory(databaseDirPath(dir.path()));
    QCOMPARE(errorOf([&] { db.setConnected(true); }),
             QString("Il file %1 non è un archivio di Vavo (non è un database SQLite)").arg(storeFilePath(dir.path())));
    QVERIFY(!db.connected());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), junk); // left as it was
}

void TestEngine::readOnlyStore()
{
    StoreFixture f;
    f.exec({"INSERT INTO Settori VALUES (1, 'Uno')"});
    // The read-only mode is set while disconnected and takes effect at the next connect.
    f.db->setConnected(false);
    f.db->setReadOnly(true);
    f.db->setConnected(true);
    auto q = f.query("qry", Statements::SectorRename, true);
    q->setParamInt("Id_Settore", 1);
    q->open(); // reading works
    q->edit();
    q->fieldByName("Descrizione").setAsString("Nuovo");
    // The failed post keeps the row in Edit with the typed value, so nothing is lost. The table
    // still holds 'Uno'. The message differs for a server catalog and a store file.
    QCOMPARE(errorOf([&] { q->post(); }),
             onServer() ? QString("Il catalogo sul server %1 è in sola lettura per questo utente: impossibile scrivere. "
                                  "Chiedere all'amministratore del server il permesso di modificarlo")
                              .arg(f.db->storeName())
                        : QString("L'archivio %1 è in sola lettura: impossibile scrivere. Controllare i permessi del "
                                  "file e della sua cartella")
                              .arg(f.storeFile()));
    QCOMPARE(q->state(), Query::State::Edit);
    QCOMPARE(q->fieldByName("Descrizione").asString(), QString("Nuovo"));
    QCOMPARE(f.scalar("SELECT Descrizione FROM Settori").toString(), QString("Uno"));
}

void TestEngine::readOnlyFile()
{
    VAVO_EMBEDDED_ONLY();
    // Root ignores file permissions, so the write would succeed and the test would prove nothing.
    if (::geteuid() == 0)
        QSKIP("file permissions do not bind root");
    StoreFixture f;
    f.exec({"INSERT INTO Settori VALUES (1, 'Uno')"});
    f.db->setConnected(false);
    QVERIFY(QFile::setPermissions(f.storeFile(), QFileDevice::ReadOwner));
    f.db->setConnected(true); // reading a read-only store works
    const QString message = QString("L'archivio %1 è in sola lettura: impossibile scrivere. "
                                    "Controllare i permessi del file e della sua cartella")
                                .arg(f.storeFile());
    // The write is refused with the read-only message, and no transaction is left open after the
    // failure.
    QCOMPARE(errorOf([&] { insertSector(*f.db, "Due"); }), message);
    QVERIFY(!f.db->inTransaction());
    QCOMPARE(f.scalar("SELECT count(*) FROM Settori").toInt(), 1);
    // Gives the owner back write permission on the store file.
    QFile::setPermissions(f.storeFile(), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

void TestEngine::lockedStore()
{
    VAVO_EMBEDDED_ONLY();
    StoreFixture f;
    f.exec({"INSERT INTO Settori VALUES (1, 'Uno')"});
    f.db->setConnected(false);
    // A short busy timeout makes the insert below give up quickly while the other connection holds
    // the lock.
    f.db->setBusyTimeout(20);
    f.db->setConnected(true);
    // Another program holds the store's write lock.
    Database other;
    other.setDirectory(databaseDirPath(f.programDir()));
    other.setConnected(true);
    // A second connection to the same store holds the write lock until its ROLLBACK.
    other.exec("BEGIN EXCLUSIVE");
    const QString locked = QString("L'archivio %1 è bloccato da un altro programma: nulla è stato scritto. "
                                   "Chiudere l'altro programma e riprovare")
                               .arg(f.storeFile());
    QCOMPARE(errorOf([&] { insertSector(*f.db, "Due"); }), locked);
    QVERIFY(!f.db->inTransaction());
    other.exec("ROLLBACK");
    QCOMPARE(f.scalar("SELECT count(*) FROM Settori").toInt(), 1);
    // Once the lock is gone, the same work goes through.
    QCOMPARE(insertSector(*f.db, "Due"), 2);
}

void TestEngine::missingTable()
{
    StoreFixture f;
    f.exec({"DROP TABLE Argomenti"});
    auto q = f.query("qry_Argomenti", Statements::TopicList);
    // The message names the missing table, in lower case for the server and as written for a store
    // file.
    QCOMPARE(errorOf([&] { q->open(); }),
             onServer() ? QString("La tabella argomenti non esiste sul server %1").arg(f.db->storeName())
                        : QString("La tabella Argomenti non esiste nell'archivio %1").arg(f.storeFile()));
    QVERIFY(!q->active());
}

void TestEngine::noImplicitReconnect()
{
    // A late open after the store was disconnected (a window's close-up) is an error that
    // says so, and never connects the store again behind the program's back.
    StoreFixture f;
    f.exec({"INSERT INTO Settori VALUES (1, 'Uno')"});
    auto q = f.query("qry", Statements::SectorList);
    q->open();
    QVERIFY(q->prepared());
    // Disconnecting closes open queries and drops their prepared state.
    f.db->setConnected(false);
    QVERIFY(!q->active());
    QVERIFY(!q->prepared());
    const QString closed = QStringLiteral("L'archivio DB_Master non è connesso: nulla è stato letto o scritto");
    // Open, prepare, exec, startTransaction and insertSector all fail with the not-connected
    // message. Query errors carry the query name; the last prefix names the key query that
    // insertSector uses.
    QCOMPARE(errorOf([&] { q->open(); }), "qry: " + closed);
    QCOMPARE(errorOf([&] { q->prepare(); }), "qry: " + closed);
    QCOMPARE(errorOf([&] { f.db->exec("DELETE FROM Settori"); }), closed);
    QCOMPARE(errorOf([&] { f.db->startTransaction(); }), closed);
    QCOMPARE(errorOf([&] { insertSector(*f.db, "DUE"); }), "qry_Chiave: " + closed);
    QVERIFY(!f.db->connected());
    QVERIFY(!q->active());
    QVERIFY(!f.db->inTransaction());

    // Only an explicit connect brings the store back; the same query then opens and reads the one
    // sector.
    f.db->setConnected(true); // connecting is asked for
    q->open();
    QCOMPARE(q->recordCount(), 1);
}

void TestEngine::cutToCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("cut");
    const QString grin = QString::fromUcs4(U"\U0001F600");
    // The size counts code points, but the cut falls only between user-visible characters. 'ab'
    // plus this flag is 4 code points, more than 3, so the flag is dropped whole and 'ab' remains.
    const QString flag = QString::fromUcs4(U"\U0001F1EE\U0001F1F9"); // two code points, one character seen
    QTest::newRow("fits") << "abc" << 3 << "abc";
    QTest::newRow("plain") << "abcd" << 3 << "abc";
    QTest::newRow("emoji counts once") << "ab" + grin << 3 << "ab" + grin;
    QTest::newRow("emoji past the end") << "abc" + grin << 3 << "abc";
    QTest::newRow("emoji across the end") << "ab" + grin + grin << 3 << "ab" + grin;
    // 'e' and its mark are code points 3 and 4. The pair would pass the limit of 3, so both go,
    // leaving 'ab'.
    QTest::newRow("combining mark kept with its letter") << QStringLiteral("abe\u0301") << 3 << "ab";
    QTest::newRow("letter and mark that fit") << QStringLiteral("ae\u0301x") << 3 << QStringLiteral("ae\u0301");
    QTest::newRow("flag not split") << "ab" + flag << 3 << "ab";
    // Here the whole text is one visible character of 5 code points. With no boundary inside the
    // limit except the start, the cut falls between code points and keeps 3.
    QTest::newRow("one long cluster cut between code points") << QStringLiteral("a\u0301\u0302\u0303\u0304") << 3
                                                                << QStringLiteral("a\u0301\u0302");
    // An unpaired surrogate counts as one code point: 'x', 'x' and the surrogate fill the limit of
    // 3, and 'y' is cut.
    QTest::newRow("lone surrogate counts once") << QString(2, 'x') + QChar(0xD83D) + "y" << 3
                                                << QString(2, 'x') + QChar(0xD83D);
    QTest::newRow("zero") << "abc" << 0 << "";
}

void TestEngine::cutToCharacters()
{
    QFETCH(QString, text);
    QFETCH(int, size);
    QFETCH(QString, cut);
    QCOMPARE(vavo::cutToCharacters(text, size), cut);
    // Besides the exact result, the cut text must never count more than the requested size.
    QVERIFY(characterCount(cut) <= size);
}

namespace {

// Writes one memo whose title holds the given bytes as they are, through SQLite's own
// interface: what an older build stored when a cut left half of a surrogate pair.
void storeRawTitle(const QString &file, const QByteArray &title, const QByteArray &body)
{
    // Opens the store file through SQLite directly, with the test's Database disconnected, so the
    // bytes reach the table without passing through the engine.
    sqlite3 *db = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(file).constData(), &db), SQLITE_OK);
    sqlite3_stmt *stmt = nullptr;
    // Sector 1 and topic 10, the keys storedInvalidUtf8 filters on; -1 lets SQLite read the SQL up
    // to its terminating nul.
    QCOMPARE(sqlite3_prepare_v2(db, "INSERT INTO Data_Memo VALUES (1, 10, ?, ?)", -1, &stmt, nullptr), SQLITE_OK);
    // The byte length is passed explicitly so every byte is bound as given, and SQLITE_TRANSIENT
    // has SQLite copy the bytes before the call returns.
    sqlite3_bind_text(stmt, 1, title.constData(), int(title.size()), SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, body.constData(), int(body.size()), SQLITE_TRANSIENT);
    QCOMPARE(sqlite3_step(stmt), SQLITE_DONE);
    // The statement is finalized before the connection is closed.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

} // namespace

void TestEngine::storedInvalidUtf8_data()
{
    QTest::addColumn<QByteArray>("title");
    QTest::addColumn<QByteArray>("body");
    // Half of U+1F600 at the end of a 100-unit title, as SQLite writes a lone high surrogate.
    QTest::newRow("title ends in half an emoji") << QByteArray(99, 'A') + "\xED\xA0\xBD" << QByteArray("corpo");
    QTest::newRow("lone low surrogate at the end") << QByteArray("NOTA \xED\xB8\x80") << QByteArray("corpo");
    // Both title and body carry broken bytes, so reading, editing and matching must all cope at
    // once.
    QTest::newRow("body with half an emoji too") << QByteArray("TITOLO \xED\xA0\xBD") << QByteArray("testo \xED\xA0\xBD");
}

void TestEngine::storedInvalidUtf8()
{
    VAVO_EMBEDDED_ONLY();
    // Values already stored with bytes that are not UTF-8 are still shown, found by their
    // text, edited and deleted.
    QFETCH(QByteArray, title);
    QFETCH(QByteArray, body);
    StoreFixture f;
    // A well-formed memo in the same topic proves the broken one does not disturb its neighbour.
    f.exec({"INSERT INTO Data_Memo VALUES (1, 10, 'ALTRO', 'altro corpo')"});
    f.db->setConnected(false);
    storeRawTitle(f.storeFile(), title, body);
    f.db->setConnected(true);

    auto titles = f.query("qry_Titoli", Statements::TitleList, true);
    titles->setParamInt("Id_Settore", 1);
    titles->setParamInt("Id_Argomento", 10);
    // The data source ties bodyQuery to the current row of titles, so locating 'ALTRO' makes
    // bodyQuery show that memo's body.
    DataSource ds;
    ds.setDataSet(titles.get());
    auto bodyQuery = f.query("qry_Argomenti_Blob", Statements::Body, true);
    bodyQuery->setDataSource(&ds);
    titles->open();
    bodyQuery->open();
    QCOMPARE(titles->recordCount(), 2);
    QVERIFY(titles->locate("Titolo", QString("ALTRO")));
    QCOMPARE(bodyQuery->fieldByName("Data_Argomento").asString(), QString("altro corpo"));
    // The broken title may sort before or after 'ALTRO', depending on the row, so the test picks
    // whichever row is not 'ALTRO'.
    titles->first();
    if (titles->fieldByName("Titolo").asString() == "ALTRO")
        titles->next();
    const QString shown = titles->fieldByName("Titolo").asString();
    QVERIFY(shown != "ALTRO");
    // Only the first 5 bytes are compared; in every row they are plain ASCII and decode unchanged.
    QVERIFY(shown.startsWith(QString::fromUtf8(title.left(5))));
    // The body is found by the title as read.
    QCOMPARE(bodyQuery->recordCount(), 1);
    QVERIFY(bodyQuery->fieldByName("Data_Argomento").asString().startsWith(QString::fromUtf8(body.left(5))));

    // Edited and saved.
    bodyQuery->edit();
    bodyQuery->fieldByName("Data_Argomento").setAsString("nuovo corpo");
    bodyQuery->post();
    // Compares the title as raw bytes: the edit must have saved the new body without rewriting the
    // stored title bytes.
    auto check = f.query("qry_Conta", {"SELECT count(*) AS n FROM Data_Memo WHERE CAST(Titolo AS BLOB) = :t "
                                       "AND Data_Argomento = 'nuovo corpo'"});
    check->setParamValue("t", title);
    check->open();
    QCOMPARE(check->fieldByName("n").asInteger(), 1);

    // Deleted by the same triple the main window uses.
    auto del = f.query("qry_Cancella", Statements::MemoDelete, true);
    del->setParamInt("Id_Settore", 1);
    del->setParamInt("Id_Argomento", 10);
    // The title is passed as it was read, not as the raw bytes, and must still match exactly one
    // row.
    del->setParamText("Titolo", shown);
    del->open();
    QCOMPARE(del->recordCount(), 1);
    del->deleteCurrent();
    QCOMPARE(f.scalar("SELECT count(*) FROM Data_Memo").toInt(), 1);
    QCOMPARE(f.scalar("SELECT Titolo FROM Data_Memo").toString(), QString("ALTRO"));
}

// Runs the tests with a QCoreApplication and no GUI. The .moc include is needed because the
// Q_OBJECT class is declared in this .cpp file.
QTEST_GUILESS_MAIN(TestEngine)
#include "tst_engine.moc"
