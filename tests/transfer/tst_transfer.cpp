// Export of a store to files and import of folder trees, on real stores and real files.
#include "Catalogue.h"
#include "FileNames.h"
#include "FolderImport.h"
#include "MemoFile.h"
#include "StoreExport.h"

#include "ProgramFolder.h"
#include "Rtf.h"
#include "ServerStore.h"

#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>

#include <map>
#include <memory>
#include <tuple>

using namespace vavo;
using namespace vavo::transfer;

namespace {

/// A program folder with a store, or on the server run a server database with empty tables
/// (each live Store its own), and a connection of its own for seeding and reading.
class Store {
public:
    Store()
    {
        m_name = QStringLiteral("tst-transfer-%1").arg(++s_counter);
        if (testing::onServer()) {
            m_location = testing::freshServerStore(s_live);
            m_connection = std::make_unique<StoreConnection>(m_location, StoreConnection::Mode::Write);
        } else {
            initProgramFolder(m_dir.path());
            m_location = m_dir.path();
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
            db.setDatabaseName(storeFilePath(m_dir.path()));
            db.open();
        }
        ++s_live;
    }
    ~Store()
    {
        --s_live;
        m_connection.reset();
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    /// What the export and the import are given: the program folder, or the server's URI.
    QString folder() const { return m_location; }
    QSqlDatabase db() const { return m_connection ? m_connection->db() : QSqlDatabase::database(m_name); }

    void exec(const QString &sql, const QVariantList &values = {})
    {
        QSqlQuery q(db());
        if (values.isEmpty()) { // a server prepares no CREATE
            QVERIFY2(q.exec(sql), qPrintable(sql + u' ' + q.lastError().text()));
            return;
        }
        QVERIFY2(q.prepare(sql), qPrintable(q.lastError().text()));
        for (int i = 0; i < values.size(); ++i)
            q.bindValue(i, values[i]);
        QVERIFY2(q.exec(), qPrintable(sql + u' ' + q.lastError().text()));
    }
    void sector(int id, const QString &d) { exec(QStringLiteral("INSERT INTO Settori VALUES (?, ?)"), {id, d}); }
    void topic(int sector, int id, const QString &d)
    {
        exec(QStringLiteral("INSERT INTO Argomenti (Id_Settore, Id_Argomento, Descrizione) VALUES (?, ?, ?)"), {sector, id, d});
    }
    void memo(int sector, int topic, const QString &title, const QString &body)
    {
        // A server keeps bodies as bytes (bytea): the text goes as its UTF-8.
        exec(QStringLiteral("INSERT INTO Data_Memo VALUES (?, ?, ?, ?)"),
             {sector, topic, title, testing::onServer() ? QVariant(body.toUtf8()) : QVariant(body)});
    }

    /// Sector, topic, title -> body: the catalogue as a user sees it, without keys.
    using Catalogue = std::map<std::tuple<QString, QString, QString>, QString>;
    Catalogue catalogue()
    {
        Catalogue all;
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT S.Descrizione, A.Descrizione, COALESCE(DM.Titolo, ''), DM.Data_Argomento "
                              "FROM Settori S JOIN Argomenti A ON A.Id_Settore = S.Id_Settore "
                              "LEFT JOIN Data_Memo DM ON DM.Id_Settore = A.Id_Settore AND DM.Id_Argomento = A.Id_Argomento"));
        while (q.next())
            all[{q.value(0).toString(), q.value(1).toString(), q.value(2).toString()}] = q.value(3).toString();
        return all;
    }
    QVariant scalar(const QString &sql)
    {
        QSqlQuery q(db());
        q.exec(sql);
        return q.next() ? q.value(0) : QVariant(q.lastError().text());
    }

private:
    static inline int s_counter = 0;
    static inline int s_live = 0; // the server database slot of the next Store
    QTemporaryDir m_dir;
    QString m_name;
    QString m_location;
    std::unique_ptr<StoreConnection> m_connection;
};

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

/// Every file below folder, relative, sorted.
QStringList filesBelow(const QString &folder)
{
    QStringList out;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        out << QDir(folder).relativeFilePath(it.next());
    out.sort();
    return out;
}

const QString kRtfBody = QStringLiteral("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}"
                                        "\\f0\\fs20 Caff\\'e8 \\b forte\\b0\\par Seconda riga\\par }");

ExportResult exportTo(const Store &store, const QString &dest, Format format, bool overwrite = false,
                      const ExportProgress &progress = {})
{
    ExportOptions o;
    o.programFolder = store.folder();
    o.destination = dest;
    o.format = format;
    o.overwrite = overwrite;
    return exportStore(o, progress);
}

} // namespace

