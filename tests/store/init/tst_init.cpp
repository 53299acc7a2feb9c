// Making a program folder: only what is missing, never touching an existing store.

#include "FirstStartGuide.h"
#include "ProgramFolder.h"
#include "Rtf.h"
#include "StoreError.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QTextDocument>

#include <sys/stat.h>

using namespace vavo;

namespace {

// Compares a file's bytes before and after a call by hashing its whole content with SHA-256, so
// any rewrite, even one of a single byte, changes the result.
QByteArray digest(const QString &file)
{
    QFile f(file);
    f.open(QIODevice::ReadOnly);
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

// Lists a store's object names from sqlite_master, then one "Table.Column TYPE" line per column of
// the three known tables, for example "Settori.Id_Settore INTEGER".
QStringList schemaOf(const QString &file)
{
    QStringList out;
    {
        // Each helper uses its own fixed connection name, so one helper's connection never clashes
        // with another's or with one the test opens itself.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "schema");
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        // Leaves out SQLite's own internal objects, whose names start with sqlite_, so only
        // objects the code under test made are listed.
        q.exec("SELECT name FROM sqlite_master WHERE name NOT LIKE 'sqlite_%' ORDER BY name");
        while (q.next())
            out << q.value(0).toString();
        for (const char *table : {"Settori", "Argomenti", "Data_Memo"}) {
            q.exec(QString("PRAGMA table_info(%1)").arg(table));
            while (q.next())
                out << QString("%1.%2 %3").arg(table, q.value(1).toString(), q.value(2).toString());
        }
    }
    // Called only after the inner block has destroyed db and q, because Qt warns and keeps the
    // connection if a handle is still alive.
    QSqlDatabase::removeDatabase("schema");
    return out;
}

// Rows of a store as "table: values" lines, in key and title order.
QStringList rowsOf(const QString &file)
{
    // The same name and order rule applies to rowsOf: Settori rows come first, then Argomenti,
    // then Data_Memo, so tests can index the guide rows from 2 on.
    QStringList out;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "rows");
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        q.exec("SELECT Id_Settore, Descrizione FROM Settori ORDER BY Id_Settore");
        while (q.next())
            out << QString("Settori: %1 %2").arg(q.value(0).toString(), q.value(1).toString());
        q.exec("SELECT Id_Settore, Id_Argomento, Descrizione FROM Argomenti ORDER BY Id_Argomento");
        while (q.next())
            out << QString("Argomenti: %1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        q.exec("SELECT Id_Settore, Id_Argomento, Titolo FROM Data_Memo ORDER BY Titolo");
        while (q.next())
            out << QString("Data_Memo: %1 %2 %3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
    }
    QSqlDatabase::removeDatabase("rows");
    return out;
}

// Returns the stored body of the first memo with that exact title, or an empty string when none
// matches.
QString bodyOf(const QString &file, const QString &title)
{
    QString body;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "body");
        db.setDatabaseName(file);
        db.open();
        QSqlQuery q(db);
        // The title is bound rather than pasted into the SQL, so titles with quotes or other
        // special characters still match.
        q.prepare("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = ?");
        q.addBindValue(title);
        q.exec();
        if (q.next())
            body = q.value(0).toString();
    }
    QSqlDatabase::removeDatabase("body");
    return body;
}

// Points XDG_DATA_HOME somewhere else for the life of the object.
class DataHome {
public:
    // Saves the old value and whether the variable was set at all, because qgetenv gives the same
    // empty result for an unset variable and for an empty one.
    explicit DataHome(const QByteArray &value) : m_old(qgetenv("XDG_DATA_HOME")), m_had(qEnvironmentVariableIsSet("XDG_DATA_HOME"))
    {
        // A null QByteArray means "unset it", which is not the same as setting it to an empty
        // value.
        if (value.isNull())
            qunsetenv("XDG_DATA_HOME");
        else
            qputenv("XDG_DATA_HOME", value);
    }
    // Restores the exact earlier state, so a test that changes the data home leaves no trace for
    // the tests that run after it.
    ~DataHome()
    {
        if (m_had)
            qputenv("XDG_DATA_HOME", m_old);
        else
            qunsetenv("XDG_DATA_HOME");
    }

private:
    QByteArray m_old;
    bool m_had;
};

} // namespace

