// The RTF codec: snippets read into documents, documents written and read back,
// golden rich-edit documents, and hostile input.
#include "DocDescription.h"
#include "Rtf.h"
#include "RtfFormat.h"

#include <QBuffer>
#include <QImage>
#include <QRegularExpression>
#include <QAbstractTextDocumentLayout>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QtTest>

#include <functional>

using vavo::rtf::test::describe;

namespace {

// The header every snippet row is wrapped in (rows that start with "{\rtf" stand alone).
const QString kHead = QStringLiteral(
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}"
    "{\\f1\\froman\\fcharset204 Times New Roman;}{\\f2\\fmodern\\fcharset238 Courier New;}"
    "{\\f3\\fnil\\fcharset2 Symbol;}{\\f4\\fnil\\fcharset128 MS Gothic;}{\\f5\\fnil\\fcharset2 Wingdings;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n\\viewkind4\\uc1\\pard\\f0\\fs24 ");

// Rows that start with "{\rtf" pass through as they are. Any other row gets kHead in front and
// "\par\r\n}" after it. The reader drops that final \par, so "a\par b" gives two blocks and
// "a\par" gives "a" and one empty block.
QString wrap(const QString &body)
{
    return body.startsWith(QLatin1String("{\\rtf")) ? body : kHead + body + QLatin1String("\\par\r\n}");
}

// Returns a 4×3 red PNG as hex digits, the form \pict data takes in RTF text. readPicture checks
// this size and colour after reading.
QString pngHex()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    // The result of save is not checked; a failed encode would only show up as a failing picture
    // test.
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toHex());
}

// The parent QObject owns the document and deletes it, so a test can make several documents on one
// stack-allocated owner. Arial at 12 pt matches describe's defaults, so unformatted text prints as
// "[]".
QTextDocument *newDocument(QObject *parent)
{
    auto *doc = new QTextDocument(parent);
    // Without this line the default font would be the application's font, and every run would
    // print a family and a size.
    doc->setDefaultFont(QFont(QStringLiteral("Arial"), 12));
    return doc;
}

} // namespace

// QtTest runs each private slot as a test. A slot named X_data fills a table, and X runs once per
// row, reading the row's columns through QFETCH. The slots fall into four groups: reading, writing
// and round trips, golden files, and malformed input.
class TestRtf : public QObject
{
    Q_OBJECT

private slots:
    void readSnippet_data();
    void readSnippet();
    void charsetCodePages_data();
    void charsetCodePages();
    void readBytes_data();
    void readBytes();
    void readLeavesNoUndoStep();
    void loadBody_data();
    void loadBody();
    void plainBody_data();
    void plainBody();
    void readPicture();
    void tabStops_data();
    void tabStops();
    void longList_data();
    void longList();

    void writeText_data();
    void writeText();
    void writeHeaderAndDeterminism();
    void writeSuperSubInGroups();
    void writeFaceOfABodyWithoutFontTable_data();
    void writeFaceOfABodyWithoutFontTable();
    void writeSymbolFontAfterTextFonts_data();
    void writeSymbolFontAfterTextFonts();
    void roundTripDocument_data();
    void roundTripDocument();
    void roundTripQtDocument();
    void roundTripPicture();
    void roundTripFontNameAndLink();
    void roundTripListNumbering();
    void roundTripAwkwardFontName_data();
    void roundTripAwkwardFontName();

    void golden_data();
    void golden();

    void hostile_data();
    void hostile();
    void capsCutAtCharacterBoundary_data();
    void capsCutAtCharacterBoundary();
};

