// The Paradox table reader: header, values, block chains, memo placement,
// damaged and hostile files, and the CSV listing.
#include "ParadoxDump.h"
#include "ParadoxTable.h"
#include "ParadoxWriter.h"
#include "TableFile.h"

#include <QCryptographicHash>
#include <QDate>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace vavo::paradox;
using namespace vavo::paradox::testing;

Q_DECLARE_METATYPE(vavo::paradox::testing::BlobPlace)

namespace {

const QList<WField> kMemoFields = {
    {"Id_Settore", Long, 4},
    {"Id_Argomento", Long, 4},
    {"Titolo", Alpha, 100},
    {"Data_Argomento", FormattedMemo, 110},
};

// A table whose memos sit where `place` puts them.
WTable memoTable(const QList<QByteArray> &bodies, BlobPlace place, int version = 12)
{
    QList<WRow> rows;
    for (int i = 0; i < bodies.size(); ++i)
        rows.append(WRow{qint64(1), qint64(2), QByteArray("T") + QByteArray::number(i), bodies[i]});
    WOptions o;
    o.blobPlace = place;
    o.versionByte = version;
    return writeTable(kMemoFields, rows, o);
}

QList<QByteArrayView> allRecords(const Table &t)
{
    QList<QByteArrayView> out;
    auto c = t.records();
    while (c.next())
        out.append(c.record());
    return out;
}

QString errorOf(const QByteArray &db, const QByteArray &mb, bool hasMb = true)
{
    try {
        const Table t(db, mb, hasMb, QStringLiteral("X.DB"));
        const int fields = int(t.fields().size());
        auto c = t.records();
        while (c.next())
            for (int i = 0; i < fields; ++i)
                t.displayValue(c.record(), i);
    } catch (const ParadoxError &e) {
        return e.message();
    }
    return {};
}

} // namespace

class TestParadoxTable : public QObject {
    Q_OBJECT
private slots:
    void header_data();
    void header();
    void encryption_data();
    void encryption();
    void values();
    void bcd_data();
    void bcd();
    void alphaCodePages_data();
    void alphaCodePages();
    void givenCodePage_data();
    void givenCodePage();
    void blockChain_data();
    void blockChain();
    void memoPlacement_data();
    void memoPlacement();
    void memoText_data();
    void memoText();
    void damaged_data();
    void damaged();
    void dumpCsv();
    void tableFileFindsMemoFileInAnyCase();
    void thirdPartyLastBlockShort();
    void thirdPartyBcd();
};

void TestParadoxTable::header_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<bool>("keyed");
    QTest::addColumn<QString>("versionName");
    QTest::addColumn<int>("codePage");
    QTest::newRow("3.0 unkeyed") << 3 << false << "3.0" << 437;
    QTest::newRow("3.5 keyed") << 4 << true << "3.5" << 437;
    QTest::newRow("4 keyed") << 9 << true << "4" << 850;
    QTest::newRow("5 unkeyed") << 11 << false << "5" << 1252;
    QTest::newRow("7 keyed") << 12 << true << "7" << 1252;
}

void TestParadoxTable::header()
{
    QFETCH(int, version);
    QFETCH(bool, keyed);
    QFETCH(QString, versionName);
    QFETCH(int, codePage);
    WOptions o;
    o.versionByte = version;
    o.keyed = keyed;
    o.codePage = codePage;
    const WTable w = writeTable(kMemoFields, {WRow{qint64(1), qint64(2), QByteArray("A"), QByteArray("x")}}, o);
    const Table t(w.db, w.mb, true, QStringLiteral("Data_Memo.DB"));
    QCOMPARE(t.versionName(), versionName);
    QCOMPARE(t.keyed(), keyed);
    QCOMPARE(t.codePage().number(), codePage);
    QCOMPARE(t.codePageAssumed(), version < 5); // version 3 headers have no code page
    QCOMPARE(t.recordSize(), 218);
    QCOMPARE(t.fields().size(), 4);
    QCOMPARE(t.fields()[2].name, QStringLiteral("Titolo"));
    QCOMPARE(t.fields()[2].offset, 8);
    QCOMPARE(t.fields()[3].typeName(), QStringLiteral("formatted memo 100"));
    QCOMPARE(t.fieldIndex(QStringLiteral("data_argomento")), 3);
    QCOMPARE(t.fieldIndex(QStringLiteral("Nope")), -1);
    QCOMPARE(allRecords(t).size(), 1);
}

