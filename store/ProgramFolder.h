#pragma once
// The program folder: the folder that holds database/Vavo.sqlite, Priv/ and Net/. A portable
// copy keeps them beside the executable; an installed program keeps them in the user's data
// folder (chooseDataFolder decides). Tests pass a temporary folder instead.

#include <QString>
#include <QStringList>

namespace vavo {

/// programDir/database/Vavo.sqlite
QString storeFilePath(const QString &programDir);
/// programDir/database
QString databaseDirPath(const QString &programDir);
/// programDir/Priv and programDir/Net: the session's working folders.
QString privateDirPath(const QString &programDir);
QString netDirPath(const QString &programDir);

/// The schema of an empty store (schema.sql, built into the library).
QString schemaSql();

/// What a newly made store holds.
enum class NewStore {
    Empty,     ///< the three tables and nothing else
    WithGuide, ///< plus the sector GUIDA, topic COME SI USA, with a few memos on how to use Vavo
};

/// Creates what is missing of database/Vavo.sqlite (with the schema), Priv/ and Net/,
/// and returns the paths it created. An existing store file is never opened for writing,
/// so its tables are never altered; `content` only says what a store made here holds.
/// Throws StoreError when something cannot be made.
QStringList initProgramFolder(const QString &programDir, NewStore content = NewStore::Empty);

/// Where the program keeps database/, Priv/ and Net/.
struct DataFolder {
    QString path;          ///< the folder that holds them
    bool portable = false; ///< true: beside the executable; false: in the user's data folder
};

/// The one place that decides where the data lives. A `database` folder beside the
/// executable (the build makes one, a portable copy carries one) keeps everything there;
/// otherwise it lives in $XDG_DATA_HOME/Vavo (~/.local/share/Vavo when unset). The choice
/// goes by the folder's presence, not by write permission: root may write anywhere,
/// including an installed program's folder.
DataFolder chooseDataFolder(const QString &executableDir);

/// Makes the chosen folder ready. A portable folder is used as it is (its owner made it);
/// the user's folder gets what is missing, and a store made there holds the guide.
/// Returns the paths it created; throws StoreError when something cannot be made.
QStringList prepareDataFolder(const DataFolder &folder);

} // namespace vavo
