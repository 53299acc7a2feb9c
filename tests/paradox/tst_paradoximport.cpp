// The import of the three legacy tables: a round trip through fixtures that hold
// every anomaly the legacy data may bring, merging, and failures that must
// leave the store untouched.
#include "Commands.h"
#include "ParadoxImport.h"
#include "ParadoxTable.h"
#include "ParadoxWriter.h"
#include "ProgramFolder.h"
#include "ServerStore.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>

using namespace vavo::paradox;
using namespace vavo::paradox::testing;

namespace {

struct Source {
    QList<WField> fields;
    QList<WRow> rows;
    WOptions options;
};

struct Legacy {
    Source sectors{{{"Id_Settore", Long, 4}, {"Descrizione", Alpha, 60}}, {}, {}};
    Source topics{{{"Id_Settore", Long, 4}, {"Id_Argomento", Long, 4}, {"Descrizione", Alpha, 120}}, {}, {}};
    Source memos{{{"Id_Settore", Long, 4},
                  {"Id_Argomento", Long, 4},
                  {"Titolo", Alpha, 120},
                  {"Data_Argomento", FormattedMemo, 110}},
                 {},
                 {}};
};

void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    QVERIFY2(f.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(f.write(bytes), bytes.size());
}

void writeLegacy(const QString &folder, const Legacy &legacy)
{
    QDir().mkpath(folder);
    const WTable s = writeTable(legacy.sectors.fields, legacy.sectors.rows, legacy.sectors.options);
    const WTable t = writeTable(legacy.topics.fields, legacy.topics.rows, legacy.topics.options);
    const WTable m = writeTable(legacy.memos.fields, legacy.memos.rows, legacy.memos.options);
    writeFile(folder + QStringLiteral("/Settori.DB"), s.db);
    writeFile(folder + QStringLiteral("/Argomenti.DB"), t.db);
    writeFile(folder + QStringLiteral("/Data_Memo.DB"), m.db);
    writeFile(folder + QStringLiteral("/Data_Memo.MB"), m.mb);
}

// The store the import writes to: a program folder with an empty store, or on the server
// run the process's server database with empty tables. The same name for both: the
// import takes either.
QString makeStore(const QTemporaryDir &dir)
{
    if (vavo::testing::onServer())
        return vavo::testing::freshServerStore();
    const QString program = dir.filePath(QStringLiteral("program"));
    QDir().mkpath(program);
    vavo::initProgramFolder(program);
    return program;
}

// Every row of the store, one line per row, in key order (a server's body, bytes, as the
// UTF-8 text they hold).
QStringList storeRows(const QString &store, const QString &sql)
{
    QStringList out;
    vavo::StoreConnection connection(store, vavo::StoreConnection::Mode::Write);
    QSqlQuery q(connection.db());
    if (!q.exec(sql))
        qFatal("%s", qPrintable(q.lastError().text()));
    while (q.isSelect() && q.next()) {
        QStringList cells;
        for (int i = 0; i < q.record().count(); ++i)
            cells << (q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString());
        out << cells.join(u'|');
    }
    return out;
}

QStringList sectorRows(const QString &p)
{
    return storeRows(p, QStringLiteral("SELECT Id_Settore, Descrizione FROM Settori ORDER BY 1"));
}
QStringList topicRows(const QString &p)
{
    return storeRows(p, QStringLiteral("SELECT Id_Settore, Id_Argomento, Descrizione FROM Argomenti ORDER BY 2"));
}
QStringList memoRows(const QString &p)
{
    return storeRows(p, QStringLiteral("SELECT Id_Settore, Id_Argomento, Titolo, Data_Argomento FROM Data_Memo "
                                       "ORDER BY 1, 2, 3"));
}

const QByteArray kRtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss Arial;}}\\f0\\fs20 Verbale della riunione\\par\r\n" +
                        QByteArray(5000, 'v') + "\\par\r\n}";
const QString kLongTitle = QString(95, u'A') + QStringLiteral("BCDEFGHIJ");   // 104 characters
const QString kLongTitle2 = QString(95, u'A') + QStringLiteral("BCDEFxxxxx"); // same first 100
QByteArray longText()
{
    QByteArray text;
    for (int i = 0; i < 1000; ++i)
        text += "riga " + QByteArray::number(i) + " \xe8\r\n";
    return text;
}