// Qt Test runs each private slot as a test, and each "_data" slot feeds rows to the slot of the
// same name without the suffix.
class TestInit : public QObject {
    Q_OBJECT

private slots:
    void freshFolder();
    void onlyWhatIsMissing_data();
    void onlyWhatIsMissing();
    void existingStoreUntouched();
    void storeIsAFolder();
    void tool();
    void toolHelp_data();
    void toolHelp();
    void toolGuide();

    void guideStore();
    void guideNamesAnyFolder_data();
    void guideNamesAnyFolder();
    void chooseDataFolder_data();
    void chooseDataFolder();
    void firstStartInUserFolder();
    void portableFolderUsedAsItIs();
    void userFolderIsPrivate();
    void userFolderCannotBeMade();
};

// Checks that a missing folder is made with every part, that the result lists what was made in
// order, and that the new store is empty.
void TestInit::freshFolder()
{
    QTemporaryDir dir;
    // The space in the folder name checks that paths with blanks are handled.
    const QString program = dir.filePath("nuova cartella");
    const QStringList created = initProgramFolder(program);
    QCOMPARE(created, (QStringList{program, program + "/database", program + "/database/Vavo.sqlite", program + "/Priv",
                                   program + "/Net"}));
    QCOMPARE(storeFilePath(program), program + "/database/Vavo.sqlite");
    // The schema check looks only for expected entries, so extra tables or columns would not fail
    // it.
    const QStringList schema = schemaOf(storeFilePath(program));
    for (const char *item : {"Argomenti", "Argomenti_Settore", "Data_Memo", "Data_Memo_Triple", "Settori",
                             "Settori.Id_Settore INTEGER", "Settori.Descrizione VARCHAR(40)",
                             "Argomenti.Id_Argomento INTEGER", "Argomenti.Descrizione VARCHAR(100)",
                             "Data_Memo.Titolo VARCHAR(100)", "Data_Memo.Data_Argomento TEXT"})
        QVERIFY2(schema.contains(item), item);
    // No leftovers of the build-then-rename.
    QCOMPARE(QDir(program + "/database").entryList(QDir::Files), QStringList{"Vavo.sqlite"});
    // A plain store is empty: the guide belongs only to a first start in the user's folder.
    QCOMPARE(rowsOf(storeFilePath(program)), QStringList());
}

// Each row names what exists beforehand and the relative paths that initProgramFolder should then
// report, in its own order.
void TestInit::onlyWhatIsMissing_data()
{
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("expected");
    // "Priv only": database, the store and Net are missing, so all three are expected, and Priv is
    // not.
    QTest::newRow("Priv only") << QStringList{"Priv"} << QStringList{"database", "database/Vavo.sqlite", "Net"};
    QTest::newRow("empty database folder") << QStringList{"database", "Net"} << QStringList{"database/Vavo.sqlite", "Priv"};
    // Here a real store is copied into place, so nothing should be created at all.
    QTest::newRow("all there") << QStringList{"database", "database/Vavo.sqlite", "Priv", "Net"} << QStringList{};
}

void TestInit::onlyWhatIsMissing()
{
    QFETCH(QStringList, present);
    QFETCH(QStringList, expected);
    QTemporaryDir dir;
    for (const QString &p : present) {
        // A path ending in .sqlite stands for the store file. Every other path is made as a
        // folder.
        if (p.endsWith(".sqlite")) {
            QTemporaryDir other;
            // Makes a real store in a scratch folder to copy from, so the store that is "present"
            // is a valid one.
            initProgramFolder(other.path());
            // QFile::copy needs the target folder to exist, so "database" must come before the
            // store path in the present list.
            QVERIFY(QFile::copy(storeFilePath(other.path()), dir.filePath(p)));
        } else {
            QVERIFY(QDir().mkpath(dir.filePath(p)));
        }
    }
    // The result holds absolute paths. They are made relative so they match the data table, for
    // example "database/Vavo.sqlite".
    QStringList created = initProgramFolder(dir.path());
    for (QString &c : created)
        c = QDir(dir.path()).relativeFilePath(c);
    QCOMPARE(created, expected);
    // A second call on a complete folder must report nothing.
    QCOMPARE(initProgramFolder(dir.path()), QStringList()); // again: nothing to do
}