void TestParadoxTable::encryption_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<QByteArray>("at25"); // the four bytes at 0x25
    QTest::addColumn<bool>("key");        // a key in the encryption field
    QTest::addColumn<bool>("encrypted");
    const QByteArray none(4, '\0');
    const QByteArray mark("\x00\xff\x00\xff", 4); // the engine's mark, the long FF00FF00
    const QByteArray swapped("\xff\x00\xff\x00", 4);
    QTest::newRow("7, engine mark, no key") << 12 << mark << false << false;
    QTest::newRow("5, engine mark, no key") << 10 << mark << false << false;
    QTest::newRow("4, engine mark, no key") << 9 << mark << false << false;
    QTest::newRow("7, other bytes at 0x25, no key") << 12 << swapped << false << false;
    QTest::newRow("7, no mark, no key") << 12 << none << false << false;
    QTest::newRow("7, engine mark and key") << 12 << mark << true << true;
    QTest::newRow("7, key without mark") << 12 << none << true << true;
    QTest::newRow("4, engine mark and key") << 9 << mark << true << true;
    QTest::newRow("3, key") << 3 << none << true << true;
    QTest::newRow("3, no key") << 3 << none << false << false;
}

void TestParadoxTable::encryption()
{
    // A table is encrypted when its encryption field holds a key: 0x25 in version 3
    // headers, 0x5C from version 4 on, where 0x25 holds a mark of the engine's.
    QFETCH(int, version);
    QFETCH(QByteArray, at25);
    QFETCH(bool, key);
    QFETCH(bool, encrypted);
    WOptions o;
    o.versionByte = version;
    o.encrypted = key;
    WTable w = writeTable(kMemoFields, {WRow{qint64(1), qint64(2), QByteArray("A"), QByteArray("x")}}, o);
    if (version >= 5)
        w.db.replace(0x25, 4, at25);
    QCOMPARE(w.db.mid(0x25, 4), version >= 5 ? at25 : key ? QByteArray("\x78\x56\x34\x12", 4) : QByteArray(4, '\0'));
    const QString error = errorOf(w.db, w.mb);
    if (encrypted)
        QVERIFY2(error.startsWith(QStringLiteral("X.DB: la tabella è protetta da password (cifrata)")), qPrintable(error));
    else
        QVERIFY2(error.isEmpty(), qPrintable(error));
}

void TestParadoxTable::values()
{
    const QList<WField> fields = {
        {"Short", Short, 2},   {"Long", Long, 4},         {"Number", Number, 8}, {"Logical", Logical, 1},
        {"Date", Date, 4},     {"Time", Time, 4},         {"Stamp", Timestamp, 8}, {"Auto", AutoInc, 4},
        {"Money", Money, 8},   {"Bcd", Bcd, 2},
    };
    const qint64 day = QDate(2024, 3, 5).toJulianDay() - 1721425;
    QByteArray bcd(17, '\0');
    bcd[0] = char(0x80 | 2); // positive, two decimals
    bcd[15] = char(0x12);
    bcd[16] = char(0x34); // ...001234 -> 12.34
    const QList<WRow> rows = {
        {qint64(-2), qint64(-2147483647), -1.5, true, day, qint64(13 * 3600000 + 5 * 60000 + 7000),
         double(day * 86400000.0 + 3600000.0), qint64(42), 0.25, bcd},
        {qint64(32767), qint64(2147483647), 1e300, false, qint64(1), qint64(0), 86400000.0, qint64(1), -7.0,
         Null{}},
        {Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}, Null{}},
    };
    const WTable w = writeTable(fields, rows);
    const Table t(w.db, w.mb, false, QStringLiteral("V.DB"));
    const QList<QByteArrayView> recs = allRecords(t);
    QCOMPARE(recs.size(), 3);
    const QStringList first = {"-2", "-2147483647", "-1.5", "true", "2024-03-05", "13:05:07",
                               "2024-03-05T01:00:00", "42", "0.25", "12.34"};
    const QStringList second = {"32767", "2147483647", "1e+300", "false", "0001-01-01", "00:00:00",
                                "0001-01-01T00:00:00", "1", "-7", ""};
    for (int i = 0; i < fields.size(); ++i) {
        QCOMPARE(t.displayValue(recs[0], i), first[i]);
        QCOMPARE(t.displayValue(recs[1], i), second[i]);
        QVERIFY2(t.isNull(recs[2], i), qPrintable(fields[i].name));
        QCOMPARE(t.displayValue(recs[2], i), QString());
    }
    QCOMPARE(t.integer(recs[0], 1), std::optional<qint64>(-2147483647));
    QCOMPARE(t.integer(recs[2], 1), std::nullopt);
    QCOMPARE(t.integer(recs[1], 8), std::optional<qint64>(-7)); // a whole money value serves as a key
    QVERIFY_THROWS_EXCEPTION(ParadoxError, t.integer(recs[0], 2)); // -1.5 is no whole number
}

