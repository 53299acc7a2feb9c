#pragma once
// Qt's own texts (message-box buttons, the text fields' menu, the font dialog) in
// Italian, whatever the user's locale: the whole interface is Italian.

#include <QString>

namespace vavo {

/// The folder of Qt's translation files on this system.
QString qtTranslationsFolder();

/// Loads qtbase_it.qm from folder and installs it in the application (once per process).
/// Returns an empty text on success; otherwise a one-line warning saying which file is
/// missing or unreadable, and Qt's texts stay as they are.
QString installItalianQtTexts(const QString &folder = qtTranslationsFolder());

} // namespace vavo
