// Edit mode as the store runs it: start, save, cancel, and what a failed save leaves, on
// the embedded store and (VAVO_TEST_STORE=server) on a server.

#include "StoreFixture.h"

#include "Backup.h"
#include "EditSession.h"
#include "Keys.h"
#include "Statements.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>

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
    void rowLockedByAnotherUser();
    void deleteWaitsForTheEdit();
    void saveAfterLostConnection_data();
    void saveAfterLostConnection();
    void othersWriteDuringTheEdit();
    void changedByAnotherProgram_data();
    void changedByAnotherProgram();
    void backupDuringTheEdit();
    void saveWhileAnotherProgramWrites();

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
    try {
        m.session->start();
        QFAIL("no error");
    } catch (const RowGoneError &e) {
        QCOMPARE(e.message(), EditSession::memoGoneMessage());
    }
    QVERIFY(!m.session->active());
    QCOMPARE(m.row->state(), Query::State::Browse);
}

namespace {

// A second user of the same server store: a connection of its own.
std::unique_ptr<Database> otherUser(const StoreFixture &f)
{
    auto db = std::make_unique<Database>();
    db->setDatabaseName(QStringLiteral("DB_Altro"));
    db->setServer(f.server);
    db->setConnected(true);
    return db;
}

// The same memo as Memo, shown over another user's connection.
struct OtherMemo {
    explicit OtherMemo(Database *db)
    {
        row.setObjectName("qry_Altro");
        row.setDatabase(db);
        row.setSql(Statements::MemoDelete);
        row.setRequestLive(true);
        row.setParamInt("Id_Settore", 1);
        row.setParamInt("Id_Argomento", 2);
        row.setParamText("Titolo", "A");
        row.open();
        session = std::make_unique<EditSession>(db, &row);
    }
    Query row;
    std::unique_ptr<EditSession> session;
};

const QString kLockedMessage = QStringLiteral("Un altro utente sta modificando questo memo: riprovare più tardi, "
                                              "quando avrà salvato o annullato le sue modifiche");

} // namespace

// On a server a memo in edit mode is locked: a second user's start fails at once with its
// own message and leaves no transaction; after the first user's save it goes.
void TestEditSession::rowLockedByAnotherUser()
{
    if (!onServer())
        QSKIP("on the embedded store an edit locks nothing: see othersWriteDuringTheEdit");
    StoreFixture f;
    Memo m(f);
    auto other = otherUser(f);
    OtherMemo o(other.get());
    m.session->start();
    try {
        o.session->start();
        QFAIL("no error");
    } catch (const RowLockedError &e) {
        QCOMPARE(e.message(), kLockedMessage);
    }
    QVERIFY(!o.session->active());
    QVERIFY(!other->inTransaction());
    QCOMPARE(o.row.state(), Query::State::Browse);
    m.row->fieldByName("Data_Argomento").setAsString("dopo");
    m.session->save();
    o.session->start();
    QCOMPARE(o.row.fieldByName("Data_Argomento").asString(), QString("dopo"));
    o.session->cancel();
}

// Another user's delete of a memo in edit mode waits as long as the store's busy time,
// then fails with the "held by another user" message; the memo stays.
void TestEditSession::deleteWaitsForTheEdit()
{
    if (!onServer())
        QSKIP("on the embedded store an edit locks nothing: see othersWriteDuringTheEdit");
    StoreFixture f;
    Memo m(f);
    auto other = std::make_unique<Database>();
    other->setServer(f.server);
    other->setBusyTimeout(200);
    other->setConnected(true);
    m.session->start();
    const QString message = errorOf([&] { deleteMemo(*other, 1, 2, "A"); });
    QVERIFY2(message.startsWith("Il dato è bloccato da un altro utente del catalogo"), qPrintable(message));
    m.session->cancel();
    QCOMPARE(f.rows("SELECT Titolo FROM Data_Memo ORDER BY Titolo"), (QStringList{"A", "B"}));
    QVERIFY(deleteMemo(*other, 1, 2, "A"));
}

