#pragma once
// The one rule for fitting text into a column of a declared size: the size counts
// characters (code points), and a cut falls on a character boundary.

#include <QString>

namespace vavo {

/// The number of characters of text: a surrogate pair counts once, a lone surrogate once.
int characterCount(const QString &text);

/// Text cut to at most maxCharacters characters. The cut never falls inside a surrogate
/// pair, and a combining mark (or the rest of a cluster the user sees as one character)
/// goes with its letter; only a single cluster longer than the whole limit is cut inside,
/// between code points. Text that fits comes back unchanged.
QString cutToCharacters(const QString &text, int maxCharacters);

/// Each letter of text in its upper case, one character for one, so the length and the
/// places of the characters stay as they were (a letter whose upper case would take
/// another number of UTF-16 units stays as it is). The rule of the sector, topic and
/// title boxes, which upper-case what is typed.
void upperCaseInPlace(QString &text);

} // namespace vavo
