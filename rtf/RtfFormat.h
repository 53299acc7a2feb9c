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

/// Twips per pixel at the 96 dpi a QTextDocument lays out in.
inline constexpr double kTwipsPerPixel = 15.0;

} // namespace vavo::rtf
