// The RTF writer: the document's blocks and fragments as rich-edit style RTF.
// Formats are turned into RTF properties once per format index, and the text is
// escaped straight into one pre-sized byte buffer, so the cost is a single pass.
#include "CodePages.h"
#include "Rtf.h"
#include "RtfFormat.h"

#include <QBuffer>
#include <QHash>
#include <QImage>
#include <QPixmap>
#include <QTextBlock>
#include <QTextDocument>
#include <QTextFragment>
#include <QTextList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

namespace vavo::rtf {

namespace {

enum Underline { UlNone, UlSingle, UlDotted, UlDash, UlDashDot, UlDashDotDot, UlWave, UlDouble, UlWords, UlThick };
enum VAlign { VaNone, VaSuper, VaSub };

struct RunProps
{
    int font = 0;       // index in the font table
    int halfPoints = 24;
    int fg = 0;         // index in the colour table, 0 = automatic
    int bg = 0;
    bool bold = false, italic = false, strike = false;
    int underline = UlNone;
    int valign = VaNone;
    bool unicodeOnly = false; // the font has a charset other than ANSI: no \'hh
    int link = -1;            // index in m_links, -1 = none
    bool image = false;
};

enum ListKind { NoList, BulletList, DecimalList, LowerAlphaList, UpperAlphaList, LowerRomanList, UpperRomanList };

struct ParaProps
{
    int align = 0; // 0 left, 1 centre, 2 right, 3 justify
    int li = 0, ri = 0, fi = 0, sb = 0, sa = 0, sl = 0;
    bool slmult = false;
    int list = NoList;
    QString prefix, suffix;      // around a list paragraph's number
    QList<QPair<int, int>> tabs; // kind, position in twips

    bool operator==(const ParaProps &) const = default;
};

// The ASCII output, one byte a character: appends are a bounds check and a store.
// It becomes the QString at the end in one widening copy of the exact size. Bytes
// keep the buffers small, which matters for large documents: freshly mapped memory
// is costly to touch, and glibc reuses freed blocks only below 32 MB.
class AsciiOut
{
public:
    void reserve(qsizetype n)
    {
        m_b.resize(n);
        m_begin = m_b.data();
        m_p = m_begin;
        m_end = m_begin + n;
    }
    void append(char c)
    {
        if (m_p == m_end)
            grow(1);
        *m_p++ = c;
    }
    void append(const char *s, qsizetype n)
    {
        if (m_end - m_p < n)
            grow(n);
        if (n <= 16) {
            // Control words and numbers: a call to memcpy costs more than the copy.
            for (qsizetype k = 0; k < n; ++k)
                m_p[k] = s[k];
        } else {
            std::memcpy(m_p, s, size_t(n));
        }
        m_p += n;
    }
    void append(const QByteArray &b) { append(b.constData(), b.size()); }
    /// A few bytes from a small local buffer (numbers, escapes).
    void appendShort(const char *s, qsizetype n)
    {
        if (m_end - m_p < n)
            grow(n);
        for (qsizetype k = 0; k < n; ++k)
            m_p[k] = s[k];
        m_p += n;
    }
    /// Characters known to be ASCII.
    void appendNarrow(const QChar *s, qsizetype n)
    {
        if (m_end - m_p < n)
            grow(n);
        for (qsizetype k = 0; k < n; ++k)
            m_p[k] = char(s[k].unicode());
        m_p += n;
    }
    QString take() const { return QString::fromLatin1(m_begin, m_p - m_begin); }
    /// Room for n more bytes, to be written straight through the pointer returned
    /// and handed back with commit().
    char *claim(qsizetype n)
    {
        if (m_end - m_p < n)
            grow(n);
        return m_p;
    }
    void commit(char *p) { m_p = p; }

private:
    void grow(qsizetype n)
    {
        const qsizetype used = m_p - m_begin;
        m_b.resize(std::max(used + n, m_b.size() * 2));
        m_begin = m_b.data();
        m_p = m_begin + used;
        m_end = m_begin + m_b.size();
    }
    QByteArray m_b;
    char *m_begin = nullptr;
    char *m_p = nullptr;
    char *m_end = nullptr;
};

int twips(double px) { return std::clamp(int(std::lround(px * kTwipsPerPixel)), -31680, 31680); }

struct FontKey
{
    QString family;
    int charset = 0;
    bool operator==(const FontKey &) const = default;
};
size_t qHash(const FontKey &k, size_t seed = 0) { return qHashMulti(seed, k.family, k.charset); }

class Writer
{
public:
    explicit Writer(const QTextDocument &doc)
        : m_doc(doc), m_formats(doc.allFormats()), m_runProps(size_t(m_formats.size()) + 1)
    {
        const QFont def = doc.defaultFont();
        m_defaultFamily = def.family();
        if (def.pointSizeF() > 0)
            m_defaultHalfPoints = int(std::lround(def.pointSizeF() * 2));
        else if (def.pixelSize() > 0)
            m_defaultHalfPoints = int(std::lround(def.pixelSize() * 1.5)); // 72/96 points per pixel, doubled
        m_defaultHalfPoints = std::clamp(m_defaultHalfPoints, 2, 3276);
    }

