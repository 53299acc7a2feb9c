// "Esporta..." and "Stampa..." of the main window's body menu, driven offscreen with the
// file and print dialogs answered by the test double.
#include "Memo_Unit1.h"
#include "WindowChildren.h"

#include "DBRichEdit.h"
#include "MemoOutput.h"
#include "MessageBoxes.h"
#include "OutputDialogs.h"
#include "PopupMenu.h"
#include "ProgramFolder.h"
#include "UserFolders.h"

#include <QAction>
#include <QPrinter>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <memory>

using namespace vavo::testing;

namespace {

// The memo body stored by every fixture. The RTF export must match these bytes exactly, the text
// export must read "Caffè forte" and "Seconda riga" on two lines, and the HTML export must show
// "forte" in bold.
const QString kRtf = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
                                    "\\f0\\fs20 Caff\\'e8 \\b forte\\b0\\par Seconda riga\\par }");

// A fresh store and main window for each test. It seeds one sector and two topics: topic 10 has
// the memo 'A/B RICCO' and topic 11 has none. It then shows the window on topic 10.
class Fixture {
public:
    Fixture()
    {
        // A failing QVERIFY returns from the constructor early, so window can stay null; the
        // destructor checks for that.
        QVERIFY(m_root.isValid());
        vavo::testing::isolateUserFolders(m_root);
        m_program = m_root.filePath(QStringLiteral("program"));
        QDir().mkpath(m_program);
        // The INSERTs below expect their tables to exist once the program folder is set up, and
        // the store file path is taken from this folder.
        vavo::initProgramFolder(m_program);
        // A unique connection name keeps fixtures apart in Qt's connection registry, and lets the
        // destructor remove exactly this one.
        m_connection = QUuid::createUuid().toString();
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
        db.setDatabaseName(vavo::storeFilePath(m_program));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("INSERT INTO Settori VALUES (1, 'Lavoro')")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO Argomenti VALUES (1, 10, 'Note')")));
        QVERIFY(q.exec(QStringLiteral("INSERT INTO Argomenti VALUES (1, 11, 'Vuoto')")));
        // The body is bound rather than put in the SQL text because the RTF holds backslashes and
        // a single quote.
        QVERIFY(q.prepare(QStringLiteral("INSERT INTO Data_Memo VALUES (1, 10, 'A/B RICCO', ?)")));
        q.addBindValue(kRtf);
        QVERIFY(q.exec());
        // Releases the statement before the window opens the same store file.
        q.finish();

        window = std::make_unique<TForm1>(m_program);
        window->show();
        // Actions are triggered only after the offscreen window is exposed.
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        openTopic(10);
    }
    // Any message box raised while the window closes, for instance with an edit left open, is
    // recorded rather than left waiting. The connection is removed only after the window is gone.
    ~Fixture()
    {
        if (window) {
            vavo::RecordingMessageBoxes closing;
            window->close();
            window.reset();
        }
        QSqlDatabase::removeDatabase(m_connection);
    }
    // Drives the pickers in cascade order: sector, then topics and the topic, then titles and
    // body. Tests call it again to switch between the memo topic and the empty one.
    void openTopic(qint32 topic)
    {
        window->qry_Settori->locate(QStringLiteral("Id_Settore"), 1);
        window->qry_Argomenti->open();
        window->qry_Argomenti->locate(QStringLiteral("Id_Argomento"), topic);
        window->qry_Titoli->open();
        window->qry_Argomenti_Blob->open();
    }
    // Returns null for an unknown name, and the tests call through the result directly.
    QAction *item(const char *name) const { return window->findChild<QAction *>(QLatin1String(name)); }
    QString file(const QString &name) const { return m_root.filePath(name); }

    std::unique_ptr<TForm1> window;

private:
    QTemporaryDir m_root;
    QString m_program;
    QString m_connection;
};

// Gives "<missing>" for a file that cannot be opened, so content checks fail with a readable
// value.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// pdftotext writes the text to standard output ("-"). The wait is capped at 30 s. Callers skip the
// check when the tool is not found.
QString pdfText(const QString &path)
{
    QProcess p;
    p.start(QStandardPaths::findExecutable(QStringLiteral("pdftotext")),
            {QStringLiteral("-enc"), QStringLiteral("UTF-8"), path, QStringLiteral("-")});
    p.waitForFinished(30000);
    return QString::fromUtf8(p.readAllStandardOutput());
}

} // namespace

class TestMemoOutput : public QObject {
    Q_OBJECT

private slots:
    void itemsBeforeEsci();
    void exportByExtension_data();
    void exportByExtension();
    void exportTakesFilterExtension();
    void exportPendingEdit();
    void cancelledDialogWritesNothing();
    void failedExportLeavesNoFile();
    void unknownExtensionRefused();
    void noMemo();
    void print_data();
    void print();
};

