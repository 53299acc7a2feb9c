// Edit mode as the store runs it: start, save, cancel, and what a failed save leaves, on
// the embedded store and (VAVO_TEST_STORE=server) on a server.

#include "StoreFixture.h"

#include "EditSession.h"
#include "Statements.h"

using namespace vavo;
using namespace vavo::testing;

class TestEditSession : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        VAVO_NEED_STORE();
        isolateUserFolders(m_home);
    }
    void saveAndCancel();
    void failedPostKeepsTheSession();
    void failedCommitKeepsWhatWasPosted();
    void startOnAVanishedRow();

private:
    struct Memo {
        explicit Memo(StoreFixture &f)
        {
            f.exec({"INSERT INTO Data_Memo VALUES (1, 2, 'A', 'prima')", "INSERT INTO Data_Memo VALUES (1, 2, 'B', 'b')"});
            row = f.query("qry_Memo", Statements::MemoDelete, true);
            row->setParamInt("Id_Settore", 1);
            row->setParamInt("Id_Argomento", 2);
            row->setParamText("Titolo", "A");
            row->open();
            session = std::make_unique<EditSession>(f.db.get(), row.get());
        }
        std::unique_ptr<Query> row;
        std::unique_ptr<EditSession> session;
    };

    QTemporaryDir m_home;
};

void TestEditSession::saveAndCancel()
{
    StoreFixture f;
    Memo m(f);
    QVERIFY(!m.session->active());
    m.session->start();
    QVERIFY(m.session->active());
    QCOMPARE(m.row->state(), Query::State::Edit);
    m.row->fieldByName("Data_Argomento").setAsString("dopo");
    m.session->save();
    QVERIFY(!m.session->active());
    QCOMPARE(m.row->state(), Query::State::Browse);
    QCOMPARE(f.rows("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = 'A'"), QStringList{"dopo"});

    m.session->start();
    m.row->fieldByName("Data_Argomento").setAsString("annullato");
    m.session->cancel();
    QVERIFY(!m.session->active());
    QCOMPARE(m.row->fieldByName("Data_Argomento").asString(), QString("dopo"));
    QCOMPARE(f.rows("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = 'A'"), QStringList{"dopo"});
    m.session->save(); // outside a session: nothing
    m.session->cancel();
}

// A post the store refuses (a title its topic holds) leaves the session and the values;
// the same session then saves the corrected row.
void TestEditSession::failedPostKeepsTheSession()
{
    StoreFixture f;
    Memo m(f);
    m.session->start();
    m.row->fieldByName("Titolo").setAsString("B");
    m.row->fieldByName("Data_Argomento").setAsString("testo nuovo");
    QCOMPARE(errorOf([&] { m.session->save(); }), QString("Esiste già un memo con questo titolo in questo argomento"));
    QVERIFY(m.session->active());
    QCOMPARE(m.row->state(), Query::State::Edit);
    QCOMPARE(m.row->fieldByName("Data_Argomento").asString(), QString("testo nuovo"));
    QVERIFY(!f.db->transactionLost());
    m.row->fieldByName("Titolo").setAsString("C");
    m.session->save();
    QVERIFY(!m.session->active());
    QCOMPARE(f.rows("SELECT Titolo, Data_Argomento FROM Data_Memo ORDER BY Titolo"), (QStringList{"B=b", "C=testo nuovo"}));
}

// A commit the store refuses (a deferred rule broken by the update): the session stays,
// the row holds what was posted; a cancel shows the stored row again.
void TestEditSession::failedCommitKeepsWhatWasPosted()
{
    StoreFixture f;
    Memo m(f);
    f.exec({"CREATE TABLE Guard (Id INTEGER PRIMARY KEY)",
            "CREATE TABLE Guarded (Ref INTEGER REFERENCES Guard (Id) DEFERRABLE INITIALLY DEFERRED)"});
    if (onServer()) {
        f.exec({"CREATE FUNCTION breaks() RETURNS trigger LANGUAGE plpgsql AS "
                "$$BEGIN INSERT INTO Guarded VALUES (42); RETURN NEW; END$$",
                "CREATE TRIGGER breaks AFTER UPDATE ON Data_Memo FOR EACH ROW EXECUTE FUNCTION breaks()"});
    } else {
        f.exec({"CREATE TRIGGER breaks AFTER UPDATE ON Data_Memo BEGIN INSERT INTO Guarded VALUES (42); END",
                "PRAGMA foreign_keys = ON"});
    }
    m.session->start();
    m.row->fieldByName("Data_Argomento").setAsString("posted");
    QVERIFY(errorOf([&] { m.session->save(); }) != QString("<no error>"));
    QVERIFY(m.session->active());
    QCOMPARE(m.row->state(), Query::State::Edit);
    QCOMPARE(m.row->fieldByName("Data_Argomento").asString(), QString("posted"));
    m.session->cancel();
    QVERIFY(!m.session->active());
    QCOMPARE(m.row->state(), Query::State::Browse);
    QCOMPARE(m.row->fieldByName("Data_Argomento").asString(), QString("prima"));
    QCOMPARE(f.rows("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = 'A'"), QStringList{"prima"});
}

// The row went since it was read (another program deleted it): starting says so and leaves
// no session behind.
void TestEditSession::startOnAVanishedRow()
{
    StoreFixture f;
    Memo m(f);
    f.exec({"DELETE FROM Data_Memo WHERE Titolo = 'A'"});
    QCOMPARE(errorOf([&] { m.session->start(); }), QString("qry_Memo: la riga non esiste più nell'archivio"));
    QVERIFY(!m.session->active());
    QCOMPARE(m.row->state(), Query::State::Browse);
}

QTEST_GUILESS_MAIN(TestEditSession)
#include "tst_edit_session.moc"
