// The parts of a body that the reader does not make text (pictures it cannot show,
// embedded objects, shapes, footnotes, comments, fields, bookmarks, headers, the
// header's tables) are kept and written back in place, unchanged, after an edit
// elsewhere: compared group by group with what was read.
#include "DocDescription.h"
#include "KeptGroups.h"
#include "Rtf.h"
#include "RtfFormat.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QRegularExpression>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QtTest>

using vavo::rtf::test::describe;
using vavo::rtf::test::groupsNamed;

namespace {

// The font table defines fonts 0 and 5 and the colour table defines colours 1 and 2, so a kept
// group may name \f5 or \cf2 and find them. fontAndColourNumbersKept depends on these numbers.
const QString kHead = QStringLiteral(
    "{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f5\\fmodern\\fcharset0 Courier New;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}\r\n\\viewkind4\\uc1\\pard\\f0\\fs24 ");

// A body of three paragraphs: one to edit, the part under test, and the last.
QString body(const QString &part)
{
    // The part sits inside the second paragraph, between "Prima " and " dopo.". The first word of
    // four letters or more in the body is "Primo", so editWord returns it whenever it skips the
    // part's paragraph.
    return kHead + QLatin1String("Primo paragrafo.\\par\r\nPrima ") + part + QLatin1String(" dopo.\\par\r\nUltimo.\\par\r\n}");
}

// Builds a 4×3 PNG and returns its bytes as hexadecimal digits, the form a \pict group carries.
// When a row gives no goal size, the picture shows at these 4×3 pixels.
QString pngHex()
{
    QImage image(4, 3, QImage::Format_RGB32);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return QString::fromLatin1(png.toHex());
}

// QFINDTESTDATA gives an empty path when the file is not found. qFatal then ends the whole run,
// not just the current row.
QByteArray loadData(const QString &file)
{
    const QString path = QFINDTESTDATA(QLatin1String("data/kept/") + file);
    QFile f(path);
    if (path.isEmpty() || !f.open(QIODevice::ReadOnly))
        qFatal("missing test file %s", qPrintable(file));
    return f.readAll();
}

// Replaces a word of four letters or more in the first paragraph that has one and
// holds no kept part (in a body of one paragraph, in that one), through the document
// as the editor changes it.
QString editWord(QTextDocument *doc, const QString &replacement)
{
    // Matches ASCII letters only, so a word holding an escaped or accented character is split at
    // that character. The pattern is static, so it is compiled once for all calls.
    static const QRegularExpression word(QStringLiteral("\\b[A-Za-z]{4,}\\b"));
    // In a body of one paragraph (or two, with the last one empty), every word may share its block
    // with a kept part. Without this flag no block would qualify and the edit would never happen.
    const bool one = doc->blockCount() == 1 || (doc->blockCount() == 2 && doc->lastBlock().text().isEmpty());
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        const QString text = b.text();
        const QRegularExpressionMatch m = word.match(text);
        // Each kept part appears in the text as U+FFFC. A block holding one is skipped unless the
        // body has only one paragraph, and a block with no long word is skipped as well.
        if ((text.contains(QChar::ObjectReplacementCharacter) && !one) || !m.hasMatch())
            continue;
        QTextCursor c(doc);
        // Match offsets are relative to the block, so the block's position is added to turn them
        // into document positions that select exactly the matched word.
        c.setPosition(b.position() + int(m.capturedStart()));
        c.setPosition(b.position() + int(m.capturedEnd()), QTextCursor::KeepAnchor);
        c.insertText(replacement);
        // Returns the word that was replaced, so callers can check which paragraph was edited. It
        // returns an empty string when no block qualified.
        return m.captured();
    }
    return QString();
}

int keptParts(const QTextDocument &doc)
{
    int n = 0;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            // Fragment lengths are summed, so neighbouring kept characters merged into one
            // fragment each still count. The result is a number of kept characters, not of
            // fragments.
            if (it.fragment().charFormat().hasProperty(vavo::rtf::kKeptRtfProperty))
                n += it.fragment().length();
        }
    }
    return n;
}

} // namespace

