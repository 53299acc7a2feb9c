#pragma once
// Text in Paradox tables is stored in the table's DOS or Windows code page.
#include <QByteArray>
#include <QByteArrayView>
#include <QList>
#include <QString>

#include <array>

namespace vavo::paradox {

/// A code page: decodes table bytes to Unicode.
class CodePage {
public:
    /// Code pages 1252, 437 and 850 are built in. Other pages come from the C
    /// library's converters (iconv: the DOS, Windows and Asian double-byte pages)
    /// or else from Qt's. A number neither knows, or a page that does not keep
    /// letters and digits where ASCII has them, falls back to 1252 and reports
    /// known() == false.
    explicit CodePage(int number = 1252);

    int number() const { return m_number; }
    bool known() const { return m_known; }
    QString decode(QByteArrayView bytes) const;

    /// The code pages Paradox tables may use that this machine knows, for messages.
    static QList<int> available();

private:
    bool fromIconv(int number);
    bool fromQt(int number);

    int m_number;
    bool m_known = true;
    bool m_asciiLow = true; // bytes below 0x80 are ASCII
    std::array<char16_t, 256> m_table{};
    QByteArray m_multiByteName; // set for double-byte pages: decoded through iconv
};

} // namespace vavo::paradox