// The legacy tables of the round trip: good rows and every anomaly.
Legacy roundTripLegacy()
{
    Legacy l;
    l.sectors.options.keyed = true;
    l.sectors.rows = {
        {qint64(1), QByteArray("Lavoro")},
        {qint64(2), QByteArray("Casa e citt\xe0")},
        {qint64(3), QByteArray("Una descrizione di settore decisamente troppo lunga")},
        {qint64(2), QByteArray("Doppione")},
        {Null{}, QByteArray("Senza chiave")},
    };
    l.topics.options.recordsPerBlock = 2; // three blocks
    l.topics.options.reverseBlocks = true;
    l.topics.rows = {
        {qint64(1), qint64(10), QByteArray("Riunioni")},
        {qint64(1), qint64(11), QByteArray("Progetti")},
        {qint64(2), qint64(20), QByteArray("Spesa")},
        {qint64(9), qint64(30), QByteArray("Orfano")},
        {qint64(2), qint64(10), QByteArray("Chiave doppia")},
        {qint64(3), qint64(31), QByteArray(110, 'd')},
        {qint64(2), qint64(0), Null{}},
    };
    l.memos.options.recordsPerBlock = 3;
    l.memos.rows = {
        {qint64(1), qint64(10), QByteArray("VERBALE"), kRtf},                                      // 1: single block
        {qint64(1), qint64(10), QByteArray("VERBALE"), QByteArray("seconda\r\nriga")},            // 2: leader
        {qint64(1), qint64(10), QByteArray("VERBALE"), QByteArray(300, 's')},                     // 3: sub-allocated
        {qint64(1), qint64(10), QByteArray("VERBALE (2)"), paradoxFormattedMemo("testo semplice")}, // 4
        {qint64(1), qint64(11), kLongTitle.toLatin1(), QByteArray("a")},                          // 5
        {qint64(1), qint64(11), kLongTitle2.toLatin1(), QByteArray("b")},                         // 6
        {qint64(2), qint64(20), QByteArray("CITT\xc0 \xc8 BELLA"), Null{}},                       // 7
        {qint64(9), qint64(30), QByteArray("MEMO ORFANO"), QByteArray("x")},                      // 8
        {qint64(1), qint64(99), QByteArray("SENZA ARGOMENTO"), QByteArray("y")},                  // 9
        {qint64(2), qint64(10), QByteArray("ARGOMENTO ALTRUI"), QByteArray("z")},                 // 10
        {Null{}, qint64(10), QByteArray("SENZA SETTORE"), QByteArray("w")},                       // 11
        {qint64(3), qint64(31), QByteArray("LUNGO"), longText()},                                 // 12
        {qint64(2), qint64(20), Null{}, QByteArray("senza titolo")},                              // 13
        {qint64(2), qint64(20), Null{}, QByteArray("senza titolo, di nuovo")},                    // 14
    };
    return l;
}

} // namespace

class TestParadoxImport : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { VAVO_NEED_STORE(); }
    void roundTrip();
    void refusesStoreWithRowsUnlessMerge();
    void mergeSkipsKeysInStore();
    void reportKeepsPercentSigns();
    void failureWritesNothing_data();
    void failureWritesNothing();
    void dosTablesWithoutCodePage();
    void givenCodePage();
    void progressOnLargeTables();
    void refusedMemoUndoesImport_data();
    void refusedMemoUndoesImport();
    void commandArguments();
};

