// The RTF reader: one pass over the text, a stack of group states, and a cursor that
// appends runs to the document. Every limit (nesting, table sizes, numbers, \bin)
// is enforced here, so malformed input costs at most time linear in its size.
#include "CodePages.h"
#include "Rtf.h"
#include "RtfFormat.h"

#include <QHash>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextList>
#include <QUrl>

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstring>
#include <vector>


namespace vavo::rtf {

namespace {

constexpr int kMaxDepth = 1024;          // deeper groups share their parent's state
constexpr int kMaxTableEntries = 16384;  // fonts, colours
constexpr int kMaxTabs = 32;
constexpr int kMaxLinks = 65536;
constexpr qsizetype kMaxFieldInstruction = 4096;
constexpr qsizetype kMaxFontName = 256;
constexpr int kMaxTwips = 31680;         // 22 inches: the widest page Word accepts
constexpr int kMaxUc = 16;
constexpr int kMaxListStart = 32767;
// Qt marks every block of a QTextList for layout again each time one joins it, so a
// list of n paragraphs costs n * n. A long list is made of lists of at most this many
// items with the same format, each starting where the one before ended. Qt 6.4 shows
// every list's numbers from 1, so numbered lists take longer parts, which show their
// own numbers right up to this length.
constexpr int kBulletChunk = 32;
constexpr int kNumberChunk = 128;
constexpr qsizetype kMaxListText = 32;

enum class Dest : uint8_t {
    Text,       // shown text
    Skip,       // ignored destination
    FontTable,
    ColorTable,
    Pict,
    PnDef,      // {\*\pn ...}: the paragraph's bullet or numbering
    FieldInst,  // a field's instruction: read for HYPERLINK, never shown
    Object,     // an embedded object: only its \result shows
    PnBefore,   // {\pntxtb}: the text before a paragraph's number
    PnAfter,    // {\pntxta}: the text after it
    ListText,   // {\listtext}: a word processor's list marker, read to make a list
    PnText,     // {\pntext}: the marker the rich-edit control drew, read for its number
};

enum ListStyle : uint8_t { NoList, Bullet, Decimal, LowerAlpha, UpperAlpha, LowerRoman, UpperRoman };

enum TabKind : uint32_t { TabLeft = 0, TabRight = 1, TabCenter = 2, TabDecimal = 3 };

// Character properties; plain ints so that a state hashes and compares as bytes.
struct CharState
{
    int32_t font = -1;        // font number, -1 = \deff
    int32_t halfPoints = 24;
    int32_t fg = 0;           // colour table index, 0 = automatic
    int32_t bg = 0;
    int32_t link = 0;         // index + 1 into the hyperlink targets
    uint32_t flags = 0;