class TestRtfKept : public QObject
{
    Q_OBJECT

private slots:
    void realFiles_data();
    void realFiles();
    void parts_data();
    void parts();
    void shownAs_data();
    void shownAs();
    void partIsOneCharacter();
    void copyKeepsPart();
    void resizedPictureIsWrittenAnew();
    void fontAndColourNumbersKept();
    void bytesPastAsciiEscaped();
    void fieldResultEditable();
    void drawnAsFrame();
    void tableRows_data();
    void tableRows();
    void wordTableRow();
};

// Each row gives a data file and the control words whose groups must come back unchanged after an
// edit elsewhere in the file.
void TestRtfKept::realFiles_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QStringList>("names");
    QTest::newRow("Word 2016, headings") << "pandoc-heading.rtf"
                                         << QStringList{"stylesheet", "themedata", "datastore", "latentstyles",
                                                        "rsidtbl", "xmlnstbl", "colorschememapping",
                                                        "wgrffmtfilter", "mmathPr", "defchp", "defpap", "pnseclvl"};
    QTest::newRow("Word 2016, formatting") << "pandoc-formatting.rtf"
                                           << QStringList{"stylesheet", "info", "themedata", "rsidtbl", "xmlnstbl",
                                                          "colorschememapping", "mmathPr", "defchp", "defpap"};
    QTest::newRow("footnotes of the RTF reference") << "pandoc-footnote.rtf" << QStringList{"footnote"};
    QTest::newRow("bookmarks and a link to one") << "pandoc-bookmark.rtf"
                                                 << QStringList{"bkmkstart", "bkmkend", "fldinst"};
    QTest::newRow("pandoc: footnotes, fields, pictures, lists")
        << "pandoc-writer.rtf" << QStringList{"footnote", "fldinst", "pict", "listtable", "listoverridetable"};
}

void TestRtfKept::realFiles()
{
    QFETCH(QString, file);
    QFETCH(QStringList, names);
    const QByteArray bytes = loadData(file);
    // fromLatin1 maps each byte to one character, so groupsNamed sees the raw file text. The
    // reader itself is given the bytes.
    const QString original = QString::fromLatin1(bytes);
    QTextDocument doc;
    vavo::rtf::read(bytes, &doc);
    // Counted before the edit, so the round trip below can be compared with the state as read.
    const int parts = keptParts(doc);
    const QString word = editWord(&doc, QStringLiteral("Modificato"));
    // Without a word outside the kept parts there would be no edit, and the test would check
    // nothing.
    QVERIFY(!word.isEmpty());
    const QString out = vavo::rtf::write(doc);
    QVERIFY(out.contains(QLatin1String("Modificato")));
    for (const QString &name : std::as_const(names)) {
        const QStringList before = groupsNamed(original, name);
        QVERIFY2(!before.isEmpty(), qPrintable(name));
        // Lists are compared whole, so the count and the order of the groups must match as well as
        // their text.
        QCOMPARE(groupsNamed(out, name), before);
    }
    // Read again, the same parts, and the same RTF written.
    QTextDocument back;
    vavo::rtf::read(out, &back);
    QCOMPARE(keptParts(back), parts);
    // Writing what was read back must give the very same string, so a second save changes nothing.
    QCOMPARE(vavo::rtf::write(back), out);
}