    QString run();

private:
    const RunProps &runProps(int formatIndex);
    const ParaProps &paraProps(const QTextBlock &block);
    int fontIndex(const FontKey &key);
    int colorIndex(const QBrush &brush);

    void writeHeader();
    void writeParagraph(const QTextBlock &block);
    int listNumber(const QTextBlock &block);
    void writeParaProps(const ParaProps &p, int number);
    void writeListText(const ParaProps &p, int number);
    void switchLink(int link);
    void switchVAlign(int valign);
    void endGroups()
    {
        switchVAlign(VaNone);
        switchLink(-1);
    }
    void writeRunProps(const RunProps &p);
    void writeText(const QChar *s, qsizetype n, bool unicodeOnly, bool lastInBlock);
    char *writeUnicode(char *p, char16_t c);
    void writeImage(const QTextImageFormat &f);
    void writeEscapedAscii(const QString &s, bool inFontTable = false);

    // Output helpers
    template<size_t N>
    void word(const char (&w)[N])
    {
        char *p = m_out.claim(N);
        *p = '\\';
        std::memcpy(p + 1, w, N - 1);
        m_out.commit(p + N);
        m_delim = true;
    }
    template<size_t N>
    void word(const char (&w)[N], int n)
    {
        word(w);
        number(n);
    }
    void number(int n)
    {
        static constexpr char kPairs[] = "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
                                         "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
                                         "8081828384858687888990919293949596979899";
        char *p = m_out.claim(12);
        unsigned v = n < 0 ? 0u - unsigned(n) : unsigned(n);
        if (n < 0)
            *p++ = '-';
        if (v < 10) {
            *p++ = char('0' + v); // most numbers are font, size and colour indexes
        } else if (v < 100) {
            std::memcpy(p, kPairs + 2 * v, 2);
            p += 2;
        } else {
            char buf[12];
            char *e = buf + sizeof buf;
            char *q = e;
            do {
                *--q = char('0' + v % 10);
                v /= 10;
            } while (v);
            std::memcpy(p, q, size_t(e - q));
            p += e - q;
        }
        m_out.commit(p);
    }
    template<size_t N>
    void raw(const char (&s)[N])
    {
        m_out.append(s, N - 1);
        m_delim = false;
    }

    const QTextDocument &m_doc;
    const QList<QTextFormat> m_formats;
    QString m_defaultFamily;
    int m_defaultHalfPoints = 24;

    AsciiOut m_out;
    bool m_delim = false; // the last thing written was a control word awaiting its delimiter

    std::vector<std::optional<RunProps>> m_runProps;
    QHash<int, ParaProps> m_paraProps;
    QList<FontKey> m_fonts;
    QHash<FontKey, int> m_fontIndex;
    QList<QRgb> m_colors;
    QHash<QRgb, int> m_colorIndex;
    QStringList m_links;
    QHash<QString, int> m_linkIndex;
    int m_symbolFont = -1;

