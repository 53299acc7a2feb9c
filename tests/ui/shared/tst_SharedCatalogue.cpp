// The main window on a catalogue shared on a server: what another client commits shows in
// the sector, topic and title lists and in the body without moving the user from the
// sector, topic and memo in front of them, and never during edit mode. The other client
// is a process of its own (notify_writer) writing through the store's layer.
#include "Memo_Unit1.h"

#include "DBRichEdit.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "MessageBoxes.h"
#include "ModalWindows.h"
#include "OwnServer.h"
#include "ProgramFolder.h"
#include "ServerDriver.h"
#include "ServerFile.h"
#include "ServerStore.h"
#include "UserFolders.h"

#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QUuid>

#include <atomic>
#include <csignal>
#include <memory>
#include <thread>

namespace {

// A program folder whose server file names this process's server database, seeded with
// sector 1 LAVORO (topics 10 NOTE and 11 VUOTO) and the memos ALFA, BETA and GAMMA of NOTE;
// the main window over it on NOTE with BETA picked.
class Fixture {
public:
    /// slot: the process's database on the server VAVO_PG_URI names when it is first used.
    explicit Fixture(int slot = 0)
    {
        QVERIFY(m_root.isValid());
        vavo::testing::isolateUserFolders(m_root);
        m_program = m_root.filePath(QStringLiteral("program"));
        QDir().mkpath(m_program);
        vavo::initProgramFolder(m_program);
        uri = vavo::testing::freshServerStore(slot);
        QFile file(vavo::serverFilePath(m_program));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[server]\nuri=" + uri.toUtf8() + "\n");
        file.close();
        m_connection = QUuid::createUuid().toString();
        vavo::openServer(vavo::ServerAddress::parse(uri), m_connection);
        for (const char *sql : {"INSERT INTO Settori VALUES (1, 'LAVORO')", "INSERT INTO Argomenti VALUES (1, 10, 'NOTE')",
                                "INSERT INTO Argomenti VALUES (1, 11, 'VUOTO')",
                                "INSERT INTO Data_Memo VALUES (1, 10, 'ALFA', 'testo alfa')",
                                "INSERT INTO Data_Memo VALUES (1, 10, 'BETA', 'testo beta')",
                                "INSERT INTO Data_Memo VALUES (1, 10, 'GAMMA', 'testo gamma')"}) {
            QSqlQuery q(QSqlDatabase::database(m_connection, false));
            QVERIFY2(q.exec(QLatin1String(sql)), qPrintable(q.lastError().text()));
        }

        window = std::make_unique<TForm1>(m_program);
        window->show();
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(window->Database1->isServer());
        window->changeWatch->setDelay(50);
        sectors = window->findChild<vavo::LookupComboBox *>(QStringLiteral("rxlc_Settore"));
        topics = window->findChild<vavo::LookupComboBox *>(QStringLiteral("RxLC_Argomenti"));
        titles = window->findChild<vavo::LookupListBox *>(QStringLiteral("DBLookupListBox1"));
        body = window->findChild<vavo::DBRichEdit *>(QStringLiteral("RxDBRichEdit1"));
        QVERIFY(sectors && topics && titles && body);

        // As the user leaves it: sector LAVORO, topic NOTE, memo BETA.
        sectors->setValue(QStringLiteral("1"));
        window->rxlc_SettoreCloseUp();
        topics->setValue(QStringLiteral("10"));
        window->RxLC_ArgomentiCloseUp();
        QVERIFY(titles->pickKey(QStringLiteral("BETA")));
        QCOMPARE(shown(), QStringLiteral("1/10/BETA: testo beta"));
    }

    ~Fixture()
    {
        if (window) {
            vavo::RecordingMessageBoxes closing;
            window->close();
            window.reset();
        }
        for (const auto &box : m_boxes.boxes())
            qWarning("box outside a check: %s", qPrintable(box.text));
        QSqlDatabase::removeDatabase(m_connection);
    }