void TestParadoxImport::roundTrip()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString program = makeStore(dir);
    const QString source = dir.filePath(QStringLiteral("legacy"));
    writeLegacy(source, roundTripLegacy());

    const ImportResult r = importParadox({source, program, false});
    QVERIFY2(r.ok, qPrintable(r.error));

    QCOMPARE(sectorRows(program), QStringList({
                                      "1|Lavoro",
                                      "2|Casa e città",
                                      "3|Una descrizione di settore decisamente t",
                                  }));
    QCOMPARE(topicRows(program), QStringList({
                                     "2|0|NULL",
                                     "1|10|Riunioni",
                                     "1|11|Progetti",
                                     "2|20|Spesa",
                                     "9|30|Orfano",
                                     "3|31|" + QString(100, u'd'),
                                 }));
    QCOMPARE(memoRows(program),
             QStringList({
                 "1|10|VERBALE|" + QString::fromLatin1(kRtf),
                 "1|10|VERBALE (2)|testo semplice",
                 "1|10|VERBALE (3)|seconda\r\nriga",
                 "1|10|VERBALE (4)|" + QString(300, u's'),
                 "1|11|" + kLongTitle.left(96) + " (2)|b",
                 "1|11|" + kLongTitle.left(100) + "|a",
                 "1|99|SENZA ARGOMENTO|y",
                 "2|10|ARGOMENTO ALTRUI|z",
                 "2|20||senza titolo",
                 "2|20| (2)|senza titolo, di nuovo",
                 "2|20|CITTÀ È BELLA|NULL",
                 "3|31|LUNGO|" + QString::fromLatin1(longText()).replace(u'\xe8', QStringLiteral("è")),
                 "9|30|MEMO ORFANO|x",
             }));

    QCOMPARE(r.tables.size(), 3);
    QCOMPARE(r.tables[0].file, QStringLiteral("Settori.DB"));
    QCOMPARE(r.tables[0].read, 5);
    QCOMPARE(r.tables[0].written, 3);
    QCOMPARE(r.tables[0].skipped, 2);
    QCOMPARE(r.tables[1].read, 7);
    QCOMPARE(r.tables[1].written, 6);
    QCOMPARE(r.tables[2].read, 14);
    QCOMPARE(r.tables[2].written, 13);
    QCOMPARE(r.tables[2].description, QStringLiteral("Paradox 7, tabella codici 1252"));

    struct Expected {
        Anomaly::Kind kind;
        QString file;
        qint64 record;
        QString fragment;
    };
    const QList<Expected> expected = {
        {Anomaly::TextCut, "Settori.DB", 3, "tagliata a 40 caratteri: \"Una descrizione di settore decisamente t\""},
        {Anomaly::DuplicateKey, "Settori.DB", 4, "settore 2 \"Doppione\" con la chiave del record 2: saltato"},
        {Anomaly::NullKey, "Settori.DB", 5, "settore \"Senza chiave\" senza chiave: saltato"},
        {Anomaly::MissingSector, "Argomenti.DB", 4, "argomento 30 \"Orfano\" del settore 9, che non esiste: importato"},
        {Anomaly::DuplicateKey, "Argomenti.DB", 5, "argomento 10 \"Chiave doppia\" con la chiave del record 1: saltato"},
        {Anomaly::TextCut, "Argomenti.DB", 6, "tagliata a 100 caratteri"},
        {Anomaly::DuplicateTitle, "Data_Memo.DB", 2, "intitolato \"VERBALE\" nel settore 1, argomento 10: rinominato \"VERBALE (3)\""},
        {Anomaly::DuplicateTitle, "Data_Memo.DB", 3, "rinominato \"VERBALE (4)\""},
        {Anomaly::TextCut, "Data_Memo.DB", 5, "titolo \"" + kLongTitle + "\" tagliato a 100 caratteri"},
        {Anomaly::TextCut, "Data_Memo.DB", 6, "titolo \"" + kLongTitle2 + "\" tagliato a 100 caratteri"},
        {Anomaly::DuplicateTitle, "Data_Memo.DB", 6, "rinominato \"" + kLongTitle.left(96) + " (2)\""},
        {Anomaly::MissingSector, "Data_Memo.DB", 8, "memo \"MEMO ORFANO\" del settore 9, che non esiste: importato"},
        {Anomaly::MissingTopic, "Data_Memo.DB", 9, "memo \"SENZA ARGOMENTO\" dell'argomento 99, che non esiste: importato"},
        {Anomaly::TopicInOtherSector, "Data_Memo.DB", 10, "con settore 2 e argomento 10, ma quell'argomento è del settore 1: importato"},
        {Anomaly::NullKey, "Data_Memo.DB", 11, "memo \"SENZA SETTORE\" senza chiave di settore o di argomento: saltato"},
        {Anomaly::DuplicateTitle, "Data_Memo.DB", 14, "un secondo memo intitolato \"\" nel settore 2, argomento 20: rinominato \" (2)\""},
    };
    QStringList got;
    for (const Anomaly &a : r.anomalies)
        got << a.text;
    QCOMPARE(r.anomalies.size(), expected.size());
    for (const Expected &e : expected) {
        bool found = false;
        for (const Anomaly &a : r.anomalies)
            found = found || (a.kind == e.kind && a.file == e.file && a.record == e.record && a.text.contains(e.fragment) &&
                              a.text.startsWith(QStringLiteral("%1 record %2: ").arg(e.file).arg(e.record)));
        QVERIFY2(found, qPrintable(QStringLiteral("missing: %1 record %2: %3\ngot:\n%4")
                                       .arg(e.file).arg(e.record).arg(e.fragment, got.join(u'\n'))));
    }
    const QString summary = r.summary();
    QVERIFY(summary.contains(QStringLiteral("Settori.DB (Paradox 7, tabella codici 1252): letti 5, scritti 3, saltati 2\n")));
    QVERIFY(summary.contains(QStringLiteral("Data_Memo.DB (Paradox 7, tabella codici 1252): letti 14, scritti 13, saltati 1\n")));
    QVERIFY(summary.contains(QStringLiteral("16 anomalie:\n")));
    for (const Anomaly &a : r.anomalies)
        QVERIFY(summary.contains(a.text));
}