void TestParadoxTable::bcd_data()
{
    // Encodings worked out by hand: a sign and places byte (top bit set for a
    // positive number, the places in the low six bits), then 32 digits, two a byte,
    // the last `decimals` after the point; a negative number keeps 15 minus each digit.
    QTest::addColumn<int>("decimals");
    QTest::addColumn<QByteArray>("stored"); // hex
    QTest::addColumn<QString>("text");
    const auto zeros = [](int n) { return QByteArray(2 * n, '0'); };
    const auto effs = [](int n) { return QByteArray(2 * n, 'f'); };
    QTest::newRow("12.34") << 2 << "82" + zeros(14) + "1234" << "12.34";
    QTest::newRow("-12.34") << 2 << "02" + effs(14) + "edcb" << "-12.34";
    QTest::newRow("0, no decimals") << 0 << "80" + zeros(16) << "0";
    QTest::newRow("7") << 0 << "80" + zeros(15) + "07" << "7";
    QTest::newRow("-1") << 0 << "40" + effs(15) + "fe" << "-1";
    QTest::newRow("0.0500: places kept") << 4 << "84" + zeros(14) + "0500" << "0.0500";
    QTest::newRow("1234567.891") << 3 << "83" + zeros(11) + "1234567891" << "1234567.891";
    QTest::newRow("32 digits") << 0 << "80" + QByteArray(32, '9') << QString(32, u'9');
    QTest::newRow("32 places") << 32 << QByteArray("a012345678901234567890123456789012")
                               << "0.12345678901234567890123456789012";
    QTest::newRow("-0.5, 32 places") << 32 << "20af" + effs(15) << "-0.5" + QString(31, u'0');
    QTest::newRow("negative zero") << 2 << "02" + effs(16) << "0.00";
    QTest::newRow("digit out of range: bytes") << 2 << "82" + zeros(15) + "1a" << "0x82" + QString(30, u'0') + "1a";
    QTest::newRow("NULL") << 2 << zeros(17) << "";
    // As the database engine writes them (bit 6 set in every value), and a NULL that
    // kept the digits of the value it cleared.
    QTest::newRow("engine's 1.23") << 2 << "c2" + zeros(14) + "0123" << "1.23";
    QTest::newRow("engine's -1.23") << 2 << "42" + effs(14) + "fedc" << "-1.23";
    QTest::newRow("NULL keeping old digits") << 2 << "00" + zeros(14) + "0123" << "";
    QTest::newRow("NULL keeping old negative digits") << 0 << "00" + effs(15) + "fe" << "";
}

void TestParadoxTable::bcd()
{
    // A BCD field takes 17 bytes whatever its size byte, which gives its decimal places.
    QFETCH(int, decimals);
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    const QByteArray bytes = QByteArray::fromHex(stored);
    QCOMPARE(bytes.size(), 17);
    const WTable w = writeTable({{"Id", Long, 4}, {"Importo", Bcd, decimals}, {"Nota", Alpha, 5}},
                                {{qint64(1), bytes, QByteArray("dopo")}});
    const Table t(w.db, w.mb, false, QStringLiteral("B.DB"));
    QCOMPARE(t.recordSize(), 4 + 17 + 5);
    QCOMPARE(t.fields()[1].size, 17);
    QCOMPARE(t.fields()[1].decimals, decimals);
    QCOMPARE(t.fields()[2].offset, 21);
    const auto recs = allRecords(t);
    QCOMPARE(t.displayValue(recs[0], 1), text);
    QCOMPARE(t.isNull(recs[0], 1), text.isEmpty());
    QCOMPARE(t.text(recs[0], 2), QStringLiteral("dopo"));
    // The listing names the field with its places.
    QString out;
    QTextStream stream(&out);
    vavo::paradox::dumpCsv(t, stream);
    stream.flush();
    QCOMPARE(out, QStringLiteral("Id (long),Importo (bcd %1),Nota (alpha 5)\n1,%2,dopo\n").arg(decimals).arg(text));
}