class TestTransfer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { VAVO_NEED_STORE(); }
    void names_data();
    void names();
    void distinctNames();
    void longNamesCutWhole();
    void hostileTitles();
    void roundTrip_data();
    void roundTrip();
    void importNamesAndReport();
    void importKeysAsTheDialogs();
    void importFailureWritesNothing();
    void pdfReadsBack();
    void cancelLeavesNoFile();
    void failureLeavesNoHalfFile();
    void overwriteOnlyWithForce();
    void linksInTheWayNotFollowed_data();
    void linksInTheWayNotFollowed();
    void commandLine();
};

void TestTransfer::names_data()
{
    QTest::addColumn<QString>("title");
    QTest::addColumn<QString>("extension");
    QTest::addColumn<QString>("name");

    QTest::newRow("plain") << "VERBALE 2024" << ".rtf" << "VERBALE 2024.rtf";
    QTest::newRow("slashes") << "A/B\\C" << ".txt" << "A_B_C.txt";
    QTest::newRow("windows characters") << "a:b*c?d\"e<f>g|h" << ".txt" << "a_b_c_d_e_f_g_h.txt";
    QTest::newRow("control characters") << QStringLiteral("riga\tuno\nriga\x7f") << ".txt" << "riga_uno_riga_.txt";
    QTest::newRow("dots only") << "..." << ".rtf" << "_.rtf";
    QTest::newRow("dot dot") << ".." << "" << "_";
    QTest::newRow("leading dot") << ".profilo" << ".txt" << "_profilo.txt";
    QTest::newRow("trailing dots and blanks") << "  FINE. . " << ".txt" << "FINE.txt";
    QTest::newRow("empty") << "" << ".txt" << "_.txt";
    QTest::newRow("blanks only") << "   " << ".txt" << "_.txt";
    QTest::newRow("CON") << "CON" << ".rtf" << "CON_.rtf";
    QTest::newRow("con lower case") << "con" << ".rtf" << "con_.rtf";
    QTest::newRow("NUL with extension") << "NUL.txt" << ".rtf" << "NUL_.txt.rtf";
    QTest::newRow("COM1") << "COM1" << "" << "COM1_";
    QTest::newRow("LPT9 blank before dot") << "LPT9 .x" << ".pdf" << "LPT9_ .x.pdf";
    QTest::newRow("CONSOLE is not reserved") << "CONSOLE" << ".rtf" << "CONSOLE.rtf";
    QTest::newRow("COM10 is not reserved") << "COM10" << ".rtf" << "COM10.rtf";
    QTest::newRow("decomposed accents composed") << QStringLiteral("CAFFE\u0300") << ".txt" << QStringLiteral("CAFF\u00C8.txt");
    QTest::newRow("lone surrogate") << QString(QChar(0xD800)) + QStringLiteral("X") << ".txt" << "_X.txt";
    QTest::newRow("emoji kept") << QStringLiteral("NOTA \U0001F600") << ".txt" << QStringLiteral("NOTA \U0001F600.txt");
}

void TestTransfer::names()
{
    QFETCH(QString, title);
    QFETCH(QString, extension);
    QFETCH(QString, name);
    NameSet set;
    QCOMPARE(set.claim(title, extension), name);
}

void TestTransfer::distinctNames()
{
    // Titles that meet in one name, in the order the export meets them, and names that
    // differ only in case (one file on Windows and macOS).
    NameSet set;
    set.reserve(QStringLiteral("index.html"));
    QCOMPARE(set.claim(QStringLiteral("A/B"), QStringLiteral(".rtf")), QStringLiteral("A_B.rtf"));
    QCOMPARE(set.claim(QStringLiteral("A:B"), QStringLiteral(".rtf")), QStringLiteral("A_B (2).rtf"));
    QCOMPARE(set.claim(QStringLiteral("a_b"), QStringLiteral(".rtf")), QStringLiteral("a_b (3).rtf"));
    QCOMPARE(set.claim(QStringLiteral("A_B (2)"), QStringLiteral(".rtf")), QStringLiteral("A_B (2) (2).rtf"));
    QCOMPARE(set.claim(QStringLiteral("INDEX"), QStringLiteral(".html")), QStringLiteral("INDEX (2).html"));
    QCOMPARE(set.claim(QStringLiteral("\u00C8"), QStringLiteral(".txt")), QStringLiteral("\u00C8.txt"));
    QCOMPARE(set.claim(QStringLiteral("E\u0300"), QStringLiteral(".txt")), QStringLiteral("\u00C8 (2).txt"));
    QCOMPARE(set.claim(QStringLiteral("\u00E8"), QStringLiteral(".txt")), QStringLiteral("\u00E8 (3).txt"));
}