void TestEditSession::saveAfterLostConnection_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("afterSecondSave");
    QTest::newRow("deleted") << "DELETE FROM Data_Memo WHERE Titolo = 'A'"
                             << "Il memo non è stato salvato: un altro utente lo ha cancellato o gli ha cambiato "
                                "titolo. Il testo resta aperto: copiarlo per conservarlo altrove, poi annullare le "
                                "modifiche"
                             << QStringList{"B=b"};
    QTest::newRow("deleted and made again")
        << "DELETE FROM Data_Memo WHERE Titolo = 'A'; INSERT INTO Data_Memo VALUES (1, 2, 'A', 'altro')"
        << "Mentre la connessione era interrotta un altro utente ha modificato questo memo: nulla è stato salvato. Il "
           "testo resta aperto: salvando di nuovo sostituisce quello dell'altro utente, annullando le modifiche si "
           "vede il suo"
        << QStringList{"A=mio", "B=b"};
    QTest::newRow("saved by another")
        << "UPDATE Data_Memo SET Data_Argomento = 'altro' WHERE Titolo = 'A'"
        << "Mentre la connessione era interrotta un altro utente ha modificato questo memo: nulla è stato salvato. Il "
           "testo resta aperto: salvando di nuovo sostituisce quello dell'altro utente, annullando le modifiche si "
           "vede il suo"
        << QStringList{"A=mio", "B=b"};
    QTest::newRow("being edited by another")
        << "edit"
        << "Mentre la connessione era interrotta un altro utente ha cominciato a modificare questo memo: nulla è stato "
           "salvato. Il testo resta aperto: riprovare a salvare più tardi"
        << QStringList{"A=mio", "B=b"};
}

// The connection drops during an edit, which frees the memo's lock, and another user
// changes the memo meanwhile: the save never writes over that unawares. It says what
// happened and keeps the session with the typed text.
void TestEditSession::saveAfterLostConnection()
{
    if (!onServer())
        QSKIP("a connection to lose exists on a server only");
    QFETCH(QString, meanwhile);
    QFETCH(QString, message);
    QFETCH(QStringList, afterSecondSave);
    StoreFixture f;
    Memo m(f);
    auto other = otherUser(f);
    OtherMemo o(other.get());
    m.session->start();
    m.row->fieldByName("Data_Argomento").setAsString("mio");
    QSqlQuery admin(other->connection());
    // Waits until the connection has gone, and its lock with it.
    QVERIFY(admin.exec("SELECT pg_terminate_backend(pid, 10000) FROM pg_stat_activity "
                       "WHERE datname = current_database() AND pid <> pg_backend_pid()"));
    if (meanwhile == "edit") {
        o.session->start();
    } else {
        for (const QString &sql : meanwhile.split("; "))
            QVERIFY2(admin.exec(sql), qPrintable(admin.lastError().text()));
    }

    // The first save finds the connection gone; the next one connects again.
    QVERIFY(errorOf([&] { m.session->save(); }).contains("si è interrotta"));
    QCOMPARE(errorOf([&] { m.session->save(); }), message);
    QVERIFY(m.session->active());
    QCOMPARE(m.row->state(), Query::State::Edit);
    QCOMPARE(m.row->fieldByName("Data_Argomento").asString(), QString("mio"));

    // Saving again: over the other user's text once told, after the other user's edit ends,
    // never on a memo that is gone.
    if (o.session->active())
        o.session->cancel();
    const QString again = errorOf([&] { m.session->save(); });
    if (afterSecondSave.contains("A=mio"))
        QCOMPARE(again, QString("<no error>"));
    else
        QCOMPARE(again, message);
    QCOMPARE(f.rows("SELECT Titolo, Data_Argomento FROM Data_Memo ORDER BY Titolo"), afterSecondSave);
    if (m.session->active())
        m.session->cancel();
    QVERIFY(!m.session->active());
}

namespace {

struct Run {
    int exitCode = -1;
    QString output;
};

// A program of its own, as another process writing the store is.
Run runProgram(const QString &program, const QStringList &args)
{
    QProcess p;
    p.setProcessChannelMode(QProcess::MergedChannels);
    p.start(program, args);
    if (!p.waitForFinished(60000)) {
        p.kill();
        p.waitForFinished();
    }
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1, QString::fromUtf8(p.readAll())};
}

// The sqlite3 shell writing the store from another process, waiting for a lock as long as
// the program itself does.
Run shell(const StoreFixture &f, const QString &sql)
{
    return runProgram(QStandardPaths::findExecutable(QStringLiteral("sqlite3")),
                      {QStringLiteral("-cmd"), QStringLiteral(".timeout 5000"), f.storeFile(), sql});
}

