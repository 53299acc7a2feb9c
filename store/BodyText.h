#pragma once
// The plain text of a memo body, as the search index reads it: the words of an RTF body
// without its formatting, or a plain-text body as it is.

#include <QString>

namespace vavo::search {

/// The body's text, paragraphs separated by line feeds. Never throws.
QString bodyText(const QString &body);

} // namespace vavo::search