void TestTransfer::longNamesCutWhole()
{
    // 100 letters of 2 bytes and 100 of 4 bytes (beyond the basic plane), and letters
    // with a combining accent: cut within 255 bytes, never inside a character.
    const QString greek = QString(100, QChar(0x03A9));
    const QString gothic = QString::fromUcs4(std::u32string(100, U'\U00010348').c_str());
    QString accented;
    for (int i = 0; i < 100; ++i)
        accented += QStringLiteral("e\u0301\u0323");
    for (const QString &title : {greek, gothic, accented}) {
        NameSet set;
        for (int k = 1; k <= 3; ++k) {
            const QString name = set.claim(title, QStringLiteral(".html"));
            QVERIFY2(name.toUtf8().size() <= kMaxNameBytes, qPrintable(QString::number(name.toUtf8().size())));
            QVERIFY(name.endsWith(k == 1 ? QStringLiteral(".html") : QStringLiteral(" (%1).html").arg(k)));
            QVERIFY(QString::fromUtf8(name.toUtf8()) == name); // no half surrogate pair
            const QString stem = name.left(name.indexOf(k == 1 ? QStringLiteral(".html") : QStringLiteral(" (")));
            QVERIFY(title.normalized(QString::NormalizationForm_C).startsWith(stem));
            if (title == accented)
                QVERIFY(stem.endsWith(QStringLiteral("\u1EB9\u0301")) || stem.endsWith(QStringLiteral("e\u0301\u0323")));
        }
    }
    QCOMPARE(greek.toUtf8().size(), 200); // fits whole
    QCOMPARE(NameSet().claim(greek, QStringLiteral(".rtf")), greek + QStringLiteral(".rtf"));
}

void TestTransfer::hostileTitles()
{
    Store store;
    store.sector(1, QStringLiteral("CON"));
    store.sector(2, QStringLiteral("con"));
    store.topic(1, 0, QStringLiteral("A/B"));
    store.topic(1, 1, QStringLiteral(".."));
    store.topic(2, 2, QStringLiteral("Altro"));
    const QString greek = QString(100, QChar(0x03A9));
    const QStringList titles = {QStringLiteral("A/B"), QStringLiteral("A\\B"), QStringLiteral("..."),
                                QStringLiteral("CON"), greek, QStringLiteral("<b>&amp;</b>"), QStringLiteral("nul")};
    for (const QString &t : titles)
        store.memo(1, 0, t, QStringLiteral("corpo di ") + t);
    store.memo(1, 1, QStringLiteral("X"), QStringLiteral("x"));
    QTemporaryDir dest;
    const ExportResult r = exportTo(store, dest.path(), Format::Txt);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.memos, qint64(titles.size() + 1));
    QCOMPARE(r.sectors, 2);
    const QStringList files = filesBelow(dest.path());
    QCOMPARE(files, QStringList({"CON_/A_B/A_B (2).txt", "CON_/A_B/A_B.txt", "CON_/A_B/CON_.txt", "CON_/A_B/_.txt",
                                 "CON_/A_B/_b_&amp;__b_.txt", "CON_/A_B/nul_.txt",
                                 QStringLiteral("CON_/A_B/") + greek + QStringLiteral(".txt"), "CON_/_/X.txt",
                                 "catalogo-vavo.jsonl", "index.html"}));
    QVERIFY(QFileInfo(dest.filePath(QStringLiteral("con_ (2)/Altro"))).isDir()); // empty topic kept as a folder
    QCOMPARE(readAll(dest.filePath(QStringLiteral("CON_/A_B/A_B (2).txt"))), QByteArray("corpo di A\\B"));
    // The index names each memo by its title, escaped, and links the file's encoded name.
    const QString index = QString::fromUtf8(readAll(dest.filePath(QStringLiteral("index.html"))));
    QVERIFY(index.contains(QStringLiteral(">&lt;b&gt;&amp;amp;&lt;/b&gt;</a>")));
    QVERIFY(index.contains(QStringLiteral("href=\"CON_/A_B/_b_%26amp%3B__b_.txt\"")));
    QVERIFY(index.contains(QStringLiteral("<h2>con</h2>")));
    QCOMPARE(index.count(QStringLiteral("<li><a href=")), titles.size() + 1);
}

void TestTransfer::roundTrip_data()
{
    QTest::addColumn<int>("format");
    QTest::newRow("rtf") << int(Format::Rtf);
    QTest::newRow("txt") << int(Format::Txt);
    QTest::newRow("html") << int(Format::Html);
}