#define NEED_SHELL()                                                                                                   \
    do {                                                                                                               \
        if (onServer())                                                                                                \
            QSKIP("on a server the edited memo's row is locked; other rows are free (see the clients test)");          \
        if (QStandardPaths::findExecutable(QStringLiteral("sqlite3")).isEmpty())                                       \
            QSKIP("the sqlite3 shell is not installed (scripts/setup.sh installs it with VAVO_WITH_TEST_TOOLS=1)");   \
    } while (false)

} // namespace

// The embedded store is free while a memo is in edit mode: other processes (a shell, the
// program's own tool writing the search index) write as they do in view mode, the program
// reads what they commit, and the edit still saves, or cancels, as a transaction.
void TestEditSession::othersWriteDuringTheEdit()
{
    NEED_SHELL();
    StoreFixture f;
    Memo m(f);
    QElapsedTimer clock;
    clock.start();
    QVERIFY(shell(f, "INSERT INTO Data_Memo VALUES (1, 2, 'V', 'in vista')").exitCode == 0);
    qInfo("another process's write while viewing: %lld ms", clock.elapsed());
    QVERIFY(shell(f, "DELETE FROM Data_Memo WHERE Titolo = 'V'").exitCode == 0);

    m.session->start();
    QVERIFY(f.db->inTransaction());
    m.row->fieldByName("Data_Argomento").setAsString("mio");

    clock.start();
    const Run timed = shell(f, "INSERT INTO Data_Memo VALUES (1, 2, 'V', 'in modifica')");
    qInfo("another process's write during the edit: %lld ms", clock.elapsed());
    QVERIFY2(timed.exitCode == 0, qPrintable(timed.output));
    const Run write = shell(f, "DELETE FROM Data_Memo WHERE Titolo = 'V'; "
                               "UPDATE Data_Memo SET Data_Argomento = 'altro b' WHERE Titolo = 'B'; "
                               "INSERT INTO Data_Memo VALUES (1, 2, 'C', 'nuovo')");
    QVERIFY2(write.exitCode == 0, qPrintable(write.output));
    const Run reindex = runProgram(QStringLiteral(VAVO_STORE_TOOL), {QStringLiteral("reindex"), f.programDir()});
    QVERIFY2(reindex.exitCode == 0, qPrintable(reindex.output));
    QVERIFY(f.db->inTransaction());
    QCOMPARE(f.rows("SELECT Titolo, Data_Argomento FROM Data_Memo ORDER BY Titolo"),
             (QStringList{"A=prima", "B=altro b", "C=nuovo"}));

    m.session->save();
    QVERIFY(!m.session->active());
    QCOMPARE(f.rows("SELECT Titolo, Data_Argomento FROM Data_Memo ORDER BY Titolo"),
             (QStringList{"A=mio", "B=altro b", "C=nuovo"}));
    // The save's write went through the search queue's triggers as any other.
    QCOMPARE(f.rows("SELECT Titolo FROM Search_Queue"), QStringList{"A"});

    m.session->start();
    m.row->fieldByName("Data_Argomento").setAsString("annullato");
    QVERIFY2(shell(f, "DELETE FROM Data_Memo WHERE Titolo = 'C'").exitCode == 0, "the shell could not write");
    m.session->cancel();
    QVERIFY(!f.db->inTransaction());
    QCOMPARE(m.row->fieldByName("Data_Argomento").asString(), QString("mio"));
    QCOMPARE(f.rows("SELECT Titolo, Data_Argomento FROM Data_Memo ORDER BY Titolo"),
             (QStringList{"A=mio", "B=altro b"}));

    // A cancel shows the memo as stored, also when another program wrote it meanwhile.
    m.session->start();
    m.row->fieldByName("Data_Argomento").setAsString("annullato");
    QVERIFY2(shell(f, "UPDATE Data_Memo SET Data_Argomento = 'altro a' WHERE Titolo = 'A'").exitCode == 0,
             "the shell could not write");
    m.session->cancel();
    QCOMPARE(m.row->state(), Query::State::Browse);
    QCOMPARE(m.row->fieldByName("Data_Argomento").asString(), QString("altro a"));
    m.session->start();
    QCOMPARE(m.row->fieldByName("Data_Argomento").asString(), QString("altro a"));
    m.session->cancel();
}

