// The codec against real third-party tools: our RTF read by unrtf and LibreOffice,
// and RTF written by pandoc and LibreOffice read by us. Each case skips when its
// tool is not installed (CI installs unrtf and pandoc).
#include "Rtf.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QtTest>

namespace {

// Lines that exercise cp1252 escapes, \u escapes and the RTF specials.
QStringList sampleLines()
{
    return {
        QString::fromUtf8("Perché la città è più bella d'estate?"),
        QString::fromUtf8("Caffè € 1,20 – “citazione” {graffe} e \\barra"),
        QString::fromUtf8("Привет, мир"),
        QString::fromUtf8("zażółć gęślą jaźń"),
        QString::fromUtf8("Grassetto corsivo e sottolineato"),
    };
}

QTextDocument *sampleDocument(QObject *owner)
{
    auto *doc = new QTextDocument(owner);
    doc->setDefaultFont(QFont(QStringLiteral("Arial"), 12));
    QTextCursor c(doc);
    const QStringList lines = sampleLines();
    for (int k = 0; k < lines.size(); ++k) {
        // A block is inserted only before each line after the first, so five lines give exactly
        // five blocks with no empty one at either end.
        if (k)
            c.insertBlock();
        QTextCharFormat f;
        if (k == 4) {
            f.setFontWeight(QFont::Bold);
            f.setFontItalic(true);
            f.setFontUnderline(true);
            f.setForeground(QColor(200, 0, 0));
        }
        // The block format is set before the text goes in, so it lands on the Cyrillic block. That
        // puts an alignment on a paragraph that begins with non-cp1252 characters, the case
        // htmlText works around for unrtf.
        if (k == 2) {
            QTextBlockFormat centre;
            centre.setAlignment(Qt::AlignHCenter);
            c.setBlockFormat(centre);
        }
        c.insertText(lines.at(k), f);
    }
    return doc;
}

// Gives an empty string when the tool is not on PATH, which every test turns into a skip.
QString tool(const char *name)
{
    return QStandardPaths::findExecutable(QString::fromLatin1(name));
}

// Runs a tool to its end; the output on stdout, or a failure.
bool run(const QString &program, const QStringList &args, QByteArray *out, const QString &cwd = QString())
{
    QProcess p;
    if (!cwd.isEmpty())
        p.setWorkingDirectory(cwd);
    p.start(program, args);
    // Allows three minutes (180000 ms). A hung tool is killed and reaped before the failure is
    // reported.
    if (!p.waitForFinished(180000)) {
        p.kill();
        p.waitForFinished();
        qWarning("%s did not finish", qPrintable(program));
        return false;
    }
    // Stdout is captured before the exit status is checked, so *out is filled even when the tool
    // then counts as failed.
    if (out)
        *out = p.readAllStandardOutput();
    if (p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        qWarning("%s failed: %s", qPrintable(program), p.readAllStandardError().constData());
        return false;
    }
    return true;
}

// LibreOffice converting input into outDir (its --convert-to arguments in convertTo): the
// file it wrote, or empty with *why set. soffice exits 0 even when it wrote nothing: on a
// loaded machine its first start with a new profile, which it spends setting the profile
// up, may end that way. It is asked again with the profile now made, within five minutes
// in all.
QString libreOfficeConvert(const QString &soffice, const QString &profileDir, const QStringList &convertTo,
                           const QString &input, const QString &outDir, const QString &expected, QString *why)
{
    // The profile path goes in as a file URL. Every caller points it inside its own temporary
    // directory, so each run starts from a fresh profile; this is the slow first start the retries
    // allow for.
    const QString profile = QStringLiteral("-env:UserInstallation=file://") + profileDir;
    const QString out = QDir(outDir).filePath(expected);
    QStringList failures;
    const QDeadlineTimer deadline(300000);
    // At most three tries, all sharing one 300000 ms deadline rather than five minutes each.
    for (int attempt = 1; attempt <= 3 && !deadline.hasExpired(); ++attempt) {
        QProcess p;
        p.start(soffice, QStringList{profile, QStringLiteral("--headless"), QStringLiteral("--convert-to")} + convertTo
                             + QStringList{QStringLiteral("--outdir"), outDir, input});
        // The remaining time is clamped to at least 1 ms. An expired deadline would give 0, and
        // QProcess treats -1 as waiting forever.
        if (!p.waitForFinished(int(qMax<qint64>(1, deadline.remainingTime())))) {
            p.kill();
            p.waitForFinished();
            failures << QStringLiteral("try %1: no answer within the five minutes").arg(attempt);
            // A try that times out ends the loop: the deadline is spent, so no retry follows.
            break;
        }
        // Success is judged by a non-empty output file, not by the exit code, since soffice can
        // exit 0 having written nothing.
        if (QFileInfo(out).size() > 0)
            return out;
        failures << QStringLiteral("try %1: exit %2, no %3; stderr: %4")
                        .arg(attempt)
                        .arg(p.exitCode())
                        .arg(expected, QString::fromLocal8Bit(p.readAllStandardError()).trimmed());
    }
    *why = failures.join(QStringLiteral("; "));
    // The empty string is the failure signal; callers skip on it and print *why.
    return {};
}

// unrtf's HTML as plain text: line breaks kept, every other tag dropped (unrtf opens
// an alignment block late, after the \u characters that begin the paragraph, so
// blocks would split lines), character entities decoded by Qt's HTML reader.
QString htmlText(QString html)
{
    // The head goes first so title or style text cannot leak into the plain text.
    html.remove(QRegularExpression(QStringLiteral("<head>.*</head>"), QRegularExpression::DotMatchesEverythingOption));
    // The lookahead keeps any tag starting with br. For example "<p align=center>" and "</font>"
    // are stripped while "<br>" survives as a line break.
    html.remove(QRegularExpression(QStringLiteral("<(?!br)[^>]*>")));
    QTextDocument doc;
    doc.setHtml(html);
    return doc.toPlainText();
}

// Collapses every whitespace run to one space and trims, e.g. "a \n\n b " becomes "a b", so tools
// that wrap or re-indent lines still match.
QString folded(QString s)
{
    return s.replace(QRegularExpression(QStringLiteral("\\s+")), QStringLiteral(" ")).trimmed();
}

void verifyLines(const QString &text, const QStringList &lines)
{
    // Each expected line only has to appear somewhere in the folded text; order and list markers
    // are not checked.
    const QString all = folded(text);
    for (const QString &line : lines)
        QVERIFY2(all.contains(folded(line)), qPrintable(QStringLiteral("missing \"%1\" in:\n%2").arg(line, text)));
}

} // namespace