// Each row is an RTF body, wrapped in kHead unless it is a whole document, together with its
// expected describe text. In kHead, fonts f0 to f5 are Arial (charset 0), Times New Roman (204),
// Courier New (238), Symbol (2), MS Gothic (128) and Wingdings (2). Colours 1 and 2 are red and
// blue, after the automatic entry 0.
void TestRtf::readSnippet_data()
{
    QTest::addColumn<QString>("rtf");
    QTest::addColumn<QString>("expected");

    QTest::newRow("plain") << "Ciao mondo" << "[]Ciao mondo";
    QTest::newRow("bold italic toggles") << "a\\b b\\i c\\b0 d\\i0 e" << "[]a[b]b[b i]c[i]d[]e";
    QTest::newRow("group scope") << "a{\\b b{\\i c}d}e" << "[]a[b]b[b i]c[b]d[]e";
    QTest::newRow("underlines")
        << "\\ul a\\uld b\\uldb c\\ulw d\\uldash e\\ulwave f\\ulth g\\ulnone h\\ul i\\ul0 j"
        << "[u]a[u:dot]b[u:double]c[u:words]d[u:dash]e[u:wave]f[u:thick]g[]h[u]i[]j";
    QTest::newRow("strike super sub")
        << "\\strike a\\strike0 b\\super c\\nosupersub d\\sub e\\sub0 f"
        << "[s]a[]b[sup]c[]d[sub]e[]f";
    // \cf0 and \highlight0 go back to no colour. \cf9 points past the table and changes nothing,
    // so "x" joins "c" in the same blue-background fragment.
    QTest::newRow("colours, auto colour 0")
        << "\\cf1 r\\cf2 b\\cf0 a\\highlight1 h\\highlight0 n\\cb2 c\\cf9 x"
        << "[fg=#ff0000]r[fg=#0000ff]b[]a[bg=#ff0000]h[]n[bg=#0000ff]cx";
    // With no empty first entry, index 0 is a real black, so \cf0 prints fg=#000000 rather than no
    // colour.
    QTest::newRow("colour table without the automatic entry")
        << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}{\\colortbl\\red0\\green0\\blue0;\\red0\\green0\\blue255;}\\f0 a\\cf1 b\\cf0 c}"
        << "[fg=#000000]a[fg=#0000ff]b[fg=#000000]c";
    // RTF lengths are twips, and 15 twips make one pixel here: \li720 gives li=48.
    QTest::newRow("first numbered paragraph before any run")
        << "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}}\\pard{\\*\\pn\\pnlvlbody\\pndec}\\li720 a}"
        << "<list=decimal item=1 marker=# li=48>[]a"; // no \\pntxta: the number alone
    // \fs counts half points: 21/2 = 10.5 pt and 40/2 = 20 pt.
    QTest::newRow("font size in half points") << "\\fs21 a\\fs40 b" << "[10.5pt]a[20pt]b";
    // \f77 is not in the table and leaves the current font, Arial, in place, so "c" and "d" share
    // one fragment.
    QTest::newRow("fonts by number")
        << "\\f1 a\\f2 b\\f0 c\\f77 d"
        << "[Times New Roman cs=204]a[Courier New cs=238]b[]cd";
    // \plain takes every character property back to the default, including the font, so "b" prints
    // "[]".
    QTest::newRow("plain resets") << "\\b\\i\\ul\\cf1\\fs40\\f1 a\\plain b" << "[Times New Roman 20pt b i u fg=#ff0000 cs=204]a[]b";
    // Hex escapes are decoded with the \ansicpg1252 code page: 0x80 is €, and 0x93/0x94 are curly
    // quotes.
    QTest::newRow("cp1252 escapes") << "Perch\\'e9 citt\\'e0 \\'80 \\'93q\\'94" << QString::fromUtf8("[]Perché città € “q”");
    QTest::newRow("cp1251 by font charset") << "\\f1 \\'cf\\'f0\\'e8\\'e2\\'e5\\'f2" << QString::fromUtf8("[Times New Roman cs=204]Привет");
    QTest::newRow("cp1250 by font charset") << "\\f2 \\'e8\\'9a\\'9e" << QString::fromUtf8("[Courier New cs=238]čšž");
    // In code page 932, a lead byte such as 0x82 joins the byte after it into one character.
    QTest::newRow("cp932 double-byte pairs")
        << "\\f4 \\'82\\'a0\\'93\\'fa\\'96\\'7b" << QString::fromUtf8("[MS Gothic cs=128]あ日本");
    // The trail byte of a pair can come as a plain character: \'83 followed by "A" (0x41) makes ア.
    QTest::newRow("cp932 trail byte as plain character") << "\\f4 \\'83A" << QString::fromUtf8("[MS Gothic cs=128]ア");
    QTest::newRow("ansicpg fallback")
        << "{\\rtf1\\ansi\\ansicpg1251\\deff0{\\fonttbl{\\f0 Arial;}}\\f0 \\'c4\\'e0}"
        << QString::fromUtf8("[]Да");
    // Text in the Symbol font is mapped to Unicode (a→α, 0xB7→•, 0xA5→∞), and the run drops Symbol
    // for the document's font.
    QTest::newRow("symbol font glyphs, in the document's font") << "\\f3 a\\'b7\\'a5" << QString::fromUtf8("[]α•∞");
    QTest::newRow("symbol font glyphs by private-use code") << "\\f3\\u-3913?\\u-3999?\\u-3856?\\f5\\u-3913?" << QString::fromUtf8("[]•α\uF0F0[Wingdings]\uF0B7");
    // Wingdings is not mapped: a byte b becomes U+F000+b, so J (0x4A) becomes U+F04A.
    QTest::newRow("other symbol fonts keep their codes") << "\\f5 J\\'e0" << QString::fromUtf8("[Wingdings]\uF04A\uF0E0");
    QTest::newRow("unicode escape with fallback") << "\\u8364?x\\u1046\\'3fy" << QString::fromUtf8("[]€xЖy");
    // -10179 and -8704 become 0xD83D and 0xDE00, the surrogate pair for U+1F600.
    QTest::newRow("negative unicode, surrogate pair") << "\\u-10179?\\u-8704?" << QString::fromUtf8("[]😀");
    QTest::newRow("uc is scoped to its group") << "{\\uc2\\u8364 ab}\\u8364 cd" << QString::fromUtf8("[]€€d");
    QTest::newRow("uc0") << "\\uc0\\u8364 ab" << QString::fromUtf8("[]€ab");
    QTest::newRow("negative uc keeps the count") << "\\uc-1\\u945?b" << QString::fromUtf8("[]αb");
    QTest::newRow("control word after \\u is its fallback")
        << "A\\u945 \\par Next" << QString::fromUtf8("[]AαNext");
    QTest::newRow("bold after \\u is its fallback") << "A\\u945\\b B" << QString::fromUtf8("[]AαB");
    QTest::newRow("control symbol after \\u is its fallback") << "A\\u945\\~B\\u946\\{C" << QString::fromUtf8("[]AαBβC");
    QTest::newRow("bin data after \\u is its fallback") << "A\\u945\\bin3 xyzB" << QString::fromUtf8("[]AαB");
    QTest::newRow("unknown word after \\u is its fallback") << "A\\u945\\xyz B" << QString::fromUtf8("[]AαB");
    QTest::newRow("\\u after \\u is a character") << "A\\u945\\u946?B" << QString::fromUtf8("[]AαβB");
    QTest::newRow("unicode fallback of double-byte pairs")
        << "\\f4\\uc2\\u12354\\'82\\'a0x" << QString::fromUtf8("[MS Gothic cs=128]あx");
    // \~, \- and \_ are the no-break space, soft hyphen and non-breaking hyphen (U+2011).
    QTest::newRow("escaped symbols") << "\\{a\\}\\\\b\\~c\\-d\\_e" << QString::fromUtf8("[]{a}\\b\u00A0c\u00ADd\u2011e");
    QTest::newRow("breaks and named characters")
        << "a\\tab b\\line c\\emdash\\endash\\bullet\\lquote\\rquote\\ldblquote\\rdblquote"
        << QString::fromUtf8("[]a\\tb\\nc—–•‘’“”");
    QTest::newRow("paragraphs, trailing par dropped") << "a\\par b" << "[]a\n[]b";
    QTest::newRow("empty last paragraph kept") << "a\\par" << "[]a\n";
    QTest::newRow("empty paragraphs between") << "a\\par\\par b" << "[]a\n\n[]b";
    QTest::newRow("alignment")
        << "\\qc c\\par\\qr r\\par\\qj j\\par\\ql l\\par\\pard p"
        << "<center>[]c\n<right>[]r\n<justify>[]j\n[]l\n[]p";
    // A paragraph takes the properties in force at its \par, so \qc after "a" still centres "a",
    // and the centring carries on to "b".
    QTest::newRow("properties at paragraph end win") << "a\\qc\\par b" << "<center>[]a\n<center>[]b";
    // Twips divided by 15: 720→48, 360→24, -180→-12, 120→8, 240→16. tab=12 is a stop the reader
    // adds at minus the first-line indent, so the hanging first line tabs to the left indent.
    QTest::newRow("indents and spacing")
        << "\\li720\\ri360\\fi-180\\sb120\\sa240 x\\par\\pard y"
        << "<li=48 ri=24 fi=-12 sb=8 sa=16 tab=12>[]x\n[]y";
    // With \slmult1, 360/240 gives 150%. With \slmult0, a positive value is a minimum (300 twips =
    // 20 px) and a negative one is exact.
    QTest::newRow("line spacing")
        << "\\sl360\\slmult1 a\\par\\sl300\\slmult0 b\\par\\sl-300 c"
        << "<lh=150%>[]a\n<lh>=20>[]b\n<lh=20>[]c";
    // A tab-kind word applies to the \tx that follows it: 1440, 2880, 4320 and 5760 twips become
    // 96, 192, 288 and 384 px.
    QTest::newRow("tab stops") << "\\tx1440\\tqr\\tx2880\\tqc\\tx4320\\tqdec\\tx5760 a" << "<tab=96 tab=r192 tab=c288 tab=d384>[]a";
    // \pard resets only paragraph properties, so bold carries on into "b".
    QTest::newRow("pard resets paragraph properties only")
        << "\\b\\qc\\li720 a\\par\\pard b" << "<center li=48>[b]a\n[b]b";
    // The {\pntext} group is the visible marker and is not kept as text. The hanging indent
    // becomes lfi, the list's own first indent, instead of fi: fi-720 gives lfi=-48.
    QTest::newRow("rich-edit bullets")
        << "\\pard{\\pntext\\f3\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf3\\pnindent0{\\pntxtb\\'b7}}\\fi-720\\li720 uno\\par"
           "{\\pntext\\f3\\'b7\\tab}due\\par\\pard dopo"
        << "<list=bullet item=1 li=48 lfi=-48>[]uno\n<list=bullet item=2 li=48 lfi=-48>[]due\n[]dopo";
    // A "." suffix is the default and prints no marker. A new \pn after \pard starts a new list,
    // here upper roman from 1.
    QTest::newRow("rich-edit numbering")
        << "\\pard{\\pntext\\f0 1.\\tab}{\\*\\pn\\pnlvlbody\\pnf0\\pnindent0\\pnstart1\\pndec{\\pntxta.}}\\fi-360\\li720 a\\par"
           "{\\pntext\\f0 2.\\tab}b\\par\\pard{\\*\\pn\\pnlvlbody\\pnucrm{\\pntxta.}}\\li720 c"
        << "<list=decimal item=1 li=48 lfi=-24>[]a\n<list=decimal item=2 li=48 lfi=-24>[]b\n<list=ROMAN item=1 li=48>[]c";
    // \pnstart3 gives item 3, and the \pntxtb/\pntxta texts become the prefix "(" and the suffix
    // ")". The second list has no \li, so it has no li.
    QTest::newRow("numbering with its own marker and start")
        << "\\pard{\\*\\pn\\pnlvlbody\\pndec\\pnstart3{\\pntxtb (}{\\pntxta )}}\\li720 a\\par b\\par\\pard"
           "{\\*\\pn\\pnlvlbody\\pnlcltr{\\pntxta )}}c"
        << "<list=decimal item=3 marker=(#) li=48>[]a\n<list=decimal item=4 marker=(#) li=48>[]b\n<list=alpha item=1 marker=#)>[]c";
    // A \pntext reading "1." again starts a new list, although the \pn definition stays the same.
    QTest::newRow("rich-edit numbers restart a list")
        << "\\pard{\\pntext 1.\\tab}{\\*\\pn\\pnlvlbody\\pndec{\\pntxta.}}\\li720 a\\par{\\pntext 2.\\tab}b\\par{\\pntext 1.\\tab}c"
        << "<list=decimal item=1 li=48>[]a\n<list=decimal item=2 li=48>[]b\n<list=decimal item=1 li=48>[]c";
    // With no \pn at all, a \listtext that looks like a marker decides the list: a Symbol 0xB7
    // makes a bullet list.
    QTest::newRow("Word bullets")
        << "{\\listtext\\pard\\plain\\f3 \\'b7\\tab}\\pard\\plain\\fi-360\\li720\\tx720 uno\\par"
           "{\\listtext\\pard\\plain\\f3 \\'b7\\tab}\\pard\\plain\\fi-360\\li720\\tx720 due\\par\\pard dopo"
        << "<list=bullet item=1 li=48 lfi=-24>[]uno\n<list=bullet item=2 li=48 lfi=-24>[]due\n[]dopo";
    QTest::newRow("LibreOffice bullets")
        << "\\pard\\plain\\li720\\fi-360{\\listtext\\pard\\plain \\u8226\\'95\\tab}uno\\par"
           "\\pard\\plain\\li720\\fi-360{\\listtext\\pard\\plain \\u8226\\'95\\tab}due"
        << "<list=bullet item=1 li=48 lfi=-24>[]uno\n<list=bullet item=2 li=48 lfi=-24>[]due";
    // The marker's text sets the style and suffix: "a)" gives alpha with ")", and li1440 gives 96
    // px. A "1." after the letters starts a new decimal list.
    QTest::newRow("Word numbering, letters, a restart")
        << "{\\listtext 1.\\tab}\\pard\\fi-360\\li720 a\\par{\\listtext 2.\\tab}\\pard\\fi-360\\li720 b\\par"
           "{\\listtext a)\\tab}\\pard\\fi-360\\li1440 c\\par{\\listtext b)\\tab}\\pard\\fi-360\\li1440 d\\par"
           "{\\listtext 1.\\tab}\\pard\\fi-360\\li720 e"
        << "<list=decimal item=1 li=48 lfi=-24>[]a\n<list=decimal item=2 li=48 lfi=-24>[]b\n"
           "<list=alpha item=1 marker=#) li=96 lfi=-24>[]c\n<list=alpha item=2 marker=#) li=96 lfi=-24>[]d\n"
           "<list=decimal item=1 li=48 lfi=-24>[]e";
    QTest::newRow("Word numbering: roman, in brackets, from 3")
        << "{\\listtext i.\\tab}\\pard x\\par{\\listtext ii.\\tab}\\pard y\\par{\\listtext (3)\\tab}\\pard z"
        << "<list=roman item=1>[]x\n<list=roman item=2>[]y\n<list=decimal item=3 marker=(#)>[]z";
    // Destinations marked \*, known destinations that are not text (info, stylesheet) and unknown
    // control words all give no text.
    QTest::newRow("skipped destinations")
        << "a{\\*\\unknown hidden}{\\info{\\title t}{\\author x}}{\\stylesheet{\\s0 Normal;}}b\\unknownword c"
        << "[]abc";
    // Only the \result group of an object is shown; the other text in the object group ("junk") is
    // dropped.
    QTest::newRow("object shows its result only")
        << "a{\\object\\objemb{\\*\\objclass Paint}{\\*\\objdata 0102}junk{\\result r}}b" << "[]arb";
    // A metafile cannot become an image, so the whole \pict group and its hex data are dropped.
    QTest::newRow("picture that cannot be shown") << "a{\\pict\\wmetafile8\\picw10\\pich10 0102abcdef}b" << "[]ab";
    // "\bin4 " is followed by four raw bytes, "}}{{", which are skipped as data and not read as
    // braces; the final "}" closes the \* group.
    QTest::newRow("bin data skipped") << "a{\\*\\blob\\bin4 }}{{}b" << "[]ab";
    // Of a HYPERLINK field, only the result shows, and its text carries the target as an anchor.
    QTest::newRow("hyperlink field shows its result")
        << "{\\field{\\*\\fldinst{HYPERLINK \"https://example.org/x\"}}{\\fldrslt{\\ul\\cf2 sito}}} dopo"
        << "[u fg=#0000ff href=https://example.org/x]sito[] dopo";
    QTest::newRow("other field") << "{\\field{\\fldinst PAGE}{\\fldrslt 3}}" << "[]3";
    QTest::newRow("non-ASCII text taken as itself") << QString::fromUtf8("perché Ж") << QString::fromUtf8("[]perché Ж");
    // Raw CR and LF in the source are ignored, but a backslash followed by a line break is a
    // paragraph break.
    QTest::newRow("line breaks in the source are not text") << "a\r\nb\\\r\nc" << "[]ab\n[]c";
    // A \listtext whose text is not a list marker is kept as ordinary text, with its formatting.
    QTest::newRow("listtext that is no marker shows") << "{\\listtext\\b see\\tab}x" << QString::fromUtf8("[b]see\\t[]x");
}

