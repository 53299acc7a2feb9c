#include "CodePages.h"

#include <QMutex>
#include <QStringDecoder>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

namespace vavo::rtf {

namespace {

// cp1252 bytes 0x80..0x9F; the five holes map to the C1 control of the same value,
// as Windows' own conversion does.
constexpr char16_t kCp1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
    0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
    0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

// The Symbol font's glyphs as Unicode, bytes 0x20..0xFF (0 = no character).
constexpr char16_t kSymbol[224] = {
    0x0020, 0x0021, 0x2200, 0x0023, 0x2203, 0x0025, 0x0026, 0x220B, // 20
    0x0028, 0x0029, 0x2217, 0x002B, 0x002C, 0x2212, 0x002E, 0x002F,
    0x0030, 0x0031, 0x0032, 0x0033, 0x0034, 0x0035, 0x0036, 0x0037, // 30
    0x0038, 0x0039, 0x003A, 0x003B, 0x003C, 0x003D, 0x003E, 0x003F,
    0x2245, 0x0391, 0x0392, 0x03A7, 0x0394, 0x0395, 0x03A6, 0x0393, // 40
    0x0397, 0x0399, 0x03D1, 0x039A, 0x039B, 0x039C, 0x039D, 0x039F,
    0x03A0, 0x0398, 0x03A1, 0x03A3, 0x03A4, 0x03A5, 0x03C2, 0x03A9, // 50
    0x039E, 0x03A8, 0x0396, 0x005B, 0x2234, 0x005D, 0x22A5, 0x005F,
    0x203E, 0x03B1, 0x03B2, 0x03C7, 0x03B4, 0x03B5, 0x03C6, 0x03B3, // 60
    0x03B7, 0x03B9, 0x03D5, 0x03BA, 0x03BB, 0x03BC, 0x03BD, 0x03BF,
    0x03C0, 0x03B8, 0x03C1, 0x03C3, 0x03C4, 0x03C5, 0x03D6, 0x03C9, // 70
    0x03BE, 0x03C8, 0x03B6, 0x007B, 0x007C, 0x007D, 0x223C, 0x0000,
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 // 80
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,                 // 90
    0x20AC, 0x03D2, 0x2032, 0x2264, 0x2044, 0x221E, 0x0192, 0x2663, // A0
    0x2666, 0x2665, 0x2660, 0x2194, 0x2190, 0x2191, 0x2192, 0x2193,
    0x00B0, 0x00B1, 0x2033, 0x2265, 0x00D7, 0x221D, 0x2202, 0x2022, // B0
    0x00F7, 0x2260, 0x2261, 0x2248, 0x2026, 0x23D0, 0x23AF, 0x21B5,
    0x2135, 0x2111, 0x211C, 0x2118, 0x2297, 0x2295, 0x2205, 0x2229, // C0
    0x222A, 0x2283, 0x2287, 0x2284, 0x2282, 0x2286, 0x2208, 0x2209,
    0x2220, 0x2207, 0x00AE, 0x00A9, 0x2122, 0x220F, 0x221A, 0x22C5, // D0
    0x00AC, 0x2227, 0x2228, 0x21D4, 0x21D0, 0x21D1, 0x21D2, 0x21D3,
    0x25CA, 0x2329, 0x00AE, 0x00A9, 0x2122, 0x2211, 0x239B, 0x239C, // E0
    0x239D, 0x23A1, 0x23A2, 0x23A3, 0x23A7, 0x23A8, 0x23A9, 0x23AA,
    0x0000, 0x232A, 0x222B, 0x2320, 0x23AE, 0x2321, 0x239E, 0x239F, // F0
    0x23A0, 0x23A4, 0x23A5, 0x23A6, 0x23AB, 0x23AC, 0x23AD, 0x0000,
};

const char *converterName(int codePage)
{
    switch (codePage) {
    case 437: return "IBM437";
    case 874: return "windows-874";
    case 932: return "windows-932";
    case 936: return "windows-936";
    case 949: return "windows-949";
    case 950: return "windows-950";
    case 1250: return "windows-1250";
    case 1251: return "windows-1251";
    case 1253: return "windows-1253";
    case 1254: return "windows-1254";
    case 1255: return "windows-1255";
    case 1256: return "windows-1256";
    case 1257: return "windows-1257";
    case 1258: return "windows-1258";
    case 1361: return "JOHAB";
    case 10000: return "macintosh";
    default: return nullptr;
    }
}

bool leadByte(int codePage, unsigned b)
{
    switch (codePage) {
    case 932: return (b >= 0x81 && b <= 0x9F) || (b >= 0xE0 && b <= 0xFC);
    case 936:
    case 949:
    case 950: return b >= 0x81 && b <= 0xFE;
    case 1361: return (b >= 0x84 && b <= 0xD3) || (b >= 0xD8 && b <= 0xDE) || (b >= 0xE0 && b <= 0xF9);
    default: return false;
    }
}

// glibc's iconv, for the pages Qt's converter does not know (Johab).
QString iconvDecode(const QByteArray &name, const char *bytes, qsizetype n)
{
    QString out;
    iconv_t cd = iconv_open("UTF-16LE", name.constData());
    if (cd == iconv_t(-1))
        return QString(n, QChar::ReplacementCharacter);
    out.resize(n);
    char *in = const_cast<char *>(bytes);
    size_t inLeft = size_t(n);
    char *dst = reinterpret_cast<char *>(out.data());
    size_t outLeft = size_t(n) * 2;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG || outLeft < 2)
            break;
        // An invalid or cut-off sequence: show one replacement and go on.
        *reinterpret_cast<char16_t *>(dst) = 0xFFFD;
        dst += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
    }
    iconv_close(cd);
    out.resize((dst - reinterpret_cast<char *>(out.data())) / 2);
    return out;
}

} // namespace