void TestParadoxImport::refusesStoreWithRowsUnlessMerge()
{
    QTemporaryDir dir;
    const QString program = makeStore(dir);
    const QString source = dir.filePath(QStringLiteral("legacy"));
    Legacy l;
    l.sectors.rows = {{qint64(1), QByteArray("Uno")}};
    writeLegacy(source, l);
    QVERIFY(importParadox({source, program, false}).ok);
    const ImportResult again = importParadox({source, program, false});
    QVERIFY(!again.ok);
    QVERIFY2(again.error.contains(QStringLiteral("non è vuoto (settori: 1, argomenti: 0, memo: 0)")), qPrintable(again.error));
    QVERIFY(again.error.contains(QStringLiteral("--merge")));
    // The command takes the store as the import does: a folder, or a server's URI.
    QCOMPARE(vavo::tools::importParadoxCommand({source, program}), 1);
    QCOMPARE(sectorRows(program), QStringList({"1|Uno"}));
}

void TestParadoxImport::reportKeepsPercentSigns()
{
    // Legacy text holding "%1" or "%2" is reported as it stands, not as a place for the
    // numbers that follow it in the message.
    QTemporaryDir dir;
    const QString program = makeStore(dir);
    const QString source = dir.filePath(QStringLiteral("legacy"));
    Legacy l;
    l.sectors.rows = {{qint64(1), QByteArray("Sconti %1")}, {qint64(1), QByteArray("Doppio %2")}};
    l.memos.rows = {{qint64(9), qint64(90), QByteArray("SALDI %2 E %3"), QByteArray("x")}};
    writeLegacy(source, l);
    const ImportResult r = importParadox({source, program, false});
    QVERIFY2(r.ok, qPrintable(r.error));
    QStringList got;
    for (const Anomaly &a : r.anomalies)
        got << a.text;
    const QString all = got.join(u'\n');
    QVERIFY2(all.contains(QStringLiteral("settore 1 \"Doppio %2\" con la chiave del record 1: saltato")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("memo \"SALDI %2 E %3\" del settore 9, che non esiste")), qPrintable(all));
    QVERIFY2(all.contains(QStringLiteral("memo \"SALDI %2 E %3\" dell'argomento 90, che non esiste")), qPrintable(all));
}