// Each row checks two paths: the document reader through describe, and plainText, which must give
// exactly the document's plain text.
void TestRtf::readSnippet()
{
    QFETCH(QString, rtf);
    QFETCH(QString, expected);
    QTextDocument doc;
    vavo::rtf::read(wrap(rtf), &doc);
    QCOMPARE(describe(doc), expected);
    // The text-only path gives the document's text.
    QCOMPARE(vavo::rtf::plainText(wrap(rtf)), doc.toPlainText());
}

// \fcharset numbers map to code pages. The last row's charset, 250, has no mapping, so
// \ansicpg1251 decides and 0xE9 becomes й.
void TestRtf::charsetCodePages_data()
{
    QTest::addColumn<int>("charset");
    QTest::addColumn<QString>("escapes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("0 ANSI") << 0 << "\\'e9\\'80" << QString::fromUtf8("é€");
    QTest::newRow("77 Mac Roman") << 77 << "\\'8e\\'a5" << QString::fromUtf8("é•");
    QTest::newRow("128 Shift-JIS") << 128 << "\\'82\\'a0" << QString::fromUtf8("あ");
    QTest::newRow("129 Korean") << 129 << "\\'b0\\'a1" << QString::fromUtf8("가");
    QTest::newRow("130 Johab") << 130 << "\\'88\\'61" << QString::fromUtf8("가");
    QTest::newRow("134 GBK") << 134 << "\\'c4\\'e3" << QString::fromUtf8("你");
    QTest::newRow("136 Big5") << 136 << "\\'a4\\'a4" << QString::fromUtf8("中");
    QTest::newRow("161 Greek") << 161 << "\\'c1" << QString::fromUtf8("Α");
    QTest::newRow("162 Turkish") << 162 << "\\'f0" << QString::fromUtf8("ğ");
    QTest::newRow("163 Vietnamese") << 163 << "\\'f0" << QString::fromUtf8("đ");
    QTest::newRow("177 Hebrew") << 177 << "\\'e0" << QString::fromUtf8("א");
    QTest::newRow("178 Arabic") << 178 << "\\'c7" << QString::fromUtf8("ا");
    QTest::newRow("186 Baltic") << 186 << "\\'e0" << QString::fromUtf8("ą");
    QTest::newRow("204 Cyrillic") << 204 << "\\'c0" << QString::fromUtf8("А");
    QTest::newRow("222 Thai") << 222 << "\\'a1" << QString::fromUtf8("ก");
    QTest::newRow("238 Central European") << 238 << "\\'e8" << QString::fromUtf8("č");
    QTest::newRow("255 OEM") << 255 << "\\'82" << QString::fromUtf8("é");
    QTest::newRow("unknown charset: the ansicpg") << 250 << "\\'e9" << QString::fromUtf8("й");
}

void TestRtf::charsetCodePages()
{
    QFETCH(int, charset);
    QFETCH(QString, escapes);
    QFETCH(QString, expected);
    // arg fills %1 with the charset and %2 with the escapes. Font 0 is selected, so its charset
    // governs the hex bytes.
    const QString rtf = QStringLiteral("{\\rtf1\\ansi\\ansicpg1251{\\fonttbl{\\f0\\fcharset%1 F;}}\\f0 %2}").arg(charset).arg(escapes);
    QTextDocument doc;
    vavo::rtf::read(rtf, &doc);
    QCOMPARE(doc.toPlainText(), expected);
    QCOMPARE(vavo::rtf::plainText(rtf), expected);
}

// These rows use the QByteArray overloads, so bytes above 0x7F arrive raw and are decoded by the
// charset or code page in force. Inside \pict they are image data, not text.
void TestRtf::readBytes_data()
{
    QTest::addColumn<QByteArray>("rtf");
    QTest::addColumn<QString>("expected");
    QTest::newRow("cp1252 raw byte") << QByteArray("{\\rtf1\\ansi\\ansicpg1252 perch\xe9}") << QString::fromUtf8("perché");
    QTest::newRow("cp1251 raw byte by ansicpg") << QByteArray("{\\rtf1\\ansi\\ansicpg1251 \xc4\xe0}") << QString::fromUtf8("Да");
    QTest::newRow("raw byte by font charset")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset238 Arial;}}\\f0 \xe8}") << QString::fromUtf8("č");
    QTest::newRow("raw double-byte pair")
        << QByteArray("{\\rtf1\\ansi{\\fonttbl{\\f0\\fcharset128 MS Gothic;}}\\f0 \x82\xa0}") << QString::fromUtf8("あ");
    QTest::newRow("raw bytes inside a picture") << QByteArray("{\\rtf1 a{\\pict\\pngblip \xe9\x82\\'e9}b}") << "ab";
}

