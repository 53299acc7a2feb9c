#include "ParadoxCodePage.h"

#include <QStringDecoder>

#include <algorithm>
#include <cstring>

namespace vavo::paradox {
namespace detail {
extern const char16_t kCp1252[128];
extern const char16_t kCp437[128];
extern const char16_t kCp850[128];
} // namespace detail

CodePage::CodePage(int number) : m_number(number)
{
    const char16_t *builtIn = nullptr;
    switch (number) {
    case 1252: builtIn = detail::kCp1252; break;
    case 437: builtIn = detail::kCp437; break;
    case 850: builtIn = detail::kCp850; break;
    default: break;
    }
    if (builtIn) {
        std::copy(builtIn, builtIn + 128, m_high.begin());
        return;
    }
    // Other single-byte pages: ask Qt's codecs byte by byte. A page Qt does not
    // know, or one that is not single-byte, falls back to 1252.
    const QString names[] = {QStringLiteral("windows-%1").arg(number), QStringLiteral("IBM%1").arg(number),
                             QStringLiteral("cp%1").arg(number)};
    for (const QString &qname : names) {
        const QByteArray nameBytes = qname.toLatin1();
        const char *name = nameBytes.constData();
        QStringDecoder probe(name);
        if (!probe.isValid())
            continue;
        bool singleByte = true;
        for (int b = 0x80; b < 0x100 && singleByte; ++b) {
            QStringDecoder decoder(name);
            const char byte = char(b);
            const QString text = decoder.decode(QByteArrayView(&byte, 1));
            if (text.size() != 1 || decoder.hasError())
                singleByte = false;
            else
                m_high[b - 0x80] = text.at(0).unicode();
        }
        if (singleByte)
            return;
    }
    m_known = false;
    std::copy(detail::kCp1252, detail::kCp1252 + 128, m_high.begin());
}

QString CodePage::decode(QByteArrayView bytes) const
{
    // Qt widens ASCII and Latin-1 fast; only the bytes from 0x80 up need the table.
    QString out = QString::fromLatin1(bytes);
    const auto *src = reinterpret_cast<const unsigned char *>(bytes.data());
    const qsizetype n = bytes.size();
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
            dst[i] = m_high[c - 0x80];
        }
        ++i;
    }
    return out;
}

} // namespace vavo::paradox