void TestParadoxTable::alphaCodePages_data()
{
    QTest::addColumn<int>("codePage");
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");
    QTest::newRow("1252") << 1252 << QByteArray("Citt\xe0 \x80 \xe8\xe9\xf2") << QStringLiteral("Città € èéò");
    QTest::newRow("1252, accents after long ASCII runs")
        << 1252 << QByteArray(20, 'a') + "\xe0" + QByteArray(8, 'b') + "\x93x\x94"
        << QString(20, u'a') + QStringLiteral("à") + QString(8, u'b') + QStringLiteral("“x”");
    QTest::newRow("437") << 437 << QByteArray("Citt\x85 \x8a\x82\x95") << QStringLiteral("Città èéò");
    QTest::newRow("850") << 850 << QByteArray("Citt\x85 \xd4\x8a") << QStringLiteral("Città Èè");
    QTest::newRow("unknown page read as 1252") << 9999 << QByteArray("Citt\xe0") << QStringLiteral("Città");
    // Pages from the C library's converters.
    QTest::newRow("866, Russian DOS") << 866 << QByteArray("\x8f\xe0\xa8\xa2\xa5\xe2") << QStringLiteral("Привет");
    QTest::newRow("1251, Russian Windows") << 1251 << QByteArray("\xcf\xf0\xe8\xe2\xe5\xf2") << QStringLiteral("Привет");
    QTest::newRow("852, Central European DOS") << 852 << QByteArray("\x9d\xa2" "d" "\xab") << QStringLiteral("Łódź");
    QTest::newRow("737, Greek DOS") << 737 << QByteArray("\x80\x9f\xe3\xa4\x98") << QStringLiteral("Αθήνα");
    QTest::newRow("864, a low byte that is not ASCII") << 864 << QByteArray("50%") << QStringLiteral("50٪");
    QTest::newRow("932, double-byte") << 932 << QByteArray("\x93\xfa\x96\x7b\x8c\xea") << QStringLiteral("日本語");
    QTest::newRow("932, a pair cut short") << 932 << QByteArray("\x93\xfa" "a\x96") << QStringLiteral("日a\uFFFD");
    QTest::newRow("949, Korean") << 949 << QByteArray("\xc7\xd1\xb1\xb9") << QStringLiteral("한국");
    QTest::newRow("EBCDIC page refused, read as 1252") << 500 << QByteArray("Citt\xe0") << QStringLiteral("Città");
}

void TestParadoxTable::alphaCodePages()
{
    QFETCH(int, codePage);
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    WOptions o;
    o.codePage = codePage;
    const WTable w = writeTable({{"Descrizione", Alpha, 40}}, {{stored}, {Null{}}}, o);
    const Table t(w.db, w.mb, false, QStringLiteral("S.DB"));
    const auto recs = allRecords(t);
    QCOMPARE(t.text(recs[0], 0), text);
    QCOMPARE(t.text(recs[1], 0), QString());
    QCOMPARE(t.codePageAssumed(), codePage == 9999 || codePage == 500);
    QCOMPARE(t.codePage().number(), codePage); // as the header says, even when unknown
    QVERIFY(t.isNull(recs[1], 0));
}

void TestParadoxTable::givenCodePage_data()
{
    QTest::addColumn<int>("version");
    QTest::addColumn<int>("headerPage");
    QTest::newRow("3.0: no page in the header") << 3 << 0;
    QTest::newRow("7: the header says 1252") << 12 << 1252;
}

void TestParadoxTable::givenCodePage()
{
    // A code page given to the reader wins over the header's, names included.
    QFETCH(int, version);
    QFETCH(int, headerPage);
    WOptions o;
    o.versionByte = version;
    o.codePage = headerPage;
    const WTable w = writeTable({{"\x88\xac\xef", Alpha, 40}}, {{QByteArray("\x8f\xe0\xa8\xa2\xa5\xe2")}}, o); // "Имя"
    const Table t(w.db, w.mb, false, QStringLiteral("R.DB"), 866);
    QCOMPARE(t.codePage().number(), 866);
    QVERIFY(t.codePageGiven());
    QVERIFY(!t.codePageAssumed());
    QCOMPARE(t.fields()[0].name, QStringLiteral("Имя"));
    QCOMPARE(t.text(allRecords(t)[0], 0), QStringLiteral("Привет"));
    // Without it, the header's page or the assumed one.
    const Table plain(w.db, w.mb, false, QStringLiteral("R.DB"));
    QVERIFY(!plain.codePageGiven());
    QCOMPARE(plain.codePage().number(), version < 5 ? 437 : 1252);
}