void TestRtf::readBytes()
{
    QFETCH(QByteArray, rtf);
    QFETCH(QString, expected);
    QTextDocument doc;
    vavo::rtf::read(rtf, &doc);
    QCOMPARE(doc.toPlainText(), expected);
    QCOMPARE(vavo::rtf::plainText(rtf), expected);
}

// After a read the document holds only what was read. Undo stays enabled, but the earlier typing
// can no longer be undone.
void TestRtf::readLeavesNoUndoStep()
{
    QTextDocument doc;
    doc.setPlainText(QStringLiteral("old"));
    QTextCursor(&doc).insertText(QStringLiteral("typed"));
    QVERIFY(doc.isUndoAvailable());
    vavo::rtf::read(wrap(QStringLiteral("a\\par b")), &doc);
    QCOMPARE(doc.toPlainText(), QStringLiteral("a\nb"));
    QVERIFY(doc.isUndoRedoEnabled());
    QVERIFY(!doc.isUndoAvailable());
}

// A body counts as RTF only when it starts with "{\rtf". A leading space makes it plain text, kept
// exactly, braces and backslashes included.
void TestRtf::loadBody_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("expected");
    QTest::newRow("plain text") << "riga uno\nriga {due}\\" << "[]riga uno\n[]riga {due}\\";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("rtf") << wrap(QStringLiteral("\\b x")) << "[b]x";
    QTest::newRow("rtf-like but not rtf") << " {\\rtf1 x}" << "[] {\\rtf1 x}";
}

void TestRtf::loadBody()
{
    QFETCH(QString, body);
    QFETCH(QString, expected);
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Arial"), 12));
    vavo::rtf::loadBody(body, &doc);
    QCOMPARE(describe(doc), expected);
}

void TestRtf::plainBody_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("asRtf");
    QTest::newRow("plain") << "riga uno\nriga {due}\\" << false;
    QTest::newRow("empty") << "" << false;
    QTest::newRow("starts like rtf") << "{\\rtf1 x}\ndue" << true;
    QTest::newRow("rtf-like further in") << " {\\rtf1 x}" << false;
}

// Plain text is stored as it is, unless it would be read back as RTF: then as RTF that
// reads back as the same text, in the font given.
void TestRtf::plainBody()
{
    QFETCH(QString, text);
    QFETCH(bool, asRtf);
    const QFont font(QStringLiteral("Arial"), 12);
    // The font is passed so that an RTF body can name it.
    const QString body = vavo::rtf::plainBody(text, font);
    // The body equals the text exactly when it is stored as plain text.
    QCOMPARE(body == text, !asRtf);
    QTextDocument doc;
    vavo::rtf::loadBody(body, &doc);
    QCOMPARE(doc.toPlainText(), text);
    if (asRtf)
        QCOMPARE(QTextCursor(&doc).charFormat().font().family(), QStringLiteral("Arial"));
}

// Of \shppict and \nonshppict, only the PNG in \shppict is kept, so one image results.
// \picwgoal600 and \pichgoal450 twips set its size to 40×30 px, while the image stays 4×3 pixels.
void TestRtf::readPicture()
{
    QTextDocument doc;
    vavo::rtf::read(wrap(QLatin1String("a{\\*\\shppict{\\pict\\pngblip\\picw4\\pich3\\picwgoal600\\pichgoal450 ") + pngHex()
                         + QLatin1String("}}{\\nonshppict{\\pict\\wmetafile8 0102}}b")),
                    &doc);
    QCOMPARE(describe(doc), QStringLiteral("[]a[img=40x30]\\o[]b"));
    // plainText gives the same object replacement character for the picture as the document does.
    QCOMPARE(vavo::rtf::plainText(wrap(QLatin1String("a{\\*\\shppict{\\pict\\pngblip ") + pngHex() + QLatin1String("}}b"))),
             doc.toPlainText());
    // The image is the block's second fragment, after "a".
    QTextBlock::iterator it = doc.begin().begin();
    ++it;
    const QTextImageFormat img = it.fragment().charFormat().toImageFormat();
    // The reader stores the decoded image as a document resource under the format's name.
    const QImage image = doc.resource(QTextDocument::ImageResource, QUrl(img.name())).value<QImage>();
    QCOMPARE(image.size(), QSize(4, 3));
    QCOMPARE(image.pixelColor(1, 1), QColor(Qt::red));
}

// 15 twips make one pixel. In the third row the first line starts at 1440-720 = 720 twips (48 px),
// and the stop at 1080 (72 px) comes before the indent at 96 px. The last row shows that \tx1440
// lands at 96 px, measured from the edge, not at 48+96.
void TestRtf::tabStops_data()
{
    // Where the text after the paragraph's last tab starts, in pixels from its left edge.
    QTest::addColumn<QString>("rtf");
    QTest::addColumn<double>("x");
    QTest::newRow("hanging line: the left indent") << "\\pard\\fi-360\\li720 a\\tab text" << 48.0;
    QTest::newRow("Word marker that is no list: the left indent")
        << "{\\listtext\\pard\\plain *?\\tab}\\pard\\plain\\fi-360\\li720 text" << 48.0;
    QTest::newRow("hanging line, a tab stop before the indent") << "\\pard\\fi-720\\li1440\\tx1080 a\\tab b" << 72.0;
    QTest::newRow("hanging line, second tab: the next stop") << "\\pard\\fi-360\\li720\\tx2160 a\\tab b\\tab c" << 144.0;
    QTest::newRow("tab stop from the paragraph's edge, not the indent") << "\\pard\\li720\\tx1440 a\\tab b" << 96.0;
}

// A zero document margin makes x count from the paragraph's left edge. The documentSize call
// forces a layout, so the block has lines to measure.
void TestRtf::tabStops()
{
    QFETCH(QString, rtf);
    QFETCH(double, x);
    QTextDocument doc;
    doc.setDocumentMargin(0);
    vavo::rtf::read(wrap(rtf), &doc);
    doc.setTextWidth(600);
    QVERIFY(doc.documentLayout()->documentSize().height() > 0);
    const QTextBlock block = doc.begin();
    const int tab = int(block.text().lastIndexOf(QLatin1Char('\t')));
    QVERIFY(tab >= 0);
    // The position just after the last tab is where the text following it starts.
    QCOMPARE(block.layout()->lineAt(0).cursorToX(tab + 1), x);
}

// Two list definitions: a Symbol bullet list, and a decimal list with the suffix ")".
void TestRtf::longList_data()
{
    QTest::addColumn<QString>("definition");
    QTest::addColumn<QString>("style");
    QTest::newRow("bullets") << "{\\*\\pn\\pnlvlblt\\pnf3\\pnindent0{\\pntxtb\\'b7}}" << "bullet";
    QTest::newRow("numbers") << "{\\*\\pn\\pnlvlbody\\pndec\\pnstart1{\\pntxta )}}" << "decimal";
}

void TestRtf::longList()
{
    // Qt marks every paragraph of a QTextList for layout again each time one joins
    // it, so a list read as one QTextList costs time growing with the square of its
    // length (20,000 items took 15 s). A long list is read as several lists of a
    // bounded size, each going on with the numbering of the one before.
    QFETCH(QString, definition);
    QFETCH(QString, style);
    // 1000 items is more than the 256-block bound checked below, so the reader has to split the
    // list into several.
    const int n = 1000;
    QString body = QStringLiteral("\\pard") + definition + QStringLiteral("\\fi-360\\li720 ");
    for (int k = 1; k <= n; ++k)
        body += QStringLiteral("item %1\\par ").arg(k);
    body += QStringLiteral("\\pard after");
    QObject owner;
    QTextDocument *doc = newDocument(&owner);
    vavo::rtf::read(wrap(body), doc);
    QTextBlock b = doc->begin();
    for (int k = 1; k <= n; ++k, b = b.next()) {
        QVERIFY(b.textList());
        QVERIFY2(b.textList()->count() <= 256, "a list too long to stay linear");
        // The item numbers run from 1 to 1000 across the split lists, because each list's start
        // property carries on from the one before.
        QCOMPARE(vavo::rtf::test::describeBlock(*doc, b),
                 QStringLiteral("<list=%1 item=%2%3 li=48 lfi=-24>[]item %2")
                     .arg(style).arg(k).arg(style == QLatin1String("decimal") ? " marker=#)" : ""));
    }
    // The block after the last item, "after", follows a \pard and belongs to no list.
    QVERIFY(!b.textList());

    // Written as one list, numbered on to its end, and read back the same.
    const QString written = vavo::rtf::write(*doc);
    // The split lists are written under one \pn definition, numbered on to the end.
    QCOMPARE(written.count(QLatin1String("\\pn\\")), 1);
    if (style == QLatin1String("decimal"))
        QVERIFY(written.contains(QLatin1String("{\\pntext 1000)\\tab}item 1000\\par")));
    QTextDocument *back = newDocument(&owner);
    vavo::rtf::read(written, back);
    QCOMPARE(describe(*back), describe(*doc));
}