void TestTransfer::roundTrip()
{
    QFETCH(int, format);
    Store original;
    original.sector(3, QStringLiteral("Lavoro"));
    original.sector(7, QStringLiteral("Casa/Famiglia"));
    original.sector(9, QStringLiteral("lavoro")); // differs only in case: a folder of its own
    original.topic(3, 10, QStringLiteral("Riunioni"));
    original.topic(3, 11, QStringLiteral("Vuoto")); // no memos
    original.topic(7, 4, QStringLiteral("Spesa: lista"));
    original.topic(9, 12, QStringLiteral("Riunioni"));
    original.sector(12, QStringLiteral("Senza argomenti"));
    original.memo(3, 10, QStringLiteral("VERBALE 1"), kRtfBody);
    original.memo(3, 10, QStringLiteral("verbale 1"), QStringLiteral("testo semplice\r\ncon a capo\ttab e \u00A0spazio"));
    original.memo(3, 10, QStringLiteral("A/B"), QStringLiteral("{\\rtf1 barra}"));
    original.memo(3, 10, QStringLiteral("CON"), QStringLiteral("{\\rtf1 riservato}"));
    original.memo(3, 10, QString(100, QChar(0x00C8)), QStringLiteral("{\\rtf1\\ansi lettere \\u200? lunghe}"));
    original.memo(7, 4, QStringLiteral("..."), QStringLiteral(""));
    original.memo(9, 12, QStringLiteral("\U0001F600 FACCINA"), QStringLiteral("\u00E8 \U0001F600 plain"));

    QTemporaryDir dest;
    const ExportResult e = exportTo(original, dest.path(), Format(format));
    QVERIFY2(e.ok, qPrintable(e.error));
    QCOMPARE(e.memos, 7);
    QVERIFY(e.renamed >= 3);

    Store copy;
    const FolderImportResult i = importFolder({copy.folder(), dest.path()});
    QVERIFY2(i.ok, qPrintable(i.error));
    QCOMPARE(i.read, 7);
    QCOMPARE(i.written, 7);
    QCOMPARE(i.renamed, 0);
    QCOMPARE(i.skipped, 0);
    QCOMPARE(i.sectorsMade, 4);
    QCOMPARE(i.topicsMade, 4);

    const Store::Catalogue before = original.catalogue();
    const Store::Catalogue after = copy.catalogue();
    QCOMPARE(after.size(), before.size());
    auto a = after.begin();
    for (auto b = before.begin(); b != before.end(); ++b, ++a) {
        QCOMPARE(a->first, b->first);
        if (Format(format) == Format::Rtf) {
            QCOMPARE(a->second, b->second); // byte for byte
        } else {
            // The text survives; the formatting goes as far as the format carries it.
            QTextDocument was, now;
            rtf::loadBody(b->second, &was);
            rtf::loadBody(a->second, &now);
            QCOMPARE(now.toPlainText().simplified(), was.toPlainText().simplified());
        }
    }
    if (Format(format) == Format::Html) {
        QTextDocument doc;
        rtf::loadBody(after.at({QStringLiteral("Lavoro"), QStringLiteral("Riunioni"), QStringLiteral("VERBALE 1")}), &doc);
        QVERIFY(doc.find(QStringLiteral("forte")).charFormat().font().bold());
    }
}