void TestRtfKept::parts_data()
{
    // Made here where no third-party file at hand shows the part.
    QTest::addColumn<QString>("part");
    QTest::addColumn<QStringList>("names");
    // The \r\n inside the hexadecimal data is part of the group's text. Because groups are
    // compared as text, it must be written back exactly as read.
    QTest::newRow("WMF picture") << "{\\pict\\wmetafile8\\picw2117\\pich1058\\picwgoal1200\\pichgoal600 "
                                    "010009000003220000000000\r\n0500000002010100000005000000}"
                                 << QStringList{"pict"};
    // The \shppict group and its \nonshppict alternative are two neighbouring groups, and both
    // must survive.
    QTest::newRow("Word picture and its stand-in")
        << "{\\*\\shppict{\\pict{\\*\\picprop\\shplid1025{\\sp{\\sn shapeType}{\\sv 75}}}\\pngblip\\picw4\\pich3"
           "\\picwgoal600\\pichgoal450 " + pngHex() + "}}{\\nonshppict{\\pict\\wmetafile8\\picwgoal600\\pichgoal450 0102}}"
        << QStringList{"shppict", "nonshppict"};
    QTest::newRow("object showing an EMF")
        << "{\\object\\objemb\\objw617\\objh566{\\*\\objclass Equation.3}{\\*\\objdata 01050000020000000b000000}"
           "{\\result{\\*\\shppict{\\pict\\emfblip\\picwgoal617\\pichgoal566 0100000000}}}}"
        << QStringList{"object"};
    QTest::newRow("shape") << "{\\shp{\\*\\shpinst\\shpleft0\\shptop0\\shpright1440\\shpbottom720{\\sp{\\sn shapeType}"
                              "{\\sv 1}}}{\\shprslt{\\*\\do\\dobxcolumn\\dprect\\dpx0\\dpy0\\dpxsize1440\\dpysize720}}}"
                           << QStringList{"shp"};
    // The three groups carry the comment's id, author and body. The \chatn between them is not
    // among the names checked.
    QTest::newRow("comment") << "{\\*\\atnid AB}{\\*\\atnauthor Anna}\\chatn{\\*\\annotation{\\*\\atndate 1}"
                                "\\pard\\plain {\\field{\\fldinst {PAGE}}}commento}"
                             << QStringList{"atnid", "atnauthor", "annotation"};
    QTest::newRow("header and footer in the text") << "{\\header\\pard\\plain Intestazione\\par}{\\footerl\\pard Piede\\par}"
                                                   << QStringList{"header", "footerl"};
    // \fldrslt is empty here, so the field has no result text to show and the whole \field group
    // is kept.
    QTest::newRow("index entry: a field with no result") << "{\\field{\\*\\fldinst {XE \"voce\"}}{\\fldrslt }}"
                                                         << QStringList{"field"};
    // Only \fldinst is compared. The result text stays editable (see fieldResultEditable), so the
    // \field group as a whole can change.
    QTest::newRow("field with a result") << "{\\field\\flddirty{\\*\\fldinst {DATE \\\\@ \"dd/MM/yyyy\"}}{\\fldrslt 18/12/2026}}"
                                         << QStringList{"fldinst"};
    QTest::newRow("hyperlink with switches")
        << "{\\field{\\*\\fldinst {HYPERLINK \"http://example.org/\" \\\\o \"suggerimento\" \\\\t \"_blank\"}}"
           "{\\fldrslt {\\ul\\cf2 sito}}}"
        << QStringList{"fldinst"};
    QTest::newRow("footnote and its mark") << "{\\super\\chftn}{\\footnote\\pard\\plain {\\super\\chftn} Nota a pi\\'e8 "
                                              "di pagina {\\f5 in Courier}.}"
                                           << QStringList{"footnote"};
    // After "\bin4 " the next four bytes, "}}{{", are data, and only the following "}" closes the
    // group. A reader that counted those braces would end the group in the wrong place.
    QTest::newRow("destination not known, binary in it") << "{\\*\\blob\\bin4 }}{{}" << QStringList{"blob"};
    // The bookmark marks sit between the letters of one word. The plain-text checks in parts show
    // the word reads whole around them.
    QTest::newRow("bookmark inside a word") << "pa{\\*\\bkmkstart segno}ro{\\*\\bkmkend segno}la"
                                            << QStringList{"bkmkstart", "bkmkend"};
}