void TestInit::existingStoreUntouched()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("database"));
    // Even a file that is not a store is left exactly as it is.
    QFile f(storeFilePath(dir.path()));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("dati dell'utente");
    f.close();
    // Both the hash and the modification time are recorded, so that neither a change of content
    // nor a rewrite of the same bytes goes unnoticed.
    const QByteArray before = digest(f.fileName());
    const QDateTime modified = QFileInfo(f.fileName()).lastModified();
    // Only Priv and Net are made. The database folder and the file already there are not reported.
    QCOMPARE(initProgramFolder(dir.path()), (QStringList{dir.filePath("Priv"), dir.filePath("Net")}));
    QCOMPARE(digest(f.fileName()), before);
    QCOMPARE(QFileInfo(f.fileName()).lastModified(), modified);
}

// A folder that sits where the store file belongs must stop initProgramFolder with a StoreError,
// not be used or replaced.
void TestInit::storeIsAFolder()
{
    QTemporaryDir dir;
    // mkpath on the store's own path makes a directory with the store's name.
    QDir().mkpath(storeFilePath(dir.path()));
    try {
        initProgramFolder(dir.path());
        QFAIL("no error");
    } catch (const StoreError &e) {
        // The message names the full store path.
        QCOMPARE(e.message(), QString("%1 è una cartella, non un archivio.").arg(storeFilePath(dir.path())));
    }
}

// Runs the command-line tool that VAVO_STORE_TOOL names, once on an empty folder, once on the same
// folder again, and once without a folder.
void TestInit::tool()
{
    QTemporaryDir dir;
    QProcess p;
    p.start(VAVO_STORE_TOOL, {"init", dir.path()});
    // waitForFinished returns false if the tool does not end within Qt's default wait, and the
    // test then fails here.
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
    const QString first = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(first.contains("Creato l'archivio vuoto " + storeFilePath(dir.path()) + "\n"), qPrintable(first));
    QVERIFY(first.contains("Creata la cartella " + dir.filePath("Priv") + "\n"));
    QCOMPARE(rowsOf(storeFilePath(dir.path())), QStringList());

    // The hash taken before the second run proves that the second init leaves the store's bytes
    // unchanged.
    const QByteArray before = digest(storeFilePath(dir.path()));
    p.start(VAVO_STORE_TOOL, {"init", dir.path()});
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
    // On a complete folder the tool's whole output is exactly these two lines, and it still exits
    // with 0.
    QCOMPARE(QString::fromUtf8(p.readAllStandardOutput()),
             QString("L'archivio %1 esiste già: lasciato com'è\nNiente da fare: %2 è già pronta\n").arg(storeFilePath(dir.path()), dir.path()));
    QCOMPARE(digest(storeFilePath(dir.path())), before);

    // A missing folder argument is a usage error: exit status 2, with the init usage line on
    // stderr.
    p.start(VAVO_STORE_TOOL, {"init"});
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 2);
    QVERIFY(p.readAllStandardError().startsWith("Uso: vavo-store init CARTELLA_DEL_PROGRAMMA\n"));
}

// Each row gives the arguments, the expected exit status, the stream that should carry the text,
// and how that text must begin.
void TestInit::toolHelp_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<bool>("onStdout");
    QTest::addColumn<QString>("start");
    const QString general = "Uso: vavo-store COMANDO [ARGOMENTI]\n";
    // With no arguments the general usage goes to stderr with status 2. An explicit --help or -h
    // prints it on stdout with status 0.
    QTest::newRow("no arguments") << QStringList{} << 2 << false << general;
    QTest::newRow("--help") << QStringList{"--help"} << 0 << true << general;
    QTest::newRow("-h") << QStringList{"-h"} << 0 << true << general;
    // An unknown command prints an error line first, then the general usage.
    QTest::newRow("unknown command") << QStringList{"esporta"} << 2 << false
                                     << "vavo-store: comando sconosciuto \"esporta\"\n" + general;
    QTest::newRow("init --help") << QStringList{"init", "--help"} << 0 << true
                                 << "Uso: vavo-store init CARTELLA_DEL_PROGRAMMA\n";
    QTest::newRow("import-paradox --help") << QStringList{"import-paradox", "--help"} << 0 << true
                                           << "Uso: vavo-store import-paradox ";
    QTest::newRow("paradox-dump -h") << QStringList{"paradox-dump", "-h"} << 0 << true << "Uso: vavo-store paradox-dump ";
    // An unknown option to init gives only the init usage line, while import-paradox names the
    // unknown option. The extra "a" and "b" there are positional arguments.
    QTest::newRow("init, unknown option") << QStringList{"init", "--forza"} << 2 << false
                                          << "Uso: vavo-store init CARTELLA_DEL_PROGRAMMA\n";
    QTest::newRow("import-paradox, unknown option")
        << QStringList{"import-paradox", "--forza", "a", "b"} << 2 << false
        << "vavo-store import-paradox: opzione sconosciuta --forza\n";
}