void TestMemoOutput::itemsBeforeEsci()
{
    Fixture f;
    QStringList names;
    for (QAction *a : popupMenu(*f.window, "pum_Nuovo_Memo")->actions())
        names << a->objectName();
    // Esporta and Stampa sit between the separators N8 and N6, after the save and undo items and
    // before Annulla2.
    QCOMPARE(names, QStringList({"Nuovomemo3", "N5", "edita1", "Font1", "Cut1", "Copy1", "Paste1", "N2",
                                 "Salvamodifiche1", "Annullamodifiche1", "N8", "Esporta1", "Stampa1", "N6", "Annulla2"}));
    QCOMPARE(f.item("Esporta1")->text(), QStringLiteral("Esporta..."));
    QCOMPARE(f.item("Stampa1")->text(), QStringLiteral("Stampa..."));
    QVERIFY(f.item("N8")->isSeparator());
}

void TestMemoOutput::exportByExtension_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("rtf") << "memo.rtf";
    QTest::newRow("html") << "memo.html";
    // The upper-case suffix checks that the extension is matched regardless of case.
    QTest::newRow("htm") << "memo.HTM";
    QTest::newRow("txt") << "memo.txt";
    QTest::newRow("pdf") << "memo.pdf";
}

void TestMemoOutput::exportByExtension()
{
    QFETCH(QString, name);
    Fixture f;
    vavo::ScriptedOutputDialogs dialogs;
    vavo::RecordingMessageBoxes boxes;
    const QString path = f.file(name);
    // Every row answers with the PDF filter, so the file name's own extension has to win over the
    // filter.
    dialogs.setNextFileName(path, QStringLiteral("Documento PDF (*.pdf)"));
    f.item("Esporta1")->trigger();
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.boxes().empty() ? QString() : boxes.boxes().front().text));
    // The dialog opened on the title made safe for a file name.
    QCOMPARE(QFileInfo(dialogs.suggested.value(0)).fileName(), QStringLiteral("A_B RICCO.pdf"));
    const QByteArray bytes = readAll(path);
    // Lower-casing sends "HTM" to the HTML branch.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("rtf")) {
        QCOMPARE(bytes, kRtf.toUtf8());
    } else if (suffix == QLatin1String("txt")) {
        QCOMPARE(QString::fromUtf8(bytes), QStringLiteral("Caff\u00E8 forte\nSeconda riga"));
    } else if (suffix == QLatin1String("pdf")) {
        QVERIFY(bytes.startsWith("%PDF"));
        if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
            QSKIP("pdftotext (poppler-utils) is not installed");
        QVERIFY(pdfText(path).contains(QStringLiteral("Caff\u00E8 forte")));
    } else {
        QVERIFY(bytes.contains("<title>A/B RICCO</title>"));
        QVERIFY(bytes.contains("font-weight:700;\">forte"));
    }
}

// A name without an extension takes the chosen filter's: "senza" becomes "senza.txt", and no bare
// file is left.
void TestMemoOutput::exportTakesFilterExtension()
{
    Fixture f;
    vavo::ScriptedOutputDialogs dialogs;
    vavo::RecordingMessageBoxes boxes;
    dialogs.setNextFileName(f.file(QStringLiteral("senza")), QStringLiteral("Testo semplice (*.txt)"));
    f.item("Esporta1")->trigger();
    QVERIFY(QFileInfo::exists(f.file(QStringLiteral("senza.txt"))));
    QVERIFY(!QFileInfo::exists(f.file(QStringLiteral("senza"))));
}

void TestMemoOutput::exportPendingEdit()
{
    // What the user sees, a pending edit included, and nothing stored by the export.
    Fixture f;
    vavo::ScriptedOutputDialogs dialogs;
    vavo::RecordingMessageBoxes boxes;
    f.item("edita1")->trigger();
    // edita1 opens a transaction for the edit. The export must leave it open and the stored field
    // unchanged.
    QVERIFY(f.window->Database1->inTransaction());
    bodyEditor(*f.window)->setFocus();
    bodyEditor(*f.window)->moveCursor(QTextCursor::Start);
    QTest::keyClicks(bodyEditor(*f.window), QStringLiteral("NUOVO "));
    dialogs.setNextFileName(f.file(QStringLiteral("modifica.txt")));
    f.item("Esporta1")->trigger();
    // The typed prefix proves the export reads the editor, not the stored body.
    QVERIFY(readAll(f.file(QStringLiteral("modifica.txt"))).startsWith("NUOVO Caff"));
    QVERIFY(f.window->Database1->inTransaction()); // still editing
    QCOMPARE(f.window->qry_Argomenti_Blob->fieldByName(QStringLiteral("Data_Argomento")).asString(), kRtf);
}