// Each row is text typed into a fresh document and the body the writer must make for it.
void TestRtf::writeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("rtf");
    QTest::newRow("ascii") << "Ciao" << "Ciao";
    QTest::newRow("specials escaped") << "a{b}\\c" << "a\\{b\\}\\\\c";
    QTest::newRow("cp1252 as hex") << QString::fromUtf8("è€“") << "\\'e8\\'80\\'93";
    QTest::newRow("outside cp1252 as \\u") << QString::fromUtf8("Жč") << "\\u1046?\\u269?";
    // A "?" fallback is written bare before another escape or at the end of the text, and as \'3f
    // before plain text, as these rows show.
    QTest::newRow("fallback before plain text escaped") << QString::fromUtf8("Ж,č x") << "\\u1046\\'3f,\\u269\\'3f x";
    QTest::newRow("high code unit negative") << QString::fromUtf8("\uF0B7") << "\\u-3913?";
    QTest::newRow("surrogate pair") << QString::fromUtf8("😀") << "\\u-10179?\\u-8704?";
    QTest::newRow("tab and line") << QString::fromUtf8("a\tb\u2028c") << "a\\tab b\\line c";
    // A space always follows \tab, so a following digit or "-" cannot be read as its parameter; a
    // real space after it shows as a second space.
    QTest::newRow("word characters after a control word") << QString::fromUtf8("\t1\t-\t x") << "\\tab 1\\tab -\\tab  x";
    QTest::newRow("nbsp soft hyphen nb hyphen") << QString::fromUtf8("a\u00A0b\u00ADc\u2011d") << "a\\~b\\-c\\_d";
    QTest::newRow("control characters dropped, DEL kept") << QString::fromUtf8("a\u0001b\u007Fc") << "ab\\u127\\'3fc";
}

void TestRtf::writeText()
{
    QFETCH(QString, text);
    QFETCH(QString, rtf);
    QObject owner;
    QTextDocument &doc = *newDocument(&owner);
    QTextCursor(&doc).insertText(text);
    const QString out = vavo::rtf::write(doc);
    // The run starts with \f0\fs24, and a space separates it from text unless the text itself
    // starts with a control word.
    const QString body = QStringLiteral("\\pard\\f0\\fs24") + (rtf.startsWith(QLatin1Char('\\')) ? "" : " ") + rtf
                         + QStringLiteral("\\par\r\n}");
    QVERIFY2(out.contains(body), qPrintable(out));
    QTextDocument back;
    vavo::rtf::read(out, &back);
    // U+0001 is the character the writer drops, so it is removed from the expected text.
    QCOMPARE(back.toPlainText(), doc.toPlainText().remove(QChar(1)));
}

// The font table lists fonts in order of first use: the red run's Courier New is \f0, and Arial,
// used by the unformatted run, is \f1. The colour table holds the automatic entry and the one
// colour used. The output is ASCII only, and writing the same document twice gives the same
// string.
void TestRtf::writeHeaderAndDeterminism()
{
    QObject owner;
    QTextDocument *doc = newDocument(&owner);
    QTextCursor c(doc);
    QTextCharFormat red;
    red.setForeground(QColor(200, 10, 20));
    red.setFontFamilies({QStringLiteral("Courier New")});
    c.insertText(QStringLiteral("x"), red);
    c.insertText(QString::fromUtf8("ÀЖ"), QTextCharFormat());
    const QString out = vavo::rtf::write(*doc);
    QVERIFY2(out.startsWith(QLatin1String("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl"
                                          "{\\f0\\fnil\\fcharset0 Courier New;}{\\f1\\fnil\\fcharset0 Arial;}}\r\n"
                                          "{\\colortbl ;\\red200\\green10\\blue20;}\r\n\\viewkind4\\uc1")),
             qPrintable(out));
    for (const QChar ch : out)
        QVERIFY2(ch.unicode() < 0x80, "the writer's output is ASCII");
    QVERIFY(out.endsWith(QLatin1String("\\par\r\n}")));
    QCOMPARE(vavo::rtf::write(*doc), out);
}

// An empty face leaves the QTextDocument's own default font in place.
void TestRtf::writeFaceOfABodyWithoutFontTable_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<QString>("face"); // the document's default face; empty: none given
    QTest::addColumn<QString>("written");
    QTest::newRow("no font table, bare document") << "{\\rtf1\\ansi Ciao}" << "" << "Arial";
    QTest::newRow("no font table, the editor's face") << "{\\rtf1\\ansi Ciao}" << "Liberation Sans" << "Liberation Sans";
    QTest::newRow("font table, bare document") << "{\\rtf1{\\fonttbl{\\f0 Courier New;}}\\f0 Ciao}" << ""
                                               << "Courier New";
}

// A body that names no face is read in the document's default face, and written back
// naming a face a reader has: the document's own, or the editor's when it has none (never
// the toolkit's generic "Sans Serif").
void TestRtf::writeFaceOfABodyWithoutFontTable()
{
    QFETCH(QString, body);
    QFETCH(QString, face);
    QFETCH(QString, written);
    QTextDocument doc;
    if (!face.isEmpty())
        doc.setDefaultFont(QFont(face, 12));
    // The QStringView overload of read is used here.
    vavo::rtf::read(QStringView(body), &doc);
    const QString out = vavo::rtf::write(doc);
    QVERIFY2(out.contains(QStringLiteral("{\\fonttbl{\\f0\\fnil\\fcharset0 %1;}}").arg(written)), qPrintable(out));
    QTextDocument again;
    vavo::rtf::read(QStringView(out), &again);
    QCOMPARE(again.toPlainText(), QStringLiteral("Ciao"));
    // Read back, the text's family is the face the writer named.
    QCOMPARE(QTextCursor(&again).charFormat().font().family(), written);
}

void TestRtf::writeSuperSubInGroups()
{
    // Some readers ignore \nosupersub: a super- or subscript run ends with its group.
    QObject owner;
    // Character formats are built one by one: sup and sub, a bold super, a link, and a super link.
    QTextDocument *doc = newDocument(&owner);
    QTextCursor c(doc);
    QTextCharFormat sup, sub, supBold, link;
    sup.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    sub.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    supBold = sup;
    supBold.setFontWeight(QFont::Bold);
    link.setAnchor(true);
    link.setAnchorHref(QStringLiteral("http://x.it/"));
    QTextCharFormat linkSup = link;
    linkSup.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    c.insertText(QStringLiteral("mc"), QTextCharFormat());
    c.insertText(QStringLiteral("2"), sup);
    c.insertText(QStringLiteral("3"), supBold);
    c.insertText(QStringLiteral(" H"), QTextCharFormat());
    c.insertText(QStringLiteral("2"), sub);
    c.insertText(QStringLiteral("4"), sup);
    c.insertText(QStringLiteral("O "), QTextCharFormat());
    c.insertText(QStringLiteral("l"), link);
    c.insertText(QStringLiteral("k"), linkSup);
    c.insertText(QStringLiteral("x"), sup);
    const QString out = vavo::rtf::write(*doc);
    QVERIFY2(!out.contains(QLatin1String("nosupersub")), qPrintable(out));
    // Each super or sub run gets its own group, and other properties nest inside it: the bold "3"
    // stays inside the "{\super" group of "2". Adjacent sub and super runs are separate groups.
    QVERIFY2(out.contains(QLatin1String("mc{\\super 2\\b 3} H{\\sub 2}{\\super 4}O ")), qPrintable(out));
    // The super part of a link sits in a group inside \fldrslt, and the super "x" after the field
    // is a group of its own.
    QVERIFY2(out.contains(QLatin1String("{\\fldrslt{l{\\super k}}}}{\\super x}\\par")), qPrintable(out));
    QTextDocument *back = newDocument(&owner);
    vavo::rtf::read(out, back);
    QCOMPARE(describe(*back), describe(*doc));
}

void TestRtf::writeSymbolFontAfterTextFonts_data()
{
    QTest::addColumn<int>("textFonts");
    QTest::newRow("one text font") << 1;
    QTest::newRow("nine: Symbol is font 9") << 9;
    QTest::newRow("ten: Symbol is font 10") << 10;
    QTest::newRow("a hundred and five") << 105;
}