void TestInit::toolHelp()
{
    // The tool speaks Italian, and its exit status says what happened: 0 done,
    // 1 failed, 2 bad usage.
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(bool, onStdout);
    QFETCH(QString, start);
    QProcess p;
    p.start(VAVO_STORE_TOOL, args);
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), exitCode);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    const QString err = QString::fromUtf8(p.readAllStandardError());
    // Picks the stream where the text is expected, and the next check requires the other stream to
    // be empty.
    const QString text = onStdout ? out : err;
    QVERIFY2(text.startsWith(start), qPrintable(text));
    QVERIFY2((onStdout ? err : out).isEmpty(), qPrintable(onStdout ? err : out));
    // Only rows that expect the general usage, which contains COMANDO, must list all three
    // commands.
    if (start.contains("COMANDO")) {
        // The general help lists every command.
        for (const char *command : {"vavo-store init ", "vavo-store import-paradox ", "vavo-store paradox-dump "})
            QVERIFY2(text.contains(command), command);
    }
}

// init --guida makes the store a first start in the user's folder makes; an existing store
// still stays as it is.
void TestInit::toolGuide()
{
    QTemporaryDir dir;
    QProcess p;
    // Here --guida comes before the folder, and in the second run it comes after it, so the test
    // covers both places.
    p.start(VAVO_STORE_TOOL, {"init", "--guida", dir.path()});
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
    const QString out = QString::fromUtf8(p.readAllStandardOutput());
    QVERIFY2(out.contains("Creato l'archivio con la guida " + storeFilePath(dir.path()) + "\n"), qPrintable(out));
    const QStringList rows = rowsOf(storeFilePath(dir.path()));
    // The guide adds one sector and one topic before its memos, so the first two rows are fixed,
    // and every memo row follows them.
    QCOMPARE(rows.mid(0, 2), (QStringList{"Settori: 1 GUIDA", "Argomenti: 1 1 COME SI USA"}));
    QCOMPARE(rows.size(), 2 + guideMemos(dir.path()).size());

    QTemporaryDir plain;
    initProgramFolder(plain.path());
    const QByteArray before = digest(storeFilePath(plain.path()));
    // The second run points --guida at a folder that already holds an empty store. The unchanged
    // hash and the empty rows show that the guide was not added.
    p.start(VAVO_STORE_TOOL, {"init", plain.path(), "--guida"});
    QVERIFY(p.waitForFinished());
    QCOMPARE(p.exitCode(), 0);
    QCOMPARE(digest(storeFilePath(plain.path())), before);
    QCOMPARE(rowsOf(storeFilePath(plain.path())), QStringList());
}