void TestParadoxImport::mergeSkipsKeysInStore()
{
    QTemporaryDir dir;
    const QString program = makeStore(dir);
    Legacy first;
    first.sectors.rows = {{qint64(1), QByteArray("Lavoro")}};
    first.topics.rows = {{qint64(1), qint64(10), QByteArray("Riunioni")}};
    first.memos.rows = {{qint64(1), qint64(10), QByteArray("VERBALE"), QByteArray("originale")}};
    writeLegacy(dir.filePath(QStringLiteral("a")), first);
    QVERIFY(importParadox({dir.filePath(QStringLiteral("a")), program, false}).ok);

    Legacy second;
    second.sectors.rows = {{qint64(1), QByteArray("Lavoro cambiato")}, {qint64(4), QByteArray("Nuovo")}};
    second.topics.rows = {{qint64(1), qint64(10), QByteArray("Altro nome")}, {qint64(4), qint64(40), QByteArray("Nuovo")}};
    second.memos.rows = {
        {qint64(1), qint64(10), QByteArray("VERBALE"), QByteArray("sovrascritto?")},
        {qint64(1), qint64(10), QByteArray("VERBALE"), QByteArray("un doppione")},
        {qint64(4), qint64(40), QByteArray("NUOVO"), QByteArray("nuovo")},
    };
    writeLegacy(dir.filePath(QStringLiteral("b")), second);
    const ImportResult r = importParadox({dir.filePath(QStringLiteral("b")), program, true});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(sectorRows(program), QStringList({"1|Lavoro", "4|Nuovo"}));
    QCOMPARE(topicRows(program), QStringList({"1|10|Riunioni", "4|40|Nuovo"}));
    QCOMPARE(memoRows(program), QStringList({"1|10|VERBALE|originale", "1|10|VERBALE (2)|un doppione", "4|40|NUOVO|nuovo"}));
    QStringList kinds;
    for (const Anomaly &a : r.anomalies)
        kinds << QStringLiteral("%1:%2:%3").arg(a.file).arg(a.record).arg(int(a.kind));
    QCOMPARE(kinds, QStringList({
                        QStringLiteral("Settori.DB:1:%1").arg(int(Anomaly::KeyInStore)),
                        QStringLiteral("Argomenti.DB:1:%1").arg(int(Anomaly::KeyInStore)),
                        QStringLiteral("Data_Memo.DB:1:%1").arg(int(Anomaly::KeyInStore)),
                        QStringLiteral("Data_Memo.DB:2:%1").arg(int(Anomaly::DuplicateTitle)),
                    }));
    QVERIFY(r.anomalies[0].text.contains(QStringLiteral("settore 1 \"Lavoro cambiato\" già presente nell'archivio: saltato")));
    QCOMPARE(r.tables[2].written, 2);
    QCOMPARE(r.tables[2].skipped, 1);

    // The same source again changes nothing.
    const ImportResult again = importParadox({dir.filePath(QStringLiteral("b")), program, true});
    QVERIFY(again.ok);
    QCOMPARE(again.tables[2].written, 0);
    QCOMPARE(memoRows(program).size(), 3);
}

void TestParadoxImport::failureWritesNothing_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<QString>("message");
    QTest::newRow("memo pointer damaged") << "pointer" << "Data_Memo.DB, record 4 (memo \"M4\"): campo Data_Argomento: il file dei memo";
    QTest::newRow("memo file missing") << "no-mb" << "Data_Memo.DB, record 1 (memo \"M1\"): campo Data_Argomento: manca il file dei memo (.MB) di Data_Memo.DB";
    QTest::newRow("encrypted topics") << "encrypted" << "Argomenti.DB: la tabella è protetta da password";
    QTest::newRow("sectors not a table") << "garbage" << "Settori.DB: non è una tabella Paradox";
    QTest::newRow("memo table truncated") << "truncated" << "Data_Memo.DB: il file è troncato: il blocco 2";
    QTest::newRow("topic table missing") << "no-topics" << "Argomenti.DB: la tabella non è in";
    QTest::newRow("title column missing") << "no-title" << "Data_Memo.DB: la tabella non ha la colonna Titolo";
    QTest::newRow("key column of the wrong type") << "alpha-key" << "Settori.DB: la colonna Id_Settore è di tipo alpha 4, non un numero";
    QTest::newRow("store without the memo table") << "store-table" << "manca la tabella Data_Memo";
    QTest::newRow("store missing") << "no-store" << "Crealo prima con: vavo-store init";
}

