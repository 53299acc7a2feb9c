// The RTF writer: the document's blocks and fragments as rich-edit style RTF.
// Formats are turned into RTF properties and control words once per format index,
// and the text is escaped straight into byte pieces, in a single pass over the
// document; the pieces are widened once into the string returned.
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
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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
    int words = -1;           // the control words of its numbers, in Writer::m_runWords
};

// A control word with its number ("\\f2", "\\highlight12"), ready to be copied whole.
struct NumberWord
{
    char text[23];
    uint8_t length = 0;
};
struct RunWords
{
    NumberWord font, size, fg, bg;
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

// Widens ASCII bytes into UTF-16 at d; returns the end.
char16_t *widen(const char *s, qsizetype n, char16_t *d)
{
    qsizetype k = 0;
#ifdef __SSE2__
    const __m128i zero = _mm_setzero_si128();
    for (; n - k >= 16; k += 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), _mm_unpacklo_epi8(v, zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k + 8), _mm_unpackhi_epi8(v, zero));
    }
#endif
    for (; k < n; ++k)
        d[k] = char16_t(uchar(s[k]));
    return d + n;
}

// The output as ASCII, one byte a character, in pieces of 64 KB: appends are a bounds
// check and a store. At the end the pieces are widened into the QString returned,
// allocated once at its exact size. Pieces of this size come from the heap, whose
// memory the allocator hands out again to the next write; a buffer the size of the
// output would be mapped afresh each time, and each page of fresh memory costs a
// fault, more than writing its bytes.
class Out
{
public:
    static constexpr qsizetype kPiece = 64 * 1024;

    Out() = default;
    Out(const Out &) = delete;
    Out &operator=(const Out &) = delete;
    ~Out()
    {
        for (const Piece &p : m_pieces)
            std::free(p.data);
    }

    /// The first piece's size: less than a full one for a small document.
    void start(qsizetype firstPiece) { next(std::clamp<qsizetype>(firstPiece, 256, kPiece)); }
    void append(char c)
    {
        if (m_p == m_end)
            next(1);
        *m_p++ = c;
    }
    void append(const char *s, qsizetype n)
    {
        while (n > 0) {
            if (m_p == m_end)
                next(1);
            const qsizetype k = std::min(n, qsizetype(m_end - m_p));
            std::memcpy(m_p, s, size_t(k));
            m_p += k;
            s += k;
            n -= k;
        }
    }
    void append(const QByteArray &b) { append(b.constData(), b.size()); }
    void swap(Out &o) noexcept
    {
        m_pieces.swap(o.m_pieces);
        std::swap(m_begin, o.m_begin);
        std::swap(m_p, o.m_p);
        std::swap(m_end, o.m_end);
        std::swap(m_done, o.m_done);
    }
    qsizetype size() const { return m_done + (m_p - m_begin); }
    /// Room for n more bytes, to be written straight through the pointer returned
    /// and handed back with commit().
    char *claim(qsizetype n)
    {
        if (m_end - m_p < n)
            next(n);
        return m_p;
    }
    /// All the room at hand, at least n bytes; its size in *room.
    char *claimSome(qsizetype n, qsizetype *room)
    {
        if (m_end - m_p < n)
            next(n);
        *room = m_end - m_p;
        return m_p;
    }
    void commit(char *p) { m_p = p; }

    /// The bytes written, widened at d, with the one-byte marks at the offsets
    /// given (in order) replaced by the text given; returns the end.
    char16_t *widenInto(char16_t *d, const std::vector<qsizetype> &marks = {}, QStringView markText = {})
    {
        close();
        size_t mark = 0;
        qsizetype base = 0;
        for (const Piece &p : m_pieces) {
            qsizetype from = 0;
            for (; mark < marks.size() && marks[mark] < base + p.used; ++mark) {
                const qsizetype at = marks[mark] - base;
                d = widen(p.data + from, at - from, d);
                std::memcpy(d, markText.data(), size_t(markText.size()) * sizeof(char16_t));
                d += markText.size();
                from = at + 1;
            }
            d = widen(p.data + from, p.used - from, d);
            base += p.used;
        }
        return d;
    }

private:
    struct Piece
    {
        char *data;
        qsizetype used;
    };
    void close()
    {
        if (m_begin) {
            m_pieces.back().used = m_p - m_begin;
            m_done += m_p - m_begin;
        }
        m_begin = m_p = m_end = nullptr;
    }
    void next(qsizetype n)
    {
        close();
        const qsizetype bytes = std::max(n, m_pieces.empty() ? qsizetype(256) : kPiece);
        char *data = static_cast<char *>(std::malloc(size_t(bytes)));
        Q_CHECK_PTR(data);
        m_pieces.push_back({data, 0});
        m_begin = m_p = data;
        m_end = data + bytes;
    }