    enum : uint32_t {
        Bold = 1, Italic = 2, Strike = 4,
        UlShift = 3, UlMask = 0xF << UlShift,        // Underline enum below
        VaShift = 7, VaMask = 3 << VaShift,          // 0 normal, 1 super, 2 sub
    };
    bool operator==(const CharState &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
static_assert(sizeof(CharState) == 24, "CharState must have no padding");


enum Underline : uint32_t { UlNone, UlSingle, UlDotted, UlDash, UlDashDot, UlDashDotDot, UlWave, UlDouble, UlWords, UlThick };

struct ParaState
{
    int32_t li = 0, ri = 0, fi = 0, sb = 0, sa = 0, sl = 0; // twips
    int32_t listStart = 1;    // \pnstart, or the number a marker shows
    char16_t listPrefix = 0;  // \pntxtb, 0 = none
    char16_t listSuffix = 0;  // \pntxta
    uint8_t align = 0;        // 0 left, 1 centre, 2 right, 3 justify
    uint8_t slmult = 0;
    uint8_t list = NoList;
    uint8_t tabCount = 0;
    uint8_t listFromMarker = 0; // the list comes from this paragraph's {\listtext}
    uint8_t unused[3] = {};
    std::array<uint32_t, kMaxTabs> tabs{}; // position in twips | kind << 24

    bool operator==(const ParaState &o) const { return std::memcmp(this, &o, sizeof *this) == 0; }
};
static_assert(sizeof(ParaState) == 40 + 4 * kMaxTabs, "ParaState must have no padding");

// A paragraph's properties without its numbering, which its list carries: what its
// block format is made of.
ParaState layoutOf(ParaState p)
{
    p.listStart = 1;
    p.listPrefix = p.listSuffix = 0;
    p.listFromMarker = 0;
    return p;
}

bool parseMarker(QStringView text, uint8_t style, int expected, ParaState *out);

// A state's first slot in the reader's table of formats (of 1024 slots).
size_t formatSlot(const CharState &s)
{
    uint64_t w[3];
    std::memcpy(w, &s, sizeof w);
    uint64_t h = w[0] * 0x9E3779B97F4A7C15ull;
    h = (h ^ w[1]) * 0xC2B2AE3D27D4EB4Full;
    h = (h ^ w[2]) * 0x165667B19E3779F9ull;
    return size_t(h >> 54);
}
size_t qHash(const ParaState &s, size_t seed = 0) { return qHashBits(&s, sizeof s, seed); }

struct GroupState
{
    CharState chr;
    ParaState para;
    Dest dest = Dest::Text;
    uint8_t uc = 1;
    int32_t fieldLink = 0;   // a field's hyperlink, for its \fldrslt
};

struct FontEntry
{
    QString name;
    int charset = -1;
};

enum class Kw : uint16_t {
    // header and document
    rtf, ansi, mac, pc, pca, ansicpg, deff, uc, u, bin,
    // groups and destinations
    fonttbl, colortbl, pict, shppict, object, result, field, fldinst, fldrslt, pn, pntext, listtext,
    skipDest,
    // fonts and colours
    f, fcharset, red, green, blue,
    // characters
    plain, fs, b, i, ul, uld, uldb, ulw, uldash, uldashd, uldashdd, ulwave, ulth, ulnone, strike,
    cf, highlight, cb, super, sub, nosupersub,
    // paragraphs
    pard, par, line, tab, page, cell, row, ql, qc, qr, qj, li, ri, fi, sa, sb, sl, slmult, tx, tb, tqr, tqc, tqdec,
    // numbering
    pnlvlblt, pnlvlbody, pnlvlcont, pnlvl, pndec, pnlcltr, pnucltr, pnlcrm, pnucrm, pnstart, pntxta, pntxtb,
    // pictures
    pngblip, jpegblip, otherblip, picw, pich, picwgoal, pichgoal, picscalex, picscaley,
    // characters by name
    emdash, endash, bullet, lquote, rquote, ldblquote, rdblquote, emspace, enspace, qmspace, zwj, zwnj,
    ltrmark, rtlmark,
};

struct KwEntry
{
    const char *name;
    Kw kw;
};

// Sorted by name (strcmp order) for the binary search in lookup().
constexpr KwEntry kKeywords[] = {
    {"aftncn", Kw::skipDest}, {"aftnsep", Kw::skipDest}, {"aftnsepc", Kw::skipDest},
    {"annotation", Kw::skipDest}, {"ansi", Kw::ansi}, {"ansicpg", Kw::ansicpg}, {"atnauthor", Kw::skipDest},
    {"atndate", Kw::skipDest}, {"atnicn", Kw::skipDest}, {"atnid", Kw::skipDest}, {"atnparent", Kw::skipDest},
    {"atnref", Kw::skipDest}, {"atntime", Kw::skipDest}, {"atrfend", Kw::skipDest},
    {"atrfstart", Kw::skipDest}, {"author", Kw::skipDest}, {"b", Kw::b}, {"bin", Kw::bin},
    {"bkmkend", Kw::skipDest}, {"bkmkstart", Kw::skipDest}, {"blipuid", Kw::skipDest}, {"blue", Kw::blue},
    {"bullet", Kw::bullet}, {"buptim", Kw::skipDest}, {"cb", Kw::cb}, {"cell", Kw::cell}, {"cf", Kw::cf},
    {"chcbpat", Kw::cb}, {"colorschememapping", Kw::skipDest}, {"colortbl", Kw::colortbl},
    {"comment", Kw::skipDest}, {"company", Kw::skipDest}, {"creatim", Kw::skipDest},
    {"datastore", Kw::skipDest}, {"deff", Kw::deff}, {"dibitmap", Kw::otherblip}, {"doccomm", Kw::skipDest},
    {"emdash", Kw::emdash}, {"emfblip", Kw::otherblip}, {"emspace", Kw::emspace}, {"endash", Kw::endash},
    {"enspace", Kw::enspace}, {"f", Kw::f}, {"fcharset", Kw::fcharset}, {"fi", Kw::fi}, {"field", Kw::field},
    {"filetbl", Kw::skipDest}, {"fldinst", Kw::fldinst}, {"fldrslt", Kw::fldrslt}, {"fonttbl", Kw::fonttbl},
    {"footer", Kw::skipDest}, {"footerf", Kw::skipDest}, {"footerl", Kw::skipDest}, {"footerr", Kw::skipDest},
    {"footnote", Kw::skipDest}, {"fs", Kw::fs}, {"ftncn", Kw::skipDest}, {"ftnsep", Kw::skipDest},
    {"ftnsepc", Kw::skipDest}, {"generator", Kw::skipDest}, {"green", Kw::green}, {"header", Kw::skipDest},
    {"headerf", Kw::skipDest}, {"headerl", Kw::skipDest}, {"headerr", Kw::skipDest},
    {"highlight", Kw::highlight}, {"i", Kw::i}, {"info", Kw::skipDest}, {"jpegblip", Kw::jpegblip},
    {"keywords", Kw::skipDest}, {"latentstyles", Kw::skipDest}, {"ldblquote", Kw::ldblquote}, {"li", Kw::li},
    {"lin", Kw::li}, {"line", Kw::line}, {"listoverridetable", Kw::skipDest}, {"listtable", Kw::skipDest},
    {"listtext", Kw::listtext}, {"lquote", Kw::lquote}, {"ltrmark", Kw::ltrmark}, {"mac", Kw::mac},
    {"macpict", Kw::otherblip}, {"mmathPr", Kw::skipDest}, {"nestcell", Kw::cell}, {"nestrow", Kw::row},
    {"nonshppict", Kw::skipDest}, {"nosupersub", Kw::nosupersub}, {"objclass", Kw::skipDest},
    {"objdata", Kw::skipDest}, {"object", Kw::object}, {"objname", Kw::skipDest}, {"operator", Kw::skipDest},
    {"page", Kw::page}, {"par", Kw::par}, {"pard", Kw::pard}, {"pc", Kw::pc}, {"pca", Kw::pca},
    {"pgdsctbl", Kw::skipDest}, {"pich", Kw::pich}, {"pichgoal", Kw::pichgoal}, {"picprop", Kw::skipDest},
    {"picscalex", Kw::picscalex}, {"picscaley", Kw::picscaley}, {"pict", Kw::pict}, {"picw", Kw::picw},
    {"picwgoal", Kw::picwgoal}, {"plain", Kw::plain}, {"pmmetafile", Kw::otherblip}, {"pn", Kw::pn},
    {"pncard", Kw::pndec}, {"pndec", Kw::pndec}, {"pngblip", Kw::pngblip}, {"pnlcltr", Kw::pnlcltr},
    {"pnlcrm", Kw::pnlcrm}, {"pnlvl", Kw::pnlvl}, {"pnlvlblt", Kw::pnlvlblt}, {"pnlvlbody", Kw::pnlvlbody},
    {"pnlvlcont", Kw::pnlvlcont}, {"pnord", Kw::pndec}, {"pnordt", Kw::pndec}, {"pnseclvl", Kw::skipDest},
    {"pnstart", Kw::pnstart}, {"pntext", Kw::pntext}, {"pntxta", Kw::pntxta}, {"pntxtb", Kw::pntxtb},
    {"pnucltr", Kw::pnucltr},
    {"pnucrm", Kw::pnucrm}, {"printim", Kw::skipDest}, {"private", Kw::skipDest}, {"qc", Kw::qc},
    {"qd", Kw::qj}, {"qj", Kw::qj}, {"ql", Kw::ql}, {"qmspace", Kw::qmspace}, {"qr", Kw::qr},
    {"rdblquote", Kw::rdblquote}, {"red", Kw::red}, {"result", Kw::result}, {"revtbl", Kw::skipDest},
    {"revtim", Kw::skipDest}, {"ri", Kw::ri}, {"rin", Kw::ri}, {"row", Kw::row}, {"rquote", Kw::rquote},
    {"rsidtbl", Kw::skipDest}, {"rtf", Kw::rtf}, {"rtlmark", Kw::rtlmark}, {"rxe", Kw::skipDest},
    {"sa", Kw::sa}, {"sb", Kw::sb}, {"sect", Kw::page}, {"shppict", Kw::shppict}, {"sl", Kw::sl},
    {"slmult", Kw::slmult}, {"strike", Kw::strike}, {"striked", Kw::strike}, {"stylesheet", Kw::skipDest},
    {"sub", Kw::sub}, {"subject", Kw::skipDest}, {"super", Kw::super}, {"tab", Kw::tab}, {"tb", Kw::tb},
    {"tc", Kw::skipDest}, {"template", Kw::skipDest}, {"themedata", Kw::skipDest}, {"title", Kw::skipDest},
    {"tqc", Kw::tqc}, {"tqdec", Kw::tqdec}, {"tqr", Kw::tqr}, {"tx", Kw::tx}, {"txe", Kw::skipDest},
    {"u", Kw::u}, {"uc", Kw::uc}, {"ul", Kw::ul}, {"uld", Kw::uld}, {"uldash", Kw::uldash},
    {"uldashd", Kw::uldashd}, {"uldashdd", Kw::uldashdd}, {"uldb", Kw::uldb}, {"ulnone", Kw::ulnone},
    {"ulth", Kw::ulth}, {"ulw", Kw::ulw}, {"ulwave", Kw::ulwave}, {"userprops", Kw::skipDest},
    {"wbitmap", Kw::otherblip}, {"wgrffmtfilter", Kw::skipDest}, {"wmetafile", Kw::otherblip},
    {"xe", Kw::skipDest}, {"xmlnstbl", Kw::skipDest}, {"zwj", Kw::zwj}, {"zwnj", Kw::zwnj},
};

constexpr int compareWords(const char *a, const char *b)
{
    while (*a && *a == *b) {
        ++a;
        ++b;
    }
    return int(static_cast<unsigned char>(*a)) - int(static_cast<unsigned char>(*b));
}
static_assert(std::is_sorted(std::begin(kKeywords), std::end(kKeywords),
                             [](const KwEntry &a, const KwEntry &b) { return compareWords(a.name, b.name) < 0; }),
              "the keyword table must stay sorted for the binary search");

// The keywords in an open-addressing table keyed by their first 16 characters, so
// that a control word costs one probe or two; longer words go to the binary search.
// Letter n of a word is byte n % 8 of a (the first eight) or b (the next eight).
struct KwKey
{
    uint64_t a = 0, b = 0;
    constexpr bool operator==(const KwKey &) const = default;
};

constexpr KwKey kwKey(const char *word)
{
    KwKey k;
    for (size_t n = 0; n < 16 && word[n]; ++n)
        (n < 8 ? k.a : k.b) |= uint64_t(static_cast<unsigned char>(word[n])) << (8 * (n % 8));
    return k;
}

constexpr size_t kwSlot(const KwKey &k)
{
    return size_t((k.a * 0xC4CEB9FE1A85EC53ull ^ k.b * 0xC2B2AE3D27D4EB4Full) >> 54);
}

// The commonest words of rich-edit and word processor documents, which go into the
// table first and so are found at the first probe.
constexpr const char *kCommonWords[] = {
    "par", "pard", "f", "fs", "b", "i", "ul", "ulnone", "cf", "u", "tab", "line", "li", "fi", "ri", "ql", "qc",
    "qr", "qj", "plain", "cb", "highlight", "uc", "pntext", "listtext", "super", "sub", "nosupersub", "strike",
    "sa", "sb", "cell", "bullet", "fonttbl", "pnlvlblt",
};

struct KwTable
{
    static constexpr size_t kSize = 1024; // the slot above takes 10 bits
    struct Slot
    {
        KwKey key;
        Kw kw = Kw::rtf;
        bool used = false;
    };
    std::array<Slot, kSize> entries{};

    constexpr KwTable()
    {
        for (const char *common : kCommonWords) {
            for (const KwEntry &e : kKeywords) {
                if (kwKey(e.name) == kwKey(common))
                    add(e);
            }
        }
        for (const KwEntry &e : kKeywords) {
            if (find(kwKey(e.name)) < 0)
                add(e);
        }
    }
    constexpr void add(const KwEntry &e)
    {
        size_t len = 0;
        while (e.name[len])
            ++len;
        if (len > 16)
            return;
        const KwKey key = kwKey(e.name);
        size_t i = kwSlot(key);
        while (entries[i].used)
            i = (i + 1) % kSize;
        entries[i] = {key, e.kw, true};
    }
    // The index of a key's slot, or -1; probes counts the slots looked at.
    constexpr int find(const KwKey &key, int *probes = nullptr) const
    {
        for (size_t i = kwSlot(key), n = 1;; i = (i + 1) % kSize, ++n) {
            if (probes)
                *probes = int(n);
            if (!entries[i].used)
                return -1;
            if (entries[i].key == key)
                return int(i);
        }
    }
};
constexpr KwTable kKwTable;
static_assert([] {
    for (const char *common : kCommonWords) {
        int probes = 0;
        if (kKwTable.find(kwKey(common), &probes) < 0 || probes != 1)
            return false;
    }
    return true;
}(), "every common word must be a keyword found at the first probe");
constexpr KwKey kKeyU = kwKey("u");
constexpr KwKey kKeyBin = kwKey("bin");

// The keyword of a word of up to 16 letters, by its key.
inline bool lookup(const KwKey &key, Kw *out)
{
    const int slot = kKwTable.find(key);
    if (slot < 0)
        return false;
    *out = kKwTable.entries[size_t(slot)].kw;
    return true;
}

// The keyword of a longer word.
bool lookupLong(const char *word, Kw *out)
{
    const KwEntry *it = std::lower_bound(std::begin(kKeywords), std::end(kKeywords), word,
                                         [](const KwEntry &e, const char *w) { return std::strcmp(e.name, w) < 0; });
    if (it == std::end(kKeywords) || std::strcmp(it->name, word) != 0)
        return false;
    *out = it->kw;
    return true;
}

// ASCII characters that are text as they stand (not a control character, "\\", "{"
// or "}"), and the values of hex digits (-1 for other characters).
constexpr std::array<bool, 128> kPlainAscii = [] {
    std::array<bool, 128> t{};
    for (int c = 0x20; c < 0x80; ++c)
        t[size_t(c)] = c != '\\' && c != '{' && c != '}';
    return t;
}();
constexpr std::array<int8_t, 128> kHexDigit = [] {
    std::array<int8_t, 128> t{};
    for (int c = 0; c < 128; ++c)
        t[size_t(c)] = c >= '0' && c <= '9' ? int8_t(c - '0')
                     : c >= 'a' && c <= 'f' ? int8_t(c - 'a' + 10)
                     : c >= 'A' && c <= 'F' ? int8_t(c - 'A' + 10)
                                            : int8_t(-1);
    return t;
}();


int hexValue(char16_t c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A text cut at its cap loses a character whose surrogate pair the cap split.
void dropCutSurrogate(QString &s, qsizetype cap)
{
    if (s.size() >= cap && s.back().isHighSurrogate())
        s.chop(1);
}

int clampTwips(int v) { return std::clamp(v, -kMaxTwips, kMaxTwips); }

// A format keeps its hash once it has been compared, and the copy that each
// insertText() or insertBlock() makes of it shares that hash: so the document finds
// the format in its collection without hashing every property again, run after run.
void keepHash(const QTextFormat &f)
{
    QTextFormat other(f.type());
    other.setProperty(QTextFormat::UserProperty, 1);
    (void)(f == other);
}

class Reader
{
public:
    /// Reads into the document, or with doc null only the text, into text.
    Reader(QTextDocument *doc, bool rawBytes, QString *text = nullptr)
        : m_doc(doc), m_cursor(doc ? QTextCursor(doc) : QTextCursor()), m_text(text), m_rawBytes(rawBytes)
    {
        m_stack.reserve(64);
        m_run.resize(4096);
    }

    void run(const char16_t *begin, const char16_t *end);

private:
    // Parsing
    void controlWord();
    bool plainText();
    bool textSpan();
    void keyword(Kw kw, bool hasParam, int param, bool starred);
    bool charProperty(Kw kw, bool hasParam, int param);
    void openGroup();
    void closeGroup();
    void textChar(char16_t c);
    void byteChar(unsigned char b);
    void unicodeChar(char16_t c);
    void special(char16_t c);
    void setDest(Dest d);

    // Text in the current font's code page
    const CodePageDecoder &decoder();
    void dropLeadByte();

    // Output
    void appendText(char16_t c);
    void checkFormat();
    void flushRun();
    void ensureBlock();
    void paragraphBreak();
    void finishParagraph();
    // The formats of the states met so far, each made once. A reference stays
    // valid until the next call.
    const QTextCharFormat &charFormat(const CharState &s);
    QTextCharFormat makeCharFormat(const CharState &s) const;
    const QTextBlockFormat &blockFormat(const ParaState &s);
    void finishPicture();
    void listTextEnded(const GroupState &inner);

    // Tables
    void commitFontEntry();
    void tablesChanged()
    {
        ++m_formatGeneration;
        codePagesChanged();
    }
    void codePagesChanged()
    {
        m_decoderFont = INT32_MIN;
        ++m_decoderGeneration;
    }

    QTextDocument *m_doc;
    QTextCursor m_cursor;
    QString *m_text;              // the text alone, where there is no document
    bool m_rawBytes;
    const char16_t *m_pos = nullptr;
    const char16_t *m_end = nullptr;

    GroupState m_st;
    std::vector<GroupState> m_stack;
    int m_overflow = 0;           // groups opened past kMaxDepth
    int m_overflowSkip = 0;       // the overflow level of a skipped destination, 0 = none
    Dest m_overflowSavedDest = Dest::Text;
    bool m_star = false;          // a \* was just read
    int m_skip = 0;               // \uN fallback characters still to drop
    int m_leadByte = -1;          // pending first byte of a double-byte character

    int m_ansiCodePage = 1252;
    int m_deff = 0;
    QHash<int, FontEntry> m_fonts;
    QList<QColor> m_colors;
    QStringList m_links;

    // The font table entry being read
    int m_fontNum = -1;
    QString m_fontName;
    int m_fontCharset = -1;
    bool m_fontOpen = false;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_colorParts = false;

    // The decoder of the current font, cached while the font stays the same
    int32_t m_decoderFont = INT32_MIN;
    // The decoders of the last fonts met, by font number; a slot of an older
    // generation (before the font table or the code page changed) is empty.
    struct FontDecoder
    {
        int32_t font = 0;
        uint32_t generation = 0;
        const CodePageDecoder *decoder = nullptr;
        bool symbol = false;
    };
    std::array<FontDecoder, 16> m_fontDecoders{};
    uint32_t m_decoderGeneration = 1;
    std::array<std::pair<int, const CodePageDecoder *>, 4> m_pages = [] {
        std::array<std::pair<int, const CodePageDecoder *>, 4> empty;
        empty.fill({INT_MIN, nullptr}); // no page has this number
        return empty;
    }();
    size_t m_nextPage = 0;
    const CodePageDecoder *m_decoder = nullptr;
    bool m_symbolFont = false;

    // Pending tab kind (\tqr, \tqc, \tqdec) for the next \tx
    uint32_t m_tabKind = TabLeft;

    QString m_fieldInst;

    // Picture
    struct Picture
    {
        QByteArray data;
        int nibble = -1;
        int type = 0; // 1 png, 2 jpeg, 3 other
        int w = 0, h = 0, goalW = 0, goalH = 0, scaleX = 100, scaleY = 100;
    } m_pict;
    int m_imageCount = 0;

    // Output state
    // The run's text so far: a plain buffer that keeps its size from run to run.
    std::vector<char16_t> m_run;
    size_t m_runLength = 0;
    CharState m_runState;
    bool m_charDirty = true;
    QTextCharFormat m_runFormat;
    // The character formats made so far, found by their state: kFormatSlots slots,
    // probed from the state's hash for at most kFormatProbes slots, the first
    // evicted when all are taken, so that a lookup's cost is bounded whatever the
    // input. A slot of an older generation (before the tables changed) is empty.
    struct FormatSlot
    {
        CharState state;
        uint32_t generation = 0;
        QTextCharFormat format;
    };
    static constexpr size_t kFormatSlots = 1024;
    static constexpr size_t kFormatProbes = 4;
    std::vector<FormatSlot> m_formatSlots; // made at the first format
    uint32_t m_formatGeneration = 1;
    QHash<ParaState, QTextBlockFormat> m_blockFormats;
    bool m_pendingBreak = false;  // a \par whose new block is not made yet
    ParaState m_blockPara;        // the properties the current block was made with
    bool m_blockHasFormat = false;
    // The list the last paragraph joined: one part (a QTextList) of a whole list
    QTextList *m_list = nullptr;
    uint8_t m_listStyle = NoList;
    char16_t m_listPrefix = 0, m_listSuffix = 0;
    int m_listStart = 1;          // the first number of the whole list
    int m_listNext = 1;           // the number of its next paragraph
    int m_listItems = 0;          // paragraphs in m_list
    int m_listBlock = -1;         // block number of the list's last paragraph

    // A word processor's list marker ({\listtext}) read as a list for its paragraph.
    // It stays pending across the \pard that usually follows it.
    QString m_listText;
    // A {\pntext} gives only the number of a \pn paragraph.
    ParaState m_marker;           // list, listPrefix, listSuffix and listStart only
    bool m_markerPending = false;
    bool m_markerFromPn = false;
    QString m_pnText;
};

void Reader::run(const char16_t *begin, const char16_t *end)
{
    m_pos = begin;
    m_end = end;
    if (m_doc)
        m_cursor.beginEditBlock();
    while (m_pos < m_end) {
        const char16_t c = *m_pos++;
        switch (c) {
        case '{':
            openGroup();
            break;
        case '}':
            closeGroup();
            break;
        case '\\':
            if (m_pos < m_end && *m_pos == '\'' && plainText()) {
                --m_pos;
                if (textSpan())
                    break;
                ++m_pos;
            }
            controlWord();
            break;
        case '\r':
        case '\n':
            break;
        default:
            if (c >= 0x20 && plainText()) {
                --m_pos;
                if (textSpan())
                    break;
                ++m_pos;
            }
            textChar(c);
            break;
        }
    }
    dropLeadByte();
    flushRun();
    if (!m_pendingBreak)
        finishParagraph();
    if (m_doc)
        m_cursor.endEditBlock();
}

// True where text goes straight into the run: shown text, no fallback characters
// to skip, no half of a double-byte character pending, not the Symbol font.
bool Reader::plainText()
{
    if (m_st.dest != Dest::Text || m_skip != 0 || m_leadByte >= 0)
        return false;
    if (m_st.chr.font != m_decoderFont || !m_decoder)
        decoder();
    return !m_symbolFont;
}

// Plain text, line breaks of the source, and the \'hh escapes and raw bytes of a
// single-byte code page, straight into the run; false when it took nothing.
// The text from p on, up to stop, into out (which has room for stop - p characters):
// plain characters, line breaks of the source (dropped), and on a single-byte page
// the \'hh escapes and raw bytes (raw), decoded by d. Returns where it stopped: at
// stop, or at a character that is no text. An escape may end past stop, never past end.
template<bool SingleByte>
const char16_t *copyText(const char16_t *p, const char16_t *const stop, const char16_t *const end, char16_t *&out,
                         const CodePageDecoder &d, bool raw)
{
    while (p < stop) {
        const char16_t c = *p;
        // An escape first: in text of other scripts they follow one another.
        if (c != '\\' && (c < 0x80 ? kPlainAscii[c] : !raw)) {
            *out++ = c;
            ++p;
            continue;
        }
        char16_t ch;
        if (c == '\\') {
            if (!SingleByte || end - p < 4)
                break;
            // A \'hh escape: an apostrophe and two ASCII hex digits.
            int hi, lo;
            if constexpr (std::endian::native == std::endian::little) {
                uint64_t w;
                std::memcpy(&w, p, sizeof w);
                if ((w & 0xFF80FF80FFFF0000ull) != (uint64_t('\'') << 16))
                    break;
                hi = kHexDigit[(w >> 32) & 0x7F];
                lo = kHexDigit[w >> 48];
            } else {
                if (p[1] != '\'' || (p[2] | p[3]) >= 0x80)
                    break;
                hi = kHexDigit[p[2]];
                lo = kHexDigit[p[3]];
            }
            if ((hi | lo) < 0)
                break;
            ch = d.decodeByte(static_cast<unsigned char>(hi * 16 + lo));
            p += 4;
            if (ch >= 0x20) [[likely]] {
                *out++ = ch;
                continue;
            }
        } else if (c < 0x20) {
            if (c == '\t')
                *out++ = c;
            ++p; // line breaks of the source are no text, nor other control characters
            continue;
        } else if (SingleByte && raw && c >= 0x80 && c <= 0xFF) {
            ch = d.decodeByte(static_cast<unsigned char>(c));
            ++p;
        } else {
            break;
        }
        if (ch >= 0x20 || ch == '\t')
            *out++ = ch;
    }
    return p;
}

bool Reader::textSpan()
{
    const CodePageDecoder &d = *m_decoder;
    const char16_t *p = m_pos;
    const char16_t *const end = m_end;
    checkFormat(); // a change of format flushes the run before it grows
    while (p < end) {
        // Room for this stretch: never more characters out than in.
        const size_t room = size_t(std::min<qsizetype>(end - p, 65536));
        if (m_run.size() - m_runLength < room)
            m_run.resize(std::max(m_run.size() * 2, m_runLength + room));
        char16_t *const outBegin = m_run.data() + m_runLength;
        char16_t *out = outBegin;
        const char16_t *const stop = p + room;
        p = d.isDoubleByte() ? copyText<false>(p, stop, end, out, d, m_rawBytes)
                             : copyText<true>(p, stop, end, out, d, m_rawBytes);
        m_runLength += size_t(out - outBegin);
        if (p < stop)
            break; // at a character that is no text
    }
    const bool took = p != m_pos;
    m_pos = p;
    return took;
}

void Reader::controlWord()
{
    const auto isLetter = [](char16_t d) { return unsigned((d | 0x20) - 'a') < 26u; };
    const auto isDigit = [](char16_t d) { return unsigned(d - '0') < 10u; };
    const char16_t *p = m_pos;
    const char16_t *const end = m_end;
    if (p >= end)
        return;
    char16_t c = *p;
    if (!isLetter(c)) {
        m_pos = p + 1;
        special(c);
        return;
    }
    // The word, its first 16 letters making its key in the keyword table.
    const char16_t *const wordStart = p;
    KwKey key;
    unsigned shift = 0;
    do {
        key.a |= uint64_t(uint8_t(c)) << shift;
        shift += 8;
    } while (++p < end && shift < 64 && isLetter(c = *p));
    if (shift == 64 && p < end && isLetter(c = *p)) {
        shift = 0;
        do {
            key.b |= uint64_t(uint8_t(c)) << shift;
            shift += 8;
        } while (++p < end && shift < 64 && isLetter(c = *p));
        while (p < end && isLetter(*p))
            ++p;
    }
    const size_t len = size_t(p - wordStart);

    bool negative = false;
    if (p + 1 < end && *p == '-' && isDigit(p[1])) {
        negative = true;
        ++p;
    }
    const char16_t *const digits = p;
    int64_t value = 0;
    while (p < end && isDigit(*p)) {
        if (value < INT32_MAX)
            value = value * 10 + (*p - '0');
        ++p;
    }
    const bool hasParam = p != digits;
    value = std::min<int64_t>(value, INT32_MAX);
    const int param = int(negative ? -value : value);
    if (p < end && *p == ' ')
        ++p;
    m_pos = p;

    if (m_skip > 0 && !(len == 1 && key == kKeyU)) {
        // A control word, or \binN with its data, stands for one fallback character
        // of a \uN. Another \uN is a character of its own, never a fallback.
        --m_skip;
        if (hasParam && param > 0 && len == 3 && key == kKeyBin)
            m_pos += std::min<qsizetype>(param, m_end - m_pos);
        m_star = false;
        return;
    }

    const bool starred = m_star;
    m_star = false;
    Kw kw;
    bool known;
    if (len <= 16) {
        known = lookup(key, &kw);
    } else {
        // Longer than any keyword of the table: the binary search, for words of up to 32 letters.
        char word[33] = {};
        for (size_t n = 0; n < std::min<size_t>(len, 32); ++n)
            word[n] = char(wordStart[n]);
        known = len <= 32 && lookupLong(word, &kw);
    }
    if (!known) {
        // An unknown destination after \* is skipped whole; an unknown word alone is ignored.
        if (starred)
            setDest(Dest::Skip);
        return;
    }
    // Character properties, the commonest words, are set here at once.
    if (m_st.dest != Dest::FontTable && m_st.dest != Dest::Skip && charProperty(kw, hasParam, param))
        return;
    keyword(kw, hasParam, param, starred);
}

// Sets the character property a control word names; false for other words.
inline bool Reader::charProperty(Kw kw, bool hasParam, int param)
{
    CharState &chr = m_st.chr;
    const auto setFlag = [&](uint32_t bit) {
        const bool on = !hasParam || param != 0;
        chr.flags = on ? (chr.flags | bit) : (chr.flags & ~bit);
    };
    const auto setUnderline = [&](uint32_t ul) {
        if (hasParam && param == 0)
            ul = UlNone;
        chr.flags = (chr.flags & ~uint32_t(CharState::UlMask)) | (ul << CharState::UlShift);
    };
    const auto setVAlign = [&](uint32_t va) {
        chr.flags = (chr.flags & ~uint32_t(CharState::VaMask)) | (va << CharState::VaShift);
    };
    switch (kw) {
    case Kw::f:
        chr.font = param;
        break;
    case Kw::plain: {
        const int32_t link = chr.link;
        chr = CharState();
        chr.link = link; // \plain inside a field result keeps the link
        break;
    }
    case Kw::fs:
        chr.halfPoints = hasParam ? std::clamp(param, 2, 3276) : 24;
        break;
    case Kw::b:
        setFlag(CharState::Bold);
        break;
    case Kw::i:
        setFlag(CharState::Italic);
        break;
    case Kw::strike:
        setFlag(CharState::Strike);
        break;
    case Kw::ul:
        setUnderline(UlSingle);
        break;
    case Kw::uld:
        setUnderline(UlDotted);
        break;
    case Kw::uldb:
        setUnderline(UlDouble);
        break;
    case Kw::ulw:
        setUnderline(UlWords);
        break;
    case Kw::uldash:
        setUnderline(UlDash);
        break;
    case Kw::uldashd:
        setUnderline(UlDashDot);
        break;
    case Kw::uldashdd:
        setUnderline(UlDashDotDot);
        break;
    case Kw::ulwave:
        setUnderline(UlWave);
        break;
    case Kw::ulth:
        setUnderline(UlThick);
        break;
    case Kw::ulnone:
        setUnderline(UlNone);
        break;
    case Kw::cf:
        chr.fg = std::max(param, 0);
        break;
    case Kw::highlight:
    case Kw::cb:
        chr.bg = std::max(param, 0);
        break;
    case Kw::super:
        setVAlign(hasParam && param == 0 ? 0 : 1);
        break;
    case Kw::sub:
        setVAlign(hasParam && param == 0 ? 0 : 2);
        break;
    case Kw::nosupersub:
        setVAlign(0);
        break;
    default:
        return false;
    }
    m_charDirty = true;
    return true;
}

void Reader::special(char16_t c)
{
    if (m_skip > 0 && c != '\'') {
        --m_skip; // a control symbol is one fallback character
        return;
    }
    switch (c) {
    case '\'': {
        const int hi = m_pos < m_end ? hexValue(*m_pos) : -1;
        const int lo = hi >= 0 && m_pos + 1 < m_end ? hexValue(m_pos[1]) : -1;
        if (lo < 0)
            return; // not an escape: what follows reads as text
        m_pos += 2;
        byteChar(static_cast<unsigned char>(hi * 16 + lo));
        return;
    }
    case '*':
        m_star = true;
        return;
    case '\\':
    case '{':
    case '}':
        textChar(c);
        return;
    case '~':
        unicodeChar(0x00A0);
        return;
    case '-':
        unicodeChar(0x00AD);
        return;
    case '_':
        unicodeChar(0x2011);
        return;
    case '\r':
    case '\n':
        keyword(Kw::par, false, 0, false);
        return;
    case '\t':
        keyword(Kw::tab, false, 0, false);
        return;
    default:
        return; // \| \: and other symbols the rich-edit control does not show
    }
}

void Reader::setDest(Dest d)
{
    if (m_overflow == 0) {
        m_st.dest = d;
        return;
    }
    // Past the nesting limit a group shares its parent's state, so only skipping is
    // possible there: it ends with the group that started it. A table, picture or
    // field instruction that deep cannot be read, and its content is skipped whole.
    if (d != Dest::Text && m_overflowSkip == 0) {
        m_overflowSkip = m_overflow;
        m_overflowSavedDest = m_st.dest;
        m_st.dest = Dest::Skip;
    }
}

void Reader::openGroup()
{
    dropLeadByte();
    m_skip = 0;
    m_star = false;
    if (int(m_stack.size()) >= kMaxDepth) {
        ++m_overflow;
        return;
    }
    m_stack.push_back(m_st);
}

void Reader::closeGroup()
{
    dropLeadByte();
    m_skip = 0;
    m_star = false;
    if (m_overflow > 0) {
        if (m_overflow == m_overflowSkip) {
            m_st.dest = m_overflowSavedDest;
            m_overflowSkip = 0;
        }
        --m_overflow;
        return;
    }
    if (m_stack.empty())
        return; // a stray closing brace
    const GroupState inner = m_st;
    m_st = m_stack.back();
    m_stack.pop_back();
    // The document's own group has closed: its last paragraph, often without a
    // \par, keeps the properties it was given.
    if (m_stack.empty() && inner.dest == Dest::Text)
        m_st.para = inner.para;
    m_charDirty = true;
    // The decoder follows the font (and the font table's charset), which decoder() checks.

    switch (inner.dest) {
    case Dest::FontTable:
        commitFontEntry();
        break;
    case Dest::ColorTable:
        if (m_st.dest != Dest::ColorTable)
            tablesChanged();
        break;
    case Dest::PnDef:
        if (m_st.dest != Dest::PnDef) {
            m_st.para.list = inner.para.list;
            m_st.para.listPrefix = inner.para.listPrefix;
            m_st.para.listSuffix = inner.para.listSuffix;
            m_st.para.listStart = inner.para.listStart;
            m_st.para.listFromMarker = 0;
        }
        break;
    case Dest::PnBefore:
        if (m_st.dest == Dest::PnDef)
            m_st.para.listPrefix = inner.para.listPrefix;
        break;
    case Dest::PnAfter:
        if (m_st.dest == Dest::PnDef)
            m_st.para.listSuffix = inner.para.listSuffix;
        break;
    case Dest::ListText:
        if (m_st.dest != Dest::ListText)
            listTextEnded(inner);
        break;
    case Dest::PnText:
        if (m_st.dest != Dest::PnText && !m_markerPending) {
            // Only its number counts, read once the paragraph's style is known: the
            // document draws the marker itself.
            m_pnText = m_listText;
            m_markerPending = true;
            m_markerFromPn = true;
        }
        m_listText.clear();
        break;
    case Dest::FieldInst:
        if (m_st.dest != Dest::FieldInst) {
            // HYPERLINK "target" [switches]
            dropCutSurrogate(m_fieldInst, kMaxFieldInstruction);
            const QString inst = m_fieldInst.trimmed();
            m_fieldInst.clear();
            if (inst.startsWith(QLatin1String("HYPERLINK"), Qt::CaseInsensitive) && m_links.size() < kMaxLinks) {
                QString target = inst.mid(9).trimmed();
                if (target.startsWith(QLatin1Char('"'))) {
                    const qsizetype close = target.indexOf(QLatin1Char('"'), 1);
                    target = target.mid(1, close < 0 ? -1 : close - 1);
                } else {
                    target = target.section(QLatin1Char(' '), 0, 0);
                }
                if (!target.isEmpty()) {
                    m_links.append(target);
                    m_st.fieldLink = int(m_links.size());
                }
            }
        }
        break;
    case Dest::Pict:
        if (m_st.dest != Dest::Pict)
            finishPicture();
        break;
    default:
        break;
    }
}

void Reader::keyword(Kw kw, bool hasParam, int param, bool starred)
{
    // Inside the font table, \f and \fcharset describe the entry being read.
    if (m_st.dest == Dest::FontTable) {
        switch (kw) {
        case Kw::f:
            commitFontEntry();
            m_fontNum = param;
            m_fontOpen = true;
            return;
        case Kw::fcharset:
            m_fontCharset = param;
            codePagesChanged();
            return;
        case Kw::u:
        case Kw::uc:
        case Kw::bin:
            break;
        default:
            if (kw == Kw::skipDest || starred)
                setDest(Dest::Skip);
            return;
        }
    }
    if (m_st.dest == Dest::Skip) {
        if (kw == Kw::bin && hasParam && param > 0)
            m_pos += std::min<qsizetype>(param, m_end - m_pos);
        return;
    }
    const auto addTab = [&](uint32_t kind) {
        ParaState &p = m_st.para;
        if (p.tabCount < kMaxTabs && param > 0)
            p.tabs[p.tabCount++] = uint32_t(std::min(param, kMaxTwips)) | (kind << 24);
        m_tabKind = TabLeft;
    };

    switch (kw) {
    case Kw::rtf:
    case Kw::ansi:
        break;
    case Kw::mac:
        m_ansiCodePage = 10000;
        codePagesChanged();
        break;
    case Kw::pc:
    case Kw::pca:
        m_ansiCodePage = 437;
        codePagesChanged();
        break;
    case Kw::ansicpg:
        m_ansiCodePage = param;
        codePagesChanged();
        break;
    case Kw::deff:
        m_deff = param;
        m_charDirty = true;
        codePagesChanged();
        break;
    case Kw::uc:
        // A negative count is invalid: the count in force stays.
        if (hasParam && param >= 0)
            m_st.uc = uint8_t(std::min(param, kMaxUc));
        break;
    case Kw::u: {
        if (!hasParam)
            break;
        int v = param;
        if (v < 0)
            v += 65536;
        // Out of range: no character, and the fallback text shows instead.
        if (v >= 0 && v <= 0xFFFF) {
            // Word writes a Symbol font's glyph as its private-use code (U+F0B7 for
            // byte B7): it reads as the glyph's character, as the byte does.
            if (v >= 0xF020 && v <= 0xF0FF && (m_st.dest == Dest::Text || m_st.dest == Dest::ListText)
                && decoder().codePage() == kSymbolCodePage)
                v = m_decoder->decodeByte(static_cast<unsigned char>(v & 0xFF));
            unicodeChar(char16_t(v));
            m_skip = m_st.uc;
            // The usual fallback, one plain character, goes at once.
            if (m_skip == 1 && m_pos < m_end) {
                const char16_t next = *m_pos;
                if (next >= 0x20 && next != '\\' && next != '{' && next != '}') {
                    ++m_pos;
                    m_skip = 0;
                }
            }
        }
        break;
    }
    case Kw::bin: {
        const qsizetype n = hasParam && param > 0 ? std::min<qsizetype>(param, m_end - m_pos) : 0;
        if (m_st.dest == Dest::Pict) {
            for (qsizetype k = 0; k < n; ++k)
                m_pict.data.append(char(m_pos[k] & 0xFF));
        }
        m_pos += n;
        break;
    }

    case Kw::fonttbl:
        setDest(Dest::FontTable);
        m_fontOpen = false;
        break;
    case Kw::colortbl:
        setDest(Dest::ColorTable);
        m_colorParts = false;
        break;
    case Kw::pict:
        if (m_st.dest == Dest::Text) {
            setDest(Dest::Pict);
            m_pict = Picture();
        } else {
            setDest(Dest::Skip);
        }
        break;
    case Kw::shppict:
        break; // its \pict is read
    case Kw::object:
        setDest(Dest::Object);
        break;
    case Kw::result:
        if (m_st.dest == Dest::Object)
            setDest(Dest::Text);
        break;
    case Kw::field:
        break;
    case Kw::fldinst:
        setDest(Dest::FieldInst);
        m_fieldInst.clear();
        break;
    case Kw::fldrslt:
        m_st.chr.link = m_st.fieldLink;
        m_charDirty = true;
        break;
    case Kw::pn:
        setDest(Dest::PnDef);
        m_st.para.list = NoList;
        m_st.para.listPrefix = m_st.para.listSuffix = 0;
        m_st.para.listStart = 1;
        break;
    case Kw::pnstart:
        if (m_st.dest == Dest::PnDef)
            m_st.para.listStart = std::clamp(param, 0, kMaxListStart);
        break;
    case Kw::pntxtb:
        setDest(m_st.dest == Dest::PnDef ? Dest::PnBefore : Dest::Skip);
        break;
    case Kw::pntxta:
        setDest(m_st.dest == Dest::PnDef ? Dest::PnAfter : Dest::Skip);
        break;
    case Kw::pntext:
        if (m_st.dest == Dest::Text) {
            setDest(Dest::PnText);
            m_listText.clear();
        } else {
            setDest(Dest::Skip);
        }
        break;
    case Kw::listtext:
        if (m_st.dest == Dest::Text) {
            setDest(Dest::ListText);
            m_listText.clear();
        }
        break;
    case Kw::skipDest:
        setDest(Dest::Skip);
        break;

    case Kw::f:
        charProperty(kw, hasParam, param);
        break;
    case Kw::fcharset:
        break;
    case Kw::red:
        m_red = std::clamp(param, 0, 255);
        m_colorParts = true;
        break;
    case Kw::green:
        m_green = std::clamp(param, 0, 255);
        m_colorParts = true;
        break;
    case Kw::blue:
        m_blue = std::clamp(param, 0, 255);
        m_colorParts = true;
        break;

    case Kw::plain:
    case Kw::fs:
    case Kw::b:
    case Kw::i:
    case Kw::strike:
    case Kw::ul:
    case Kw::uld:
    case Kw::uldb:
    case Kw::ulw:
    case Kw::uldash:
    case Kw::uldashd:
    case Kw::uldashdd:
    case Kw::ulwave:
    case Kw::ulth:
    case Kw::ulnone:
    case Kw::cf:
    case Kw::highlight:
    case Kw::cb:
    case Kw::super:
    case Kw::sub:
    case Kw::nosupersub:
        charProperty(kw, hasParam, param);
        break;

    case Kw::pard:
        m_st.para = ParaState();
        m_tabKind = TabLeft;
        break;
    case Kw::par:
    case Kw::page:
    case Kw::row:
        if (m_st.dest == Dest::Text)
            paragraphBreak();
        break;
    case Kw::line:
        unicodeChar(QChar::LineSeparator);
        break;
    case Kw::tab:
    case Kw::cell:
        unicodeChar('\t');
        break;
    case Kw::ql:
        m_st.para.align = 0;
        break;
    case Kw::qc:
        m_st.para.align = 1;
        break;
    case Kw::qr:
        m_st.para.align = 2;
        break;
    case Kw::qj:
        m_st.para.align = 3;
        break;
    case Kw::li:
        m_st.para.li = clampTwips(param);
        break;
    case Kw::ri:
        m_st.para.ri = clampTwips(param);
        break;
    case Kw::fi:
        m_st.para.fi = clampTwips(param);
        break;
    case Kw::sa:
        m_st.para.sa = std::clamp(param, 0, kMaxTwips);
        break;
    case Kw::sb:
        m_st.para.sb = std::clamp(param, 0, kMaxTwips);
        break;
    case Kw::sl:
        m_st.para.sl = clampTwips(param);
        break;
    case Kw::slmult:
        m_st.para.slmult = hasParam && param != 0 ? 1 : 0;
        break;
    case Kw::tx:
        addTab(m_tabKind);
        break;
    case Kw::tb:
        addTab(TabLeft);
        break;
    case Kw::tqr:
        m_tabKind = TabRight;
        break;
    case Kw::tqc:
        m_tabKind = TabCenter;
        break;
    case Kw::tqdec:
        m_tabKind = TabDecimal;
        break;

    case Kw::pnlvlblt:
        if (m_st.dest == Dest::PnDef)
            m_st.para.list = Bullet;
        break;
    case Kw::pnlvlbody:
    case Kw::pnlvl:
        if (m_st.dest == Dest::PnDef && (m_st.para.list == NoList || m_st.para.list == Bullet))
            m_st.para.list = Decimal;
        break;
    case Kw::pnlvlcont:
        if (m_st.dest == Dest::PnDef)
            m_st.para.list = NoList;
        break;
    case Kw::pndec:
        if (m_st.dest == Dest::PnDef && m_st.para.list != Bullet)
            m_st.para.list = Decimal;
        break;
    case Kw::pnlcltr:
        if (m_st.dest == Dest::PnDef && m_st.para.list != Bullet)
            m_st.para.list = LowerAlpha;
        break;
    case Kw::pnucltr:
        if (m_st.dest == Dest::PnDef && m_st.para.list != Bullet)
            m_st.para.list = UpperAlpha;
        break;
    case Kw::pnlcrm:
        if (m_st.dest == Dest::PnDef && m_st.para.list != Bullet)
            m_st.para.list = LowerRoman;
        break;
    case Kw::pnucrm:
        if (m_st.dest == Dest::PnDef && m_st.para.list != Bullet)
            m_st.para.list = UpperRoman;
        break;

    case Kw::pngblip:
        m_pict.type = 1;
        break;
    case Kw::jpegblip:
        m_pict.type = 2;
        break;
    case Kw::otherblip:
        m_pict.type = 3;
        break;
    case Kw::picw:
        m_pict.w = std::clamp(param, 0, 1 << 20);
        break;
    case Kw::pich:
        m_pict.h = std::clamp(param, 0, 1 << 20);
        break;
    case Kw::picwgoal:
        m_pict.goalW = std::clamp(param, 0, kMaxTwips);
        break;
    case Kw::pichgoal:
        m_pict.goalH = std::clamp(param, 0, kMaxTwips);
        break;
    case Kw::picscalex:
        m_pict.scaleX = std::clamp(param, 1, 1000);
        break;
    case Kw::picscaley:
        m_pict.scaleY = std::clamp(param, 1, 1000);
        break;

    case Kw::emdash:
        unicodeChar(0x2014);
        break;
    case Kw::endash:
        unicodeChar(0x2013);
        break;
    case Kw::bullet:
        unicodeChar(0x2022);
        break;
    case Kw::lquote:
        unicodeChar(0x2018);
        break;
    case Kw::rquote:
        unicodeChar(0x2019);
        break;
    case Kw::ldblquote:
        unicodeChar(0x201C);
        break;
    case Kw::rdblquote:
        unicodeChar(0x201D);
        break;
    case Kw::emspace:
        unicodeChar(0x2003);
        break;
    case Kw::enspace:
        unicodeChar(0x2002);
        break;
    case Kw::qmspace:
        unicodeChar(0x2005);
        break;
    case Kw::zwj:
        unicodeChar(0x200D);
        break;
    case Kw::zwnj:
        unicodeChar(0x200C);
        break;
    case Kw::ltrmark:
        unicodeChar(0x200E);
        break;
    case Kw::rtlmark:
        unicodeChar(0x200F);
        break;
    }
}

const CodePageDecoder &Reader::decoder()
{
    const int32_t font = m_st.dest == Dest::FontTable ? INT32_MIN + 1 : m_st.chr.font;
    if (font != m_decoderFont || !m_decoder) {
        m_decoderFont = font;
        FontDecoder *known = nullptr;
        if (m_st.dest != Dest::FontTable) {
            known = &m_fontDecoders[uint32_t(font) % m_fontDecoders.size()];
            if (known->generation == m_decoderGeneration && known->font == font) {
                m_decoder = known->decoder;
                m_symbolFont = known->symbol;
                return *m_decoder;
            }
        }
        int cp = 0;
        m_symbolFont = false;
        if (m_st.dest == Dest::FontTable) {
            cp = m_fontCharset >= 0 ? codePageForCharset(m_fontCharset) : 0;
            if (cp == kSymbolCodePage)
                cp = 0; // a symbol font's own name is in the ANSI code page
        } else {
            const auto it = m_fonts.constFind(font < 0 ? m_deff : font);
            if (it != m_fonts.constEnd() && it->charset >= 0) {
                cp = codePageForCharset(it->charset);
                // Only the Symbol font has a known glyph map; other symbol fonts
                // (Wingdings and the like) keep their bytes in the private use area.
                if (cp == kSymbolCodePage) {
                    m_symbolFont = true;
                    if (it->name.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) != 0)
                        cp = kPrivateSymbolCodePage;
                }
            }
        }
        cp = cp ? cp : m_ansiCodePage;
        // The last few pages at hand, without the shared cache's lock.
        auto hit = std::find_if(m_pages.begin(), m_pages.end(), [cp](const auto &e) { return e.first == cp; });
        if (hit == m_pages.end()) {
            hit = m_pages.begin() + (m_nextPage++ % m_pages.size());
            *hit = {cp, &CodePageDecoder::forCodePage(cp)};
        }
        m_decoder = hit->second;
        if (known)
            *known = {font, m_decoderGeneration, m_decoder, m_symbolFont};
    }
    return *m_decoder;
}

void Reader::dropLeadByte()
{
    if (m_leadByte >= 0) {
        m_leadByte = -1;
        unicodeChar(0xFFFD);
    }
}

void Reader::textChar(char16_t c)
{
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    if (c < 0x20 && c != '\t')
        return;
    if (m_rawBytes && c >= 0x80 && c <= 0xFF) {
        byteChar(static_cast<unsigned char>(c));
        return;
    }
    if (m_leadByte >= 0) {
        if (c >= 0x40 && c < 0x80) {
            byteChar(static_cast<unsigned char>(c)); // a trail byte written as a plain character
            return;
        }
        dropLeadByte();
    }
    if (c == ';' && m_st.dest == Dest::FontTable) {
        commitFontEntry();
        return;
    }
    if (c == ';' && m_st.dest == Dest::ColorTable) {
        if (m_colors.size() < kMaxTableEntries)
            m_colors.append(m_colorParts ? QColor(m_red, m_green, m_blue) : QColor());
        m_red = m_green = m_blue = 0;
        m_colorParts = false;
        return;
    }
    if (c < 0x80 && (m_st.dest == Dest::Text || m_st.dest == Dest::ListText)) {
        decoder();
        if (m_symbolFont) {
            unicodeChar(m_decoder->decodeByte(static_cast<unsigned char>(c)));
            return;
        }
    }
    unicodeChar(c);
}

void Reader::byteChar(unsigned char b)
{
    if (m_skip > 0) {
        --m_skip;
        return;
    }
    switch (m_st.dest) {
    case Dest::Text:
    case Dest::FontTable:
    case Dest::FieldInst:
    case Dest::ListText:
    case Dest::PnText:
    case Dest::PnBefore:
    case Dest::PnAfter:
        break;
    case Dest::Pict:
        unicodeChar(b); // a hex digit of the picture data, or nothing
        return;
    default:
        return;
    }
    const CodePageDecoder &d = decoder();
    if (m_leadByte >= 0) {
        const char pair[2] = {char(m_leadByte), char(b)};
        m_leadByte = -1;
        QString s;
        d.decode(pair, 2, s);
        for (QChar ch : std::as_const(s))
            unicodeChar(ch.unicode());
        return;
    }
    if (d.isLeadByte(b)) {
        m_leadByte = b;
        return;
    }
    unicodeChar(d.decodeByte(b));
}

void Reader::unicodeChar(char16_t c)
{
    switch (m_st.dest) {
    case Dest::Text:
        if (c < 0x20 && c != '\t')
            return;
        if (c == QChar::ParagraphSeparator) {
            paragraphBreak();
            return;
        }
        appendText(c);
        return;
    case Dest::FontTable:
        // Only a literal ";" ends an entry (textChar); an escaped one is part of the name.
        if (m_fontName.size() < kMaxFontName) {
            m_fontName.append(QChar(c));
            m_fontOpen = true;
        }
        return;
    case Dest::FieldInst:
        if (m_fieldInst.size() < kMaxFieldInstruction)
            m_fieldInst.append(QChar(c));
        return;
    case Dest::ListText:
        if (m_listText.size() < kMaxListText) {
            m_listText.append(QChar(c));
            return;
        }
        // Too long for a marker: the group's text shows as text.
        m_st.dest = Dest::Text;
        for (const QChar ch : std::as_const(m_listText))
            unicodeChar(ch.unicode());
        m_listText.clear();
        unicodeChar(c);
        return;
    case Dest::PnText:
        if (m_listText.size() < kMaxListText)
            m_listText.append(QChar(c));
        return;
    case Dest::PnBefore:
        if (!m_st.para.listPrefix && c > 0x20)
            m_st.para.listPrefix = c;
        return;
    case Dest::PnAfter:
        if (!m_st.para.listSuffix && c > 0x20)
            m_st.para.listSuffix = c;
        return;
    case Dest::Pict: {
        const int v = hexValue(c);
        if (v < 0)
            return;
        if (m_pict.nibble < 0) {
            m_pict.nibble = v;
        } else {
            m_pict.data.append(char(m_pict.nibble * 16 + v));
            m_pict.nibble = -1;
        }
        return;
    }
    default:
        return;
    }
}

void Reader::commitFontEntry()
{
    if (m_fontOpen && m_fontNum >= 0) {
        if (m_fonts.size() < kMaxTableEntries || m_fonts.contains(m_fontNum)) {
            FontEntry &e = m_fonts[m_fontNum];
            dropCutSurrogate(m_fontName, kMaxFontName);
            e.name = m_fontName.trimmed();
            e.charset = m_fontCharset;
        }
        tablesChanged();
    }
    m_fontOpen = false;
    m_fontNum = -1;
    m_fontName.clear();
    m_fontCharset = -1;
}

void Reader::appendText(char16_t c)
{
    checkFormat();
    if (m_runLength == m_run.size())
        m_run.resize(m_run.size() * 2);
    m_run[m_runLength++] = c;
}

void Reader::checkFormat()
{
    if (!m_charDirty)
        return;
    m_charDirty = false;
    if (m_st.chr == m_runState)
        return;
    flushRun();
    m_runState = m_st.chr;
}

void Reader::flushRun()
{
    if (m_runLength == 0)
        return;
    ensureBlock();
    if (m_text) {
        m_text->append(reinterpret_cast<const QChar *>(m_run.data()), qsizetype(m_runLength));
        m_runLength = 0;
        return;
    }
    // The document copies the text: a view of the buffer is enough.
    m_cursor.insertText(QString::fromRawData(reinterpret_cast<const QChar *>(m_run.data()), qsizetype(m_runLength)),
                        charFormat(m_runState));
    m_runLength = 0;
}

void Reader::ensureBlock()
{
    if (!m_pendingBreak)
        return;
    m_pendingBreak = false;
    if (m_text) {
        m_text->append(QChar::ParagraphSeparator);
        return;
    }
    m_blockPara = layoutOf(m_st.para);
    m_blockHasFormat = true;
    m_cursor.insertBlock(blockFormat(m_blockPara), charFormat(m_st.chr));
}

void Reader::paragraphBreak()
{
    dropLeadByte();
    flushRun();
    ensureBlock();
    finishParagraph();
    m_pendingBreak = true;
}

void Reader::finishParagraph()
{
    // The paragraph's properties are those in force at its end, with the list its
    // marker made, if any.
    ParaState para = m_st.para;
    if (m_markerPending) {
        m_markerPending = false;
        if (m_text)
            return; // no list in the text
        if (!m_markerFromPn) {
            para.list = m_marker.list;
            para.listPrefix = m_marker.listPrefix;
            para.listSuffix = m_marker.listSuffix;
            para.listStart = m_marker.listStart;
            para.listFromMarker = 1;
        } else if (para.list != NoList && para.list != Bullet) {
            ParaState marker;
            if (parseMarker(m_pnText, para.list, -1, &marker) && marker.list == para.list) {
                para.listStart = marker.listStart;
                para.listFromMarker = 1;
            }
        }
    }
    if (para.list == Bullet) {
        para.listPrefix = para.listSuffix = 0;
        para.listStart = 1;
    }
    if (m_text)
        return;
    const ParaState layout = layoutOf(para);
    if (!m_blockHasFormat || !(m_blockPara == layout)) {
        if (m_blockHasFormat || !(layout == ParaState()))
            m_cursor.setBlockFormat(blockFormat(layout));
        m_blockPara = layout;
        m_blockHasFormat = true;
    }
    const uint8_t style = para.list;
    if (style == NoList) {
        m_list = nullptr;
        return;
    }
    const int number = m_cursor.blockNumber();
    const bool sameKind = m_list && m_listBlock == number - 1 && m_listStyle == style
                          && m_listPrefix == para.listPrefix && m_listSuffix == para.listSuffix;
    // A marker shows its paragraph's number, which goes on from the one before; the
    // numbering of a \pn paragraph goes on while its definition stays the same.
    const bool continues = sameKind
                           && (style == Bullet
                               || (para.listFromMarker ? para.listStart == m_listNext : para.listStart == m_listStart));
    if (!continues)
        m_listStart = m_listNext = para.listStart;
    if (continues && m_listItems < (style == Bullet ? kBulletChunk : kNumberChunk)) {
        m_list->add(m_cursor.block());
        ++m_listItems;
    } else {
        QTextListFormat lf;
        switch (style) {
        case Bullet: lf.setStyle(QTextListFormat::ListDisc); break;
        case Decimal: lf.setStyle(QTextListFormat::ListDecimal); break;
        case LowerAlpha: lf.setStyle(QTextListFormat::ListLowerAlpha); break;
        case UpperAlpha: lf.setStyle(QTextListFormat::ListUpperAlpha); break;
        case LowerRoman: lf.setStyle(QTextListFormat::ListLowerRoman); break;
        default: lf.setStyle(QTextListFormat::ListUpperRoman); break;
        }
        if (style != Bullet) {
            lf.setNumberPrefix(para.listPrefix ? QString(QChar(para.listPrefix)) : QString());
            lf.setNumberSuffix(para.listSuffix ? QString(QChar(para.listSuffix)) : QString());
        }
        if (m_listNext != 1)
            lf.setProperty(kListStartProperty, m_listNext);
        // The paragraph's own left indent places the text; the list adds none.
        lf.setIndent(0);
        m_list = m_cursor.createList(lf);
        m_listStyle = style;
        m_listPrefix = para.listPrefix;
        m_listSuffix = para.listSuffix;
        m_listItems = 1;
    }
    ++m_listNext;
    m_listBlock = number;
}


int romanValue(QStringView s)
{
    int total = 0;
    int prev = 0;
    for (qsizetype k = s.size() - 1; k >= 0; --k) {
        int v = 0;
        switch (s[k].toLower().unicode()) {
        case 'i': v = 1; break;
        case 'v': v = 5; break;
        case 'x': v = 10; break;
        case 'l': v = 50; break;
        case 'c': v = 100; break;
        case 'd': v = 500; break;
        case 'm': v = 1000; break;
        default: return 0;
        }
        total += v < prev ? -v : v;
        prev = std::max(prev, v);
    }
    return total;
}

// A list marker as word processors write it ("•", "1.", "a)", "(iv)"): the list
// it stands for, or false when it is some other text. A letter that may be a roman
// number ("i", "v") is read in the given style, and in the other only where it is the
// expected number of a list of that other kind.
bool parseMarker(QStringView text, uint8_t currentStyle, int expected, ParaState *out)
{
    text = text.trimmed();
    if (text.isEmpty())
        return false;
    const QChar first = text.front();
    if (text.size() == 1 || (text.size() == 2 && first.isHighSurrogate())) {
        const char32_t c = text.size() == 2 ? QChar::surrogateToUcs4(text[0], text[1]) : first.unicode();
        if (c == 'o' || (!QChar::isLetterOrNumber(c) && !QStringView(u".,;:!?()").contains(first))) {
            out->list = Bullet;
            return true;
        }
    }
    qsizetype k = 0;
    const bool paren = text[k] == u'(';
    if (paren)
        ++k;
    const qsizetype bodyStart = k;
    while (k < text.size() && text[k].isLetterOrNumber() && text[k].unicode() < 0x80)
        ++k;
    const QStringView body = text.mid(bodyStart, k - bodyStart);
    char16_t suffix = 0;
    if (k < text.size() && (text[k] == u'.' || text[k] == u')'))
        suffix = text[k++].unicode();
    if (body.isEmpty() || body.size() > 8 || k != text.size() || (paren && suffix != u')'))
        return false;
    int number = 0;
    uint8_t style = NoList;
    const bool lower = body.front().isLower();
    if (body.front().isDigit()) {
        for (const QChar d : body) {
            if (!d.isDigit())
                return false;
            number = number * 10 + d.digitValue();
        }
        style = Decimal;
    } else {
        const int roman = romanValue(body);
        const bool alphaList = currentStyle == LowerAlpha || currentStyle == UpperAlpha;
        const bool romanList = currentStyle == LowerRoman || currentStyle == UpperRoman;
        const bool alphaNext = body.size() == 1 && alphaList
                               && (expected < 0 || expected == body.front().toLower().unicode() - 'a' + 1);
        const bool romanNext = romanList && (expected < 0 || roman == expected);
        if (roman > 0 && (body.size() > 1 || romanNext || (body.front().toLower() == u'i' && !alphaNext))) {
            number = roman;
            style = lower ? LowerRoman : UpperRoman;
        } else if (body.size() == 1 && body.front().isLetter()) {
            number = body.front().toLower().unicode() - 'a' + 1;
            style = lower ? LowerAlpha : UpperAlpha;
        } else {
            return false;
        }
    }
    if (number > kMaxListStart)
        return false;
    out->list = style;
    out->listPrefix = paren ? u'(' : 0;
    out->listSuffix = suffix;
    out->listStart = number;
    return true;
}


void Reader::listTextEnded(const GroupState &inner)
{
    ParaState marker;
    if (parseMarker(m_listText, m_list ? m_listStyle : uint8_t(NoList), m_listNext, &marker)) {
        // The list draws the marker; the tab after it goes too.
        m_marker = marker;
        m_markerPending = true;
        m_markerFromPn = false;
    } else {
        // Some other text: it shows as it is, in the marker's format.
        const GroupState outer = m_st;
        m_st = inner;
        m_st.dest = Dest::Text;
        m_charDirty = true;
        for (const QChar ch : std::as_const(m_listText))
            unicodeChar(ch.unicode());
        m_st = outer;
        m_charDirty = true;
    }
    m_listText.clear();
}

const QTextCharFormat &Reader::charFormat(const CharState &s)
{
    if (m_formatSlots.empty())
        m_formatSlots.resize(kFormatSlots);
    const size_t home = formatSlot(s);
    FormatSlot *slot = nullptr;
    for (size_t k = 0; k < kFormatProbes; ++k) {
        FormatSlot &candidate = m_formatSlots[(home + k) % kFormatSlots];
        if (candidate.generation != m_formatGeneration) {
            slot = &candidate;
            break;
        }
        if (candidate.state == s)
            return candidate.format;
    }
    if (!slot)
        slot = &m_formatSlots[home];
    slot->state = s;
    slot->generation = m_formatGeneration;
    slot->format = makeCharFormat(s);
    keepHash(slot->format);
    return slot->format;
}

QTextCharFormat Reader::makeCharFormat(const CharState &s) const
{
    QTextCharFormat f;
    // A font missing from the table reads as the default font, as the rich-edit control shows it.
    auto font = m_fonts.constFind(s.font < 0 ? m_deff : s.font);
    if (font == m_fonts.constEnd())
        font = m_fonts.constFind(m_deff);
    if (font != m_fonts.constEnd()) {
        // Text in the Symbol font was read as the Unicode characters of its glyphs,
        // which the installed Symbol font does not draw: it shows in the default font.
        const auto isSymbolFont = [](const FontEntry &e) {
            return e.charset >= 0 && codePageForCharset(e.charset) == kSymbolCodePage;
        };
        if (isSymbolFont(*font) && font->name.compare(QLatin1String("Symbol"), Qt::CaseInsensitive) == 0) {
            const auto def = m_fonts.constFind(m_deff);
            font = def != m_fonts.constEnd() && !isSymbolFont(*def) ? def : m_fonts.constEnd();
        }
    }
    if (font != m_fonts.constEnd()) {
        if (!font->name.isEmpty())
            f.setFontFamilies(QStringList{font->name});
        const int cp = font->charset >= 0 ? codePageForCharset(font->charset) : 0;
        if (font->charset > 0 && cp != 0 && cp != kSymbolCodePage)
            f.setProperty(kCharsetProperty, font->charset);
    }
    f.setFontPointSize(s.halfPoints / 2.0);
    if (s.flags & CharState::Bold)
        f.setFontWeight(QFont::Bold);
    if (s.flags & CharState::Italic)
        f.setFontItalic(true);
    if (s.flags & CharState::Strike)
        f.setFontStrikeOut(true);
    switch ((s.flags & CharState::UlMask) >> CharState::UlShift) {
    case UlSingle: f.setUnderlineStyle(QTextCharFormat::SingleUnderline); break;
    case UlDotted: f.setUnderlineStyle(QTextCharFormat::DotLine); break;
    case UlDash: f.setUnderlineStyle(QTextCharFormat::DashUnderline); break;
    case UlDashDot: f.setUnderlineStyle(QTextCharFormat::DashDotLine); break;
    case UlDashDotDot: f.setUnderlineStyle(QTextCharFormat::DashDotDotLine); break;
    case UlWave: f.setUnderlineStyle(QTextCharFormat::WaveUnderline); break;
    case UlDouble:
        f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        f.setProperty(kUnderlineKindProperty, int(UnderlineDouble));
        break;
    case UlWords:
        f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        f.setProperty(kUnderlineKindProperty, int(UnderlineWords));
        break;
    case UlThick:
        f.setUnderlineStyle(QTextCharFormat::SingleUnderline);
        f.setProperty(kUnderlineKindProperty, int(UnderlineThick));
        break;
    default: break;
    }
    switch ((s.flags & CharState::VaMask) >> CharState::VaShift) {
    case 1: f.setVerticalAlignment(QTextCharFormat::AlignSuperScript); break;
    case 2: f.setVerticalAlignment(QTextCharFormat::AlignSubScript); break;
    default: break;
    }
    // An empty entry (usually the first) is the automatic colour; a table that
    // starts with a real colour, as older rich-edit versions wrote it, gives \cf0 that colour.
    if (s.fg >= 0 && s.fg < m_colors.size() && m_colors.at(s.fg).isValid())
        f.setForeground(m_colors.at(s.fg));
    if (s.bg > 0 && s.bg < m_colors.size() && m_colors.at(s.bg).isValid())
        f.setBackground(m_colors.at(s.bg));
    if (s.link > 0 && s.link <= m_links.size()) {
        f.setAnchor(true);
        f.setAnchorHref(m_links.at(s.link - 1));
    }
    return f;
}

const QTextBlockFormat &Reader::blockFormat(const ParaState &p)
{
    const auto cached = m_blockFormats.constFind(p);
    if (cached != m_blockFormats.constEnd())
        return *cached;
    if (m_blockFormats.size() > 4096)
        m_blockFormats.clear();

    QTextBlockFormat f;
    switch (p.align) {
    case 1: f.setAlignment(Qt::AlignHCenter); break;
    case 2: f.setAlignment(Qt::AlignRight); break;
    case 3: f.setAlignment(Qt::AlignJustify); break;
    default: break; // left, the default: no property, so Qt's own default stays in force
    }
    if (p.li)
        f.setLeftMargin(p.li / kTwipsPerPixel);
    if (p.ri)
        f.setRightMargin(p.ri / kTwipsPerPixel);
    if (p.fi) {
        if (p.list != NoList)
            f.setProperty(kListFirstIndentProperty, p.fi / kTwipsPerPixel);
        else
            f.setTextIndent(p.fi / kTwipsPerPixel);
    }
    if (p.sb)
        f.setTopMargin(p.sb / kTwipsPerPixel);
    if (p.sa)
        f.setBottomMargin(p.sa / kTwipsPerPixel);
    if (p.sl != 0) {
        if (p.slmult) {
            if (p.sl > 0)
                f.setLineHeight(p.sl * 100.0 / 240.0, QTextBlockFormat::ProportionalHeight);
        } else if (p.sl > 0) {
            f.setLineHeight(p.sl / kTwipsPerPixel, QTextBlockFormat::MinimumHeight);
        } else {
            f.setLineHeight(-p.sl / kTwipsPerPixel, QTextBlockFormat::FixedHeight);
        }
    }
    // RTF places tab stops from the paragraph's left edge, Qt from the start of the
    // first line. A hanging first line's first tab stops at the left indent, as in
    // Word, unless a tab stop of its own comes first.
    const int lineStart = p.li + (p.list == NoList ? p.fi : 0);
    QList<QTextOption::Tab> tabs;
    bool hangingTab = p.fi < 0 && p.list == NoList;
    for (int k = 0; k < p.tabCount; ++k) {
        const int at = int(p.tabs[k] & 0xFFFFFF) - lineStart;
        if (at <= 0)
            continue;
        if (at <= -p.fi)
            hangingTab = false;
        const double pos = at / kTwipsPerPixel;
        switch (p.tabs[k] >> 24) {
        case TabRight: tabs.append(QTextOption::Tab(pos, QTextOption::RightTab)); break;
        case TabCenter: tabs.append(QTextOption::Tab(pos, QTextOption::CenterTab)); break;
        case TabDecimal: tabs.append(QTextOption::Tab(pos, QTextOption::DelimiterTab, QLatin1Char('.'))); break;
        default: tabs.append(QTextOption::Tab(pos, QTextOption::LeftTab)); break;
        }
    }
    if (hangingTab)
        tabs.append(QTextOption::Tab(-p.fi / kTwipsPerPixel, QTextOption::LeftTab));
    if (!tabs.isEmpty()) {
        std::stable_sort(tabs.begin(), tabs.end(),
                         [](const QTextOption::Tab &a, const QTextOption::Tab &b) { return a.position < b.position; });
        f.setTabPositions(tabs);
    }
    keepHash(f);
    return *m_blockFormats.insert(p, f);
}

void Reader::finishPicture()
{
    Picture pict = std::move(m_pict);
    m_pict = Picture();
    if (pict.type != 1 && pict.type != 2)
        return; // metafiles and device bitmaps are not shown
    QImage image;
    if (!image.loadFromData(pict.data, pict.type == 1 ? "PNG" : "JPEG") || image.isNull())
        return;
    dropLeadByte();
    flushRun();
    ensureBlock();
    if (m_text) {
        m_text->append(QChar::ObjectReplacementCharacter);
        return;
    }
    const QString name = QStringLiteral("rtfimage:%1").arg(++m_imageCount);
    m_doc->addResource(QTextDocument::ImageResource, QUrl(name), image);
    QTextImageFormat f;
    f.merge(charFormat(m_st.chr));
    f.setName(name);
    const double w = pict.goalW > 0 ? pict.goalW / kTwipsPerPixel : image.width();
    const double h = pict.goalH > 0 ? pict.goalH / kTwipsPerPixel : image.height();
    f.setWidth(w * pict.scaleX / 100.0);
    f.setHeight(h * pict.scaleY / 100.0);
    m_cursor.insertImage(f);
}

void readInto(const char16_t *begin, const char16_t *end, QTextDocument *doc, bool rawBytes)
{
    const bool undo = doc->isUndoRedoEnabled();
    doc->setUndoRedoEnabled(false);
    doc->clear();
    {
        Reader reader(doc, rawBytes);
        reader.run(begin, end);
    }
    doc->setUndoRedoEnabled(undo);
}

QString plainTextOf(const char16_t *begin, const char16_t *end, bool rawBytes)
{
    QString text;
    text.reserve((end - begin) / 2);
    {
        Reader reader(nullptr, rawBytes, &text);
        reader.run(begin, end);
    }
    // As QTextDocument::toPlainText() gives it: paragraphs and line breaks as "\n",
    // non-breaking spaces as spaces.
    for (QChar &c : text) {
        switch (c.unicode()) {
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
        case 0xFDD0: // the marks of a frame's start and end, which the document reads
        case 0xFDD1: // as block breaks
            c = u'\n';
            break;
        case QChar::Nbsp:
            c = u' ';
            break;
        default:
            break;
        }
    }
    return text;
}

} // namespace

QString plainText(QStringView rtf)
{
    const auto *p = reinterpret_cast<const char16_t *>(rtf.data());
    return plainTextOf(p, p + rtf.size(), false);
}

QString plainText(const QByteArray &rtf)
{
    const QString text = QString::fromLatin1(rtf);
    const auto *p = reinterpret_cast<const char16_t *>(text.constData());
    return plainTextOf(p, p + text.size(), true);
}

void read(QStringView rtf, QTextDocument *doc)
{
    const auto *p = reinterpret_cast<const char16_t *>(rtf.data());
    readInto(p, p + rtf.size(), doc, false);
}

void read(const QByteArray &rtf, QTextDocument *doc)
{
    const QString text = QString::fromLatin1(rtf);
    const auto *p = reinterpret_cast<const char16_t *>(text.constData());
    readInto(p, p + text.size(), doc, true);
}

} // namespace vavo::rtf