void TestRtf::writeSymbolFontAfterTextFonts()
{
    // Bullets name the Symbol font, which the font table lists after the fonts of the
    // text, also those that come after the first bullet.
    QFETCH(int, textFonts);
    QObject owner;
    QTextDocument *doc = newDocument(&owner);
    QTextCursor c(doc);
    QTextListFormat bullets;
    bullets.setStyle(QTextListFormat::ListDisc);
    const auto fontFormat = [](int k) {
        QTextCharFormat f;
        f.setFontFamilies({QStringLiteral("Font %1").arg(k)});
        return f;
    };
    c.insertText(QStringLiteral("intro"), fontFormat(0));
    c.insertBlock();
    c.createList(bullets);
    // Font 0 and fonts 1 to textFonts-1 are used, textFonts in all. The list holds textFonts-1
    // items from the loop plus "ultima", so it has textFonts items.
    for (int k = 1; k < textFonts; ++k) {
        c.insertText(QStringLiteral("voce %1").arg(k), fontFormat(k));
        c.insertBlock();
    }
    c.insertText(QStringLiteral("ultima"), fontFormat(0));
    const QString out = vavo::rtf::write(*doc);

    // All text names its own family, so the text fonts take \f0 to \f(textFonts-1) and Symbol
    // comes next. With 10 text fonts, Symbol is \f10, which tests the change to two digits.
    const QString symbol = QString::number(textFonts);
    QVERIFY2(out.contains(QStringLiteral("{\\f%1\\fnil\\fcharset2 Symbol;}}").arg(symbol)), qPrintable(out.left(400)));
    QVERIFY2(out.contains(QStringLiteral("{\\f%1\\fnil\\fcharset0 Font %1;}").arg(textFonts - 1)), qPrintable(out.left(400)));
    const int items = textFonts;
    // Each bullet's \pntext names Symbol and gives the bullet as \'B7 in upper-case hex, once for
    // each item.
    QCOMPARE(out.count(QStringLiteral("{\\pntext\\f%1\\'B7\\tab}").arg(symbol)), items);
    // The whole list has a single \pn definition, even though the fonts change along it.
    QCOMPARE(out.count(QStringLiteral("\\pnlvlblt\\pnf%1\\pnindent0").arg(symbol)), 1);
    QVERIFY(out.endsWith(QLatin1String("ultima\\par\r\n}")));
    // Read back: the same text, fonts and bullets, written the same again.
    QTextDocument *back = newDocument(&owner);
    vavo::rtf::read(out, back);
    QCOMPARE(back->blockCount(), doc->blockCount());
    // The block before "ultima" is "voce textFonts-1", or, with one text font, the intro in Font
    // 0; std::max covers that case.
    QCOMPARE(back->lastBlock().previous().begin().fragment().charFormat().fontFamilies().toStringList(),
             QStringList{QStringLiteral("Font %1").arg(std::max(textFonts - 1, 0))});
    QVERIFY(back->lastBlock().textList());
    // Writing the read-back document gives back the same output.
    QCOMPARE(vavo::rtf::write(*back), out);
}

// The rows are read before writing, so the documents carry the codec's own properties (underline
// kind, charset, list start, list first indent).
void TestRtf::roundTripDocument_data()
{
    QTest::addColumn<QString>("rtf"); // read first, so the document has rich-edit properties
    QTest::newRow("characters")
        << wrap(QStringLiteral("\\b a\\i b\\ul c\\uld d\\uldb e\\ulw f\\ulwave g\\ulnone\\strike h\\strike0\\super i\\sub j"
                               "\\nosupersub\\cf1 k\\highlight2 l\\cf0\\highlight0\\fs17 m\\f1 \\'c4\\f2 \\'e8\\f3 a\\f5 J\\f0 "
                               "\\u8364?\\u-10179?\\u-8704?\\tab\\line\\~\\-\\_\\{\\}\\\\"));
    QTest::newRow("paragraphs")
        << wrap(QStringLiteral("\\qc\\li720\\ri360\\fi-240\\sb100\\sa200\\sl360\\slmult1\\tx720\\tqr\\tx4000 a\\par"
                               "\\pard\\qj\\sl-300\\slmult0 b\\par\\pard\\qr\\sl280 c\\par\\pard\\par\\fs40\\par d"));
    QTest::newRow("lists")
        << wrap(QStringLiteral("\\pard{\\pntext\\f3\\'b7\\tab}{\\*\\pn\\pnlvlblt\\pnf3\\pnindent0{\\pntxtb\\'b7}}\\fi-360\\li720 a\\par"
                               "{\\pntext\\f3\\'b7\\tab}b\\par\\pard{\\*\\pn\\pnlvlbody\\pnlcltr\\pnstart1{\\pntxta.}}\\li360 c\\par"
                               "d\\par\\pard e\\par{\\*\\pn\\pnlvlbody\\pndec}\\fi-200\\li600 f"));
    QTest::newRow("hyperlink")
        << wrap(QStringLiteral("a {\\field{\\*\\fldinst{HYPERLINK \"http://x.it/a?b=1&c={2}\"}}{\\fldrslt{\\ul\\cf2 link \\b bold}}} b"));
    // An empty string as input still makes a document with one empty block.
    QTest::newRow("empty document") << QString();
}

void TestRtf::roundTripDocument()
{
    QFETCH(QString, rtf);
    QObject owner;
    QTextDocument *doc = newDocument(&owner);
    vavo::rtf::read(rtf, doc);
    const QString written = vavo::rtf::write(*doc);
    QTextDocument *back = newDocument(&owner);
    vavo::rtf::read(written, back);
    QCOMPARE(describe(*back), describe(*doc));
    // Writing the read-back document must give the same output, so a second round trip changes
    // nothing.
    QCOMPARE(vavo::rtf::write(*back), written);
}

void TestRtf::roundTripQtDocument()
{
    // A document made through Qt's own API, as the editor makes it: every property
    // the codec carries comes back the same.
    QObject owner;
    QTextDocument *doc = newDocument(&owner);
    QTextCursor c(doc);
    // Each run starts from an empty format, so it carries only what its lambda sets.
    const auto run = [&c](const QString &text, const std::function<void(QTextCharFormat &)> &set) {
        QTextCharFormat f;
        set(f);
        c.insertText(text, f);
    };
    run(QStringLiteral("bold "), [](QTextCharFormat &f) { f.setFontWeight(QFont::Bold); });
    run(QStringLiteral("italic "), [](QTextCharFormat &f) { f.setFontItalic(true); });
    run(QStringLiteral("under "), [](QTextCharFormat &f) { f.setFontUnderline(true); });
    run(QStringLiteral("wave "), [](QTextCharFormat &f) { f.setUnderlineStyle(QTextCharFormat::WaveUnderline); });
    run(QStringLiteral("strike "), [](QTextCharFormat &f) { f.setFontStrikeOut(true); });
    run(QStringLiteral("red "), [](QTextCharFormat &f) { f.setForeground(QColor(255, 0, 0)); });
    run(QStringLiteral("marked "), [](QTextCharFormat &f) { f.setBackground(QColor(255, 255, 0)); });
    run(QStringLiteral("sup"), [](QTextCharFormat &f) { f.setVerticalAlignment(QTextCharFormat::AlignSuperScript); });
    run(QStringLiteral("sub "), [](QTextCharFormat &f) { f.setVerticalAlignment(QTextCharFormat::AlignSubScript); });
    run(QStringLiteral("courier 9.5 "), [](QTextCharFormat &f) {
        f.setFontFamilies({QStringLiteral("Courier New")});
        f.setFontPointSize(9.5);
    });
    run(QString::fromUtf8("città Жук €\t{x}\\ 😀"), [](QTextCharFormat &) {});
    QTextBlockFormat b;
    b.setAlignment(Qt::AlignHCenter);
    b.setLeftMargin(30);
    b.setRightMargin(12);
    b.setTextIndent(-10);
    b.setTopMargin(6);
    b.setBottomMargin(4);
    b.setLineHeight(150, QTextBlockFormat::ProportionalHeight);
    // A hanging first line stops first at the left indent, 10 pixels on.
    b.setTabPositions({QTextOption::Tab(10, QTextOption::LeftTab), QTextOption::Tab(64, QTextOption::LeftTab),
                       QTextOption::Tab(200, QTextOption::RightTab)});
    c.insertBlock(b);
    c.insertText(QStringLiteral("centred"));
    QTextBlockFormat j;
    j.setAlignment(Qt::AlignJustify);
    j.setLineHeight(20, QTextBlockFormat::FixedHeight);
    c.insertBlock(j);
    c.insertText(QStringLiteral("justified"));
    QTextBlockFormat r;
    r.setAlignment(Qt::AlignRight);
    r.setLineHeight(18, QTextBlockFormat::MinimumHeight);
    c.insertBlock(r);
    // The last paragraph is empty, with a default format.
    c.insertBlock(QTextBlockFormat());

    QTextDocument *back = newDocument(&owner);
    vavo::rtf::read(vavo::rtf::write(*doc), back);
    QCOMPARE(describe(*back), describe(*doc));
}