    /// One write by another client, from a process of its own.
    void other(const QStringList &args)
    {
        QProcess writer;
        writer.start(QStringLiteral(VAVO_NOTIFY_WRITER), QStringList{uri} + args);
        QVERIFY(writer.waitForFinished(30000));
        QCOMPARE(QString::fromUtf8(writer.readAllStandardError()), QString());
        QCOMPARE(writer.exitCode(), 0);
    }

    /// The pickers' values, the memo current in the title list and the body shown.
    QString shown() const
    {
        return QStringLiteral("%1/%2/%3: %4")
            .arg(sectors->value(), topics->value(), titles->selectedItem(), body->toPlainText());
    }
    /// The rows of a query's column, in order.
    static QStringList column(vavo::Query *q, const QString &field)
    {
        QStringList out;
        if (!q->active())
            return out;
        const int c = q->fieldByName(field).index();
        for (int row = 0; row < q->recordCount(); ++row)
            out << q->value(row, c).toString();
        return out;
    }
    QStringList titleRows() const { return column(window->qry_Titoli, QStringLiteral("Titolo")); }
    /// The test's own connection to the catalogue, as another user's.
    QSqlDatabase sql() const { return QSqlDatabase::database(m_connection, false); }

    QString uri;
    std::unique_ptr<TForm1> window;
    vavo::LookupComboBox *sectors = nullptr;
    vavo::LookupComboBox *topics = nullptr;
    vavo::LookupListBox *titles = nullptr;
    vavo::DBRichEdit *body = nullptr;

private:
    vavo::RecordingMessageBoxes m_boxes;
    QTemporaryDir m_root;
    QString m_program;
    QString m_connection;
};

/// Counts in *waited the times the window's change watch, holding a change to the titles,
/// asked whether the window was busy and was told to wait: the proof that a change came
/// and was held back, rather than not come yet.
void countWaits(Fixture &f, int *waited)
{
    TForm1 *window = f.window.get();
    window->changeWatch->setBusyCheck([window, waited] {
        const bool busy = window->ListsBusy();
        if (busy && window->changeWatch->pending().testFlag(vavo::ChangeWatch::Titles))
            ++*waited;
        return busy;
    });
}

} // namespace

class TestSharedCatalogue : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void othersRowsShowAndTheUserStays();
    void othersBodyShows();
    void deletedMemoGivesWayToItsNeighbour();
    void editModeWaitsForItsEnd();
    void dialogWaitsForItsEnd();
    void refusedDeleteKeepsTheListAndBody();
    void saveToAServerThatStopsAnswering();
    void idleWindowHearsAgainAfterAServerRestart();
};

void TestSharedCatalogue::initTestCase()
{
    if (qEnvironmentVariableIsEmpty("VAVO_PG_URI"))
        QSKIP("VAVO_PG_URI is not set: no PostgreSQL server to run on");
}

void TestSharedCatalogue::othersRowsShowAndTheUserStays()
{
    Fixture f;
    f.body->setFocus();
    QVERIFY(f.body->hasFocus());
    // The word "beta" selected in the body, to copy it.
    QTextCursor selection(f.body->document());
    selection.setPosition(6);
    selection.setPosition(10, QTextCursor::KeepAnchor);
    f.body->setTextCursor(selection);
    QCOMPARE(f.body->textCursor().selectedText(), QStringLiteral("beta"));

    // Rows that sort before the current ones, so that the current row's place changes.
    f.other({"sector", "ARCHIVIO"});
    QTRY_COMPARE(Fixture::column(f.window->qry_Settori, "Descrizione"), (QStringList{"ARCHIVIO", "LAVORO"}));
    QCOMPARE(f.shown(), QStringLiteral("1/10/BETA: testo beta"));

    f.other({"topic", "1", "APPUNTI"});
    QTRY_COMPARE(Fixture::column(f.window->qry_Argomenti, "Descrizione"), (QStringList{"APPUNTI", "NOTE", "VUOTO"}));
    QCOMPARE(f.shown(), QStringLiteral("1/10/BETA: testo beta"));

    f.other({"memo", "1", "10", "AAA", "testo aaa"});
    QTRY_COMPARE(f.titleRows(), (QStringList{"AAA", "ALFA", "BETA", "GAMMA"}));
    QCOMPARE(f.shown(), QStringLiteral("1/10/BETA: testo beta"));
    QCOMPARE(f.window->qry_Titoli->recNo(), 2);

    f.other({"rename-sector", "1", "UFFICIO"});
    QTRY_COMPARE(f.sectors->displayText(), QStringLiteral("UFFICIO"));
    QCOMPARE(f.shown(), QStringLiteral("1/10/BETA: testo beta"));

    // A memo of another topic: the lists read again show the same.
    QSignalSpy reread(f.window->changeWatch, &vavo::ChangeWatch::rereadDue);
    f.other({"memo", "1", "11", "ZETA", "testo zeta"});
    QTRY_VERIFY(!reread.isEmpty()); // the window has read its lists again since
    QVERIFY(reread.first().at(0).value<vavo::ChangeWatch::Lists>().testFlag(vavo::ChangeWatch::Titles));
    QCOMPARE(f.titleRows(), (QStringList{"AAA", "ALFA", "BETA", "GAMMA"}));
    QCOMPARE(f.shown(), QStringLiteral("1/10/BETA: testo beta"));
    // Reading the lists again never took the keyboard focus away from the body, nor the
    // selection in it.
    QVERIFY(f.body->hasFocus());
    QCOMPARE(f.body->textCursor().selectedText(), QStringLiteral("beta"));
}

