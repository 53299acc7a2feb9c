#pragma once
// The RTF codec for memo bodies: RTF as a Windows rich-edit control writes it,
// read into a QTextDocument and written back.
//
// Bodies are held as text. RTF's own syntax is ASCII; the writer escapes every
// other character, and a non-ASCII character found in the text outside an escape
// is taken as itself.

#include <QByteArray>
#include <QString>
#include <QStringView>

class QFont;
class QTextDocument;

namespace vavo::rtf {

/// The face a body that names none is shown in (the body editor's own); write() names it
/// for text of a document given no face.
inline constexpr char kDefaultFace[] = "Arial";

/// True when the text starts with "{\rtf", the mark of an RTF body.
bool looksLikeRtf(QStringView text);

/// Replaces the document's content with the RTF text. Never throws; malformed input
/// reads as its best-effort text.
void read(QStringView rtf, QTextDocument *doc);

/// The same for an RTF file as bytes, as other programs save it: a byte of 0x80 or
/// more outside an escape is decoded by the document's code page (\ansicpgN) or
/// the current font's charset, like a \'hh escape.
void read(const QByteArray &rtf, QTextDocument *doc);

/// The text of an RTF body without building a document: the same text as
/// read() then QTextDocument::toPlainText() give, paragraphs separated by "\n", at
/// a fraction of the cost (for indexing and search).
QString plainText(QStringView rtf);

/// The same for an RTF file as bytes, as read(const QByteArray &) takes it.
QString plainText(const QByteArray &rtf);

/// The document as compact, deterministic RTF (ASCII only).
QString write(const QTextDocument &doc);

/// Loads a stored body: RTF when it looks like RTF, else plain text in the
/// document's default font.
void loadBody(const QString &body, QTextDocument *doc);

/// The body to store for plain text: the text itself, or, when it starts like RTF and
/// so would be read back as RTF, RTF of the same text in the font given.
QString plainBody(const QString &text, const QFont &font);

} // namespace vavo::rtf