    std::vector<Piece> m_pieces;
    char *m_begin = nullptr;
    char *m_p = nullptr;
    char *m_end = nullptr;
    qsizetype m_done = 0; // bytes in the pieces before the current one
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
        // A document that was given no face of its own (one made only to read a body and
        // write it again) would name the toolkit's generic fallback ("Sans Serif"), which
        // no reader has: its text is written in the face the body editor shows a body
        // that names none in.
        m_defaultFamily = def.resolveMask() & (QFont::FamilyResolved | QFont::FamiliesResolved) ? def.family()
                                                                                              : QString();
        if (m_defaultFamily.isEmpty())
            m_defaultFamily = QString::fromLatin1(kDefaultFace);
        if (def.pointSizeF() > 0)
            m_defaultHalfPoints = int(std::lround(def.pointSizeF() * 2));
        else if (def.pixelSize() > 0)
            m_defaultHalfPoints = int(std::lround(def.pixelSize() * 1.5)); // 72/96 points per pixel, doubled
        m_defaultHalfPoints = std::clamp(m_defaultHalfPoints, 2, 3276);
        for (auto &table : m_escapes) {
            for (Escape &e : table)
                e.c = 0;
        }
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
    /// The index of the Symbol font that bullets use, known only once the text's own
    /// fonts are: a one-byte mark now, its number at the end (m_symbolRefs).
    template<size_t N>
    void symbolFontWord(const char (&w)[N])
    {
        word(w);
        m_symbolRefs.push_back(m_out.size());
        m_out.append(kSymbolMark);
    }

    const QTextDocument &m_doc;
    const QList<QTextFormat> m_formats;
    QString m_defaultFamily;
    int m_defaultHalfPoints = 24;

    Out m_out;
    static constexpr char kSymbolMark = 1; // never written otherwise: control characters are dropped
    std::vector<qsizetype> m_symbolRefs;   // where the marks are
    bool m_delim = false; // the last thing written was a control word awaiting its delimiter

    std::vector<std::optional<RunProps>> m_runProps;
    std::vector<RunWords> m_runWords;
    QHash<int, ParaProps> m_paraProps;
    int m_lastParaIndex = -1; // the last format looked up, and its entry
    const ParaProps *m_lastPara = nullptr;
    QList<FontKey> m_fonts;
    QHash<FontKey, int> m_fontIndex;
    QList<QRgb> m_colors;
    QHash<QRgb, int> m_colorIndex;
    QStringList m_links;
    QHash<QString, int> m_linkIndex;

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

