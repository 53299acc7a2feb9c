#pragma once
// Text in Paradox tables is stored in the table's DOS or Windows code page.
#include <QByteArrayView>
#include <QString>

#include <array>

namespace vavo::paradox {

/// A single-byte code page: decodes table bytes to Unicode.
class CodePage {
public:
    /// Code pages 1252, 437 and 850 are built in; other single-byte pages are
    /// taken from Qt's codecs when it has them. An unknown number falls back to
    /// 1252 and reports known() == false.
    explicit CodePage(int number = 1252);

    int number() const { return m_number; }
    bool known() const { return m_known; }
    QString decode(QByteArrayView bytes) const;

private:
    int m_number;
    bool m_known = true;
    std::array<char16_t, 128> m_high{};
};

} // namespace vavo::paradox