// Each slot tests one direction with one external tool and skips on its own, so a missing tool
// never fails the run.
class TestRtfInterop : public QObject
{
    Q_OBJECT

private slots:
    void unrtfReadsOurRtf();
    void libreOfficeReadsOurRtf();
    void pandocRtfLoads();
    void pandocReadsOurSuperscript();
    void libreOfficeRtfLoads();
};

void TestRtfInterop::unrtfReadsOurRtf()
{
    const QString unrtf = tool("unrtf");
    if (unrtf.isEmpty())
        QSKIP("unrtf is not installed (apt-get install unrtf)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QObject owner;
    const QString path = dir.filePath(QStringLiteral("memo.rtf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(vavo::rtf::write(*sampleDocument(&owner)).toLatin1());
    f.close();
    QByteArray html;
    QVERIFY(run(unrtf, {QStringLiteral("--html"), path}, &html));
    verifyLines(htmlText(QString::fromUtf8(html)), sampleLines());
    // Bold is checked on the raw HTML because htmlText strips the <b> tags.
    QVERIFY2(html.contains("<b>"), html.constData());
}

void TestRtfInterop::libreOfficeReadsOurRtf()
{
    const QString soffice = tool("soffice");
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed; CI leaves it out as too heavy");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QObject owner;
    const QString path = dir.filePath(QStringLiteral("memo.rtf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(vavo::rtf::write(*sampleDocument(&owner)).toLatin1());
    f.close();
    QString why;
    // The "txt:Text (encoded):UTF8" filter makes LibreOffice write UTF-8 plain text, named
    // memo.txt after the input's base name.
    const QString written = libreOfficeConvert(soffice, dir.filePath(QStringLiteral("profile")),
                                               {QStringLiteral("txt:Text (encoded):UTF8")}, path, dir.path(),
                                               QStringLiteral("memo.txt"), &why);
    // LibreOffice not answering is treated as an environment problem and skipped, not failed.
    if (written.isEmpty())
        QSKIP(qPrintable(QStringLiteral("LibreOffice did not answer: ") + why));
    QFile txt(written);
    QVERIFY(txt.open(QIODevice::ReadOnly));
    verifyLines(QString::fromUtf8(txt.readAll()), sampleLines());
}

void TestRtfInterop::pandocRtfLoads()
{
    const QString pandoc = tool("pandoc");
    if (pandoc.isEmpty())
        QSKIP("pandoc is not installed (apt-get install pandoc)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString md = dir.filePath(QStringLiteral("memo.md"));
    QFile f(md);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // The C++ literal "\\\\barra" is \\barra in the Markdown, an escaped backslash that pandoc
    // renders as one. That is why the expected line below has a single backslash.
    f.write(QString::fromUtf8("Perché la **città** è *più* bella\n\n"
                              "- Привет, мир\n- zażółć gęślą jaźń\n\n"
                              "Caffè € 1,20 – “citazione” {graffe} \\\\barra\n")
                .toUtf8());
    f.close();
    QByteArray rtf;
    QVERIFY(run(pandoc, {QStringLiteral("-f"), QStringLiteral("markdown"), QStringLiteral("-t"), QStringLiteral("rtf"),
                         QStringLiteral("-s"), md},
                &rtf));
    // Checks the detector accepts pandoc's standalone (-s) output before reading it.
    QVERIFY(vavo::rtf::looksLikeRtf(QString::fromLatin1(rtf)));
    QTextDocument doc;
    vavo::rtf::read(rtf, &doc);
    verifyLines(doc.toPlainText(), {QString::fromUtf8("Perché la città è più bella"), QString::fromUtf8("Привет, мир"),
                                    QString::fromUtf8("zażółć gęślą jaźń"),
                                    QString::fromUtf8("Caffè € 1,20 – “citazione” {graffe} \\barra")});
    // The bold word keeps its weight.
    const QTextCursor hit = doc.find(QString::fromUtf8("città"));
    // find returns a null cursor when the word is absent, which would make the weight check
    // meaningless.
    QVERIFY(!hit.isNull());
    // With a selection, charFormat gives the format of the character before the cursor position,
    // here the last letter of the bold word.
    QCOMPARE(hit.charFormat().fontWeight(), int(QFont::Bold));
}

void TestRtfInterop::pandocReadsOurSuperscript()
{
    // pandoc 2.17 ignores \nosupersub: the rest of the paragraph must not turn superscript.
    const QString pandoc = tool("pandoc");
    if (pandoc.isEmpty())
        QSKIP("pandoc is not installed (apt-get install pandoc)");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QTextDocument doc;
    QTextCursor c(&doc);
    QTextCharFormat sup, sub;
    sup.setVerticalAlignment(QTextCharFormat::AlignSuperScript);
    sub.setVerticalAlignment(QTextCharFormat::AlignSubScript);
    c.insertText(QStringLiteral("E = mc"));
    c.insertText(QStringLiteral("2"), sup);
    // The explicit empty format resets the run after the superscript. Otherwise the cursor would
    // carry on the neighbouring format and " e H" would not be plain text.
    c.insertText(QStringLiteral(" e H"), QTextCharFormat());
    c.insertText(QStringLiteral("2"), sub);
    c.insertText(QStringLiteral("O fine"), QTextCharFormat());
    const QString path = dir.filePath(QStringLiteral("memo.rtf"));
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(vavo::rtf::write(doc).toLatin1());
    f.close();
    QByteArray html;
    QVERIFY(run(pandoc, {QStringLiteral("-f"), QStringLiteral("rtf"), QStringLiteral("-t"), QStringLiteral("html"), path},
                &html));
    // One exact substring pins both sides: sup and sub each close right after the "2", and the
    // text after each is ordinary.
    QVERIFY2(html.contains("mc<sup>2</sup> e H<sub>2</sub>O fine"), html.constData());
}

void TestRtfInterop::libreOfficeRtfLoads()
{
    const QString soffice = tool("soffice");
    if (soffice.isEmpty())
        QSKIP("LibreOffice (soffice) is not installed; CI leaves it out as too heavy");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // LibreOffice is given HTML and writes the RTF, so here we are the reader.
    const QString html = dir.filePath(QStringLiteral("memo.html"));
    QFile f(html);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(QString::fromUtf8("<html><head><meta charset=\"utf-8\"></head><body>"
                              "<p>Perché la <b>città</b> è più bella</p><p>Привет, мир</p>"
                              "<ul><li>zażółć gęślą jaźń</li></ul><p>Caffè € 1,20 – “citazione”</p></body></html>")
                .toUtf8());
    f.close();
    QString why;
    // The output goes to a separate "out" subdirectory, so memo.rtf is looked for only where
    // LibreOffice writes it.
    const QString written = libreOfficeConvert(soffice, dir.filePath(QStringLiteral("profile")), {QStringLiteral("rtf")},
                                               html, dir.filePath(QStringLiteral("out")), QStringLiteral("memo.rtf"), &why);
    if (written.isEmpty())
        QSKIP(qPrintable(QStringLiteral("LibreOffice did not answer: ") + why));
    QFile rtf(written);
    QVERIFY(rtf.open(QIODevice::ReadOnly));
    QTextDocument doc;
    vavo::rtf::read(rtf.readAll(), &doc);
    // Only the text is checked; the bold and the list from the HTML are not asserted here.
    verifyLines(doc.toPlainText(), {QString::fromUtf8("Perché la città è più bella"), QString::fromUtf8("Привет, мир"),
                                    QString::fromUtf8("zażółć gęślą jaźń"), QString::fromUtf8("Caffè € 1,20 – “citazione”")});
}

// QTEST_MAIN creates the application and runs the private slots in declaration order.
QTEST_MAIN(TestRtfInterop)
#include "tst_rtf_interop.moc"