void TestParadoxTable::blockChain_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("perBlock");
    QTest::addColumn<bool>("reverse");
    QTest::addColumn<int>("freeBlocks");
    QTest::newRow("empty table") << 0 << 0 << false << 0;
    QTest::newRow("one full block") << 9 << 0 << false << 0;
    QTest::newRow("several blocks") << 50 << 3 << false << 0;
    QTest::newRow("chain laid out backwards") << 50 << 3 << true << 0;
    QTest::newRow("free blocks beyond the chain") << 20 << 7 << true << 4;
}

void TestParadoxTable::blockChain()
{
    QFETCH(int, rows);
    QFETCH(int, perBlock);
    QFETCH(bool, reverse);
    QFETCH(int, freeBlocks);
    QList<WRow> data;
    for (int i = 0; i < rows; ++i)
        data.append(WRow{qint64(i * 10), QByteArray::number(i)});
    WOptions o;
    o.blockSizeK = 1;
    o.recordsPerBlock = perBlock;
    o.reverseBlocks = reverse;
    o.freeBlocks = freeBlocks;
    const WTable w = writeTable({{"Id", Long, 4}, {"Name", Alpha, 100}}, data, o);
    const Table t(w.db, w.mb, false, QStringLiteral("B.DB"));
    auto c = t.records();
    int n = 0;
    while (c.next()) {
        QCOMPARE(c.recordNumber(), qint64(n + 1));
        QCOMPARE(t.integer(c.record(), 0), std::optional<qint64>(n * 10));
        QCOMPARE(t.text(c.record(), 1), QString::number(n));
        ++n;
    }
    QCOMPARE(n, rows);
}

void TestParadoxTable::memoPlacement_data()
{
    QTest::addColumn<BlobPlace>("place");
    QTest::addColumn<int>("size");
    QTest::newRow("leader") << BlobPlace::Leader << 100;
    QTest::newRow("leader, one byte") << BlobPlace::Leader << 1;
    QTest::newRow("single block") << BlobPlace::Single << 5000;
    QTest::newRow("single block, exactly one block") << BlobPlace::Single << 4096 - 9;
    QTest::newRow("sub-allocated") << BlobPlace::SubAllocated << 300;
    QTest::newRow("sub-allocated, multiple of 16") << BlobPlace::SubAllocated << 320;
    QTest::newRow("sub-allocated, one byte") << BlobPlace::SubAllocated << 1;
}

void TestParadoxTable::memoPlacement()
{
    QFETCH(BlobPlace, place);
    QFETCH(int, size);
    // Several memos, so that sub-allocated ones share blocks and fill more than one.
    QList<QByteArray> bodies;
    for (int i = 0; i < 30; ++i) {
        QByteArray b;
        for (int j = 0; j < size; ++j)
            b += char('a' + (i + j) % 26);
        bodies.append(b);
    }
    const WTable w = memoTable(bodies, place);
    const Table t(w.db, w.mb, true, QStringLiteral("Data_Memo.DB"));
    const auto recs = allRecords(t);
    QCOMPARE(recs.size(), bodies.size());
    for (int i = 0; i < bodies.size(); ++i) {
        const auto blob = t.blob(recs[i], 3);
        QVERIFY(blob.has_value());
        QCOMPARE(blob->toByteArray(), bodies[i]);
    }
}

void TestParadoxTable::memoText_data()
{
    QTest::addColumn<QByteArray>("stored");
    QTest::addColumn<QString>("text");
    const QByteArray rtf = "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 Citt\\'e0\\par\r\nriga due}";
    QTest::newRow("rtf kept as it is") << rtf << QString::fromLatin1(rtf);
    QTest::newRow("rtf with trailing NUL") << rtf + '\0' << QString::fromLatin1(rtf);
    QTest::newRow("plain text, line ends kept") << QByteArray("uno\r\ndue\nl\xe0") << QStringLiteral("uno\r\ndue\nlà");
    QTest::newRow("paradox formatted memo") << paradoxFormattedMemo("prima\r\nseconda \xe8") << QStringLiteral("prima\r\nseconda è");
    QTest::newRow("paradox formatted memo, empty") << paradoxFormattedMemo("") << QString();
    QTest::newRow("paradox formatted memo, head only") << QByteArray("\x07\x00\x00\x00", 4) << QString();
}