void TestRtfKept::parts()
{
    QFETCH(QString, part);
    QFETCH(QStringList, names);
    const QString original = body(part);
    // Both read paths, a QString and Latin-1 bytes, must keep the same groups and produce the same
    // output.
    for (bool asBytes : {false, true}) {
        QTextDocument doc;
        if (asBytes)
            vavo::rtf::read(original.toLatin1(), &doc);
        else
            vavo::rtf::read(original, &doc);
        // The body has three paragraphs, so the one holding the part is skipped and "Primo" in the
        // first paragraph is the word replaced.
        QCOMPARE(editWord(&doc, QStringLiteral("Cambiato")), QStringLiteral("Primo"));
        const QString out = vavo::rtf::write(doc);
        QVERIFY(out.contains(QLatin1String("Cambiato paragrafo")));
        for (const QString &name : std::as_const(names)) {
            const QStringList before = groupsNamed(original, name);
            QVERIFY2(!before.isEmpty(), qPrintable(name));
            QCOMPARE(groupsNamed(out, name), before);
        }
        // The text around the part stays where it was.
        QTextDocument back;
        vavo::rtf::read(out, &back);
        QCOMPARE(back.toPlainText(), doc.toPlainText());
        // " dopo.\nUltimo." proves the text after the part and the following paragraph break both
        // stayed in place.
        QVERIFY(back.toPlainText().contains(QLatin1String(" dopo.\nUltimo.")));
        QCOMPARE(vavo::rtf::write(back), out);
    }
}

void TestRtfKept::shownAs_data()
{
    QTest::addColumn<QString>("part");
    // Each expected line is the description helper's rendering of the second paragraph, in that
    // helper's own notation.
    QTest::addColumn<QString>("shown"); // the second paragraph
    QTest::newRow("WMF picture, its goal size")
        << "{\\pict\\wmetafile8\\picw2117\\pich1058\\picwgoal1200\\pichgoal600 0100}"
        << "[]Prima [kept:Immagine WMF]\\o[] dopo.";
    QTest::newRow("PNG picture, Word's wrapper, with its stand-in")
        << "{\\*\\shppict{\\pict\\pngblip\\picwgoal600\\pichgoal450 " + pngHex() + "}}{\\nonshppict{\\pict\\wmetafile8 0102}}"
        << "[]Prima [img=40x30 kept]\\o[] dopo.";
    // With no goal size the result shows at the PNG's own 4×3 pixels.
    QTest::newRow("object: its PNG result")
        << "{\\object\\objemb{\\*\\objclass Paint.Picture}{\\*\\objdata 0105}{\\result{\\pict\\pngblip " + pngHex() + "}}}"
        << "[]Prima [img=4x3 kept]\\o[] dopo.";
    // An EMF result is not shown as an image. The object shows as a frame labelled with its
    // \objclass.
    QTest::newRow("object: a frame with its class")
        << "{\\object\\objemb\\objw1500\\objh300{\\*\\objclass Excel.Sheet.8}{\\*\\objdata 0105}{\\result{\\pict\\emfblip 01}}}"
        << "[]Prima [kept:Oggetto Excel.Sheet.8]\\o[] dopo.";
    // The footnote mark and the footnote body become two separate kept characters, one after the
    // other.
    QTest::newRow("footnote after its mark") << "parola{\\super\\chftn}{\\footnote\\pard\\plain nota}"
                                             << "[]Prima parola[sup kept]\\o[kept:Nota]\\o[] dopo.";
    // The result "3" stays ordinary text in bold. The field instruction travels in that text's
    // format, so an edit to the result still writes a field.
    QTest::newRow("field result as text") << "{\\field{\\*\\fldinst {PAGE}}{\\fldrslt {\\b 3}}}"
                                          << "[]Prima [b field={\\*\\fldinst {PAGE}}]3[] dopo.";
    // A HYPERLINK field with \l becomes a link to the anchor "#segno", with "vai" as its text.
    QTest::newRow("link to a bookmark") << "{\\field{\\*\\fldinst { HYPERLINK \\\\l \"segno\" }}{\\fldrslt vai}}"
                                        << "[]Prima [href=#segno]vai[] dopo.";
}

