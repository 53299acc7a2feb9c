#pragma once
// File and folder names made from sector, topic and memo titles, safe on Linux,
// Windows and macOS alike.

#include <QSet>
#include <QString>

namespace vavo::transfer {

/// The longest file or folder name, in UTF-8 bytes: the smallest of the three systems'
/// limits (ext4 counts 255 bytes, NTFS and HFS+ 255 UTF-16 units, which a UTF-8 count
/// never undercounts).
constexpr int kMaxNameBytes = 255;

/// The name's text made safe, without extension or length limit: Unicode composed form
/// (NFC); the characters no system takes in a name (/ \ : * ? " < > |, control
/// characters, a lone surrogate) each become "_"; no blanks at either end and no dots at
/// the end (Windows drops them); a leading dot becomes "_" (hidden on Unix); a name
/// reserved on Windows (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or without an
/// extension) gets "_" after its reserved part; an empty result is "_".
QString cleanName(const QString &text);

/// `stem + suffix + extension` within maxBytes UTF-8 bytes: the stem is cut at a
/// character boundary (a letter with its accents, an emoji with its modifiers stay
/// whole), and the cut end is cleaned again.
QString fitName(const QString &stem, const QString &suffix, const QString &extension, int maxBytes = kMaxNameBytes);

/// The names taken in one folder. Names are compared as Windows and macOS compare them,
/// without regard to case; a name that is taken gets " (2)", " (3)"... before its
/// extension, so the same titles in the same order always give the same names.
class NameSet {
public:
    explicit NameSet(int maxBytes = kMaxNameBytes) : m_maxBytes(maxBytes) {}

    /// Marks a name as taken (for example index.html beside the sector folders).
    void reserve(const QString &name);
    /// A free, safe name for text with the extension (".rtf", or empty for a folder),
    /// and takes it.
    QString claim(const QString &text, const QString &extension = {});

private:
    static QString key(const QString &name);

    QSet<QString> m_taken;
    int m_maxBytes;
};

} // namespace vavo::transfer