void TestTransfer::importNamesAndReport()
{
    QTemporaryDir src;
    const QString max = QString(99, u'a') + QString::fromUcs4(U"\U0001F600") + QStringLiteral("zz");
    writeFile(src.filePath(QStringLiteral("Settore/Argomento/nota bene.txt")), "\xEF\xBB\xBFprima riga\nseconda");
    writeFile(src.filePath(QStringLiteral("Settore/Argomento/NOTA BENE.rtf")), kRtfBody.toUtf8());
    writeFile(src.filePath(QStringLiteral("Settore/Argomento/pagina.html")), "<p>un <b>grassetto</b></p>");
    writeFile(src.filePath(QStringLiteral("Settore/Argomento/caff\u00E8 \u00DF.txt")), "testo");
    writeFile(src.filePath(QStringLiteral("Settore/Argomento/") + max + QStringLiteral(".txt")), "lungo");
    writeFile(src.filePath(QStringLiteral("Settore/Argomento/latin1.rtf")), "{\\rtf1\\ansi\\ansicpg1252 caff\xe8}");
    writeFile(src.filePath(QStringLiteral("Settore/Argomento/latin1.txt")), "caff\xe8");
    writeFile(src.filePath(QStringLiteral("Settore/Argomento/foto.jpg")), "x");
    writeFile(src.filePath(QStringLiteral("Settore/Argomento/sotto/altro.txt")), "x");
    writeFile(src.filePath(QStringLiteral("Settore/sciolto.txt")), "x");
    writeFile(src.filePath(QStringLiteral("leggimi.txt")), "x");

    Store store;
    const FolderImportResult r = importFolder({store.folder(), src.path()});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.read, 7);
    QCOMPARE(r.written, 7);
    QCOMPARE(r.renamed, 2); // nota bene.txt and latin1.txt
    QCOMPARE(r.skipped, 4);
    const Store::Catalogue c = store.catalogue();
    auto body = [&](const QString &title) {
        const auto it = c.find({QStringLiteral("Settore"), QStringLiteral("Argomento"), title});
        return it == c.end() ? QStringLiteral("<none>") : it->second;
    };
    // Files are read in name order: "NOTA BENE.rtf" before "nota bene.txt".
    QCOMPARE(body(QStringLiteral("NOTA BENE")), kRtfBody);
    QCOMPARE(body(QStringLiteral("NOTA BENE (2)")), QStringLiteral("prima riga\nseconda"));
    QVERIFY(rtf::looksLikeRtf(body(QStringLiteral("PAGINA"))));
    QCOMPARE(body(QStringLiteral("CAFF\u00C8 \u00DF")), QStringLiteral("testo")); // as the dialog: ß stays
    // Cut at 100 characters as the dialog and the store count them: the emoji is the
    // 100th and stays whole.
    QCOMPARE(body(QString(99, u'A') + QString::fromUcs4(U"\U0001F600")), QStringLiteral("lungo"));
    QCOMPARE(body(QStringLiteral("LATIN1")).isEmpty(), false);
    QTextDocument doc;
    rtf::loadBody(c.at({QStringLiteral("Settore"), QStringLiteral("Argomento"), QStringLiteral("LATIN1")}), &doc);
    QCOMPARE(doc.toPlainText(), QStringLiteral("caff\u00E8"));
    QCOMPARE(r.converted, 2); // the HTML page and the code-page RTF
    const QString report = r.summary();
    QVERIFY2(report.contains(QStringLiteral("rinominato \"NOTA BENE (2)\"")), qPrintable(report));
    QVERIFY(report.contains(QStringLiteral("leggimi.txt: file fuori da una cartella di argomento: saltato")));
    QVERIFY(report.contains(QStringLiteral("Settore/Argomento/sotto: cartella dentro un argomento: saltato")));
    QVERIFY(report.contains(QStringLiteral("foto.jpg: non è un file .rtf, .txt o .html: saltato")));
    QVERIFY(report.contains(QStringLiteral("titolo tagliato a 100 caratteri")));
}

void TestTransfer::importKeysAsTheDialogs()
{
    // New keys as the dialogs make them: sectors the highest key plus 1, topics the
    // highest topic key of the whole table plus 1; an existing description is reused.
    Store store;
    store.sector(5, QStringLiteral("Esistente"));
    store.topic(5, 41, QStringLiteral("Vecchio"));
    store.memo(5, 41, QStringLiteral("GIA"), QStringLiteral("c'era"));
    QTemporaryDir src;
    writeFile(src.filePath(QStringLiteral("Esistente/Vecchio/gia.txt")), "nuovo");
    writeFile(src.filePath(QStringLiteral("Esistente/Nuovo/a.txt")), "a");
    writeFile(src.filePath(QStringLiteral("Zeta/Primo/b.txt")), "b");
    const FolderImportResult r = importFolder({store.folder(), src.path()});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(r.sectorsFound, 1);
    QCOMPARE(r.sectorsMade, 1);
    QCOMPARE(r.topicsFound, 1);
    QCOMPARE(r.topicsMade, 2);
    QCOMPARE(store.scalar(QStringLiteral("SELECT Id_Settore FROM Settori WHERE Descrizione = 'Zeta'")).toInt(), 6);
    QCOMPARE(store.scalar(QStringLiteral("SELECT Id_Argomento FROM Argomenti WHERE Descrizione = 'Nuovo'")).toInt(), 42);
    QCOMPARE(store.scalar(QStringLiteral("SELECT Id_Argomento FROM Argomenti WHERE Descrizione = 'Primo'")).toInt(), 43);
    QCOMPARE(store.scalar(QStringLiteral("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = 'GIA'")).toString(),
             QStringLiteral("c'era"));
    QCOMPARE(store.scalar(QStringLiteral("SELECT Data_Argomento FROM Data_Memo WHERE Titolo = 'GIA (2)'")).toString(),
             QStringLiteral("nuovo"));

    // On an empty store the first topic gets 0.
    Store empty;
    QVERIFY(importFolder({empty.folder(), src.path()}).ok);
    QCOMPARE(empty.scalar(QStringLiteral("SELECT MIN(Id_Argomento) FROM Argomenti")).toInt(), 0);
    QCOMPARE(empty.scalar(QStringLiteral("SELECT MIN(Id_Settore) FROM Settori")).toInt(), 1);
}