// Builds a store with the guide and checks each memo's row, title rules and RTF body against
// guideMemos.
void TestInit::guideStore()
{
    QTemporaryDir dir;
    initProgramFolder(dir.path(), NewStore::WithGuide);
    const QString store = storeFilePath(dir.path());
    const QStringList rows = rowsOf(store);
    QCOMPARE(rows.mid(0, 2), (QStringList{"Settori: 1 GUIDA", "Argomenti: 1 1 COME SI USA"}));
    const QList<GuideMemo> memos = guideMemos(dir.path());
    // At least five memos are required, so a guide that came out nearly empty would fail.
    QVERIFY(memos.size() >= 5);
    QCOMPARE(rows.size(), 2 + memos.size());
    for (qsizetype i = 0; i < memos.size(); ++i) {
        const GuideMemo &memo = memos[i];
        // Stored as the new memo dialog stores titles, listed in the order they are meant to be read.
        QCOMPARE(rows[2 + i], "Data_Memo: 1 1 " + memo.title);
        QCOMPARE(memo.title, memo.title.toUpper());
        // The limit of 100 matches the VARCHAR(100) declared for Data_Memo.Titolo in freshFolder.
        QVERIFY(memo.title.size() <= 100);
        // Well-formed rich text: it reads as RTF, and no control word or brace leaks into the text.
        const QString body = bodyOf(store, memo.title);
        QCOMPARE(body, memo.body);
        QVERIFY2(rtf::looksLikeRtf(body), qPrintable(memo.title));
        QTextDocument doc;
        rtf::read(QStringView(body), &doc);
        const QString text = doc.toPlainText();
        // More than 80 characters of plain text means the body was actually parsed into content,
        // not reduced to a stub.
        QVERIFY2(text.size() > 80, qPrintable(memo.title));
        for (const char *leak : {"\\", "{", "}", "rtf1", "fonttbl", "Arial;"})
            QVERIFY2(!text.contains(QLatin1String(leak)), qPrintable(memo.title + ": " + text));
    }
}

// The folder names test paths with accents and spaces, RTF's own special characters, and
// characters that code page 1252 cannot hold. The store path must survive RTF encoding in each
// case.
void TestInit::guideNamesAnyFolder_data()
{
    QTest::addColumn<QString>("folder");
    QTest::newRow("plain") << "Vavo";
    QTest::newRow("accents and spaces") << "Documenti di Gòdel/Perché è così";
    QTest::newRow("RTF specials") << "a{b}c\\d";
    QTest::newRow("outside code page 1252") << "Жизнь 日本 €";
}

// The memo on backups names the store file; whatever the folder's name, it reads back exactly.
void TestInit::guideNamesAnyFolder()
{
    QFETCH(QString, folder);
    QTemporaryDir dir;
    const QString program = dir.filePath(folder);
    initProgramFolder(program, NewStore::WithGuide);
    const QList<GuideMemo> memos = guideMemos(program);
    QTextDocument doc;
    // The test takes the last memo as the one on backups, and it parses its body back to plain
    // text before searching.
    rtf::read(QStringView(bodyOf(storeFilePath(program), memos.last().title)), &doc);
    QVERIFY2(doc.toPlainText().contains(storeFilePath(program)), qPrintable(doc.toPlainText()));
}

// Each item ending in "/" is made as a folder. Any other item is made as an empty file.
void TestInit::chooseDataFolder_data()
{
    QTest::addColumn<QStringList>("beside");   // made beside the executable
    QTest::addColumn<QStringList>("userData"); // made in $XDG_DATA_HOME
    QTest::addColumn<bool>("portable");
    QTest::newRow("database folder beside the executable") << QStringList{"database/"} << QStringList{} << true;
    QTest::newRow("none beside") << QStringList{} << QStringList{} << false;
    QTest::newRow("only Priv and Net beside") << QStringList{"Priv/", "Net/"} << QStringList{} << false;
    // A plain file named database does not make the executable's folder portable.
    QTest::newRow("a file named database beside") << QStringList{"database"} << QStringList{} << false;
    QTest::newRow("one in the user's folder already") << QStringList{} << QStringList{"Vavo/database/"} << false;
    // When both places have a database folder, the one beside the executable is chosen.
    QTest::newRow("one in both: the portable one wins") << QStringList{"database/"} << QStringList{"Vavo/database/"} << true;
}