void TestRtfKept::shownAs()
{
    QFETCH(QString, part);
    QFETCH(QString, shown);
    QTextDocument doc;
    doc.setDefaultFont(QFont(QStringLiteral("Arial"), 12));
    vavo::rtf::read(body(part), &doc);
    // value(1) picks the second line and gives an empty string if there are fewer lines, so a
    // short description fails the comparison instead of crashing.
    QCOMPARE(describe(doc).split(QLatin1Char('\n')).value(1), shown);
    // The text-only path gives the same text.
    QCOMPARE(vavo::rtf::plainText(body(part)), doc.toPlainText());
}

void TestRtfKept::partIsOneCharacter()
{
    const QString pict = QStringLiteral("{\\pict\\wmetafile8\\picwgoal600\\pichgoal300 0100}");
    QTextDocument doc;
    vavo::rtf::read(body(pict), &doc);
    const int at = int(doc.toPlainText().indexOf(QChar::ObjectReplacementCharacter));
    // The part follows "Primo paragrafo." and "Prima ", so its position must be past 0.
    QVERIFY(at > 0);
    // Deleted as one character, the part is gone from the body written.
    QTextCursor c(&doc);
    c.setPosition(at);
    // deleteChar removes exactly one character, and that one character is the whole kept group.
    c.deleteChar();
    QVERIFY(!vavo::rtf::write(doc).contains(QLatin1String("\\pict")));
    // Undone, it is back whole.
    doc.undo();
    // Undo brings the same character and format back, so the group is written out identical to the
    // original.
    QCOMPARE(groupsNamed(vavo::rtf::write(doc), u"pict"), QStringList{pict});
    // Text typed before it moves it along.
    c.setPosition(at);
    c.insertText(QStringLiteral("xyz "));
    const QString out = vavo::rtf::write(doc);
    // The group must follow the typed text directly, which shows it moved along with its
    // character.
    QVERIFY(out.contains(QLatin1String("Prima xyz ") + pict));
}

void TestRtfKept::copyKeepsPart()
{
    const QString part = QStringLiteral("{\\footnote\\pard\\plain nota}");
    QTextDocument doc;
    vavo::rtf::read(body(QStringLiteral("a") + part + QStringLiteral("b")), &doc);
    QTextCursor c(&doc);
    const int at = int(doc.toPlainText().indexOf(QChar::ObjectReplacementCharacter));
    // The selection runs from "a" through the kept character to "b": three characters.
    c.setPosition(at - 1);
    c.setPosition(at + 2, QTextCursor::KeepAnchor);
    const QTextDocumentFragment fragment(c);
    // Into the same document and into another one.
    c.setPosition(0);
    // Pasting at the start of this document gives two footnote characters. Both must write the
    // group unchanged.
    c.insertFragment(fragment);
    QCOMPARE(groupsNamed(vavo::rtf::write(doc), u"footnote"), (QStringList{part, part}));
    QTextDocument other;
    // This document never read any RTF, so the group can reach its output only through the pasted
    // characters themselves.
    QTextCursor(&other).insertFragment(fragment);
    QCOMPARE(groupsNamed(vavo::rtf::write(other), u"footnote"), QStringList{part});
}

void TestRtfKept::resizedPictureIsWrittenAnew()
{
    const QString pict = QStringLiteral("{\\pict\\pngblip\\picscalex50\\picwgoal600\\pichgoal450 ") + pngHex()
                         + QStringLiteral("}");
    QTextDocument doc;
    vavo::rtf::read(body(pict), &doc);
    // Left unresized, the picture is written back exactly as read, \picscalex50 included.
    QCOMPARE(groupsNamed(vavo::rtf::write(doc), u"pict"), QStringList{pict});
    // A picture the user resized is a new picture: PNG at its new size.
    QTextCursor c(&doc);
    const int at = int(doc.toPlainText().indexOf(QChar::ObjectReplacementCharacter));
    c.setPosition(at);
    c.setPosition(at + 1, QTextCursor::KeepAnchor);
    QTextImageFormat f = c.charFormat().toImageFormat();
    // 600 twips / 15 = 40 pixels, and \picscalex50 halves that to 20.
    QCOMPARE(f.width(), 20.0);
    // At 15 twips per pixel, 80×60 pixels is expected back as \picwgoal1200 and \pichgoal900.
    f.setWidth(80);
    f.setHeight(60);
    c.setCharFormat(f);
    const QStringList written = groupsNamed(vavo::rtf::write(doc), u"pict");
    QCOMPARE(written.size(), 1);
    // Only the new goal size is checked. The old group's text is not expected, since the picture
    // is written again.
    QVERIFY(written[0].contains(QLatin1String("\\picwgoal1200\\pichgoal900")));
}