void TestSharedCatalogue::othersBodyShows()
{
    Fixture f;
    f.other({"body", "1", "10", "BETA", "testo beta, riscritto da un collega"});
    QTRY_COMPARE(f.shown(), QStringLiteral("1/10/BETA: testo beta, riscritto da un collega"));
}

void TestSharedCatalogue::deletedMemoGivesWayToItsNeighbour()
{
    Fixture f;
    f.other({"delete-memo", "1", "10", "BETA"});
    QTRY_COMPARE(f.titleRows(), (QStringList{"ALFA", "GAMMA"}));
    QCOMPARE(f.shown(), QStringLiteral("1/10/GAMMA: testo gamma"));
    // The last one gone: the one before it.
    f.other({"delete-memo", "1", "10", "GAMMA"});
    QTRY_COMPARE(f.titleRows(), QStringList{"ALFA"});
    QCOMPARE(f.shown(), QStringLiteral("1/10/ALFA: testo alfa"));
}

void TestSharedCatalogue::editModeWaitsForItsEnd()
{
    Fixture f;
    f.window->findChild<QAction *>("edita1")->trigger();
    QVERIFY(f.window->Database1->inTransaction());
    f.body->moveCursor(QTextCursor::End);
    f.body->setFocus();
    QTest::keyClicks(f.body, " e altro");

    // Another listener of the catalogue hears both changes: they have been told. The
    // window's own connection, inside the edit's transaction, is given them by the server
    // when the transaction ends.
    vavo::Database listener;
    listener.setDatabaseName(QStringLiteral("listener"));
    listener.setServer(f.uri);
    listener.setConnected(true);
    QSignalSpy heard(&listener, &vavo::Database::changedElsewhere);
    f.other({"memo", "1", "10", "AAA", "testo aaa"});
    f.other({"topic", "1", "APPUNTI"});
    QTRY_COMPARE(heard.size(), 2);
    QCOMPARE(f.titleRows(), (QStringList{"ALFA", "BETA", "GAMMA"}));
    QCOMPARE(Fixture::column(f.window->qry_Argomenti, "Descrizione"), (QStringList{"NOTE", "VUOTO"}));
    QCOMPARE(f.body->toPlainText(), QStringLiteral("testo beta e altro"));
    QVERIFY(f.window->Database1->inTransaction());

    f.window->findChild<QAction *>("Salvamodifiche1")->trigger();
    QVERIFY(!f.window->Database1->inTransaction());
    QTRY_COMPARE(f.titleRows(), (QStringList{"AAA", "ALFA", "BETA", "GAMMA"}));
    QTRY_COMPARE(Fixture::column(f.window->qry_Argomenti, "Descrizione"), (QStringList{"APPUNTI", "NOTE", "VUOTO"}));
    QCOMPARE(f.shown(), QStringLiteral("1/10/BETA: testo beta e altro"));
}

