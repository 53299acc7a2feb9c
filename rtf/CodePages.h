#pragma once
// Windows code pages as RTF names them: the font charset to code page map, byte
// decoding for \'hh escapes, and the cp1252 encoding the writer uses.

#include <QByteArray>
#include <QString>

#include <array>
#include <memory>

namespace vavo::rtf {

/// The code page a font's \fcharsetN selects; 0 when the charset names none
/// (the caller then falls back to \ansicpg). Symbol fonts (charset 2) give
/// kSymbolCodePage.
int codePageForCharset(int charset);

inline constexpr int kSymbolCodePage = 42; // the Windows "symbol" pseudo code page
/// Symbol fonts other than Symbol itself (Wingdings and the like): byte b reads as
/// U+F000 + b, the private-use slot Windows gives a symbol font's glyph b.
inline constexpr int kPrivateSymbolCodePage = 0xF000;

/// The cp1252 byte for a character, or -1 when cp1252 has none. ASCII maps to itself.
int cp1252Byte(char16_t c);

/// Decodes bytes of one code page. Single-byte pages go through a 256-entry
/// table; double-byte pages (932, 936, 949, 950, 1361) through a converter.
/// Decoders are cached and shared; never null.
class CodePageDecoder
{
public:
    static const CodePageDecoder &forCodePage(int codePage);

    int codePage() const { return m_codePage; }
    bool isDoubleByte() const { return m_doubleByte; }
    /// True when byte b opens a two-byte character on this page.
    bool isLeadByte(unsigned char b) const { return m_doubleByte && m_lead[b]; }
    /// Single-byte decode (also the answer for a lone byte on a double-byte page).
    char16_t decodeByte(unsigned char b) const { return m_table[b]; }
    /// Appends the decoded bytes to out.
    void decode(const char *bytes, qsizetype n, QString &out) const;

private:
    explicit CodePageDecoder(int codePage);
    int m_codePage = 1252;
    bool m_doubleByte = false;
    std::array<char16_t, 256> m_table{};
    std::array<bool, 256> m_lead{};
    QByteArray m_converterName;
    bool m_useIconv = false;
};

} // namespace vavo::rtf
