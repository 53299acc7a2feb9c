#pragma once
// Import of a folder tree into a store: each folder of the top folder is a sector, each
// folder in it a topic, each .rtf, .txt, .html or .htm file in a topic a memo whose
// title is the file name, upper-cased and cut as the new memo dialog does. An export's
// catalogue file, when present, gives back the exact descriptions and titles.
// One transaction: on any failure nothing is written.

#include <QString>
#include <QStringList>

#include <functional>

namespace vavo::transfer {

struct FolderImportOptions {
    QString programFolder; // holds database/Vavo.sqlite
    QString source;        // the folder tree
};

struct FolderImportResult {
    bool ok = false;
    QString error;          // when !ok: what failed; nothing was written
    qint64 read = 0;        // memo files read
    qint64 written = 0;     // memos written
    qint64 renamed = 0;     // memos whose title a memo of the same topic held: renamed "TITLE (2)"
    qint64 skipped = 0;     // files and folders left out
    qint64 converted = 0;   // bodies turned into RTF (HTML, RTF in another code page)
    qint64 sectorsMade = 0, sectorsFound = 0;
    qint64 topicsMade = 0, topicsFound = 0;
    QStringList notes;      // one line for each file renamed, cut, converted or skipped

    /// The report printed at the end.
    QString summary() const;
};

/// The title the new memo dialog would keep of text typed into it: each letter upper
/// case, at most 100 characters (a surrogate pair counts once and is never split).
QString dialogTitle(const QString &text);

/// Runs the import. Needs a QGuiApplication (HTML files are read as text documents).
/// progress receives a line now and then.
FolderImportResult importFolder(const FolderImportOptions &options,
                                const std::function<void(const QString &)> &progress = {});

} // namespace vavo::transfer