void TestSharedCatalogue::dialogWaitsForItsEnd()
{
    int waited = 0;
    Fixture f;
    countWaits(f, &waited);
    // The sector dialog stays open while another client adds a memo.
    bool readWhileOpen = true;
    bool heldBack = false;
    vavo::ScriptedModalWindows dialogs([&](QDialog &dialog) {
        dialog.setModal(true);
        dialog.show();
        f.other({"memo", "1", "10", "AAA", "testo aaa"});
        heldBack = QTest::qWaitFor([&] { return waited >= 2; }, 10000);
        readWhileOpen = f.titleRows().contains("AAA");
        dialog.hide();
        return int(QDialog::Rejected);
    });
    f.window->findChild<QAction *>("Nuovosettore1")->trigger();
    QCOMPARE(dialogs.count(), 1);
    QVERIFY(heldBack);
    QVERIFY(!readWhileOpen);
    QTRY_COMPARE(f.titleRows(), (QStringList{"AAA", "ALFA", "BETA", "GAMMA"}));
    QCOMPARE(f.shown(), QStringLiteral("1/10/BETA: testo beta"));
}


// "Cancella memo" on a memo another user holds in edit mode is refused: the title list and
// the body stay as they were, and once the other user lets go the same command deletes it.
void TestSharedCatalogue::refusedDeleteKeepsTheListAndBody()
{
    Fixture f;
    QSqlQuery hold(f.sql());
    QVERIFY(hold.exec("BEGIN"));
    QVERIFY(hold.exec("SELECT * FROM data_memo WHERE titolo = 'BETA' FOR UPDATE NOWAIT"));
    QAction *remove = f.window->findChild<QAction *>("Cancellatitolo1");
    QVERIFY(remove);
    {
        vavo::RecordingMessageBoxes boxes;
        boxes.setNextAnswer(vavo::MessageBoxes::Answer::Yes);
        remove->trigger();
        QCOMPARE(boxes.boxes().size(), size_t(2));
        QCOMPARE(boxes.boxes().front().kind, vavo::MessageBoxes::Kind::Question);
        QCOMPARE(boxes.boxes().back().kind, vavo::MessageBoxes::Kind::Error);
        QVERIFY2(boxes.boxes().back().text.contains("bloccato da un altro utente"),
                 qPrintable(boxes.boxes().back().text));
    }
    QCOMPARE(f.titleRows(), (QStringList{"ALFA", "BETA", "GAMMA"}));
    QCOMPARE(f.shown(), QStringLiteral("1/10/BETA: testo beta"));
    QVERIFY(!QGuiApplication::overrideCursor());
    QVERIFY(!f.window->Database1->inTransaction());

    // The lists still follow the others' changes.
    f.other({"memo", "1", "10", "AAA", "testo aaa"});
    QTRY_COMPARE(f.titleRows(), (QStringList{"AAA", "ALFA", "BETA", "GAMMA"}));
    QCOMPARE(f.shown(), QStringLiteral("1/10/BETA: testo beta"));

    QVERIFY(hold.exec("COMMIT"));
    {
        vavo::RecordingMessageBoxes boxes;
        boxes.setNextAnswer(vavo::MessageBoxes::Answer::Yes);
        remove->trigger();
        QCOMPARE(boxes.texts(), QStringList{"Vuoi veramente cancellare il titolo e il testo associato ?"});
    }
    QCOMPARE(f.titleRows(), (QStringList{"AAA", "ALFA", "GAMMA"}));
    QCOMPARE(f.shown(), QStringLiteral("1/10/AAA: testo aaa"));
}


