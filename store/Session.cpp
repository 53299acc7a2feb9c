/*
 * Keeps the alias list as three layers over the INI file: the file itself, persistent changes not
 * yet written (additions and deleted keys), and aliases added before persistent mode, which live
 * only in this object. Each lookup goes through aliases(), which re-reads the file and lays the
 * other layers over it, so lookups see unsaved changes. Keys are lower-cased names, while each
 * Alias keeps the spelling it was given. saveConfigFile writes the pending layers and then empties
 * them, and the two working folders are plain strings checked on set.
 */
#include "Session.h"

#include "StoreError.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>

#include <exception>

namespace vavo {

namespace {
const QString kType = QStringLiteral("Type");
const QString kDriver = QStringLiteral("Driver");
const QString kPath = QStringLiteral("Path");
const QString kProgram = QStringLiteral("Program");
} // namespace

Session::Session(const QString &configFile) : m_configFile(configFile) {}

QString Session::defaultConfigFile()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + QStringLiteral("/Vavo/aliases.ini");
}

// A missing file gives an empty map. Each section becomes one entry keyed by its lower-cased name,
// so sections that differ only in case collapse into one: QMap::insert keeps the later one in
// childGroups order.
QMap<QString, Session::Alias> Session::readFile() const
{
    QMap<QString, Alias> out;
    if (!QFileInfo::exists(m_configFile))
        return out;
    QSettings ini(m_configFile, QSettings::IniFormat);
    for (const QString &group : ini.childGroups()) {
        ini.beginGroup(group);
        out.insert(group.toLower(), Alias{group, ini.value(kType).toString(), ini.value(kDriver).toString(),
                                          ini.value(kPath).toString(), ini.value(kProgram).toString()});
        ini.endGroup();
    }
    return out;
}

// The overlay order decides which entry wins. Deletions go first, then pending additions, and
// session-only aliases come last, so a session-only alias hides a file alias with the same key.
QMap<QString, Session::Alias> Session::aliases() const
{
    QMap<QString, Alias> all = readFile();
    for (const QString &key : m_pendingDelete)
        all.remove(key);
    for (auto it = m_pendingAdd.cbegin(); it != m_pendingAdd.cend(); ++it)
        all.insert(it.key(), it.value());
    for (auto it = m_sessionOnly.cbegin(); it != m_sessionOnly.cend(); ++it)
        all.insert(it.key(), it.value());
    return all;
}

QStringList Session::aliasNames() const
{
    QStringList names;
    for (const Alias &alias : aliases())
        names << alias.name;
    return names;
}

bool Session::hasAlias(const QString &name) const { return aliases().contains(name.toLower()); }

QString Session::aliasPath(const QString &name) const { return aliases().value(name.toLower()).path; }

QString Session::aliasDriver(const QString &name) const { return aliases().value(name.toLower()).driver; }

QString Session::aliasProgram(const QString &name) const { return aliases().value(name.toLower()).program; }

void Session::setConfigModePersistent() { m_persistent = true; }

void Session::addStandardAlias(const QString &name, const QString &path, const QString &driver, const QString &program)
{
    if (name.trimmed().isEmpty())
        throw StoreError(QStringLiteral("Il nome dell'alias è vuoto."));
    // hasAlias sees the file and every pending layer, so a name whose deletion is not yet saved
    // can be added again.
    if (hasAlias(name))
        throw StoreError(QStringLiteral("L'alias %1 esiste già.").arg(name));
    const QString key = name.toLower();
    const Alias alias{name, QStringLiteral("STANDARD"), driver, path, program};
    // A re-add in persistent mode cancels a pending deletion of the same key. Outside that mode
    // the alias never reaches the file.
    if (m_persistent) {
        m_pendingDelete.removeAll(key);
        m_pendingAdd.insert(key, alias);
    } else {
        m_sessionOnly.insert(key, alias);
    }
}

void Session::deleteAlias(const QString &name)
{
    const QString key = name.toLower();
    if (!hasAlias(name))
        throw StoreError(QStringLiteral("L'alias %1 non esiste.").arg(name));
    // A session-only alias is simply dropped, and nothing is queued for the file.
    if (m_sessionOnly.remove(key) > 0)
        return;
    // A pending addition is cancelled and the key is still queued, so a section already in the
    // file, in any case, is removed at save.
    m_pendingAdd.remove(key);
    if (!m_pendingDelete.contains(key))
        m_pendingDelete << key;
}

void Session::saveConfigFile()
{
    // With nothing pending the file is left untouched. Session-only aliases are never written.
    if (m_pendingAdd.isEmpty() && m_pendingDelete.isEmpty())
        return;
    const QFileInfo info(m_configFile);
    if (!QDir().mkpath(info.absolutePath()))
        throw StoreError(QStringLiteral("Impossibile creare la cartella della configurazione %1.")
                             .arg(QDir::toNativeSeparators(info.absolutePath())));
    {
        QSettings ini(m_configFile, QSettings::IniFormat);
        if (ini.status() != QSettings::NoError)
            throw StoreError(QStringLiteral("Il file di configurazione %1 non è leggibile.")
                                 .arg(QDir::toNativeSeparators(m_configFile)));
        // Deleting goes by any letter case: every section spelled like the name goes.
        const QStringList groups = ini.childGroups();
        // Sections of pending additions are removed too. Re-adding "Foo" over an existing "FOO"
        // therefore leaves a single section spelled "Foo".
        for (const QString &group : groups) {
            const QString key = group.toLower();
            if (m_pendingDelete.contains(key) || m_pendingAdd.contains(key))
                ini.remove(group);
        }
        for (const Alias &alias : std::as_const(m_pendingAdd)) {
            ini.beginGroup(alias.name);
            ini.setValue(kType, alias.type);
            ini.setValue(kDriver, alias.driver);
            ini.setValue(kPath, alias.path);
            if (!alias.program.isEmpty())
                ini.setValue(kProgram, alias.program);
            ini.endGroup();
        }
        ini.sync();
        if (ini.status() != QSettings::NoError)
            throw StoreError(QStringLiteral("Impossibile salvare la configurazione degli alias in %1.")
                                 .arg(QDir::toNativeSeparators(m_configFile)));
    }
    m_pendingAdd.clear();
    m_pendingDelete.clear();
}

// Example: the change throws and the save also throws, so the save's error is dropped and the
// change's error is rethrown. If only the save fails, its error propagates from the inner catch.
void Session::changeAndSave(const std::function<void(Session &)> &change)
{
    setConfigModePersistent();
    std::exception_ptr changeFailure;
    try {
        change(*this);
    } catch (...) {
        changeFailure = std::current_exception();
    }
    try {
        saveConfigFile();
    } catch (...) {
        if (!changeFailure)
            throw;
    }
    if (changeFailure)
        std::rethrow_exception(changeFailure);
}

void Session::setPrivateDir(const QString &dir)
{
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        throw StoreError(QStringLiteral("La cartella privata %1 non esiste.").arg(QDir::toNativeSeparators(dir)));
    m_privateDir = dir;
}

void Session::setNetFileDir(const QString &dir)
{
    if (dir.isEmpty() || !QFileInfo(dir).isDir())
        throw StoreError(QStringLiteral("La cartella di rete %1 non esiste.").arg(QDir::toNativeSeparators(dir)));
    m_netFileDir = dir;
}

} // namespace vavo