    // The RTF character state at this point of the output. The font and size start
    // unknown so that the first run states them, as the rich-edit control does (and
    // unrtf needs: it drops \u escapes before the first font change).
    RunProps m_cur = [] {
        RunProps p;
        p.font = -1;
        p.halfPoints = -1;
        return p;
    }();
    RunProps m_outsideLink;   // the state to come back to when a link's group closes
    int m_openLink = -1;
    RunProps m_outsideVAlign; // the same for a super- or subscript run's group
    bool m_vAlignOpen = false;
    std::optional<ParaProps> m_curPara;
    int m_lastNumber = 0;                    // of the last numbered paragraph written

    // "\uN" escapes of recent characters: a text in another script repeats a few dozen.
    struct UEscape
    {
        char16_t c = 0; // 0: empty (a control character is never escaped)
        uint8_t length = 0;
        char text[8] = {};
    };
    std::array<UEscape, 512> m_uEscapes{};
    QHash<const QTextList *, int> m_listNext; // the number of each list's next paragraph
};

// A paragraph number as a list of this style shows it.
QString numberText(int list, int n)
{
    switch (list) {
    case LowerAlphaList:
    case UpperAlphaList: {
        QString s;
        for (int v = n; v > 0; v = (v - 1) / 26)
            s.prepend(QChar(char16_t((list == LowerAlphaList ? 'a' : 'A') + (v - 1) % 26)));
        return s;
    }
    case LowerRomanList:
    case UpperRomanList: {
        if (n <= 0 || n >= 4000)
            return QString::number(n);
        static const struct { int value; const char *digits; } kRoman[] = {
            {1000, "m"}, {900, "cm"}, {500, "d"}, {400, "cd"}, {100, "c"}, {90, "xc"},
            {50, "l"}, {40, "xl"}, {10, "x"}, {9, "ix"}, {5, "v"}, {4, "iv"}, {1, "i"}};
        QString s;
        for (const auto &r : kRoman) {
            for (; n >= r.value; n -= r.value)
                s += QLatin1String(r.digits);
        }
        return list == UpperRomanList ? s.toUpper() : s;
    }
    default:
        return QString::number(n);
    }
}

const RunProps &Writer::runProps(int formatIndex)
{
    // Sized once from the document's formats, so references handed out stay valid.
    if (formatIndex < 0 || size_t(formatIndex) >= m_runProps.size())
        formatIndex = int(m_runProps.size()) - 1;
    std::optional<RunProps> &slot = m_runProps[size_t(formatIndex)];
    if (slot)
        return *slot;

    const QTextCharFormat f = m_formats.value(formatIndex).toCharFormat();
    RunProps p;
    p.image = f.isImageFormat();
    QString family;
    const QVariant families = f.property(QTextFormat::FontFamilies);
    if (families.isValid())
        family = families.toStringList().value(0);
    if (family.isEmpty())
        family = f.stringProperty(QTextFormat::FontFamily);
    if (family.isEmpty())
        family = m_defaultFamily;
    const int charset = f.intProperty(kCharsetProperty);
    p.font = fontIndex({family, charset});
    p.unicodeOnly = charset != 0;

    if (f.hasProperty(QTextFormat::FontPointSize))
        p.halfPoints = int(std::lround(f.fontPointSize() * 2));
    else if (f.hasProperty(QTextFormat::FontPixelSize))
        p.halfPoints = int(std::lround(f.intProperty(QTextFormat::FontPixelSize) * 1.5));
    else
        p.halfPoints = m_defaultHalfPoints;
    p.halfPoints = std::clamp(p.halfPoints, 2, 3276);

    p.bold = f.fontWeight() >= QFont::DemiBold;
    p.italic = f.fontItalic();
    p.strike = f.fontStrikeOut();
    switch (f.underlineStyle()) {
    case QTextCharFormat::NoUnderline: p.underline = UlNone; break;
    case QTextCharFormat::DotLine: p.underline = UlDotted; break;
    case QTextCharFormat::DashUnderline: p.underline = UlDash; break;
    case QTextCharFormat::DashDotLine: p.underline = UlDashDot; break;
    case QTextCharFormat::DashDotDotLine: p.underline = UlDashDotDot; break;
    case QTextCharFormat::WaveUnderline:
    case QTextCharFormat::SpellCheckUnderline: p.underline = UlWave; break;
    default:
        switch (f.intProperty(kUnderlineKindProperty)) {
        case UnderlineDouble: p.underline = UlDouble; break;
        case UnderlineWords: p.underline = UlWords; break;
        case UnderlineThick: p.underline = UlThick; break;
        default: p.underline = UlSingle; break;
        }
        break;
    }
    switch (f.verticalAlignment()) {
    case QTextCharFormat::AlignSuperScript: p.valign = VaSuper; break;
    case QTextCharFormat::AlignSubScript: p.valign = VaSub; break;
    default: break;
    }
    if (f.hasProperty(QTextFormat::ForegroundBrush))
        p.fg = colorIndex(f.foreground());
    if (f.hasProperty(QTextFormat::BackgroundBrush))
        p.bg = colorIndex(f.background());
    if (f.isAnchor() && !f.anchorHref().isEmpty()) {
        const QString href = f.anchorHref();
        auto it = m_linkIndex.constFind(href);
        if (it == m_linkIndex.constEnd()) {
            it = m_linkIndex.insert(href, int(m_links.size()));
            m_links.append(href);
        }
        p.link = *it;
    }
    slot = p;
    return *slot;
}

const ParaProps &Writer::paraProps(const QTextBlock &block)
{
    const int index = block.blockFormatIndex();
    const auto cached = m_paraProps.constFind(index);
    if (cached != m_paraProps.constEnd())
        return *cached;

    const QTextBlockFormat f = block.blockFormat();
    ParaProps p;
    const Qt::Alignment a = f.alignment() & Qt::AlignHorizontal_Mask;
    if (a & Qt::AlignHCenter)
        p.align = 1;
    else if (a & Qt::AlignJustify)
        p.align = 3;
    else if ((a & Qt::AlignRight) || ((a & Qt::AlignTrailing) && !(a & Qt::AlignAbsolute)))
        p.align = 2;

    double left = f.leftMargin() + f.indent() * m_doc.indentWidth();
    const QTextList *list = block.textList();
    if (list) {
        const QTextListFormat lf = list->format();
        left += lf.indent() * m_doc.indentWidth();
        switch (lf.style()) {
        case QTextListFormat::ListDecimal: p.list = DecimalList; break;
        case QTextListFormat::ListLowerAlpha: p.list = LowerAlphaList; break;
        case QTextListFormat::ListUpperAlpha: p.list = UpperAlphaList; break;
        case QTextListFormat::ListLowerRoman: p.list = LowerRomanList; break;
        case QTextListFormat::ListUpperRoman: p.list = UpperRomanList; break;
        default: p.list = BulletList; break;
        }
        if (p.list != BulletList) {
            // Qt's own defaults: no prefix, a full stop after the number.
            p.prefix = lf.numberPrefix();
            p.suffix = lf.hasProperty(QTextFormat::ListNumberSuffix) ? lf.numberSuffix() : QStringLiteral(".");
        }
    }
    p.li = twips(left);
    p.ri = twips(f.rightMargin());
    if (list) {
        // The marker hangs in the margin, as the document draws it.
        p.fi = f.hasProperty(kListFirstIndentProperty) ? twips(f.doubleProperty(kListFirstIndentProperty))
                                                       : -std::min(360, std::max(p.li, 0));
    } else {
        p.fi = twips(f.textIndent());
    }
    p.sb = std::max(0, twips(f.topMargin()));
    p.sa = std::max(0, twips(f.bottomMargin()));
    switch (f.lineHeightType()) {
    case QTextBlockFormat::ProportionalHeight:
        if (std::lround(f.lineHeight()) != 100) {
            p.sl = std::clamp(int(std::lround(f.lineHeight() * 2.4)), 1, 31680);
            p.slmult = true;
        }
        break;
    case QTextBlockFormat::MinimumHeight:
        p.sl = std::max(1, twips(f.lineHeight()));
        break;
    case QTextBlockFormat::FixedHeight:
        p.sl = -std::max(1, twips(f.lineHeight()));
        break;
    default:
        break;
    }
    // Qt places tab stops from the start of the first line, RTF from the paragraph's
    // left edge. The tab stop at the left indent of a hanging first line is implied.
    const int lineStart = p.li + (list ? 0 : p.fi);
    const QList<QTextOption::Tab> tabs = f.tabPositions();
    for (const QTextOption::Tab &t : tabs) {
        int kind = 0;
        if (t.type == QTextOption::RightTab)
            kind = 1;
        else if (t.type == QTextOption::CenterTab)
            kind = 2;
        else if (t.type == QTextOption::DelimiterTab)
            kind = 3;
        const int at = twips(t.position);
        if (kind == 0 && !list && p.fi < 0 && at == -p.fi)
            continue;
        const int pos = at + lineStart;
        if (at > 0 && pos > 0)
            p.tabs.append({kind, pos});
    }
    return *m_paraProps.insert(index, p);
}

int Writer::fontIndex(const FontKey &key)
{
    const auto it = m_fontIndex.constFind(key);
    if (it != m_fontIndex.constEnd())
        return *it;
    const int index = int(m_fonts.size());
    m_fonts.append(key);
    m_fontIndex.insert(key, index);
    return index;
}

int Writer::colorIndex(const QBrush &brush)
{
    if (brush.style() == Qt::NoBrush)
        return 0;
    const QRgb rgb = brush.color().rgb() | 0xFF000000u;
    const auto it = m_colorIndex.constFind(rgb);
    if (it != m_colorIndex.constEnd())
        return *it;
    m_colors.append(rgb);
    const int index = int(m_colors.size()); // entry 0 is the automatic colour
    m_colorIndex.insert(rgb, index);
    return index;
}

QString Writer::run()
{
    // First pass: the fonts and colours in order of first use, so that the tables
    // list only what the text needs.
    qsizetype estimate = 4096;
    for (QTextBlock b = m_doc.begin(); b.isValid(); b = b.next()) {
        const ParaProps &pp = paraProps(b);
        if (pp.list == BulletList && m_symbolFont < 0)
            m_symbolFont = -2; // placed after the text's own fonts
        bool empty = true;
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const RunProps &rp = runProps(frag.charFormatIndex());
            // A guess at the output, so that the buffer rarely has to grow: text in
            // fonts of other charsets is all \uN escapes.
            estimate += frag.length() * (rp.unicodeOnly ? 8 : 2) + 32;
            empty = false;
        }
        estimate += 64;
        if (empty)
            runProps(b.charFormatIndex());
    }
    if (m_fonts.isEmpty())
        fontIndex({m_defaultFamily, 0});
    if (m_symbolFont == -2)
        m_symbolFont = fontIndex({QStringLiteral("Symbol"), 2});