void TestTransfer::importFailureWritesNothing()
{
    // A memo the store refuses (here a trigger stands for a full disk) ends the import
    // with nothing written, the sectors and topics made before it included.
    Store store;
    if (testing::onServer()) {
        store.exec(QStringLiteral("CREATE OR REPLACE FUNCTION refuse_b() RETURNS trigger LANGUAGE plpgsql AS "
                                  "$$BEGIN IF NEW.Titolo = 'B' THEN RAISE EXCEPTION 'rifiutato'; END IF; RETURN NEW; END$$"));
        store.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Data_Memo FOR EACH ROW EXECUTE FUNCTION refuse_b()"));
    } else {
        store.exec(QStringLiteral("CREATE TRIGGER refuse BEFORE INSERT ON Data_Memo WHEN NEW.Titolo = 'B' "
                                  "BEGIN SELECT RAISE(ABORT, 'rifiutato'); END"));
    }
    QTemporaryDir src;
    writeFile(src.filePath(QStringLiteral("S/T/a.txt")), "a");
    writeFile(src.filePath(QStringLiteral("S/T/b.txt")), "b");
    const FolderImportResult r = importFolder({store.folder(), src.path()});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("S/T/b.txt")) && r.error.contains(QStringLiteral("rifiutato")), qPrintable(r.error));
    QCOMPARE(store.scalar(QStringLiteral("SELECT COUNT(*) FROM Settori")).toInt(), 0);
    QCOMPARE(store.scalar(QStringLiteral("SELECT COUNT(*) FROM Data_Memo")).toInt(), 0);
}

void TestTransfer::pdfReadsBack()
{
    const QString pdftotext = QStandardPaths::findExecutable(QStringLiteral("pdftotext"));
    if (pdftotext.isEmpty())
        QSKIP("pdftotext (poppler-utils) is not installed");
    Store store;
    store.sector(1, QStringLiteral("S"));
    store.topic(1, 0, QStringLiteral("T"));
    store.memo(1, 0, QStringLiteral("RICCO"), kRtfBody);
    QString many;
    for (int i = 0; i < 300; ++i)
        many += QStringLiteral("Riga numero %1 del memo lungo\n").arg(i);
    store.memo(1, 0, QStringLiteral("LUNGO"), many);
    QTemporaryDir dest;
    const ExportResult r = exportTo(store, dest.path(), Format::Pdf);
    QVERIFY2(r.ok, qPrintable(r.error));
    auto text = [&](const QString &file) {
        QProcess p;
        p.start(pdftotext, {QStringLiteral("-enc"), QStringLiteral("UTF-8"), dest.filePath(file), QStringLiteral("-")});
        p.waitForFinished(30000);
        return QString::fromUtf8(p.readAllStandardOutput());
    };
    const QString rich = text(QStringLiteral("S/T/RICCO.pdf"));
    QVERIFY2(rich.contains(QStringLiteral("Caff\u00E8 forte")) && rich.contains(QStringLiteral("Seconda riga")), qPrintable(rich));
    const QString longText = text(QStringLiteral("S/T/LUNGO.pdf"));
    QVERIFY(longText.contains(QStringLiteral("Riga numero 0 del memo lungo")));
    QVERIFY(longText.contains(QStringLiteral("Riga numero 299 del memo lungo")));
    QVERIFY2(longText.count(u'\f') >= 5, "300 lines take several pages"); // page breaks
}

void TestTransfer::cancelLeavesNoFile()
{
    Store store;
    store.sector(1, QStringLiteral("S"));
    store.topic(1, 0, QStringLiteral("T"));
    for (int i = 0; i < 5; ++i)
        store.memo(1, 0, QStringLiteral("M%1").arg(i), QStringLiteral("corpo %1").arg(i));
    QTemporaryDir dest;
    const ExportResult r = exportTo(store, dest.path(), Format::Html, false, [](qint64 done, qint64) { return done < 2; });
    QVERIFY(!r.ok);
    QVERIFY(r.cancelled);
    QCOMPARE(r.memos, 2);
    // The memos written before the stop are whole; no index, no catalogue, no temporary file.
    QCOMPARE(filesBelow(dest.path()), QStringList({"S/T/M0.html", "S/T/M1.html"}));
    QVERIFY(readAll(dest.filePath(QStringLiteral("S/T/M1.html"))).contains("corpo 1"));

    // A PDF stopped between its pages leaves nothing.
    QString many;
    for (int i = 0; i < 300; ++i)
        many += QStringLiteral("Riga %1\n").arg(i);
    int asked = 0;
    const QString pdf = dest.filePath(QStringLiteral("fermato.pdf"));
    QVERIFY(!writeMemoFile(pdf, QStringLiteral("X"), many, Format::Pdf, false, [&](int done, int total) {
        ++asked;
        return done < total / 2;
    }));
    QVERIFY(asked > 1);
    QVERIFY(!QFileInfo::exists(pdf));
    QCOMPARE(filesBelow(dest.path()).size(), 2);
}

