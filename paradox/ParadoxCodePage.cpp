#include "ParadoxCodePage.h"

#include <QStringDecoder>

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace vavo::paradox {
namespace detail {
extern const char16_t kCp1252[128];
extern const char16_t kCp437[128];
extern const char16_t kCp850[128];
} // namespace detail

namespace {

// Letters and digits must read as themselves: that rules out EBCDIC and other pages
// no Paradox table is written in.
bool keepsAsciiLetters(const std::array<char16_t, 256> &table)
{
    for (int b = 0; b < 0x80; ++b) {
        const bool alnum = (b >= '0' && b <= '9') || (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
        if (alnum && table[b] != char16_t(b))
            return false;
    }
    return true;
}

// One iconv conversion to UTF-16; an invalid or cut-off sequence gives one U+FFFD
// and the conversion goes on after its first byte.
QString iconvDecode(iconv_t cd, QByteArrayView bytes)
{
    QString out(bytes.size(), Qt::Uninitialized); // never more characters than bytes
    char *in = const_cast<char *>(bytes.data());
    size_t inLeft = size_t(bytes.size());
    char *dst = reinterpret_cast<char *>(out.data());
    size_t outLeft = size_t(bytes.size()) * 2;
    while (inLeft > 0) {
        if (iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1))
            break;
        if (errno == E2BIG || outLeft < 2)
            break;
        *reinterpret_cast<char16_t *>(dst) = 0xFFFD;
        dst += 2;
        outLeft -= 2;
        ++in;
        --inLeft;
        iconv(cd, nullptr, nullptr, nullptr, nullptr); // back to the initial state
    }
    out.truncate(qsizetype((dst - reinterpret_cast<char *>(out.data())) / 2));
    return out;
}

QList<QByteArray> iconvNames(int number)
{
    return {"CP" + QByteArray::number(number), "IBM" + QByteArray::number(number),
            "WINDOWS-" + QByteArray::number(number)};
}

} // namespace

CodePage::CodePage(int number) : m_number(number)
{
    for (int b = 0; b < 0x80; ++b)
        m_table[b] = char16_t(b);
    const char16_t *builtIn = nullptr;
    switch (number) {
    case 1252: builtIn = detail::kCp1252; break;
    case 437: builtIn = detail::kCp437; break;
    case 850: builtIn = detail::kCp850; break;
    default: break;
    }
    if (builtIn) {
        std::copy(builtIn, builtIn + 128, m_table.begin() + 0x80);
        return;
    }
    if (number > 0 && (fromIconv(number) || fromQt(number))) {
        m_asciiLow = true;
        for (int b = 0; b < 0x80; ++b)
            m_asciiLow = m_asciiLow && m_table[b] == char16_t(b);
        return;
    }
    m_known = false;
    m_multiByteName.clear();
    for (int b = 0; b < 0x80; ++b)
        m_table[b] = char16_t(b);
    std::copy(detail::kCp1252, detail::kCp1252 + 128, m_table.begin() + 0x80);
}

bool CodePage::fromIconv(int number)
{
    for (const QByteArray &name : iconvNames(number)) {
        iconv_t cd = iconv_open("UTF-16LE", name.constData());
        if (cd == iconv_t(-1))
            continue;
        bool multiByte = false;
        bool usable = true;
        for (int b = 0; b < 0x100 && usable; ++b) {
            char byte = char(b);
            char *in = &byte;
            size_t inLeft = 1;
            char16_t unit[2] = {0, 0};
            char *dst = reinterpret_cast<char *>(unit);
            size_t outLeft = sizeof unit;
            iconv(cd, nullptr, nullptr, nullptr, nullptr);
            const bool converted = iconv(cd, &in, &inLeft, &dst, &outLeft) != size_t(-1);
            if (converted) {
                // One UTF-16 unit; anything else (a pair, nothing) is no character of a table's.
                m_table[b] = outLeft == 2 ? unit[0] : char16_t(0xFFFD);
            } else if (errno == EINVAL) {
                multiByte = true; // the first byte of a pair
                m_table[b] = 0xFFFD;
            } else {
                // A byte the page leaves undefined: C1 controls keep their value, as
                // Windows reads them; others are unknown.
                m_table[b] = b >= 0x80 && b < 0xA0 ? char16_t(b) : char16_t(0xFFFD);
            }
            if (b < 0x80 && b != 0 && m_table[b] == 0xFFFD)
                usable = false;
        }
        iconv_close(cd);
        if (!usable || !keepsAsciiLetters(m_table))
            continue;
        if (multiByte)
            m_multiByteName = name;
        return true;
    }
    return false;
}

bool CodePage::fromQt(int number)
{
    // Single-byte pages only, byte by byte.
    const QString names[] = {QStringLiteral("windows-%1").arg(number), QStringLiteral("IBM%1").arg(number),
                             QStringLiteral("cp%1").arg(number)};
    for (const QString &qname : names) {
        const QByteArray nameBytes = qname.toLatin1();
        const char *name = nameBytes.constData();
        if (!QStringDecoder(name).isValid())
            continue;
        bool singleByte = true;
        for (int b = 0; b < 0x100 && singleByte; ++b) {
            QStringDecoder decoder(name);
            const char byte = char(b);
            const QString text = decoder.decode(QByteArrayView(&byte, 1));
            if (text.size() != 1 || decoder.hasError())
                singleByte = false;
            else
                m_table[b] = text.at(0).unicode();
        }
        if (singleByte && keepsAsciiLetters(m_table))
            return true;
    }
    return false;
}

QString CodePage::decode(QByteArrayView bytes) const
{
    if (!m_multiByteName.isEmpty()) {
        iconv_t cd = iconv_open("UTF-16LE", m_multiByteName.constData());
        if (cd != iconv_t(-1)) {
            QString out = iconvDecode(cd, bytes);
            iconv_close(cd);
            return out;
        }
    }
    const auto *src = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
    if (!m_asciiLow) {
        QString out(n, Qt::Uninitialized);
        char16_t *dst = reinterpret_cast<char16_t *>(out.data());
        for (qsizetype i = 0; i < n; ++i)
            dst[i] = m_table[src[i]];
        return out;
    }
    // Qt widens ASCII and Latin-1 fast; only the bytes from 0x80 up need the table.
    QString out = QString::fromLatin1(bytes);
    char16_t *dst = nullptr;
    qsizetype i = 0;
    while (i < n) {
        if (i + 8 <= n) {
            quint64 word;
            std::memcpy(&word, src + i, 8);
            if (!(word & 0x8080808080808080ull)) {
                i += 8;
                continue;
            }
        }
        const unsigned char c = src[i];
        if (c >= 0x80) {
            if (!dst)
                dst = reinterpret_cast<char16_t *>(out.data());
            dst[i] = m_table[c];
        }
        ++i;
    }
    return out;
}

QList<int> CodePage::available()
{
    // DOS, Windows and the double-byte pages of the tables' era.
    static const int candidates[] = {437, 737, 775, 850, 852, 855, 857, 858, 860, 861, 862, 863, 864, 865,
                                     866, 869, 874, 932, 936, 949, 950, 1250, 1251, 1252, 1253, 1254, 1255,
                                     1256, 1257, 1258, 1361};
    QList<int> out;
    for (int number : candidates)
        if (CodePage(number).known())
            out << number;
    return out;
}

} // namespace vavo::paradox