void TestParadoxTable::memoText()
{
    QFETCH(QByteArray, stored);
    QFETCH(QString, text);
    QCOMPARE(vavo::paradox::memoText(stored, CodePage(1252)), text);
    // The same through a table, from a sub-allocated block.
    const WTable w = memoTable({stored}, BlobPlace::SubAllocated);
    const Table t(w.db, w.mb, true, QStringLiteral("Data_Memo.DB"));
    QCOMPARE(t.displayValue(allRecords(t)[0], 3), text);
}

void TestParadoxTable::damaged_data()
{
    QTest::addColumn<QByteArray>("db");
    QTest::addColumn<QByteArray>("mb");
    QTest::addColumn<bool>("hasMb");
    QTest::addColumn<QString>("message");

    QList<WRow> rows;
    for (int i = 0; i < 40; ++i)
        rows.append(WRow{qint64(i), qint64(i), QByteArray("T"), QByteArray(3000, 'm')});
    WOptions o;
    o.recordsPerBlock = 5;
    o.blobPlace = BlobPlace::Single;
    const WTable good = writeTable(kMemoFields, rows, o);
    const auto row = [&](const char *name, QByteArray db, QByteArray mb, const char *message, bool hasMb = true) {
        QTest::newRow(name) << db << mb << hasMb << QString::fromUtf8(message);
    };

    row("empty file", QByteArray(), QByteArray(), "non è una tabella Paradox (il file è vuoto)");
    row("text file", QByteArray(200, 'x'), QByteArray(), "non è una tabella Paradox");
    row("header cut short", good.db.left(0x400), good.mb, "il file è troncato");
    // Cut inside the last block's records (the bytes after them may be missing: see
    // thirdPartyLastBlockShort).
    row("last block cut off", good.db.left(good.db.size() - 2048 + 1000), good.mb, "il file è troncato: il blocco 8");
    {
        WOptions e = o;
        e.encrypted = true;
        QByteArray v7 = writeTable(kMemoFields, rows, e).db;
        row("encrypted, version 7", v7, good.mb, "protetta da password");
        putLe32(v7, 0x25, 0);
        row("encrypted, version 7, key word only", v7, good.mb, "protetta da password");
        e.versionByte = 3;
        row("encrypted, version 3", writeTable(kMemoFields, rows, e).db, good.mb, "protetta da password");
    }
    row("bcd with more places than digits",
        writeTable({{"Id", Long, 4}, {"Importo", Bcd, 33}}, {{qint64(1), Null{}}}).db, QByteArray(),
        "il campo BCD 2 ha 33 decimali, più delle 32 cifre che contiene");
    QByteArray db = good.db;
    db[0x05] = 0;
    row("block size 0", db, good.mb, "codice di dimensione del blocco non valido 0");
    db = good.db;
    db[0x05] = 5;
    row("block size 5 KiB", db, good.mb, "codice di dimensione del blocco non valido 5");
    db = good.db;
    db[0x04] = 1;
    row("primary index file", db, good.mb, "file indice");
    db = good.db;
    db[0x39] = 0x20;
    row("unknown version", db, good.mb, "byte di versione sconosciuto 32");
    db = good.db;
    putLe16(db, 0x21, 30000);
    row("field count past the file", db, good.mb, "numero di campi non valido 30000");
    db = good.db;
    putLe16(db, 0x21, 1000);
    row("field descriptors past the header", db, good.mb, "1000 campi non entrano in un'intestazione di 2048 byte");
    db = good.db;
    putLe16(db, 0x21, 0xFFFF);
    row("negative field count", db, good.mb, "numero di campi non valido -1");
    db = good.db;
    db[0x78 + 1] = 50; // Id_Settore 50 bytes long
    row("field sizes against record size", db, good.mb, "i campi occupano 264 byte, la dimensione del record è 218");
    db = good.db;
    putLe16(db, 0x00, 0);
    row("dimensione del record 0", db, good.mb, "dimensione del record 0");
    db = good.db;
    putLe16(db, 0x02, 0xF000);
    row("header size past the file", db, good.mb, "il file è troncato: l'intestazione richiede 61440 byte");
    db = good.db;
    // Overwrite the field names' terminators: names run off the header.
    for (qsizetype i = 0x78 + 8 + 4 + 16 + 261; i < 0x800; ++i)
        db[i] = 'n';
    row("field names without end", db, good.mb, "i nomi dei campi vanno oltre l'intestazione");
    db = good.db;
    putLe16(db, blockOffset(db, 3), 2);
    row("circular block chain", db, good.mb, "la catena dei blocchi torna al blocco 2 dopo il record 15");
    db = good.db;
    putLe16(db, blockOffset(db, 1), 1);
    row("block pointing to itself", db, good.mb, "torna al blocco 1 dopo il record 5");
    db = good.db;
    putLe16(db, blockOffset(db, 2), 900);
    row("chain past the end", db, good.mb, "blocco 900");
    db = good.db;
    putLe16(db, 0x0E, 0xFFFF);
    row("first block past the end", db, good.mb, "blocco 65535");
    db = good.db;
    putLe16(db, blockOffset(db, 2) + 4, 0x7000);
    row("block claiming too many records", db, good.mb, "il blocco 2 è danneggiato");

    // Memo pointers: record 1's pointer sits at offset 6 + 8 + 100 + 100 of block 1.
    const qsizetype pointer = blockOffset(good.db, 1) + 6 + 8 + 100 + 100;
    row("memo file missing", good.db, QByteArray(), "manca il file dei memo (.MB) di X.DB", false);
    row("memo file truncated", good.db, good.mb.left(4096 + 1000), "va oltre la fine del file");
    row("memo file cut inside a block head", good.db, good.mb.left(4096 + 5), "è oltre la fine del file");
    db = good.db;
    putLe32(db, pointer, 0x7FFFFFFF);
    row("memo pointer past the memo file", db, good.mb, "è oltre la fine del file");
    db = good.db;
    putLe32(db, pointer, 0x000000FF); // the header block
    row("memo pointer to the header block", db, good.mb, "è di tipo 0, non un blocco di memo");
    db = good.db;
    putLe32(db, pointer, 0x00001000 | 70);
    row("sub-allocated entry out of range", db, good.mb, "non un blocco condiviso");
    db = good.db;
    putLe32(db, pointer, 0);
    row("long memo claiming to sit in its leader", db, good.mb, "non entra nei 100 byte che il record gli riserva");
    QByteArray mb = good.mb;
    putLe32(mb, 4096 + 3, 10);
    row("memo block shorter than the record says", good.db, mb, "contiene 10 byte, il record ne attende 3000");

    // Sub-allocated memos.
    const WTable sub = memoTable({QByteArray(200, 's'), QByteArray(200, 't')}, BlobPlace::SubAllocated);
    const qsizetype subPointer = blockOffset(sub.db, 1) + 6 + 8 + 100 + 100;
    db = sub.db;
    putLe32(db, subPointer, 0x1000 | 63);
    row("sub-allocated entry never written", db, sub.mb, "la voce 63 del blocco al byte 4096 è vuota");
    db = sub.db;
    putLe32(db, subPointer, 0x1000 | 64);
    row("sub-allocated entry past the table", db, sub.mb, "la voce 64 del blocco al byte 4096 non esiste");
    mb = sub.mb;
    mb[4096 + 12] = char(255); // data offset 4080, 200 bytes: past the block
    row("sub-allocated data past its block", sub.db, mb, "contiene 200 byte");
}