// The server stops answering during "Salva modifiche" (its backend stopped, as a cut network
// looks): the save gives up after the window's deadline and says so, the edit stays with its
// text, and once the server answers again the same command saves it.
void TestSharedCatalogue::saveToAServerThatStopsAnswering()
{
    Fixture f;
    f.window->Database1->setStatementDeadline(1000); // given up after 3 s rather than 17
    f.window->findChild<QAction *>("edita1")->trigger();
    QVERIFY(f.window->Database1->inTransaction());
    f.body->moveCursor(QTextCursor::End);
    f.body->setFocus();
    QTest::keyClicks(f.body, " e altro");

    const int backend = vavo::pg::backendPid(f.window->Database1->connection());
    QVERIFY(backend > 0);
    QCOMPARE(::kill(backend, SIGSTOP), 0);
    std::atomic_bool answered = false;
    std::thread release([backend, &answered] { // unbounded, the save would wait for this
        for (int i = 0; i < 250 && !answered; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::kill(backend, SIGCONT);
    });
    std::vector<vavo::RecordingMessageBoxes::Box> shown;
    {
        vavo::RecordingMessageBoxes boxes;
        f.window->findChild<QAction *>("Salvamodifiche1")->trigger();
        shown = boxes.boxes();
    }
    answered = true;
    ::kill(backend, SIGCONT);
    release.join();
    QCOMPARE(shown.size(), size_t(1));
    QCOMPARE(shown.front().kind, vavo::MessageBoxes::Kind::Error);
    QVERIFY2(shown.front().text.contains(QStringLiteral("non ha risposto per 3 secondi")),
             qPrintable(shown.front().text));
    QCOMPARE(f.body->toPlainText(), QStringLiteral("testo beta e altro"));
    QVERIFY(!f.body->isReadOnly());
    QVERIFY(f.window->findChild<QWidget *>(QStringLiteral("Panel4"))->isVisible());

    // The stopped backend held the memo until it ended; then the save goes in.
    QSqlQuery q(f.sql());
    QTRY_VERIFY_WITH_TIMEOUT(q.exec(QStringLiteral("SELECT count(*) FROM pg_stat_activity WHERE pid = %1").arg(backend))
                                 && q.next() && q.value(0).toInt() == 0,
                             20000);
    {
        vavo::RecordingMessageBoxes boxes;
        f.window->findChild<QAction *>("Salvamodifiche1")->trigger();
        QCOMPARE(boxes.texts(), QStringList());
    }
    QVERIFY(!f.window->Database1->inTransaction());
    QVERIFY(q.exec(QStringLiteral("SELECT convert_from(data_argomento, 'UTF8') FROM data_memo WHERE titolo = 'BETA'")));
    QVERIFY(q.next());
    QVERIFY2(q.value(0).toString().contains(QStringLiteral("e altro")), qPrintable(q.value(0).toString()));
}


// The window left idle while its server restarts: it makes its link again by itself, reads
// its lists once, and then shows what others commit, as before the restart.
void TestSharedCatalogue::idleWindowHearsAgainAfterAServerRestart()
{
    vavo::testing::OwnServer server(QStringLiteral(VAVO_PG_TEST_SERVER));
    QVERIFY2(!server.uri.isEmpty(), "the test's own server did not start");
    const QByteArray shared = qgetenv("VAVO_PG_URI");
    qputenv("VAVO_PG_URI", server.uri.toUtf8());
    Fixture f(1); // slot 1: a database on the test's own server
    qputenv("VAVO_PG_URI", shared);
    QVERIFY2(f.uri.contains(server.uri.section(QStringLiteral("host="), 1)), qPrintable(f.uri));
    f.window->changeWatch->setRelinkDelay(200);
    QSignalSpy reread(f.window->changeWatch, &vavo::ChangeWatch::rereadDue);
    const int before = vavo::pg::backendPid(f.window->Database1->connection());

    QVERIFY(server.restart());
    QTRY_COMPARE_WITH_TIMEOUT(reread.size(), 1, 20000);
    const int after = vavo::pg::backendPid(f.window->Database1->connection());
    QVERIFY(after > 0 && after != before);
    QCOMPARE(f.shown(), QStringLiteral("1/10/BETA: testo beta"));

    f.other({"memo", "1", "10", "AAA", "testo aaa"});
    QTRY_COMPARE(f.titleRows(), (QStringList{"AAA", "ALFA", "BETA", "GAMMA"}));
    QCOMPARE(f.shown(), QStringLiteral("1/10/BETA: testo beta"));
}

QTEST_MAIN(TestSharedCatalogue)
#include "tst_SharedCatalogue.moc"