    // The escapes of recent characters of 0x80 and above, one table for fonts that
    // take \'hh and one for fonts of other charsets: a text repeats a few dozen.
    enum EscapeKind : uint8_t { EscSymbol, EscWord, EscUnicode };
    struct alignas(16) Escape
    {
        char text[12];  // a \uN with its fallback "?"
        char16_t c;     // 0: empty (never a character looked up here)
        uint8_t length;
        uint8_t kind;   // EscWord awaits a delimiter
    };
    // Only the keys are cleared: a whole clear costs a small document's writing.
    std::array<Escape, 512> m_escapes[2];
    static void makeEscape(Escape &e, char16_t c, bool unicodeOnly);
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

void makeNumberWord(NumberWord &w, const char *word, int n)
{
    std::fill(std::begin(w.text), std::end(w.text), '\0');
    const size_t length = std::strlen(word);
    std::memcpy(w.text, word, length);
    char *const end = std::to_chars(w.text + length, std::end(w.text), n).ptr;
    w.length = uint8_t(end - w.text);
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
    p.words = int(m_runWords.size());
    RunWords &w = m_runWords.emplace_back();
    makeNumberWord(w.font, "\\f", p.font);
    makeNumberWord(w.size, "\\fs", p.halfPoints);
    makeNumberWord(w.fg, "\\cf", p.fg);
    makeNumberWord(w.bg, "\\highlight", p.bg);
    slot = p;
    return *slot;
}

const ParaProps &Writer::paraProps(const QTextBlock &block)
{
    const int index = block.blockFormatIndex();
    if (index == m_lastParaIndex)
        return *m_lastPara; // paragraphs in a row mostly share their format
    const auto cached = m_paraProps.constFind(index);
    if (cached != m_paraProps.constEnd()) {
        m_lastParaIndex = index;
        m_lastPara = &*cached;
        return *cached;
    }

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
    m_lastParaIndex = index;
    m_lastPara = &*m_paraProps.insert(index, p);
    return *m_lastPara;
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
    // One pass over the text. The font and colour tables list what the text uses,
    // in order of first use, so the header is written last, apart, and goes in front.
    m_out.start(m_doc.characterCount() * 3 + 1024);
    m_delim = true; // the header ends with a control word
    for (QTextBlock b = m_doc.begin(); b.isValid(); b = b.next())
        writeParagraph(b);
    endGroups();
    raw("}");
    if (m_fonts.isEmpty())
        fontIndex({m_defaultFamily, 0});
    // Bullets name the Symbol font, listed after the text's own fonts: its number
    // goes where they left a mark.
    const QString symbolFont = m_symbolRefs.empty() ? QString()
                                                     : QString::number(fontIndex({QStringLiteral("Symbol"), 2}));
    Out body;
    body.swap(m_out);
    m_out.start(1024);
    writeHeader();

    const qsizetype size = m_out.size() + body.size() + qsizetype(m_symbolRefs.size()) * (symbolFont.size() - 1);
    QString out(size, Qt::Uninitialized);
    char16_t *d = reinterpret_cast<char16_t *>(out.data());
    d = m_out.widenInto(d);
    d = body.widenInto(d, m_symbolRefs, symbolFont);
    Q_ASSERT(d == reinterpret_cast<char16_t *>(out.data()) + size);
    return out;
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
    // whole document's text would add an allocation as large as the document.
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
        const qsizetype take = std::clamp<qsizetype>(blockText.size() - offset, 0, length);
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
            symbolFontWord("pnf");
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
        symbolFontWord("f");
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

// Fixed control words, each with its length.
struct FixedWord
{
    char text[11];
    uint8_t length;
};
constexpr FixedWord fixedWord(const char *w)
{
    FixedWord f{};
    uint8_t n = 0;
    while (w[n]) {
        f.text[n] = w[n];
        ++n;
    }
    f.length = n;
    return f;
}
constexpr FixedWord kBold[] = {fixedWord("\\b0"), fixedWord("\\b")};
constexpr FixedWord kItalic[] = {fixedWord("\\i0"), fixedWord("\\i")};
constexpr FixedWord kStrike[] = {fixedWord("\\strike0"), fixedWord("\\strike")};
constexpr FixedWord kUnderline[] = {fixedWord("\\ulnone"), fixedWord("\\ul"), fixedWord("\\uld"),
                                    fixedWord("\\uldash"), fixedWord("\\uldashd"), fixedWord("\\uldashdd"),
                                    fixedWord("\\ulwave"), fixedWord("\\uldb"), fixedWord("\\ulw"),
                                    fixedWord("\\ulth")};
constexpr FixedWord kVAlign[] = {fixedWord(""), fixedWord("\\super"), fixedWord("\\sub")};

template<typename W>
char *put(char *p, const W &w)
{
    std::memcpy(p, w.text, sizeof w.text); // whole, a fixed size: cheaper than the exact length
    return p + w.length;
}

void Writer::writeRunProps(const RunProps &p)
{
    RunProps &c = m_cur;
    // Room for every word at once; each is copied whole, its slack overwritten next.
    char *o = m_out.claim(4 * sizeof(NumberWord::text) + 5 * sizeof(FixedWord::text));
    const char *const start = o;
    const RunWords &w = m_runWords[size_t(p.words)];
    if (p.font != c.font)
        o = put(o, w.font);
    if (p.halfPoints != c.halfPoints)
        o = put(o, w.size);
    if (p.bold != c.bold)
        o = put(o, kBold[p.bold]);
    if (p.italic != c.italic)
        o = put(o, kItalic[p.italic]);
    if (p.underline != c.underline)
        o = put(o, kUnderline[p.underline]);
    if (p.strike != c.strike)
        o = put(o, kStrike[p.strike]);
    if (p.fg != c.fg)
        o = put(o, w.fg);
    if (p.bg != c.bg)
        o = put(o, w.bg);
    // A super- or subscript run only ever starts inside its own group (switchVAlign),
    // which ends it.
    if (p.valign != c.valign)
        o = put(o, kVAlign[p.valign]);
    if (o != start) {
        m_out.commit(o);
        m_delim = true;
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

// Copies the plain characters at the start of s (at most n) to p as bytes, and
// returns how many. p has room for n bytes, and for 8 when n is 8 or more.
inline qsizetype copyLiteral(const char16_t *s, qsizetype n, char *p)
{
    qsizetype k = 0;
#ifdef __SSE2__
    // Eight at a time: printable ASCII (0x20 to 0x7E) other than \ { }.
    const __m128i low = _mm_set1_epi16(0x20);
    const __m128i bias = _mm_set1_epi16(short(0x8000));
    const __m128i span = _mm_set1_epi16(short(0x5F - 0x8000));
    const __m128i backslash = _mm_set1_epi16('\\');
    const __m128i open = _mm_set1_epi16('{');
    const __m128i close = _mm_set1_epi16('}');
    for (; n - k >= 8; k += 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + k));
        // c - 0x20 below 0x5F, unsigned, as a signed comparison of biased values.
        const __m128i printable = _mm_cmplt_epi16(_mm_xor_si128(_mm_sub_epi16(v, low), bias), span);
        const __m128i special = _mm_or_si128(_mm_cmpeq_epi16(v, backslash),
                                             _mm_or_si128(_mm_cmpeq_epi16(v, open), _mm_cmpeq_epi16(v, close)));
        const unsigned mask = unsigned(_mm_movemask_epi8(_mm_andnot_si128(special, printable)));
        // All eight stored; only the plain ones count, the rest is written over.
        _mm_storel_epi64(reinterpret_cast<__m128i *>(p + k), _mm_packus_epi16(v, v));
        if (mask != 0xFFFF)
            return k + std::countr_one(mask) / 2;
    }
#endif
    for (; k < n && isLiteral(s[k]); ++k)
        p[k] = char(s[k]);
    return k;
}

void Writer::makeEscape(Escape &e, char16_t c, bool unicodeOnly)
{
    static constexpr char hex[] = "0123456789abcdef";
    e.c = c;
    std::fill(std::begin(e.text), std::end(e.text), '\0');
    const auto set = [&e](const char *text, EscapeKind kind) {
        e.kind = kind;
        e.length = uint8_t(std::strlen(text));
        std::memcpy(e.text, text, e.length);
    };
    if (c == 0x00A0) {
        set("\\~", EscSymbol);
    } else if (c == 0x00AD) {
        set("\\-", EscSymbol);
    } else if (c == 0x2011) {
        set("\\_", EscSymbol);
    } else if (c == QChar::LineSeparator) {
        set("\\line", EscWord);
    } else if (const int b = unicodeOnly ? -1 : c >= 0xA0 && c <= 0xFF ? int(c) : cp1252Byte(c); b >= 0x80) {
        const char text[] = {'\\', '\'', hex[b >> 4], hex[b & 15], 0};
        set(text, EscSymbol);
    } else {
        // \uN and its fallback "?", which the writer replaces where needed.
        char text[12];
        char *q = text;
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
        *q++ = '?';
        *q = 0;
        set(text, EscUnicode);
    }
}

void Writer::writeText(const QChar *text, qsizetype n, bool unicodeOnly, bool lastInBlock)
{
    const char16_t *s = reinterpret_cast<const char16_t *>(text);
    Escape *const escapes = m_escapes[unicodeOnly].data();
    // In slices, with room for the longest escape of each character at once
    // ("\\u-32768\\'3f", 12), so that the loop below writes without a bounds check.
    for (qsizetype k = 0; k < n;) {
        qsizetype room = 0;
        char *p = m_out.claimSome(64 * 12 + 1, &room);
        const qsizetype stop = std::min(n, k + (room - 1) / 12);
        while (k < stop) {
            char16_t c = s[k];
            if (c < 0x7F) { // DEL is written as \u127, below
                if (kLiteral[c]) {
                    // A run of plain characters in one go.
                    if (m_delim) {
                        *p++ = ' ';
                        m_delim = false;
                    }
                    const qsizetype m = copyLiteral(s + k, stop - k, p);
                    p += m;
                    k += m;
                    continue;
                }
                ++k;
                switch (c) {
                case '\\':
                case '{':
                case '}':
                    p[0] = '\\';
                    p[1] = char(c);
                    p += 2;
                    m_delim = false;
                    break;
                case '\t':
                    std::memcpy(p, "\\tab", 4);
                    p += 4;
                    m_delim = true;
                    break;
                default:
                    break; // a control character: the reader drops them too
                }
                continue;
            }
            // A run of escaped characters.
            uint8_t kind;
            do {
                Escape *e = &escapes[c & 511];
                if (e->c != c)
                    makeEscape(*e, c, unicodeOnly);
                std::memcpy(p, e->text, sizeof e->text);
                p += e->length;
                kind = e->kind;
                if (++k == stop)
                    break;
                c = s[k];
            } while (c >= 0x7F);
            m_delim = kind == EscWord;
            // The last \uN's fallback. Before plain text it is written as the escape
            // \'3f, which means the same to every reader: unrtf (0.21) takes a literal
            // "?" and the text after it up to the next blank as the fallback and
            // drops them all.
            if (kind == EscUnicode && (k < n ? isLiteral(s[k]) : !lastInBlock)) {
                std::memcpy(p - 1, "\\'3f", 4);
                p += 3;
            }
        }
        m_out.commit(p);
    }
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