void TestEditSession::changedByAnotherProgram_data()
{
    QTest::addColumn<QString>("meanwhile");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QStringList>("afterSecondSave");
    const QString changed = "Il memo non è stato salvato: mentre era in modifica un altro programma lo ha cambiato "
                            "nell'archivio. Il testo resta aperto: salvando di nuovo sostituisce quello dell'altro "
                            "programma, annullando le modifiche si vede il suo";
    const QString gone = "Il memo non è stato salvato: mentre era in modifica un altro programma lo ha cancellato o "
                         "gli ha cambiato titolo. Il testo resta aperto: copiarlo per conservarlo altrove, poi "
                         "annullare le modifiche";
    QTest::newRow("saved by another") << "UPDATE Data_Memo SET Data_Argomento = 'altro' WHERE Titolo = 'A'" << changed
                                      << QStringList{"A=mio", "B=b"};
    QTest::newRow("deleted") << "DELETE FROM Data_Memo WHERE Titolo = 'A'" << gone << QStringList{"B=b"};
    QTest::newRow("title changed") << "UPDATE Data_Memo SET Titolo = 'Z' WHERE Titolo = 'A'" << gone
                                   << QStringList{"B=b", "Z=prima"};
    // The same title made again is another row: written over only once told.
    QTest::newRow("deleted and made again")
        << "DELETE FROM Data_Memo WHERE Titolo = 'A'; INSERT INTO Data_Memo VALUES (1, 2, 'A', 'altro')" << changed
        << QStringList{"A=mio", "B=b"};
    // Another memo given the edited row's identity: never written over.
    QTest::newRow("row identity reused")
        << "DELETE FROM Data_Memo WHERE Titolo = 'A'; INSERT INTO Data_Memo (rowid, Id_Settore, Id_Argomento, "
           "Titolo, Data_Argomento) VALUES (1, 1, 2, 'X', 'altro')"
        << gone << QStringList{"B=b", "X=altro"};
}

// Another program changed the memo while it was in edit mode: the save never writes over
// that unawares. It says what happened, keeps the session with the typed text and frees the
// store; a second save writes over a changed memo, never a memo that is gone.
void TestEditSession::changedByAnotherProgram()
{
    NEED_SHELL();
    QFETCH(QString, meanwhile);
    QFETCH(QString, message);
    QFETCH(QStringList, afterSecondSave);
    StoreFixture f;
    Memo m(f);
    QCOMPARE(f.rows("SELECT rowid FROM Data_Memo WHERE Titolo = 'A'"), QStringList{"1"});
    m.session->start();
    m.row->fieldByName("Data_Argomento").setAsString("mio");
    const Run write = shell(f, meanwhile);
    QVERIFY2(write.exitCode == 0, qPrintable(write.output));
    const QStringList stored = f.rows("SELECT Titolo, Data_Argomento FROM Data_Memo ORDER BY Titolo");

    QCOMPARE(errorOf([&] { m.session->save(); }), message);
    QVERIFY(m.session->active());
    QCOMPARE(m.row->state(), Query::State::Edit);
    QCOMPARE(m.row->fieldByName("Data_Argomento").asString(), QString("mio"));
    QCOMPARE(f.rows("SELECT Titolo, Data_Argomento FROM Data_Memo ORDER BY Titolo"), stored);
    // Nothing of the store is held while the user decides.
    QVERIFY2(shell(f, "INSERT INTO Data_Memo VALUES (3, 3, 'LIBERO', '')").exitCode == 0, "the store is held");
    QVERIFY2(shell(f, "DELETE FROM Data_Memo WHERE Titolo = 'LIBERO'").exitCode == 0, "the store is held");

    const QString again = errorOf([&] { m.session->save(); });
    QCOMPARE(again, afterSecondSave.contains("A=mio") ? QString("<no error>") : message);
    QCOMPARE(f.rows("SELECT Titolo, Data_Argomento FROM Data_Memo ORDER BY Titolo"), afterSecondSave);
    if (m.session->active()) {
        m.session->cancel(); // shows what the statement finds now: nothing
        QVERIFY(m.row->active());
        QVERIFY(m.row->isEmpty());
    }
    QVERIFY(!m.session->active());
}