// The image lives only as a resource named "mem:pic". The writer has to embed its pixels, and the
// reader stores them again under a name of its own, so the check goes by the name read back.
void TestRtf::roundTripPicture()
{
    QObject owner;
    QTextDocument *doc = newDocument(&owner);
    QImage image(5, 2, QImage::Format_ARGB32);
    image.fill(QColor(0, 128, 255));
    doc->addResource(QTextDocument::ImageResource, QUrl(QStringLiteral("mem:pic")), image);
    QTextCursor c(doc);
    c.insertText(QStringLiteral("a"));
    QTextImageFormat f;
    f.setName(QStringLiteral("mem:pic"));
    f.setWidth(50);
    f.setHeight(20);
    c.insertImage(f);
    c.insertText(QStringLiteral("b"));
    QTextDocument *back = newDocument(&owner);
    vavo::rtf::read(vavo::rtf::write(*doc), back);
    QCOMPARE(describe(*back), QStringLiteral("[]a[img=50x20]\\o[]b"));
    QTextBlock::iterator it = back->begin().begin();
    ++it;
    const QString name = it.fragment().charFormat().toImageFormat().name();
    // (4,1) is the bottom-right pixel of the 5×2 image.
    QCOMPARE(back->resource(QTextDocument::ImageResource, QUrl(name)).value<QImage>().pixelColor(4, 1), QColor(0, 128, 255));
}

void TestRtf::roundTripFontNameAndLink()
{
    QObject owner;
    QTextDocument *doc = newDocument(&owner);
    QTextCursor c(doc);
    QTextCharFormat f;
    // The name holds ";", braces, a backslash and Cyrillic letters, all of which have to survive
    // the font table.
    f.setFontFamilies({QStringLiteral("Odd;Font {x} \\ Ж")});
    f.setAnchor(true);
    f.setAnchorHref(QStringLiteral("http://x.it/?q=\"a\""));
    c.insertText(QStringLiteral("link"), f);
    QTextListFormat list;
    list.setStyle(QTextListFormat::ListDecimal);
    c.insertList(list);
    f.setAnchorHref(QStringLiteral("http://y.it/"));
    c.insertText(QStringLiteral("item"), f);
    QTextDocument *back = newDocument(&owner);
    vavo::rtf::read(vavo::rtf::write(*doc), back);
    // Read back, the quotes in the target come as %22. li=40 is the list's single indent level
    // times Qt's indent width of 40, and the writer's hanging indent comes back as lfi=-24.
    QCOMPARE(describe(*back), QStringLiteral("[Odd;Font {x} \\ Ж href=http://x.it/?q=%22a%22]link\n"
                                             "<list=decimal item=1 li=40 lfi=-24>[Odd;Font {x} \\ Ж href=http://y.it/]item"));
}

void TestRtf::roundTripListNumbering()
{
    // Lists made in the editor: a marker of their own, a list starting at 5, and two
    // lists one after the other, each numbered from its start.
    QObject owner;
    QTextDocument *doc = newDocument(&owner);
    QTextCursor c(doc);
    QTextListFormat paren;
    paren.setStyle(QTextListFormat::ListLowerRoman);
    paren.setNumberPrefix(QStringLiteral("("));
    paren.setNumberSuffix(QStringLiteral(")"));
    // The start is a codec property, not a Qt list property, so the writer reads it from here.
    paren.setProperty(vavo::rtf::kListStartProperty, 5);
    c.insertText(QStringLiteral("v"));
    c.createList(paren);
    c.insertBlock();
    c.insertText(QStringLiteral("vi"));
    QTextListFormat decimal;
    decimal.setStyle(QTextListFormat::ListDecimal);
    for (const QString &text : {QStringLiteral("one"), QStringLiteral("two"), QStringLiteral("one again")}) {
        c.insertBlock(QTextBlockFormat());
        c.insertText(text);
        // Block 2 is "one". Adding "two" to its list continues the numbering, while "one again"
        // gets a fresh list that starts at 1.
        if (text == QLatin1String("two"))
            doc->findBlockByNumber(2).textList()->add(c.block());
        else
            c.createList(decimal);
    }
    const QString written = vavo::rtf::write(*doc);
    // \pnlcrm is lower roman; the start, the prefix and the suffix all go into the \pn definition.
    QVERIFY2(written.contains(QLatin1String("\\pnstart5\\pnlcrm{\\pntxtb (}{\\pntxta )}}")), qPrintable(written));
    // The first item also carries the run's \f0\fs24 after its \pntext.
    QVERIFY2(written.contains(QLatin1String("{\\pntext (v)\\tab}\\f0\\fs24 v\\par")), qPrintable(written));
    QVERIFY2(written.contains(QLatin1String("{\\pntext (vi)\\tab}vi\\par")), qPrintable(written));
    QVERIFY2(written.contains(QLatin1String("{\\pntext 2.\\tab}two\\par")), qPrintable(written));
    QVERIFY2(written.contains(QLatin1String("{\\pntext 1.\\tab}one again\\par")), qPrintable(written));
    QTextDocument *back = newDocument(&owner);
    vavo::rtf::read(written, back);
    QCOMPARE(describe(*back), QStringLiteral("<list=roman item=5 marker=(#) li=40 lfi=-24>[]v\n"
                                             "<list=roman item=6 marker=(#) li=40 lfi=-24>[]vi\n"
                                             "<list=decimal item=1 li=40 lfi=-24>[]one\n"
                                             "<list=decimal item=2 li=40 lfi=-24>[]two\n"
                                             "<list=decimal item=1 li=40 lfi=-24>[]one again"));
    QCOMPARE(vavo::rtf::write(*back), written);
}

void TestRtf::roundTripAwkwardFontName_data()
{
    // A name right after \fcharsetN must not run into the number, or the charset read
    // back changes (2 is the symbol charset) and with it the text's characters.
    QTest::addColumn<QString>("family");
    QTest::addColumn<QString>("readBack");
    QTest::newRow("leading digit") << QStringLiteral("2Font") << QStringLiteral("2Font");
    // Control characters are dropped from a font name, so U+0018 is lost and the name read back
    // starts with the digit.
    QTest::newRow("control character, then a digit") << QStringLiteral("\x18" "2 fine") << QStringLiteral("2 fine");
    QTest::newRow("control characters, then a minus") << QStringLiteral("\x01\x02-1x") << QStringLiteral("-1x");
}

void TestRtf::roundTripAwkwardFontName()
{
    QFETCH(QString, family);
    QFETCH(QString, readBack);
    QObject owner;
    QTextDocument *doc = newDocument(&owner);
    QTextCursor c(doc);
    QTextCharFormat f;
    f.setFontFamilies({family});
    // é lies outside ASCII, so it reads back as é only if the charset survives the round trip.
    c.insertText(QStringLiteral("abc \u00e9"), f);
    QTextDocument *back = newDocument(&owner);
    vavo::rtf::read(vavo::rtf::write(*doc), back);
    QCOMPARE(back->toPlainText(), QStringLiteral("abc \u00e9"));
    QCOMPARE(describe(*back), QStringLiteral("[%1]abc \u00e9").arg(readBack));
}

void TestRtf::golden_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("italian cp1252") << "italian";
    QTest::newRow("mixed charsets 204 238 with \\u") << "charsets";
    QTest::newRow("bullets and alignment") << "bullets";
}

void TestRtf::golden()
{
    // name.rtf: a rich-edit document; name.txt: what it reads as; name.out.rtf: what
    // the writer makes of it.
    QFETCH(QString, name);
    const auto load = [](const QString &file) {
        const QString path = QFINDTESTDATA(QLatin1String("data/") + file);
        QFile f(path);
        if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
            qFatal("missing golden file %s", qPrintable(file));
        return f.readAll();
    };
    const QByteArray input = load(name + QLatin1String(".rtf"));
    // trimmed() drops a trailing newline in the .txt file, which describe never produces.
    const QString expected = QString::fromUtf8(load(name + QLatin1String(".txt"))).trimmed();
    // Latin-1 is enough, because the writer's output is ASCII only.
    const QString expectedOut = QString::fromLatin1(load(name + QLatin1String(".out.rtf")));

    QObject owner;
    QTextDocument *doc = newDocument(&owner);
    vavo::rtf::read(input, doc);
    QCOMPARE(describe(*doc), expected);
    QCOMPARE(vavo::rtf::plainText(input), doc->toPlainText());
    const QString written = vavo::rtf::write(*doc);
    // The comparison is exact, so any change to the writer's output makes this test fail until the
    // .out.rtf file is updated.
    QCOMPARE(written, expectedOut);
    QTextDocument *back = newDocument(&owner);
    vavo::rtf::read(written, back);
    QCOMPARE(describe(*back), expected);
}