void TestParadoxImport::failureWritesNothing()
{
    QFETCH(QString, damage);
    QFETCH(QString, message);
    QTemporaryDir dir;
    const QString program = makeStore(dir);
    const QString source = dir.filePath(QStringLiteral("legacy"));
    Legacy l;
    l.sectors.rows = {{qint64(1), QByteArray("Uno")}, {qint64(2), QByteArray("Due")}};
    l.topics.rows = {{qint64(1), qint64(1), QByteArray("Uno")}};
    l.memos.options.recordsPerBlock = 3;
    l.memos.options.blobPlace = BlobPlace::Single;
    for (int i = 1; i <= 6; ++i)
        l.memos.rows.append(WRow{qint64(1), qint64(1), QByteArray("M") + QByteArray::number(i), QByteArray(200, 'b')});
    if (damage == QLatin1String("encrypted"))
        l.topics.options.encrypted = true;
    if (damage == QLatin1String("no-title"))
        l.memos.fields[2].name = "Title";
    if (damage == QLatin1String("alpha-key"))
        l.sectors.fields[0] = WField{"Id_Settore", Alpha, 4};
    writeLegacy(source, l);

    const QString memoDb = source + QStringLiteral("/Data_Memo.DB");
    if (damage == QLatin1String("pointer") || damage == QLatin1String("truncated")) {
        QFile f(memoDb);
        QVERIFY(f.open(QIODevice::ReadOnly));
        QByteArray db = f.readAll();
        f.close();
        if (damage == QLatin1String("pointer"))
            putLe32(db, blockOffset(db, 2) + 6 + 8 + 120 + 100, 0x00FFFFFF); // record 4
        else
            db.truncate(blockOffset(db, 2) + 6 + 10); // inside the last block's first record
        writeFile(memoDb, db);
    }
    if (damage == QLatin1String("no-mb"))
        QVERIFY(QFile::remove(source + QStringLiteral("/Data_Memo.MB")));
    if (damage == QLatin1String("garbage"))
        writeFile(source + QStringLiteral("/Settori.DB"), QByteArray(5000, 'z'));
    if (damage == QLatin1String("no-topics"))
        QVERIFY(QFile::remove(source + QStringLiteral("/Argomenti.DB")));
    if (damage == QLatin1String("store-table"))
        storeRows(program, QStringLiteral("DROP TABLE Data_Memo"));
    if (damage == QLatin1String("no-store")) {
        if (vavo::testing::onServer())
            storeRows(program, QStringLiteral("DROP TABLE Settori, Argomenti, Data_Memo")); // a database never given them
        else
            QVERIFY(QFile::remove(vavo::storeFilePath(program)));
    }

    const ImportResult r = importParadox({source, program, false});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(message), qPrintable(r.error));
    for (const TableCounts &t : r.tables)
        QCOMPARE(t.written, 0);
    if (damage == QLatin1String("no-store")) {
        if (vavo::testing::onServer()) {
            const vavo::StoreConnection server(program, vavo::StoreConnection::Mode::Read);
            QCOMPARE(server.dialect().existingStoreTables(server.db()), QStringList()); // the import makes none
        } else {
            QVERIFY(!QFile::exists(vavo::storeFilePath(program))); // the import does not make one
        }
        return;
    }
    QCOMPARE(sectorRows(program), QStringList());
    QCOMPARE(topicRows(program), QStringList());
    if (damage != QLatin1String("store-table"))
        QCOMPARE(memoRows(program), QStringList());
}

void TestParadoxImport::dosTablesWithoutCodePage()
{
    // Paradox 3 headers name no code page: the DOS page 437 is assumed, and said.
    QTemporaryDir dir;
    const QString program = makeStore(dir);
    const QString source = dir.filePath(QStringLiteral("legacy"));
    Legacy l;
    l.sectors.options.versionByte = 3;
    l.topics.options.versionByte = 3;
    l.memos.options.versionByte = 4;
    l.sectors.rows = {{qint64(1), QByteArray("Citt\x85")}};
    l.topics.rows = {{qint64(1), qint64(1), QByteArray("Perch\x82")}};
    l.memos.rows = {{qint64(1), qint64(1), QByteArray("PERCH\x90"), QByteArray("ci\x95 \x8a")}};
    writeLegacy(source, l);
    const ImportResult r = importParadox({source, program, false});
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(sectorRows(program), QStringList({"1|Città"}));
    QCOMPARE(topicRows(program), QStringList({"1|1|Perché"}));
    QCOMPARE(memoRows(program), QStringList({"1|1|PERCHÉ|ciò è"}));
    QCOMPARE(r.anomalies.size(), 3);
    for (const Anomaly &a : r.anomalies) {
        QCOMPARE(a.kind, Anomaly::CodePage);
        QCOMPARE(a.record, 0);
        QVERIFY2(a.text.contains(QStringLiteral(": la tabella non indica la sua tabella codici; il testo è stato letto "
                                                "con la tabella codici 437 (se non è quella giusta, indicala con "
                                                "--codepage N)")),
                 qPrintable(a.text));
    }
    QCOMPARE(r.tables[0].description, QStringLiteral("Paradox 3.0, tabella codici 437 (presunta)"));
    QCOMPARE(r.tables[2].description, QStringLiteral("Paradox 3.5, tabella codici 437 (presunta)"));
}

