#pragma once
// The guide a new user finds in the store made at the first start: one sector, one topic and
// a few short memos on how to use the program, written as rich text as a user would write
// them. They are ordinary memos: the user deletes them like any other.

#include <QList>
#include <QString>

namespace vavo {

struct GuideMemo {
    QString title; ///< upper case, as the new memo dialog stores titles
    QString body;  ///< RTF
};

/// "GUIDA"
QString guideSector();
/// "COME SI USA"
QString guideTopic();
/// The memos in title order. `dataFolder`, the folder that holds database/, is named in the
/// memo on where the data lives and how to back it up.
QList<GuideMemo> guideMemos(const QString &dataFolder);

/// Text as RTF: \ { } escaped, the Windows code page 1252 characters as \'xx, the rest as
/// \uN with a '?' for readers that do not know it.
QString rtfEscaped(const QString &text);

} // namespace vavo