void TestParadoxTable::damaged()
{
    QFETCH(QByteArray, db);
    QFETCH(QByteArray, mb);
    QFETCH(bool, hasMb);
    QFETCH(QString, message);
    const QString error = errorOf(db, mb, hasMb);
    QVERIFY2(error.contains(message), qPrintable(QStringLiteral("got: ") + error));
    QVERIFY2(error.startsWith(QStringLiteral("X.DB")) || error.startsWith(QStringLiteral("campo ")),
             qPrintable(error));
}

void TestParadoxTable::dumpCsv()
{
    const QList<WField> fields = {
        {"Id", Long, 4}, {"Nome", Alpha, 20}, {"Nota", Memo, 15}, {"Immagine", Graphic, 20}, {"Dati", Blob, 12},
    };
    const QByteArray picture("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16);
    const QList<WRow> rows = {
        {qint64(1), QByteArray("Caff\xe8, \"doppio\""), QByteArray("riga 1\r\nriga 2"), picture, QByteArray("testo")},
        {Null{}, Null{}, Null{}, Null{}, Null{}},
    };
    const WTable w = writeTable(fields, rows);
    const Table t(w.db, w.mb, true, QStringLiteral("D.DB"));
    QString out;
    QTextStream stream(&out);
    QCOMPARE(vavo::paradox::dumpCsv(t, stream), qint64(2));
    stream.flush();
    const QString hash = QString::fromLatin1(QCryptographicHash::hash(picture, QCryptographicHash::Sha256).toHex());
    QCOMPARE(out, QStringLiteral("Id (long),Nome (alpha 20),Nota (memo 5),Immagine (graphic 10),Dati (blob 2)\n"
                                 "1,\"Caffè, \"\"doppio\"\"\",\"riga 1\r\nriga 2\",<16 byte; sha256 %1>,testo\n"
                                 ",,,,\n")
                      .arg(hash));
}

void TestParadoxTable::tableFileFindsMemoFileInAnyCase()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const WTable w = memoTable({QByteArray(3000, 'q')}, BlobPlace::Single);
    QFile db(dir.filePath(QStringLiteral("DATA_MEMO.DB")));
    QVERIFY(db.open(QIODevice::WriteOnly));
    db.write(w.db);
    db.close();
    QFile mb(dir.filePath(QStringLiteral("data_memo.mb")));
    QVERIFY(mb.open(QIODevice::WriteOnly));
    mb.write(w.mb);
    mb.close();
    const TableFile file(db.fileName());
    QCOMPARE(file.memoPath(), mb.fileName());
    auto c = file.table().records();
    QVERIFY(c.next());
    QCOMPARE(file.table().blob(c.record(), 3)->size(), 3000);
    QVERIFY_THROWS_EXCEPTION(ParadoxError, TableFile(dir.filePath(QStringLiteral("missing.db"))));
}