void TestParadoxImport::givenCodePage()
{
    // Russian DOS tables name no code page; the one given reads them, and no page is assumed.
    QTemporaryDir dir;
    const QString program = makeStore(dir);
    const QString source = dir.filePath(QStringLiteral("legacy"));
    Legacy l;
    l.sectors.options.versionByte = 3;
    l.topics.options.versionByte = 3;
    l.memos.options.versionByte = 4;
    l.sectors.rows = {{qint64(1), QByteArray("\x90\xa0\xa1\xae\xe2\xa0")}};                  // Работа
    l.topics.rows = {{qint64(1), qint64(1), QByteArray("\x8f\xe0\xa8\xa2\xa5\xe2")}};        // Привет
    l.memos.rows = {{qint64(1), qint64(1), QByteArray("\x87\x80\x8c\x85\x92\x8a\x88"), QByteArray("\xa4\xa0")}}; // ЗАМЕТКИ, да
    writeLegacy(source, l);
    ImportOptions options{source, program, false};
    options.codePage = 866;
    const ImportResult r = importParadox(options);
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(sectorRows(program), QStringList({"1|Работа"}));
    QCOMPARE(topicRows(program), QStringList({"1|1|Привет"}));
    QCOMPARE(memoRows(program), QStringList({"1|1|ЗАМЕТКИ|да"}));
    QCOMPARE(r.anomalies.size(), 0);
    QCOMPARE(r.tables[0].description, QStringLiteral("Paradox 3.0, tabella codici 866 (indicata)"));
    QCOMPARE(r.tables[2].description, QStringLiteral("Paradox 3.5, tabella codici 866 (indicata)"));
}

void TestParadoxImport::progressOnLargeTables()
{
    // On the server the 20,000 memos go in batches, not one round trip each.
    QTemporaryDir dir;
    const QString program = makeStore(dir);
    const QString source = dir.filePath(QStringLiteral("legacy"));
    Legacy l;
    l.sectors.rows = {{qint64(1), QByteArray("Uno")}};
    l.topics.rows = {{qint64(1), qint64(1), QByteArray("Uno")}};
    for (int i = 0; i < 20000; ++i)
        l.memos.rows.append(WRow{qint64(1), qint64(1), QByteArray::number(i), QByteArray("corpo")});
    writeLegacy(source, l);
    QStringList lines;
    const ImportResult r = importParadox({source, program, false}, [&](const QString &line) { lines << line; });
    QVERIFY2(r.ok, qPrintable(r.error));
    QCOMPARE(lines, QStringList({"Data_Memo.DB: 10000 record su 20000 importati",
                                 "Data_Memo.DB: 20000 record su 20000 importati"}));
    QCOMPARE(r.tables[2].written, 20000);
}

// A memo the store refuses in the middle of the table (a trigger of the store's own)
// stops the import there: the error names its record and title, and nothing of any
// table is kept, the rows written in batches before it included.
void TestParadoxImport::refusedMemoUndoesImport_data()
{
    QTest::addColumn<int>("memos");
    QTest::addColumn<int>("refused"); // its record number
    QTest::newRow("among few") << 30 << 17;
    QTest::newRow("after a first batch") << 20500 << 20300;
}