// A backup taken during an edit copies the store as committed: what other programs wrote
// meanwhile, never the edit's own write before its commit; and the edit saves after it.
void TestEditSession::backupDuringTheEdit()
{
    NEED_SHELL();
    StoreFixture f;
    Memo m(f);
    QTemporaryDir out;
    const auto copied = [&](const QString &name) {
        const QString file = out.filePath(name);
        backup::copyStore(f.storeFile(), file);
        QSqlDatabase copy = QSqlDatabase::addDatabase("QSQLITE", name);
        copy.setDatabaseName(file);
        QStringList rows;
        if (copy.open()) {
            QSqlQuery q(copy);
            q.exec("SELECT Titolo, Data_Argomento FROM Data_Memo ORDER BY Titolo");
            while (q.next())
                rows << q.value(0).toString() + "=" + q.value(1).toString();
        }
        copy = QSqlDatabase();
        QSqlDatabase::removeDatabase(name);
        return rows;
    };
    m.session->start();
    m.row->fieldByName("Data_Argomento").setAsString("mio");
    QVERIFY2(shell(f, "UPDATE Data_Memo SET Data_Argomento = 'altro b' WHERE Titolo = 'B'").exitCode == 0,
             "the shell could not write");
    QCOMPARE(copied("typing"), (QStringList{"A=prima", "B=altro b"}));

    // Written and not yet committed: held by this connection alone.
    f.db->beginWriting();
    m.row->post();
    QCOMPARE(copied("posted"), (QStringList{"A=prima", "B=altro b"}));
    QVERIFY(backup::integrityProblems(out.filePath("posted")).isEmpty());
    m.session->save();
    QVERIFY(!m.session->active());
    QCOMPARE(copied("saved"), (QStringList{"A=mio", "B=altro b"}));
}

// The save takes the write lock only now: while another program holds it the save waits as
// long as the store's busy time, then says so and keeps the session; once the other program
// is done the same save goes through.
void TestEditSession::saveWhileAnotherProgramWrites()
{
    NEED_SHELL();
    StoreFixture f;
    Memo m(f);
    m.session->start();
    m.row->fieldByName("Data_Argomento").setAsString("mio");

    QProcess holder; // the sqlite3 shell in the middle of a writing transaction
    holder.start(QStandardPaths::findExecutable(QStringLiteral("sqlite3")), {f.storeFile()});
    QVERIFY(holder.waitForStarted());
    holder.write("BEGIN IMMEDIATE;\nINSERT INTO Data_Memo VALUES (9, 9, 'ALTRO', 'x');\n");
    {
        QSqlDatabase probe = QSqlDatabase::addDatabase("QSQLITE", "probe");
        probe.setDatabaseName(f.storeFile());
        probe.setConnectOptions("QSQLITE_BUSY_TIMEOUT=0");
        QVERIFY(probe.open());
        const auto held = [&] {
            QSqlQuery q(probe);
            if (q.exec("BEGIN IMMEDIATE")) {
                q.exec("ROLLBACK");
                return false;
            }
            return true;
        };
        QTRY_VERIFY_WITH_TIMEOUT(held(), 20000);
        probe = QSqlDatabase();
        QSqlDatabase::removeDatabase("probe");
    }
    const QString message = errorOf([&] { m.session->save(); });
    QVERIFY2(message.contains("è bloccato da un altro programma: nulla è stato scritto"), qPrintable(message));
    QVERIFY(m.session->active());
    QCOMPARE(m.row->state(), Query::State::Edit);
    QCOMPARE(m.row->fieldByName("Data_Argomento").asString(), QString("mio"));

    holder.write("COMMIT;\n.quit\n");
    holder.closeWriteChannel();
    QVERIFY(holder.waitForFinished(20000));
    m.session->save();
    QVERIFY(!m.session->active());
    QCOMPARE(f.rows("SELECT Titolo, Data_Argomento FROM Data_Memo ORDER BY Titolo"),
             (QStringList{"A=mio", "ALTRO=x", "B=b"}));
}

QTEST_GUILESS_MAIN(TestEditSession)
#include "tst_edit_session.moc"