void TestRtfKept::fontAndColourNumbersKept()
{
    // The kept RTF names font 5 and colour 2: the body written lists them at those numbers.
    QTextDocument doc;
    vavo::rtf::read(body(QStringLiteral("{\\footnote\\pard\\plain\\f5\\cf2 nota}")), &doc);
    const QString out = vavo::rtf::write(doc);
    // The entry for font 5 is written with \fnil instead of the original \fmodern, but its number
    // and name stay, so the kept \f5 still names Courier New. The first 300 characters are printed
    // if the check fails.
    QVERIFY2(out.contains(QLatin1String("{\\f5\\fnil\\fcharset0 Courier New;}")), qPrintable(out.left(300)));
    // The colours keep their original order, so \cf2 in the kept part is still blue.
    QVERIFY(out.contains(QLatin1String("{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;")));
    // The text's own font keeps its number in that table.
    QVERIFY(out.contains(QLatin1String("\\f0\\fs24 Primo")));
}

void TestRtfKept::bytesPastAsciiEscaped()
{
    // The body is written as ASCII. In a file read as bytes, a code-page byte in a kept
    // part is kept as its \'hh escape; in a body held as text, a character past ASCII
    // as its \uN escape; \bin data past ASCII as hexadecimal digits.
    QTextDocument doc;
    // A byte past ASCII in the footnote, \bin data holding a byte past ASCII, and \bin data that
    // is plain ASCII, all read from bytes.
    vavo::rtf::read(QByteArray("{\\rtf1\\ansi a{\\footnote caff\xe8}{\\*\\blob\\bin2 \xe8\x01}{\\*\\ok\\bin2 ab}b\\par}"), &doc);
    QString out = vavo::rtf::write(doc);
    // Byte 0xE8 read from bytes comes back as the escape \'e8.
    QCOMPARE(groupsNamed(out, u"footnote"), QStringList{QStringLiteral("{\\footnote caff\\'e8}")});
    // Data with a byte past ASCII loses its \bin2 and is written as four hexadecimal digits,
    // "e801".
    QCOMPARE(groupsNamed(out, u"blob"), QStringList{QStringLiteral("{\\*\\blob e801}")});
    // ASCII \bin data is kept as it was.
    QCOMPARE(groupsNamed(out, u"ok"), QStringList{QStringLiteral("{\\*\\ok\\bin2 ab}")});
    QTextDocument back;
    vavo::rtf::read(out, &back);
    QCOMPARE(vavo::rtf::write(back), out);
    vavo::rtf::read(QString::fromUtf8("{\\rtf1\\ansi a{\\footnote caff\u00e8 \u0416}b\\par}"), &doc);
    out = vavo::rtf::write(doc);
    QCOMPARE(groupsNamed(out, u"footnote"), QStringList{QStringLiteral("{\\footnote caff\\u232? \\u1046?}")});
    // Every character written is below 0x80.
    QVERIFY(std::all_of(out.cbegin(), out.cend(), [](QChar c) { return c.unicode() < 0x80; }));
}

void TestRtfKept::fieldResultEditable()
{
    // A field's result is text: edited, it stays the field's result.
    QTextDocument doc;
    vavo::rtf::read(body(QStringLiteral("{\\field{\\*\\fldinst {DATE}}{\\fldrslt 18/12/2026}}")), &doc);
    QTextCursor c = doc.find(QStringLiteral("2026"));
    // find returns a null cursor when the text is absent. Otherwise its selection is exactly
    // "2026", which insertText replaces.
    QVERIFY(!c.isNull());
    c.insertText(QStringLiteral("2027"));
    // The edited result is written inside its own braces within \fldrslt, after the unchanged
    // instruction.
    QVERIFY(vavo::rtf::write(doc).contains(QLatin1String("{\\field{\\*\\fldinst {DATE}}{\\fldrslt{18/12/2027}}}")));
}