void TestParadoxImport::refusedMemoUndoesImport()
{
    QFETCH(int, memos);
    QFETCH(int, refused);
    QTemporaryDir dir;
    const QString program = makeStore(dir);
    const QString source = dir.filePath(QStringLiteral("legacy"));
    Legacy l;
    l.sectors.rows = {{qint64(1), QByteArray("Uno")}};
    l.topics.rows = {{qint64(1), qint64(1), QByteArray("Uno")}};
    for (int i = 1; i <= memos; ++i)
        l.memos.rows.append(WRow{qint64(1), qint64(1),
                                 i == refused ? QByteArray("RIFIUTATO") : QByteArray("MEMO ") + QByteArray::number(i),
                                 QByteArray("corpo ") + QByteArray::number(i)});
    writeLegacy(source, l);
    if (vavo::testing::onServer()) {
        storeRows(program, QStringLiteral("CREATE OR REPLACE FUNCTION rifiuta() RETURNS trigger LANGUAGE plpgsql AS $f$ "
                                          "BEGIN IF NEW.titolo = 'RIFIUTATO' THEN RAISE EXCEPTION 'titolo rifiutato'; "
                                          "END IF; RETURN NEW; END $f$"));
        storeRows(program, QStringLiteral("CREATE TRIGGER rifiuta BEFORE INSERT ON data_memo FOR EACH ROW "
                                          "EXECUTE FUNCTION rifiuta()"));
    } else {
        storeRows(program, QStringLiteral("CREATE TRIGGER rifiuta BEFORE INSERT ON Data_Memo "
                                          "WHEN NEW.Titolo = 'RIFIUTATO' BEGIN SELECT RAISE(ABORT, 'titolo rifiutato'); END"));
    }
    const ImportResult r = importParadox({source, program, false});
    QVERIFY(!r.ok);
    QVERIFY2(r.error.contains(QStringLiteral("Data_Memo.DB, record %1 (memo \"RIFIUTATO\"): ").arg(refused))
                 && r.error.contains(QStringLiteral("titolo rifiutato")),
             qPrintable(r.error));
    for (const TableCounts &t : r.tables)
        QCOMPARE(t.written, 0);
    QCOMPARE(sectorRows(program), QStringList());
    QCOMPARE(topicRows(program), QStringList());
    QCOMPARE(memoRows(program), QStringList());
}

void TestParadoxImport::commandArguments()
{
    QTemporaryDir dir;
    QCOMPARE(vavo::tools::importParadoxCommand({}), 2);
    QCOMPARE(vavo::tools::importParadoxCommand({QStringLiteral("--force"), QStringLiteral("a"), QStringLiteral("b")}), 2);
    QCOMPARE(vavo::tools::importParadoxCommand({dir.path(), dir.path()}), 1); // no tables there
    QCOMPARE(vavo::tools::paradoxDumpCommand({}), 2);
    QCOMPARE(vavo::tools::paradoxDumpCommand({dir.filePath(QStringLiteral("none.db"))}), 1);
    // --codepage: a page this machine knows, else bad usage.
    QCOMPARE(vavo::tools::paradoxDumpCommand({QStringLiteral("--codepage"), QStringLiteral("866"), dir.filePath(QStringLiteral("none.db"))}), 1);
    QCOMPARE(vavo::tools::paradoxDumpCommand({QStringLiteral("--codepage=1251"), dir.filePath(QStringLiteral("none.db"))}), 1);
    QCOMPARE(vavo::tools::paradoxDumpCommand({QStringLiteral("--codepage"), QStringLiteral("9999"), dir.filePath(QStringLiteral("none.db"))}), 2);
    QCOMPARE(vavo::tools::paradoxDumpCommand({QStringLiteral("--codepage"), QStringLiteral("russo"), dir.filePath(QStringLiteral("none.db"))}), 2);
    QCOMPARE(vavo::tools::paradoxDumpCommand({dir.filePath(QStringLiteral("none.db")), QStringLiteral("--codepage")}), 2);
    QCOMPARE(vavo::tools::importParadoxCommand({QStringLiteral("--codepage"), QStringLiteral("9999"), dir.path(), dir.path()}), 2);
    QCOMPARE(vavo::tools::importParadoxCommand({QStringLiteral("--codepage"), QStringLiteral("866"), dir.path(), dir.path()}), 1);
}

QTEST_GUILESS_MAIN(TestParadoxImport)
#include "tst_paradoximport.moc"