int codePageForCharset(int charset)
{
    switch (charset) {
    case 0: return 1252;
    case 2: return kSymbolCodePage;
    case 77: return 10000;
    case 128: return 932;
    case 129: return 949;
    case 130: return 1361;
    case 134: return 936;
    case 136: return 950;
    case 161: return 1253;
    case 162: return 1254;
    case 163: return 1258;
    case 177: return 1255;
    case 178: return 1256;
    case 186: return 1257;
    case 204: return 1251;
    case 222: return 874;
    case 238: return 1250;
    case 255: return 437;
    default: return 0;
    }
}

int cp1252Byte(char16_t c)
{
    if (c < 0x80 || (c >= 0xA0 && c <= 0xFF))
        return c;
    if (c < 0x0152 || (c > 0x2122 && c != 0x20AC))
        return -1; // outside the span of cp1252's extra characters
    // The extra characters sorted, for a binary search.
    static const auto sorted = [] {
        std::array<std::pair<char16_t, uint8_t>, 32> t{};
        for (int i = 0; i < 32; ++i)
            t[size_t(i)] = {kCp1252High[i], uint8_t(0x80 + i)};
        std::sort(t.begin(), t.end());
        return t;
    }();
    const auto it = std::lower_bound(sorted.begin(), sorted.end(), std::pair<char16_t, uint8_t>(c, 0));
    return it != sorted.end() && it->first == c ? it->second : -1;
}

CodePageDecoder::CodePageDecoder(int codePage)
    : m_codePage(codePage)
{
    for (int b = 0; b < 0x80; ++b)
        m_table[b] = char16_t(b);
    if (codePage == kPrivateSymbolCodePage) {
        for (int b = 0x20; b < 0x100; ++b)
            m_table[b] = char16_t(0xF000 + b);
        return;
    }
    if (codePage == kSymbolCodePage) {
        for (int b = 0; b < 0x20; ++b)
            m_table[b] = char16_t(b);
        for (int b = 0x20; b < 0x100; ++b)
            m_table[b] = kSymbol[b - 0x20] ? kSymbol[b - 0x20] : char16_t(0xF000 + b);
        return;
    }
    if (codePage == 1252 || !converterName(codePage)) {
        m_codePage = 1252;
        for (int b = 0x80; b < 0xA0; ++b)
            m_table[b] = kCp1252High[b - 0x80];
        for (int b = 0xA0; b < 0x100; ++b)
            m_table[b] = char16_t(b);
        return;
    }
    m_converterName = converterName(codePage);
    m_useIconv = !QStringDecoder(m_converterName.constData()).isValid();
    for (int b = 0x80; b < 0x100; ++b)
        m_lead[b] = leadByte(codePage, unsigned(b));
    m_doubleByte = codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 1361;
    // The upper half in one conversion: on a single-byte page each byte gives one
    // character (an unmapped one gives U+FFFD).
    char high[128];
    for (int b = 0; b < 128; ++b)
        high[b] = char(0x80 + b);
    QString decoded;
    if (!m_doubleByte) {
        if (m_useIconv) {
            decoded = iconvDecode(m_converterName, high, 128);
        } else {
            QStringDecoder dec(m_converterName.constData(), QStringConverter::Flag::Stateless);
            decoded = dec.decode(QByteArrayView(high, 128));
        }
    }
    for (int b = 0x80; b < 0x100; ++b) {
        if (decoded.size() == 128) {
            m_table[b] = decoded.at(b - 0x80).unicode();
            continue;
        }
        // Byte by byte: a double-byte page, whose lone bytes are the single-byte
        // characters (and lead bytes show as U+FFFD until their pair is known).
        const char byte = char(b);
        if (m_doubleByte && m_lead[b]) {
            m_table[b] = 0xFFFD;
            continue;
        }
        QString one;
        if (m_useIconv) {
            one = iconvDecode(m_converterName, &byte, 1);
        } else {
            QStringDecoder dec(m_converterName.constData(), QStringConverter::Flag::Stateless);
            one = dec.decode(QByteArrayView(&byte, 1));
        }
        m_table[b] = one.size() == 1 ? one.at(0).unicode() : char16_t(0xFFFD);
    }
}

void CodePageDecoder::decode(const char *bytes, qsizetype n, QString &out) const
{
    if (!m_doubleByte) {
        for (qsizetype i = 0; i < n; ++i)
            out.append(QChar(m_table[static_cast<unsigned char>(bytes[i])]));
        return;
    }
    if (m_useIconv) {
        out.append(iconvDecode(m_converterName, bytes, n));
        return;
    }
    // Stateless: a cut-off pair shows as a replacement character instead of
    // waiting inside the decoder for a byte that never comes.
    QStringDecoder dec(m_converterName.constData(), QStringConverter::Flag::Stateless);
    out.append(dec.decode(QByteArrayView(bytes, n)));
}

const CodePageDecoder &CodePageDecoder::forCodePage(int codePage)
{
    // Pages with no converter read as cp1252, so untrusted \ansicpgN values
    // cannot grow the cache.
    if (codePage != kSymbolCodePage && codePage != kPrivateSymbolCodePage && !converterName(codePage))
        codePage = 1252;
    // Built once per page and kept for the run: a handful of pages at most.
    static QMutex mutex;
    static std::map<int, std::unique_ptr<const CodePageDecoder>> cache;
    QMutexLocker lock(&mutex);
    std::unique_ptr<const CodePageDecoder> &d = cache[codePage];
    if (!d)
        d.reset(new CodePageDecoder(codePage));
    return *d;
}

} // namespace vavo::rtf