void TestTransfer::failureLeavesNoHalfFile()
{
    Store store;
    store.sector(1, QStringLiteral("S"));
    store.topic(1, 0, QStringLiteral("T"));
    store.memo(1, 0, QStringLiteral("A"), QStringLiteral("a"));
    store.memo(1, 0, QStringLiteral("B"), QStringLiteral("b"));
    store.memo(1, 0, QStringLiteral("C"), QStringLiteral("c"));
    QTemporaryDir dest;
    // A folder where the file for B should go: its write fails even with --force.
    QVERIFY(QDir().mkpath(dest.filePath(QStringLiteral("S/T/B.txt"))));
    const ExportResult r = exportTo(store, dest.path(), Format::Txt, true);
    QVERIFY(!r.ok);
    QVERIFY(!r.cancelled);
    QVERIFY2(r.error.contains(QStringLiteral("B.txt")), qPrintable(r.error));
    QCOMPARE(filesBelow(dest.path()), QStringList({"S/T/A.txt"}));
}

void TestTransfer::overwriteOnlyWithForce()
{
    Store store;
    store.sector(1, QStringLiteral("S"));
    store.topic(1, 0, QStringLiteral("T"));
    store.memo(1, 0, QStringLiteral("A"), QStringLiteral("nuovo"));
    QTemporaryDir dest;
    writeFile(dest.filePath(QStringLiteral("S/T/A.txt")), "vecchio");
    ExportResult r = exportTo(store, dest.path(), Format::Txt);
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("esiste già")) && r.error.contains(QStringLiteral("--force")), qPrintable(r.error));
    QCOMPARE(readAll(dest.filePath(QStringLiteral("S/T/A.txt"))), QByteArray("vecchio"));
    QVERIFY(!QFileInfo::exists(dest.filePath(QStringLiteral("index.html"))));

    r = exportTo(store, dest.path(), Format::Txt, true);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(readAll(dest.filePath(QStringLiteral("S/T/A.txt"))), QByteArray("nuovo"));
    // A second export into the same folder is refused before it writes anything.
    store.memo(1, 0, QStringLiteral("B"), QStringLiteral("b"));
    r = exportTo(store, dest.path(), Format::Txt);
    QVERIFY(!r.ok);
    QVERIFY(r.error.contains(QStringLiteral("index.html")));
    QVERIFY(!QFileInfo::exists(dest.filePath(QStringLiteral("S/T/B.txt"))));
}

void TestTransfer::linksInTheWayNotFollowed_data()
{
    QTest::addColumn<QString>("link");   // below the destination
    QTest::addColumn<QString>("target"); // below a folder outside it; empty: that folder
    QTest::newRow("sector folder") << "S" << "";
    QTest::newRow("topic folder") << "S/T" << "";
    QTest::newRow("dangling sector folder") << "S" << "nuova";
    QTest::newRow("index") << "index.html" << "index.html";
    QTest::newRow("catalogue") << "catalogo-vavo.jsonl" << "catalogo.jsonl";
}

void TestTransfer::linksInTheWayNotFollowed()
{
    QFETCH(QString, link);
    QFETCH(QString, target);
    Store store;
    store.sector(1, QStringLiteral("S"));
    store.topic(1, 0, QStringLiteral("T"));
    store.memo(1, 0, QStringLiteral("A"), QStringLiteral("a"));
    store.memo(1, 0, QStringLiteral("B"), QStringLiteral("b"));
    QTemporaryDir dest;
    QTemporaryDir outside;
    const QString linkPath = dest.filePath(link);
    QVERIFY(QDir().mkpath(QFileInfo(linkPath).path()));
    QVERIFY(QFile::link(target.isEmpty() ? outside.path() : outside.filePath(target), linkPath));

    // Refused, by the command as by the export, before anything is written anywhere.
    QProcess tool;
    tool.start(QStringLiteral(VAVO_STORE_TOOL), {QStringLiteral("export"), QStringLiteral("--format=txt"), store.folder(), dest.path()});
    QVERIFY(tool.waitForFinished(60000));
    const QString err = QString::fromUtf8(tool.readAllStandardError());
    QCOMPARE(tool.exitCode(), 1);
    QVERIFY2(err.contains(QStringLiteral("è un collegamento simbolico")) && err.contains(QStringLiteral("--force"))
                 && err.contains(linkPath),
             qPrintable(err));
    QCOMPARE(filesBelow(outside.path()), QStringList());
    QVERIFY(QFileInfo(linkPath).isSymLink());
    QVERIFY(!QFileInfo::exists(dest.filePath(QStringLiteral("S/T/A.txt"))));

    // With --force the link alone gives way to a folder or file of the export's own.
    const ExportResult r = exportTo(store, dest.path(), Format::Txt, true);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(filesBelow(outside.path()), QStringList());
    QVERIFY(!QFileInfo(linkPath).isSymLink());
    QCOMPARE(filesBelow(dest.path()), QStringList({"S/T/A.txt", "S/T/B.txt", "catalogo-vavo.jsonl", "index.html"}));
    QCOMPARE(readAll(dest.filePath(QStringLiteral("S/T/B.txt"))), QByteArray("b"));
}