    m_out.reserve(estimate + m_fonts.size() * 64 + m_colors.size() * 32);
    writeHeader();
    for (QTextBlock b = m_doc.begin(); b.isValid(); b = b.next())
        writeParagraph(b);
    endGroups();
    raw("}");
    return m_out.take();
}

void Writer::writeHeader()
{
    raw("{\\rtf1\\ansi\\ansicpg1252\\deff0\\deflang1040{\\fonttbl");
    for (int k = 0; k < m_fonts.size(); ++k) {
        raw("{");
        word("f", k);
        word("fnil");
        word("fcharset", m_fonts[k].charset);
        writeEscapedAscii(m_fonts[k].family, true);
        raw(";}");
    }
    raw("}\r\n{\\colortbl ;");
    for (QRgb c : std::as_const(m_colors)) {
        word("red", qRed(c));
        word("green", qGreen(c));
        word("blue", qBlue(c));
        raw(";");
    }
    raw("}\r\n");
    word("viewkind", 4);
    word("uc", 1);
}

void Writer::writeParagraph(const QTextBlock &block)
{
    const ParaProps &pp = paraProps(block);
    const int number = pp.list != NoList && pp.list != BulletList ? listNumber(block) : 0;
    // A numbered paragraph that does not follow on from the one before starts its own
    // numbering, even where its properties are the same.
    const bool restart = number && m_curPara && m_curPara->list == pp.list && number != m_lastNumber + 1;
    if (!m_curPara || !(*m_curPara == pp) || restart) {
        endGroups();
        writeParaProps(pp, number);
        m_curPara = pp;
    }
    if (number)
        m_lastNumber = number;
    bool empty = true;
    bool listTextDone = false;
    // The block's text in one copy, cheaper than a copy per fragment; a copy of the
    // whole document's text would cost a fresh allocation as large as the document.
    const QString blockText = block.text();
    qsizetype offset = 0;
    for (QTextBlock::iterator it = block.begin(); !it.atEnd();) {
        if (!listTextDone) {
            writeListText(pp, number);
            listTextDone = true;
        }
        const QTextFragment frag = it.fragment();
        ++it;
        const RunProps &rp = runProps(frag.charFormatIndex());
        switchLink(rp.link);
        switchVAlign(rp.valign);
        writeRunProps(rp);
        empty = false;
        const int length = frag.length();
        if (rp.image) {
            const QTextImageFormat img = frag.charFormat().toImageFormat();
            for (int k = 0; k < length; ++k)
                writeImage(img);
            offset += length;
            continue;
        }
        const qsizetype take = std::min<qsizetype>(length, blockText.size() - offset);
        writeText(blockText.constData() + offset, take, rp.unicodeOnly, it.atEnd());
        offset += take;
    }
    endGroups();
    if (empty) {
        writeListText(pp, number);
        writeRunProps(runProps(block.charFormatIndex()));
    }
    word("par");
    raw("\r\n");
}

int Writer::listNumber(const QTextBlock &block)
{
    // Counted here rather than asked of the list, which searches its blocks each time.
    const QTextList *list = block.textList();
    auto it = m_listNext.find(list);
    if (it == m_listNext.end()) {
        const QVariant start = list->format().property(kListStartProperty);
        it = m_listNext.insert(list, start.isValid() ? start.toInt() : 1);
    }
    return (*it)++;
}

void Writer::writeParaProps(const ParaProps &p, int number)
{
    word("pard");
    if (p.list != NoList) {
        // The numbering definition, as the rich-edit control writes it.
        raw("{\\*");
        word("pn");
        if (p.list == BulletList) {
            word("pnlvlblt");
            word("pnf", m_symbolFont);
            word("pnindent", 0);
            raw("{\\pntxtb\\'B7}");
        } else {
            word("pnlvlbody");
            word("pnf", std::max(m_cur.font, 0));
            word("pnindent", 0);
            word("pnstart", number);
            switch (p.list) {
            case LowerAlphaList: word("pnlcltr"); break;
            case UpperAlphaList: word("pnucltr"); break;
            case LowerRomanList: word("pnlcrm"); break;
            case UpperRomanList: word("pnucrm"); break;
            default: word("pndec"); break;
            }
            if (!p.prefix.isEmpty()) {
                raw("{");
                word("pntxtb");
                writeEscapedAscii(p.prefix);
                raw("}");
            }
            if (p.suffix == QLatin1String(".")) {
                raw("{\\pntxta.}");
            } else if (!p.suffix.isEmpty()) {
                raw("{");
                word("pntxta");
                writeEscapedAscii(p.suffix);
                raw("}");
            }
        }
        raw("}");
    }
    switch (p.align) {
    case 1: word("qc"); break;
    case 2: word("qr"); break;
    case 3: word("qj"); break;
    default: break;
    }
    if (p.fi)
        word("fi", p.fi);
    if (p.li)
        word("li", p.li);
    if (p.ri)
        word("ri", p.ri);
    if (p.sb)
        word("sb", p.sb);
    if (p.sa)
        word("sa", p.sa);
    if (p.sl) {
        word("sl", p.sl);
        word("slmult", p.slmult ? 1 : 0);
    }
    for (const auto &t : p.tabs) {
        switch (t.first) {
        case 1: word("tqr"); break;
        case 2: word("tqc"); break;
        case 3: word("tqdec"); break;
        default: break;
        }
        word("tx", t.second);
    }
}

void Writer::writeListText(const ParaProps &p, int number)
{
    // The marker text for readers that do not number paragraphs themselves.
    if (p.list == NoList)
        return;
    raw("{");
    word("pntext");
    if (p.list == BulletList) {
        word("f", m_symbolFont);
        raw("\\'B7");
    } else {
        writeEscapedAscii(p.prefix + numberText(p.list, number) + p.suffix);
    }
    word("tab");
    raw("}");
}

void Writer::switchLink(int link)
{
    if (link == m_openLink)
        return;
    switchVAlign(VaNone);
    if (m_openLink >= 0) {
        raw("}}}");
        m_cur = m_outsideLink;
        m_openLink = -1;
    }
    if (link >= 0) {
        m_outsideLink = m_cur;
        raw("{\\field{\\*\\fldinst{HYPERLINK \"");
        // The target is quoted: a quote inside it is written the way URLs escape it.
        writeEscapedAscii(QString(m_links.at(link)).replace(QLatin1Char('"'), QLatin1String("%22")));
        raw("\"}}{\\fldrslt{");
        m_openLink = link;
    }
}

// Super- and subscript runs go in a group of their own, so that every reader returns
// to the baseline at the group's end (some ignore \nosupersub).
void Writer::switchVAlign(int valign)
{
    if (m_vAlignOpen && valign != m_cur.valign) {
        raw("}");
        m_cur = m_outsideVAlign;
        m_vAlignOpen = false;
    }
    if (!m_vAlignOpen && valign != VaNone) {
        raw("{");
        m_outsideVAlign = m_cur;
        m_vAlignOpen = true;
    }
}

void Writer::writeRunProps(const RunProps &p)
{
    RunProps &c = m_cur;
    if (p.font != c.font)
        word("f", p.font);
    if (p.halfPoints != c.halfPoints)
        word("fs", p.halfPoints);
    if (p.bold != c.bold)
        p.bold ? word("b") : word("b", 0);
    if (p.italic != c.italic)
        p.italic ? word("i") : word("i", 0);
    if (p.underline != c.underline) {
        switch (p.underline) {
        case UlSingle: word("ul"); break;
        case UlDotted: word("uld"); break;
        case UlDash: word("uldash"); break;
        case UlDashDot: word("uldashd"); break;
        case UlDashDotDot: word("uldashdd"); break;
        case UlWave: word("ulwave"); break;
        case UlDouble: word("uldb"); break;
        case UlWords: word("ulw"); break;
        case UlThick: word("ulth"); break;
        default: word("ulnone"); break;
        }
    }
    if (p.strike != c.strike)
        p.strike ? word("strike") : word("strike", 0);
    if (p.fg != c.fg)
        word("cf", p.fg);
    if (p.bg != c.bg)
        word("highlight", p.bg);
    if (p.valign != c.valign) {
        // Only ever inside the run's own group (switchVAlign), which ends it.
        switch (p.valign) {
        case VaSuper: word("super"); break;
        case VaSub: word("sub"); break;
        default: break;
        }
    }
    const int link = c.link;
    c = p;
    c.link = link;
}

constexpr std::array<bool, 128> kLiteral = [] {
    std::array<bool, 128> t{};
    for (int c = 0x20; c < 0x7F; ++c)
        t[size_t(c)] = c != '\\' && c != '{' && c != '}';
    return t;
}();

bool isLiteral(char16_t c)
{
    return c < 0x80 && kLiteral[c];
}

void Writer::writeText(const QChar *s, qsizetype n, bool unicodeOnly, bool lastInBlock)
{
    static constexpr char hex[] = "0123456789abcdef";
    // At most 12 bytes a character ("\\u-32768\\'3f"), and a blank: room for all of it
    // at once, so that the loop below writes without a bounds check.
    char *p = m_out.claim(n * 12 + 1);
    const auto control = [&p, this](const char *w, qsizetype len) {
        std::memcpy(p, w, size_t(len));
        p += len;
        m_delim = true;
    };
    for (qsizetype k = 0; k < n; ++k) {
        char16_t c = s[k].unicode();
        if (isLiteral(c)) {
            // A run of plain characters in one go.
            if (m_delim) {
                *p++ = ' ';
                m_delim = false;
            }
            do {
                *p++ = char(c);
                if (++k == n)
                    break;
                c = s[k].unicode();
            } while (isLiteral(c));
            if (k == n)
                break;
        }
        if (c < 0x80) {
            switch (c) {
            case '\\':
            case '{':
            case '}':
                *p++ = '\\';
                *p++ = char(c);
                m_delim = false;
                continue;
            case '\t':
                control("\\tab", 4);
                continue;
            default:
                if (c < 0x20)
                    continue; // the reader drops control characters too
                break;
            }
        } else if (c == 0x00A0 || c == 0x00AD || c == 0x2011) {
            *p++ = '\\';
            *p++ = c == 0x00A0 ? '~' : c == 0x00AD ? '-' : '_';
            m_delim = false;
            continue;
        } else if (c == QChar::LineSeparator) {
            control("\\line", 5);
            continue;
        }
        const int b = unicodeOnly ? -1 : c >= 0xA0 && c <= 0xFF ? int(c) : cp1252Byte(c);
        if (b >= 0x80) {
            p[0] = '\\';
            p[1] = '\'';
            p[2] = hex[b >> 4];
            p[3] = hex[b & 15];
            p += 4;
            m_delim = false;
            continue;
        }
        // \uN and its fallback "?". Before plain text the fallback is written as the
        // escape \'3f, which means the same to every reader: unrtf (0.21) takes a
        // literal "?" and the text after it up to the next blank as the fallback
        // and drops them all.
        p = writeUnicode(p, c);
        const bool textFollows = k + 1 < n ? isLiteral(s[k + 1].unicode()) : !lastInBlock;
        if (textFollows) {
            std::memcpy(p, "\\'3f", 4);
            p += 4;
        } else {
            *p++ = '?';
        }
        m_delim = false;
    }
    m_out.commit(p);
}

// Writes "\uN" for c at p, which has room for 8 bytes, and returns the end.
char *Writer::writeUnicode(char *p, char16_t c)
{
    UEscape &e = m_uEscapes[c & (m_uEscapes.size() - 1)];
    if (e.c != c) {
        char *q = e.text;
        *q++ = '\\';
        *q++ = 'u';
        int v = int16_t(c);
        if (v < 0) {
            *q++ = '-';
            v = -v;
        }
        char digits[6];
        int nd = 0;
        do {
            digits[nd++] = char('0' + v % 10);
            v /= 10;
        } while (v);
        while (nd)
            *q++ = digits[--nd];
        e.c = c;
        e.length = uint8_t(q - e.text);
    }
    std::memcpy(p, e.text, sizeof e.text);
    return p + e.length;
}

void Writer::writeEscapedAscii(const QString &s, bool inFontTable)
{
    for (const QChar ch : s) {
        const char16_t c = ch.unicode();
        if (c == ';' && inFontTable) {
            m_out.append("\\'3b", 4); // a plain ";" would end the font's name
        } else if (c == '\\' || c == '{' || c == '}') {
            m_out.append('\\');
            m_out.append(char(c));
        } else if (c >= 0x20 && c < 0x7F) {
            if (m_delim)
                m_out.append(' ');
            m_out.append(char(c));
        } else if (c >= 0x20) {
            word("u", int(int16_t(c)));
            m_out.append('?');
        } else {
            continue; // a control character is dropped, and a pending delimiter stays due
        }
        m_delim = false;
    }
}

void Writer::writeImage(const QTextImageFormat &f)
{
    const QVariant res = m_doc.resource(QTextDocument::ImageResource, QUrl(f.name()));
    QImage image;
    if (res.canConvert<QImage>())
        image = res.value<QImage>();
    else if (res.canConvert<QPixmap>())
        image = res.value<QPixmap>().toImage();
    else if (res.typeId() == QMetaType::QByteArray)
        image.loadFromData(res.toByteArray());
    if (image.isNull())
        return; // nothing the reader could show again
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        return;
    const double w = f.width() > 0 ? f.width() : image.width();
    const double h = f.height() > 0 ? f.height() : image.height();
    raw("{\\pict");
    word("pngblip");
    word("picw", image.width());
    word("pich", image.height());
    word("picwgoal", twips(w));
    word("pichgoal", twips(h));
    raw("\r\n");
    m_out.append(png.toHex());
    raw("}");
}

} // namespace

QString write(const QTextDocument &doc)
{
    Writer writer(doc);
    return writer.run();
}

} // namespace vavo::rtf