// Builds a fake executable folder and a fake data home under a temporary directory. It then checks
// which one chooseDataFolder picks, and that choosing creates nothing.
void TestInit::chooseDataFolder()
{
    QFETCH(QStringList, beside);
    QFETCH(QStringList, userData);
    QFETCH(bool, portable);
    QTemporaryDir dir;
    const QString executableDir = dir.filePath("usr/bin");
    const QString dataHome = dir.filePath("home/.local/share");
    QDir().mkpath(executableDir);
    QDir().mkpath(dataHome);
    // Loops over both places with the same code. The pair holds each base folder with the items to
    // make in it.
    for (const auto &[base, items] : {std::pair{executableDir, beside}, std::pair{dataHome, userData}}) {
        for (const QString &item : items) {
            if (item.endsWith('/')) {
                QVERIFY(QDir().mkpath(QDir(base).filePath(item)));
            } else {
                QFile f(QDir(base).filePath(item));
                QVERIFY(f.open(QIODevice::WriteOnly));
            }
        }
    }
    // XDG_DATA_HOME points at the fake data home until this object is destroyed at the end of the
    // test.
    const DataHome home(QFile::encodeName(dataHome));
    const DataFolder chosen = vavo::chooseDataFolder(executableDir);
    QCOMPARE(chosen.portable, portable);
    // A user folder is always the data home plus "/Vavo". A portable folder is the executable's
    // folder itself.
    QCOMPARE(chosen.path, portable ? executableDir : dataHome + "/Vavo");
    // Deciding makes nothing.
    QCOMPARE(QDir(dataHome).exists("Vavo"), userData.contains("Vavo/database/"));
}

void TestInit::firstStartInUserFolder()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("usr/bin"));
    // Without XDG_DATA_HOME the folder is ~/.local/share/Vavo.
    const QByteArray oldHome = qgetenv("HOME");
    qputenv("HOME", QFile::encodeName(dir.filePath("home")));
    // With XDG_DATA_HOME unset, the fallback under HOME applies, for example
    // <tmp>/home/.local/share/Vavo.
    const DataHome unset{QByteArray()};
    const DataFolder folder = vavo::chooseDataFolder(dir.filePath("usr/bin"));
    qputenv("HOME", oldHome);
    const QString expected = dir.filePath("home/.local/share/Vavo");
    QCOMPARE(folder.path, expected);
    QVERIFY(!folder.portable);

    // The first start makes the folder, the store with the guide, Priv and Net.
    QCOMPARE(prepareDataFolder(folder), (QStringList{expected, expected + "/database", expected + "/database/Vavo.sqlite",
                                                     expected + "/Priv", expected + "/Net"}));
    // Only a first start in the user folder adds the guide, unlike initProgramFolder on a plain
    // folder.
    QVERIFY(rowsOf(storeFilePath(expected)).contains("Settori: 1 GUIDA"));

    // The user deletes the guide and files a memo of their own: later starts leave the store alone.
    {
        // Replaces the guide rows with one row of the user's own, as a user would, so the store no
        // longer looks new.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "user");
        db.setDatabaseName(storeFilePath(expected));
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec("DELETE FROM Data_Memo"));
        QVERIFY(q.exec("DELETE FROM Argomenti"));
        QVERIFY(q.exec("DELETE FROM Settori"));
        QVERIFY(q.exec("INSERT INTO Settori VALUES (5, 'CASA')"));
    }
    // The connection is removed before hashing, so no open handle is left that could still change
    // the file.
    QSqlDatabase::removeDatabase("user");
    const QByteArray before = digest(storeFilePath(expected));
    // A store that already exists is never reseeded with the guide, even though the guide sector
    // has gone.
    QCOMPARE(prepareDataFolder(folder), QStringList());
    QCOMPARE(digest(storeFilePath(expected)), before);
    QCOMPARE(rowsOf(storeFilePath(expected)), QStringList{"Settori: 5 CASA"});

    // A working folder removed by hand comes back; the store is still not touched.
    QVERIFY(QDir(expected + "/Net").removeRecursively());
    // Only the missing Net folder is made and reported.
    QCOMPARE(prepareDataFolder(folder), QStringList{expected + "/Net"});
    QCOMPARE(digest(storeFilePath(expected)), before);
}

// A portable folder is its owner's: nothing is made in it, as before there was a user folder.
void TestInit::portableFolderUsedAsItIs()
{
    QTemporaryDir dir;
    QDir().mkpath(dir.filePath("database"));
    // No data home is set here, because a database folder beside the executable wins whatever
    // XDG_DATA_HOME holds.
    const DataFolder folder = vavo::chooseDataFolder(dir.path());
    QVERIFY(folder.portable);
    // Nothing is made in a portable folder: no store, no Priv and no Net.
    QCOMPARE(prepareDataFolder(folder), QStringList());
    // The folder still holds only the database folder that the test made.
    QCOMPARE(QDir(dir.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"database"});
}