void TestTransfer::commandLine()
{
    Store store;
    store.sector(1, QStringLiteral("Lavoro"));
    store.sector(2, QStringLiteral("Casa"));
    store.topic(1, 0, QStringLiteral("Riunioni"));
    store.topic(2, 1, QStringLiteral("Spesa"));
    store.memo(1, 0, QStringLiteral("A"), kRtfBody);
    store.memo(2, 1, QStringLiteral("B"), QStringLiteral("b"));
    QTemporaryDir dest;
    auto run = [](const QStringList &args, QString *out = nullptr, QString *err = nullptr) {
        QProcess p;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("QT_QPA_PLATFORM")); // the tool runs without a display of its own accord
        p.setProcessEnvironment(env);
        p.start(QStringLiteral(VAVO_STORE_TOOL), args);
        p.waitForFinished(60000);
        if (out)
            *out = QString::fromUtf8(p.readAllStandardOutput());
        if (err)
            *err = QString::fromUtf8(p.readAllStandardError());
        return p.exitCode();
    };
    QString out, err;
    QCOMPARE(run({QStringLiteral("export"), QStringLiteral("--help")}, &out), 0);
    QVERIFY(out.startsWith(QStringLiteral("Uso: vavo-store export")));
    QCOMPARE(run({QStringLiteral("export"), store.folder(), dest.path()}, nullptr, &err), 2);
    QVERIFY(err.contains(QStringLiteral("--format")));
    QCOMPARE(run({QStringLiteral("export"), QStringLiteral("--format"), QStringLiteral("doc"), store.folder(), dest.path()},
                 nullptr, &err),
             2);
    QCOMPARE(run({QStringLiteral("export"), QStringLiteral("--format=pdf"), QStringLiteral("--sector"),
                  QStringLiteral("lavoro"), store.folder(), dest.path()},
                 &out, &err),
             0);
    QVERIFY2(out.contains(QStringLiteral("Esportati 1 memo")), qPrintable(out + err));
    QVERIFY(QFileInfo(dest.filePath(QStringLiteral("Lavoro/Riunioni/A.pdf"))).size() > 0);
    QVERIFY(!QFileInfo::exists(dest.filePath(QStringLiteral("Casa"))));
    QCOMPARE(run({QStringLiteral("export"), QStringLiteral("--format=pdf"), store.folder(), dest.path()}, nullptr, &err), 1);
    QVERIFY(err.contains(QStringLiteral("--force")));
    QCOMPARE(run({QStringLiteral("export"), QStringLiteral("--format=pdf"), QStringLiteral("--force"),
                  QStringLiteral("--topic=Spesa"), store.folder(), dest.path()},
                 &out),
             0);
    QVERIFY(QFileInfo::exists(dest.filePath(QStringLiteral("Casa/Spesa/B.pdf"))));
    QCOMPARE(run({QStringLiteral("export"), QStringLiteral("--format=txt"), QStringLiteral("--topic=Nessuno"),
                  QStringLiteral("--force"), store.folder(), dest.path()},
                 nullptr, &err),
             1);
    QVERIFY(err.contains(QStringLiteral("Nessun argomento \"Nessuno\"")));

    Store target;
    QCOMPARE(run({QStringLiteral("import-folder"), target.folder(), dest.path()}, &out, &err), 0);
    QVERIFY2(out.startsWith(QStringLiteral("Importazione completata.")), qPrintable(out + err));
    QVERIFY(out.contains(QStringLiteral("non è un file .rtf, .txt o .html")));
    QCOMPARE(run({QStringLiteral("import-folder"), dest.path(), target.folder()}, nullptr, &err), 1);
    QVERIFY(err.contains(QStringLiteral("non esiste")));
}

QTEST_MAIN(TestTransfer)
#include "tst_transfer.moc"
