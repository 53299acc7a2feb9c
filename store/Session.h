#pragma once
// The engine session: the persistent alias configuration (an INI file, one section per
// alias) and the two working folders. Alias names are matched without regard to case.

#include <QMap>
#include <QString>
#include <QStringList>

#include <functional>

namespace vavo {

class Session {
public:
    struct Alias {
        QString name;
        QString type;   // always STANDARD
        QString driver; // SQLITE or POSTGRESQL
        QString path;   // the folder that holds Vavo.sqlite, or the server (a libpq connection string)
        QString program; // the program folder of the copy of Vavo that added it; empty for any other
    };

    explicit Session(const QString &configFile = defaultConfigFile());

    /// QStandardPaths::GenericConfigLocation + "/Vavo/aliases.ini" (XDG_CONFIG_HOME moves it).
    static QString defaultConfigFile();
    QString configFile() const { return m_configFile; }

    /// The names of every alias, as spelled in the configuration (re-read from the file).
    QStringList aliasNames() const;
    bool hasAlias(const QString &name) const;
    /// The folder of the alias (any letter case), or for a POSTGRESQL alias its server's
    /// connection string; empty when there is none.
    QString aliasPath(const QString &name) const;
    /// The driver of the alias (SQLITE or POSTGRESQL); empty when there is none.
    QString aliasDriver(const QString &name) const;

    /// From now on alias changes go to the configuration file (at saveConfigFile()).
    /// Before it, they live in this session only.
    void setConfigModePersistent();
    bool configModePersistent() const { return m_persistent; }
    /// The program folder recorded by the copy of Vavo that added the alias; empty when it
    /// was made some other way (by hand, by an older version) or there is none.
    QString aliasProgram(const QString &name) const;

    /// Adds a standard alias; throws when one of that name (any case) exists already.
    /// program, when given, records the program folder of the copy that adds it.
    void addStandardAlias(const QString &name, const QString &path, const QString &driver = QStringLiteral("SQLITE"),
                          const QString &program = {});
    /// Deletes the alias (any letter case); throws when there is none.
    void deleteAlias(const QString &name);
    /// Writes the pending persistent changes to the configuration file; throws on failure.
    void saveConfigFile();
    /// Switches to persistent mode, makes the change and saves the configuration file,
    /// also when the change failed. The change's failure is reported (thrown) after the
    /// save, and wins over a failed save.
    void changeAndSave(const std::function<void(Session &)> &change);

    /// The working folders; a folder that does not exist throws StoreError.
    void setPrivateDir(const QString &dir);
    QString privateDir() const { return m_privateDir; }
    void setNetFileDir(const QString &dir);
    QString netFileDir() const { return m_netFileDir; }

private:
    QMap<QString, Alias> readFile() const; // keyed by lower-case name
    QMap<QString, Alias> aliases() const;  // file + pending changes + session-only aliases

    QString m_configFile;
    bool m_persistent = false;
    QMap<QString, Alias> m_pendingAdd;  // persistent additions not yet saved
    QStringList m_pendingDelete;        // lower-case names deleted, not yet saved
    QMap<QString, Alias> m_sessionOnly; // added before persistent mode
    QString m_privateDir;
    QString m_netFileDir;
};

} // namespace vavo