// Each row is malformed or extreme input and the text it must read as.
void TestRtf::hostile_data()
{
    QTest::addColumn<QString>("rtf");
    QTest::addColumn<QString>("text");
    const int n = 100000;
    QTest::newRow("unclosed groups") << "{\\rtf1 {\\b abc{\\i def" << "abcdef";
    QTest::newRow("stray closing braces") << "{\\rtf1 a}}} b}" << "a b";
    QTest::newRow("truncated control word") << "{\\rtf1 abc\\" << "abc";
    // A cut-off hex escape gives no character, and its lone digit shows as text.
    QTest::newRow("truncated hex escape") << "{\\rtf1 abc\\'4" << "abc4";
    QTest::newRow("invalid hex escape") << "{\\rtf1 a\\'zzb}" << "azzb";
    QTest::newRow("truncated unicode") << "{\\rtf1 a\\u" << "a";
    // A lead byte with no trail byte becomes U+FFFD.
    QTest::newRow("lone lead byte")
        << "{\\rtf1{\\fonttbl{\\f0\\fcharset128 G;}}\\f0 a\\'82}" << QString::fromUtf8("a\uFFFD");
    QTest::newRow("huge numbers")
        << "{\\rtf1\\fs99999999999999999999 a\\li-2147483649 b\\cf2147483647 c\\f-5 d\\u99999999 e\\u-99999 f\\sl-2147483648 g}"
        << "abcdefg"; // an invalid \u shows its fallback
    QTest::newRow("huge uc is bounded") << "{\\rtf1\\uc2147483647\\u65 0123456789abcdefXYZ}" << "AXYZ";
    // A \bin longer than the input consumes the rest of it.
    QTest::newRow("huge bin") << "{\\rtf1 a\\bin2147483647 xyz" << "a";
    // A negative \bin skips nothing.
    QTest::newRow("negative bin") << "{\\rtf1 a\\bin-5 xyz}" << "axyz";
    // A 5000-letter control word gives no text, and its delimiting space goes with it.
    QTest::newRow("overlong control word") << "{\\rtf1 a\\" + QString(5000, QLatin1Char('b')) + " c}" << "ac";
    QString fonts = QStringLiteral("{\\rtf1{\\fonttbl");
    for (int k = 0; k < n; ++k)
        fonts += QStringLiteral("{\\f%1\\fcharset204 F%1;}").arg(k);
    // \f99999 \'c0 reads as cp1252 À, while \f7 reads as Cyrillic А, so the reader keeps only a
    // bounded number of font-table entries.
    QTest::newRow("font table of 100000 entries") << fonts + "}\\f99999 \\'c0 \\f7 \\'c0}" << QString::fromUtf8("À А");
    QString colors = QStringLiteral("{\\rtf1{\\colortbl ;");
    for (int k = 0; k < n; ++k)
        colors += QStringLiteral("\\red%1\\green0\\blue0;").arg(k % 256);
    // \cf99999 and \cf3 change only colours, and the text still reads "xy".
    QTest::newRow("colour table of 100000 entries") << colors + "}\\cf99999 x\\cf3 y}" << "xy";
    QTest::newRow("nesting 100000 deep")
        << "{\\rtf1 a" + QString(n, QLatin1Char('{')) + "deep" + QString(n, QLatin1Char('}')) + "b}" << "adeepb";
    // Groups that never close still give all their text.
    QTest::newRow("nesting 100000 deep, never closed") << "{\\rtf1 a" + QString(n, QLatin1Char('{')) + "deep" << "adeep";
    // Past the depth limit, a \* destination is still skipped.
    QTest::newRow("destination past the depth limit")
        << "{\\rtf1 a" + QString(2000, QLatin1Char('{')) + "{\\*\\x hidden}b" + QString(2000, QLatin1Char('}')) + "c}"
        << "abc";
    // Past the depth limit, font tables, colour tables, pictures and list definitions give no
    // text, but the field's result "r" is still shown.
    QTest::newRow("tables and pictures past the depth limit")
        << "{\\rtf1 a" + QString(2000, QLatin1Char('{')) + "{\\fonttbl{\\f0 Arial;}}{\\colortbl;\\red1;}{\\pict 0102}"
               "{\\*\\pn\\pnlvlblt{\\pntxtb x}}{\\field{\\*\\fldinst HYPERLINK x}{\\fldrslt r}}b" + QString(2000, QLatin1Char('}')) + "c}"
        << "arbc";
    // Code page 0 and an unknown code page both read 0xE9 as é, as in cp1252.
    QTest::newRow("code page 0") << "{\\rtf1\\ansicpg0 a\\'e9}" << QString::fromUtf8("aé");
    QTest::newRow("unknown charset and code page") << "{\\rtf1\\ansicpg99999{\\fonttbl{\\f0\\fcharset250 X;}}\\f0 \\'e9}" << QString::fromUtf8("é");
    // NUL and BEL in the source are dropped.
    QTest::newRow("embedded nul and controls") << QStringLiteral("{\\rtf1 a") + QChar(0) + QChar(7) + "b}" << "ab";
    QTest::newRow("broken picture") << "{\\rtf1 a{\\pict\\pngblip\\picscalex-5\\picwgoal99999999 89504e47zz}b}" << "ab";
    // \* that does not start a group is ignored, and "{\*}" gives nothing.
    QTest::newRow("stars without destination") << "{\\rtf1 a\\*\\* b{\\*}c}" << "a bc";
}

// Each row is read by both paths, then written and read again, and every result must give the same
// text.
void TestRtf::hostile()
{
    QFETCH(QString, rtf);
    QFETCH(QString, text);
    QTextDocument doc;
    vavo::rtf::read(rtf, &doc);
    QCOMPARE(doc.toPlainText(), text);
    QCOMPARE(vavo::rtf::plainText(rtf), text);
    // Whatever was read can be written and read again.
    QTextDocument back;
    vavo::rtf::read(vavo::rtf::write(doc), &back);
    QCOMPARE(back.toPlainText(), text);
}

void TestRtf::capsCutAtCharacterBoundary_data()
{
    // A font name and a field instruction are capped; a character cut by the cap
    // goes whole, never half of its surrogate pair.
    QTest::addColumn<QString>("rtf");
    QTest::addColumn<bool>("link"); // the link's target, else the font's name
    QTest::addColumn<int>("length");
    const QString emoji = QStringLiteral("\\u-10179?\\u-8704?");
    // Font names are capped at 256 UTF-16 units. With 253 n's, the first emoji fits (255) and the
    // second would make 257, so it is dropped. With 254, the first fits exactly at 256. With 255,
    // (256-255)/2*2 = 0, so the name stops at 255 and no half pair is kept.
    for (int before : {253, 254, 255}) {
        QTest::addRow("font name, %d characters before an emoji", before)
            << "{\\rtf1{\\fonttbl{\\f0 " + QString(before, QLatin1Char('n')) + emoji + emoji + ";}}\\f0 x}" << false
            << std::min(before + 4, before + (256 - before) / 2 * 2);
    }
    // The cap leaves 4096-11 = 4085 units for the target. With 4083 t's the first emoji fits
    // (4085); with 4084, (4085-4084)/2*2 = 0 and the target stops at 4084.
    for (int before : {4083, 4084}) {
        // "HYPERLINK \"" takes 11 of the instruction's 4096 characters.
        QTest::addRow("link target, %d characters before an emoji", before)
            << "{\\rtf1{\\field{\\*\\fldinst{HYPERLINK \"" + QString(before, QLatin1Char('t')) + emoji + emoji
                   + "\"}}{\\fldrslt x}}}"
            << true << std::min(before + 4, before + (4096 - 11 - before) / 2 * 2);
    }
}

void TestRtf::capsCutAtCharacterBoundary()
{
    QFETCH(QString, rtf);
    QFETCH(bool, link);
    QFETCH(int, length);
    QTextDocument doc;
    vavo::rtf::read(rtf, &doc);
    QTextBlock::iterator it = doc.begin().begin();
    QVERIFY(!it.atEnd());
    const QTextCharFormat f = it.fragment().charFormat();
    const QString value = link ? f.anchorHref() : f.fontFamilies().toStringList().value(0);
    // isValidUtf16 fails on a lone surrogate. The last four units are printed when the check
    // fails.
    QVERIFY2(value.isValidUtf16(), qPrintable(value.right(4)));
    QCOMPARE(value.size(), length);
}

QTEST_MAIN(TestRtf)
#include "tst_rtf.moc"