void TestMemoOutput::cancelledDialogWritesNothing()
{
    Fixture f;
    vavo::ScriptedOutputDialogs dialogs; // no answer: the dialog is cancelled
    vavo::RecordingMessageBoxes boxes;
    f.item("Esporta1")->trigger();
    // The file dialog was asked once, and nothing followed the cancel.
    QCOMPARE(dialogs.suggested.size(), 1);
    QVERIFY(boxes.boxes().empty());
    // Only files are counted, so the program folder under the root does not count.
    QCOMPARE(QDir(f.file(QString())).entryList(QDir::Files | QDir::Hidden).size(), 0);
}

void TestMemoOutput::failedExportLeavesNoFile()
{
    Fixture f;
    vavo::ScriptedOutputDialogs dialogs;
    vavo::RecordingMessageBoxes boxes;
    // A folder in the way of the file: the write fails after the document is made.
    QVERIFY(QDir().mkpath(f.file(QStringLiteral("out/memo.pdf"))));
    dialogs.setNextFileName(f.file(QStringLiteral("out/memo.pdf")));
    f.item("Esporta1")->trigger();
    // Exactly one error box, naming the file. The folder must still be the only entry, with no
    // partial or temporary file beside it.
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().front().kind, vavo::MessageBoxes::Kind::Error);
    QVERIFY2(boxes.boxes().front().text.contains(QStringLiteral("memo.pdf")), qPrintable(boxes.boxes().front().text));
    QCOMPARE(QDir(f.file(QStringLiteral("out"))).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({"memo.pdf"}));
    QVERIFY(QFileInfo(f.file(QStringLiteral("out/memo.pdf"))).isDir());
}

void TestMemoOutput::unknownExtensionRefused()
{
    Fixture f;
    vavo::ScriptedOutputDialogs dialogs;
    vavo::RecordingMessageBoxes boxes;
    // ".doc" matches no format. One box names the file, and nothing is written.
    dialogs.setNextFileName(f.file(QStringLiteral("memo.doc")));
    f.item("Esporta1")->trigger();
    QCOMPARE(boxes.boxes().size(), 1);
    QVERIFY(boxes.boxes().front().text.contains(QStringLiteral("memo.doc")));
    QVERIFY(!QFileInfo::exists(f.file(QStringLiteral("memo.doc"))));
}

void TestMemoOutput::noMemo()
{
    Fixture f;
    f.openTopic(11);
    vavo::ScriptedOutputDialogs dialogs;
    vavo::RecordingMessageBoxes boxes;
    // aboutToShow is emitted by hand so the menu updates its items without being opened.
    emit popupMenu(*f.window, "pum_Nuovo_Memo")->aboutToShow();
    QVERIFY(!f.item("N8")->isVisible());
    QVERIFY(!f.item("Esporta1")->isVisible());
    QVERIFY(!f.item("Stampa1")->isVisible());
    f.openTopic(10);
    emit popupMenu(*f.window, "pum_Nuovo_Memo")->aboutToShow();
    QVERIFY(f.item("Esporta1")->isVisible());
    QVERIFY(f.item("Stampa1")->isVisible());
    f.openTopic(11);
    // Reached by other means all the same, it says there is nothing to export.
    f.window->findChild<vavo::MemoOutput *>()->Esporta1Click();
    QCOMPARE(boxes.boxes().size(), 1);
    QCOMPARE(boxes.boxes().front().text, QStringLiteral("Nessun memo aperto, operazione terminata"));
    // The guard returns before any file dialog is asked for.
    QVERIFY(dialogs.suggested.isEmpty());
}

void TestMemoOutput::print_data()
{
    QTest::addColumn<bool>("accepted");
    QTest::newRow("printed to a PDF file") << true;
    QTest::newRow("cancelled") << false;
}

void TestMemoOutput::print()
{
    // Qt's print dialog prints to a PDF file too: the double chooses that, and accepts
    // or cancels the dialog.
    QFETCH(bool, accepted);
    Fixture f;
    vavo::ScriptedOutputDialogs dialogs;
    vavo::RecordingMessageBoxes boxes;
    const QString pdf = f.file(QStringLiteral("stampa.pdf"));
    // The lambda captures pdf and accepted by reference, so it is used within this test only.
    dialogs.setNextPrinter([&](QPrinter *printer) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(pdf);
        return accepted;
    });
    f.item("Stampa1")->trigger();
    // The print dialog is asked for once in both rows.
    QCOMPARE(dialogs.printDialogs, 1);
    if (!accepted) {
        // A cancelled dialog must produce no file.
        QVERIFY(!QFileInfo::exists(pdf));
        return;
    }
    QVERIFY(boxes.boxes().empty());
    QVERIFY(readAll(pdf).startsWith("%PDF"));
    if (QStandardPaths::findExecutable(QStringLiteral("pdftotext")).isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    const QString text = pdfText(pdf);
    // Both lines are checked, and the extracted text is shown on failure.
    QVERIFY2(text.contains(QStringLiteral("Caff\u00E8 forte")) && text.contains(QStringLiteral("Seconda riga")), qPrintable(text));
}

QTEST_MAIN(TestMemoOutput)
#include "tst_MemoOutput.moc"
