#pragma once
// Text format properties the codec keeps beyond what Qt models itself, so that a
// rich-edit document survives a read and a write unchanged.

#include <QTextFormat>

namespace vavo::rtf {

/// Character property: the font's \fcharset when it is neither 0 (ANSI) nor 2
/// (symbol). The writer lists the font with this charset again.
inline constexpr int kCharsetProperty = QTextFormat::UserProperty + 0x5201;

/// Character property: the underline kind Qt cannot draw (QTextCharFormat shows it
/// as a single underline).
inline constexpr int kUnderlineKindProperty = QTextFormat::UserProperty + 0x5202;
enum UnderlineKind { UnderlineDouble = 1, UnderlineWords = 2, UnderlineThick = 3 };

/// Block property of list paragraphs: the first-line indent (\fiN) in pixels.
/// Qt draws the list marker in the margin itself, so it is kept aside instead of
/// being applied as a text indent.
inline constexpr int kListFirstIndentProperty = QTextFormat::UserProperty + 0x5203;

/// List property: the number of the list's first paragraph, when it is not 1. Qt
/// numbers every list from 1 on screen; the writer numbers from here. A long list
/// is read as several lists of the same format, each starting where the one before
/// ended, so that its cost stays linear.
inline constexpr int kListStartProperty = QTextFormat::UserProperty + 0x5204;

/// Character property of a part of a body that the reader keeps without making it
/// editable text (a picture, an embedded object, a shape, a footnote, a bookmark, a
/// destination it does not know): its RTF as read, a balanced group (or a single
/// control word such as \chftn), which the writer puts back where the part stands.
/// On an image it is written only while the image keeps kKeptSizeProperty.
inline constexpr int kKeptRtfProperty = QTextFormat::UserProperty + 0x5205;

/// Image property: the size (QSizeF, pixels) a kept picture was read at.
inline constexpr int kKeptSizeProperty = QTextFormat::UserProperty + 0x5206;

/// Object type of a kept part that is not shown as an image: one U+FFFC character,
/// drawn by the handler registerKeptObjects() installs (a frame of the part's size
/// with a short label, or nothing for a mark such as a bookmark).
inline constexpr int kKeptObjectType = QTextFormat::UserObject + 0x52;
/// Its short label (QString) and size in pixels (double); a size of 0 draws nothing.
inline constexpr int kKeptLabelProperty = QTextFormat::UserProperty + 0x5207;
inline constexpr int kKeptWidthProperty = QTextFormat::UserProperty + 0x5208;
inline constexpr int kKeptHeightProperty = QTextFormat::UserProperty + 0x5209;

/// Character property of a field's shown result (other than a hyperlink): the
/// field's instruction group as read ("{\*\fldinst ...}"), and a number that tells one
/// field from the next with the same instruction. The writer puts the field back
/// around the result text.
inline constexpr int kFieldInstructionProperty = QTextFormat::UserProperty + 0x520A;
inline constexpr int kFieldIdProperty = QTextFormat::UserProperty + 0x520B;

/// Character properties of the text of a table row, which the reader does not build
/// as a table (its cells read as text separated by tabs): the row's RTF as read, a
/// number that tells the row from the others, and the row's text as read (its
/// paragraphs separated by U+2029). While the row's text is the same, the writer puts
/// the row's RTF back in its place, so that the table survives an edit elsewhere.
inline constexpr int kKeptRowProperty = QTextFormat::UserProperty + 0x520C;
inline constexpr int kKeptRowIdProperty = QTextFormat::UserProperty + 0x520D;
inline constexpr int kKeptRowTextProperty = QTextFormat::UserProperty + 0x520E;

/// QTextDocument (QObject) properties set by the reader when it kept parts of the
/// body: the header groups it keeps (QStringList of RTF groups such as the style
/// sheet), and the font and colour tables the kept RTF refers to by number
/// (QVariantList of [number, name, charset]; QVariantList of QColor, from entry 1).
inline constexpr char kKeptHeaderProperty[] = "vavoRtfKeptHeader";
inline constexpr char kKeptFontsProperty[] = "vavoRtfKeptFonts";
inline constexpr char kKeptColorsProperty[] = "vavoRtfKeptColors";

/// Twips per pixel at the 96 dpi a QTextDocument lays out in.
inline constexpr double kTwipsPerPixel = 15.0;

} // namespace vavo::rtf