void TestParadoxTable::thirdPartyLastBlockShort()
{
    // A table another program wrote: its last block ends after its 30 records, 1 KiB
    // short of a whole block. Every record the header counts is read.
    const QString path = QFINDTESTDATA("data/ZIPCODES.DB");
    QVERIFY(!path.isEmpty());
    const TableFile file(path);
    const Table &t = file.table();
    QCOMPARE(QFileInfo(path).size(), 2048 + 685 * 2048 + 1024);
    QCOMPARE(t.fields().size(), 3);
    qint64 count = 0;
    QString first, last;
    auto c = t.records();
    while (c.next()) {
        const QString line = t.displayValue(c.record(), 0) + u' ' + t.displayValue(c.record(), 1) + u' '
                             + t.displayValue(c.record(), 2);
        if (count == 0)
            first = line;
        last = line;
        ++count;
    }
    QCOMPARE(count, qint64(t.headerRecordCount()));
    QCOMPARE(count, 43185);
    QCOMPARE(first, QStringLiteral("00401 NY Pleasantville"));
    QCOMPARE(last, QStringLiteral("99950 AK Ketchikan"));

    // The same file with its last record cut in half is cut short.
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray cut = f.readAll().chopped(1024 - 6 - 30 * 32 + 16);
    QVERIFY(errorOf(cut, {}, false).contains(QStringLiteral("il file è troncato: il blocco 686")));
}

void TestParadoxTable::thirdPartyBcd()
{
    // BCD values as the database engine writes them: a positive, a negative and a NULL.
    const QString path = QFINDTESTDATA("data/BCD.DB");
    QVERIFY(!path.isEmpty());
    const TableFile file(path);
    const Table &t = file.table();
    QCOMPARE(t.fields()[0].typeName(), QStringLiteral("bcd 2"));
    QCOMPARE(t.fields()[1].typeName(), QStringLiteral("bcd 0"));
    const auto recs = allRecords(t);
    QCOMPARE(recs.size(), 3);
    const QStringList a = {t.displayValue(recs[0], 0), t.displayValue(recs[1], 0), t.displayValue(recs[2], 0)};
    const QStringList b = {t.displayValue(recs[0], 1), t.displayValue(recs[1], 1), t.displayValue(recs[2], 1)};
    QCOMPARE(a, QStringList({"1.23", "-1.23", "0.00"}));
    QCOMPARE(b, QStringList({"1", "-1", ""}));
    QVERIFY(t.isNull(recs[2], 1));
    QVERIFY(!t.isNull(recs[2], 0));
}

QTEST_GUILESS_MAIN(TestParadoxTable)
#include "tst_paradoxtable.moc"