void TestRtfKept::drawnAsFrame()
{
    // The document's layout draws a kept part at its size: the WMF picture's goal
    // size, a mark nothing. A document on screen (with a layout) learns it as it reads.
    QTextDocument doc;
    QAbstractTextDocumentLayout *layout = doc.documentLayout();
    // No handler for the kept object type exists before any RTF is read. The read is what
    // registers it.
    QVERIFY(!layout->handlerForObject(vavo::rtf::kKeptObjectType));
    vavo::rtf::read(body(QStringLiteral("{\\pict\\wmetafile8\\picwgoal1500\\pichgoal750 0100}{\\*\\bkmkstart x}")), &doc);
    QVERIFY(layout->handlerForObject(vavo::rtf::kKeptObjectType));
    QTextDocument noLayout;
    vavo::rtf::read(body(QStringLiteral("{\\pict\\wmetafile8 0100}")), &noLayout);
    // Since documentLayout() was never called, no layout object exists, and reading must not have
    // created one.
    QVERIFY(!noLayout.findChild<QAbstractTextDocumentLayout *>());
    QTextCursor c(&doc);
    const int at = int(doc.toPlainText().indexOf(QChar::ObjectReplacementCharacter));
    c.setPosition(at + 1);
    // charFormat gives the format of the character left of the position, so at + 1 gives the
    // picture's format.
    const QTextCharFormat pict = c.charFormat();
    // 1500×750 twips at 15 twips per pixel is 100×50 pixels.
    QCOMPARE(layout->handlerForObject(vavo::rtf::kKeptObjectType)->intrinsicSize(&doc, at, pict), QSizeF(100, 50));
    c.setPosition(at + 2);
    // At at + 2 the format is that of the bookmark mark, which takes no space.
    QCOMPARE(layout->handlerForObject(vavo::rtf::kKeptObjectType)->intrinsicSize(&doc, at + 1, c.charFormat()),
             QSizeF(0, 0));
    QImage image(400, 200, QImage::Format_ARGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    doc.drawContents(&painter);
    painter.end();
    // A dashed frame: some grey where the picture stands.
    bool grey = false;
    for (int x = 0; x < 400 && !grey; ++x) {
        // The scan ends at the first pixel of exactly (128, 128, 128). The frame's colour must
        // match this value exactly.
        for (int y = 0; y < 200 && !grey; ++y)
            grey = image.pixelColor(x, y) == QColor(128, 128, 128);
    }
    QVERIFY(grey);
}

void TestRtfKept::tableRows_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("rows");
    // Each row gives a data file and the number of distinct row ids its tables must read into.
    QTest::newRow("two rows of four cells") << "pandoc-table_simple.rtf" << 2;
    QTest::newRow("rows in groups, cells of paragraphs") << "pandoc-tables.rtf" << 23;
    QTest::newRow("nested tables") << "pandoc-table_nested.rtf" << 1;
}