namespace {
// The permission bits of path, as ls shows them (0600, 0755...).
int modeOf(const QString &path)
{
    struct stat st {};
    // Masking with 07777 drops the file-type bits and keeps the permission bits, so a regular file
    // with mode 0100600 gives 0600. A failed stat gives -1.
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? int(st.st_mode & 07777) : -1;
}
} // namespace

// In the user's data folder the store, its journal and the folders that hold them are the
// user's alone, at the first start and for a folder made before; a portable folder keeps
// the modes its owner gave it.
void TestInit::userFolderIsPrivate()
{
    QTemporaryDir dir;
    // The share folder is not made beforehand, so prepareDataFolder must also create the parents
    // of the Vavo folder.
    const DataHome home(QFile::encodeName(dir.filePath("share")));
    const DataFolder folder = vavo::chooseDataFolder(dir.filePath("bin"));
    QVERIFY(!folder.portable);
    // The user folder, its database folder and the store get modes 0700, 0700 and 0600.
    prepareDataFolder(folder);
    const QString store = storeFilePath(folder.path);
    QCOMPARE(modeOf(folder.path), 0700);
    QCOMPARE(modeOf(databaseDirPath(folder.path)), 0700);
    QCOMPARE(modeOf(store), 0600);
    {
        // A write in progress: SQLite gives its journal the store's mode.
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", "journal");
        db.setDatabaseName(store);
        QVERIFY(db.open());
        QSqlQuery q(db);
        // An open transaction with a write makes SQLite create the rollback journal beside the
        // store, so its mode can be checked while it exists.
        QVERIFY(q.exec("BEGIN"));
        QVERIFY(q.exec("INSERT INTO Settori VALUES (9, 'NUOVO')"));
        QVERIFY(QFile::exists(store + "-journal"));
        QCOMPARE(modeOf(store + "-journal"), 0600);
        // The rollback leaves the store as prepareDataFolder made it, for the checks that follow.
        QVERIFY(q.exec("ROLLBACK"));
    }
    QSqlDatabase::removeDatabase("journal");

    // Made by an earlier version, readable by everyone: the next start makes it private.
    QVERIFY(::chmod(QFile::encodeName(folder.path).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(databaseDirPath(folder.path)).constData(), 0755) == 0);
    QVERIFY(::chmod(QFile::encodeName(store).constData(), 0644) == 0);
    // The hash shows that tightening the modes does not rewrite the store's content.
    const QByteArray before = digest(store);
    QCOMPARE(prepareDataFolder(folder), QStringList());
    QCOMPARE(modeOf(folder.path), 0700);
    QCOMPARE(modeOf(databaseDirPath(folder.path)), 0700);
    QCOMPARE(modeOf(store), 0600);
    QCOMPARE(digest(store), before);

    // A portable folder is its owner's business.
    QTemporaryDir portableDir;
    // A portable folder gets a store through initProgramFolder, and its mode is then loosened to
    // 0644 by hand.
    initProgramFolder(portableDir.path());
    const QString portableStore = storeFilePath(portableDir.path());
    QVERIFY(::chmod(QFile::encodeName(portableStore).constData(), 0644) == 0);
    const DataFolder portable = vavo::chooseDataFolder(portableDir.path());
    QVERIFY(portable.portable);
    // prepareDataFolder on the portable folder must keep the 0644 that its owner set.
    prepareDataFolder(portable);
    QCOMPARE(modeOf(portableStore), 0644);
}

void TestInit::userFolderCannotBeMade()
{
    QTemporaryDir dir;
    // A plain file where the data home should be means the Vavo folder cannot be made under it.
    QFile blocker(dir.filePath("share"));
    QVERIFY(blocker.open(QIODevice::WriteOnly)); // a file where the data home should be
    blocker.close();
    const DataHome home(QFile::encodeName(dir.filePath("share")));
    const DataFolder folder = vavo::chooseDataFolder(dir.filePath("bin"));
    try {
        prepareDataFolder(folder);
        QFAIL("no error");
    } catch (const StoreError &e) {
        // The error names the Vavo folder it failed to make, not the blocking file.
        QCOMPARE(e.message(), QString("Impossibile creare la cartella %1.").arg(dir.filePath("share/Vavo")));
    }
}

// Runs every test with a QCoreApplication and no GUI application.
QTEST_GUILESS_MAIN(TestInit)
#include "tst_init.moc"
