#pragma once
// Saved window placement. A window keeps its place, size, state and a few widths of its
// panels from one run to the next, for each user, in two per-user stores:
// - the "registry" store: a QSettings file whose group <class> stands for the key
//   Vavo\<class>; it holds the placement and the stored properties (panel widths);
// - the settings file, named like the program file with ".INI", one section per window
//   class; it holds the placement only.
// Both live in the per-user configuration folder (XDG_CONFIG_HOME moves them), and every
// value is written as text.

#include <QObject>
#include <QRect>
#include <QSize>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <vector>

class QSettings;
class QWidget;

namespace vavo {

/// The folder of both layout stores: <per-user config folder>/Vavo.
QString layoutStoreFolder();
/// The "registry" store: <layout folder>/Vavo.conf.
QString registryStorePath();
/// The settings file: <layout folder>/<program file's base name>.INI.
QString settingsFilePath();

/// The screen's dots per inch as the stores record it ("PixelsPerInch").
int screenPixelsPerInch();
/// The suffix of the screen-specific names: "(<width>x<height>)" of the primary screen.
QString screenSizeSuffix();

/// Places a top-level window in the middle of its screen's work area, at its current size.
void centreOnScreen(QWidget *form);

/// Runs onFirstShow once, when the form is first shown (before it reaches the screen), and
/// onClose whenever the form is asked to close, before the form's own close handler runs.
/// The watcher is a child of the form.
void watchShowAndClose(QWidget *form, std::function<void()> onFirstShow, std::function<void()> onClose);

/// Keeps a window's placement in the settings file, under a section named after the
/// window's class. Also holds the window's minimum size, and can freeze its size.
class FormPlacement : public QObject {
    Q_OBJECT
public:
    /// A child of form (not shown). The section defaults to the form's class name without
    /// its namespace.
    explicit FormPlacement(QWidget *form);

    QWidget *form() const { return m_form; }
    QString section() const { return m_section; }
    void setSection(const QString &section) { m_section = section; }

    /// The smallest size the window can be given.
    void setMinTrackSize(QSize size);
    /// Holds the window at its current size: it cannot be resized or maximised, and only the
    /// saved left and top are restored.
    void setPreventResize(bool prevent);
    bool preventResize() const { return m_preventResize; }

    /// Writes FormVersion, Flags, ShowCmd, PixelsPerInch, MinMaxPos, NormPos (each position
    /// also under its name with the screen size appended) and Visible.
    void SaveFormPlacement();
    /// Applies what the store holds: the position (when found under the screen-specific or
    /// the plain name, with the same PixelsPerInch and left < right), then the state. A
    /// missing store or value changes nothing.
    void RestoreFormPlacement();

protected:
    FormPlacement(QWidget *form, QString storePath);
    /// Opens this component's store; the caller's QSettings writes back when destroyed.
    std::unique_ptr<QSettings> openStore() const;
    virtual void saveExtra(QSettings &) {}
    virtual void restoreExtra(QSettings &) {}

private:
    QWidget *m_form;
    QString m_section;
    QString m_storePath; // empty: the settings file
    bool m_preventResize = false;
};

/// Keeps a window's placement and its stored properties in the "registry" store.
/// Stored properties are named "<control>.<property>" and saved as "<control>_<property>".
class FormStorage : public FormPlacement {
    Q_OBJECT
public:
    using Getter = std::function<int()>;
    using Setter = std::function<void(int)>;

    explicit FormStorage(QWidget *form);

    /// Adds an integer property. Without getter and setter, "<control>.Width" reads and sets
    /// the width of the form's child of that object name (see setWidgetWidth).
    void addStoredProp(const QString &name, Getter get = {}, Setter set = {});
    QStringList storedProps() const;

protected:
    void saveExtra(QSettings &store) override;
    /// A missing value leaves the property unchanged; a value that is not a number restores as 0.
    void restoreExtra(QSettings &store) override;

private:
    struct Prop {
        QString name;
        Getter get;
        Setter set;
    };
    std::vector<Prop> m_props;
};

/// Gives a control a new width: inside a QSplitter the neighbour takes up the difference; a
/// control of fixed width gets the new fixed width; any other is resized (its layout may
/// override that at once). Negative widths count as 0.
void setWidgetWidth(QWidget *widget, int width);

} // namespace vavo