void TestRtfKept::tableRows()
{
    // Tables read as text (cells apart by tabs); while a row's text stays as it was,
    // the row is written back as it was read.
    QFETCH(QString, file);
    QFETCH(int, rows);
    const QString original = QString::fromLatin1(loadData(file));
    QTextDocument doc;
    vavo::rtf::read(original, &doc);
    // Counts distinct ids, not fragments, so a row split over several fragments or blocks counts
    // once.
    const auto rowIds = [](const QTextDocument &d) {
        QSet<int> ids;
        for (QTextBlock b = d.begin(); b.isValid(); b = b.next()) {
            for (auto it = b.begin(); !it.atEnd(); ++it) {
                if (it.fragment().charFormat().hasProperty(vavo::rtf::kKeptRowIdProperty))
                    ids.insert(it.fragment().charFormat().intProperty(vavo::rtf::kKeptRowIdProperty));
            }
        }
        return ids.size();
    };
    QCOMPARE(rowIds(doc), rows);
    // Text typed in the first paragraph outside the table.
    QTextBlock target = doc.begin();
    // Walks past the leading blocks whose first fragment carries a row id. It stops at the first
    // empty block or the first block of ordinary text.
    while (target.isValid() && !target.text().isEmpty()
           && target.begin().fragment().charFormat().hasProperty(vavo::rtf::kKeptRowIdProperty))
        target = target.next();
    QVERIFY(target.isValid());
    QTextCursor(target).insertText(QStringLiteral("Nuovo "));
    const QString out = vavo::rtf::write(doc);
    QVERIFY(out.contains(QLatin1String("Nuovo ")));
    // Non-greedy, so each match runs from one \trowd to the nearest whole \row. The \b keeps a
    // longer control word starting with "row" from ending the match.
    static const QRegularExpression row(QStringLiteral("\\\\trowd.*?\\\\row\\b"),
                                        QRegularExpression::DotMatchesEverythingOption);
    int found = 0;
    for (auto it = row.globalMatch(original); it.hasNext(); ++found) {
        const QString r = it.next().captured();
        // Every row found in the original file must appear, character for character, in the
        // output.
        QVERIFY2(out.contains(r), qPrintable(r.left(200)));
    }
    // There is at least one match for each row id counted.
    QVERIFY(found >= rows);
    QTextDocument back;
    vavo::rtf::read(out, &back);
    QCOMPARE(back.toPlainText(), doc.toPlainText());
    QCOMPARE(rowIds(back), rows);
    QCOMPARE(vavo::rtf::write(back), out);

    // A row whose text changed is written as text: nothing of it is lost.
    QTextCursor c = doc.find(QRegularExpression(QStringLiteral("\\t")));
    QVERIFY(!c.isNull());
    // The first tab separates two cells of a row. Replacing it with "\t+" changes that row's text.
    c.insertText(QStringLiteral("\t+"));
    vavo::rtf::read(vavo::rtf::write(doc), &back);
    QCOMPARE(back.toPlainText(), doc.toPlainText());
    // The changed row is written as plain text and no longer carries a row id, so one id fewer is
    // read back.
    QCOMPARE(rowIds(back), rows - 1);
}

void TestRtfKept::wordTableRow()
{
    // Word writes a row's cells first and its properties last, in a group with \row
    // (as Word 2007 and later save RTF; made here, no such file at hand).
    const QString row = QStringLiteral(
        "\\pard\\plain \\ltrpar\\ql\\intbl\\itap1 {\\b Uno\\cell }{Due\\cell }\\pard\\plain \\ltrpar\\intbl "
        "{\\trowd \\irow0\\irowband0\\trgaph108\\trleft-108\\clbrdrt\\brdrs\\brdrw10 \\cellx2000\\cellx4000\\row }");
    const QString original = kHead + QLatin1String("Primo paragrafo.\\par\r\n") + row
                             + QLatin1String("\\pard\\plain Dopo.\\par\r\n}");
    QTextDocument doc;
    vavo::rtf::read(original, &doc);
    // Each cell ends with a tab, which is why "Due" is followed by one before the paragraph break.
    QCOMPARE(doc.toPlainText(), QStringLiteral("Primo paragrafo.\nUno\tDue\t\nDopo."));
    QCOMPARE(editWord(&doc, QStringLiteral("Cambiato")), QStringLiteral("Primo"));
    const QString out = vavo::rtf::write(doc);
    // The row, properties group included, must appear in the output unchanged after the edit in
    // the first paragraph.
    QVERIFY2(out.contains(row), qPrintable(out));
    QTextDocument back;
    vavo::rtf::read(out, &back);
    QCOMPARE(back.toPlainText(), doc.toPlainText());
    QCOMPARE(vavo::rtf::write(back), out);
}

QTEST_MAIN(TestRtfKept)
#include "tst_rtf_kept.moc"
