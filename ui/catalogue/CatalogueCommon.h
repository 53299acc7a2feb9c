#pragma once
// What the sector and topic dialogs share: the whole window (a title, a box for the new
// entry with "Salva" and "Chiudi", the grid of the entries with its pop-up menu, and the
// rename group) and its handlers. Each dialog gives its texts and places (Look), the
// store functions of its own entries, and its add routine and delete handler under the
// names of its own (Salva_Settore and Elimina1Click, Salva_Argomento and
// Eliminasettore1Click), which call the shared code here.

#include <QColor>
#include <QDialog>
#include <QList>
#include <QRect>
#include <QString>
#include <QStringList>
#include <QtGlobal>

class QAction;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vavo {
class DBGrid;
class Database;
class Query;
} // namespace vavo

namespace vavo::catalogue {

/// A label of the dialog's top band.
struct LabelLook {
    const char *name;
    QString text;
    int pixelSize;
    bool bold;
    QRect geometry;
};

/// The names, texts and places that tell one catalogue dialog from the other.
struct Look {
    const char *objectName;
    QString caption;
    /// Client size of the window.
    int width;
    int height;
    /// The top band's labels, in the order they are made.
    QList<LabelLook> labels;
    /// The caption of the new entry's box ("Testo nuovo ..."), its screen-reader name.
    QString newEntryName;
    /// Top of the new entry's box; the two buttons stand 2 pixels higher and the grid
    /// starts 38 pixels lower and reaches the bottom.
    int entryTop;
    /// The grid's column title, also its screen-reader name.
    QString gridCaption;
    /// The pop-up menu: rename item, delete item (name and text) and the last item's name.
    QString renameItem;
    const char *deleteItemName;
    QString deleteItem;
    const char *cancelItemName;
    /// The rename group: title, place, and the tops of its box and of its buttons.
    QString groupTitle;
    QRect groupGeometry;
    int groupEditTop;
    int groupButtonsTop;
    /// What the add says of an entry the list already holds; with an empty caption it is
    /// a plain message.
    QString existingText;
    QString existingCaption;
    /// What the delete says of an entry some memo still uses.
    QString inUseText;
    /// The list the dialog keeps (Statements) and the key of its rows.
    QStringList listSql;
    QString keyField;
};

/// A row of the catalogue: a sector (topic 0) or a topic of a sector.
struct Entry {
    qint32 sector = 0;
    qint32 topic = 0;
};

/// The sector and topic dialogs' window and behaviour: FormShow runs when the dialog is
/// shown and FormClose when it closes, Esc does not close it (only "Chiudi" does), and
/// Enter in Edit1 goes to Edit1KeyPress as character 13 instead of pressing a button.
/// Tests find the controls by their object names.
class CatalogueDialog : public QDialog {
    Q_OBJECT
public:
    ~CatalogueDialog() override;

    /// Set by every change made to the store (and by a refused delete); read by the main
    /// window once the dialog has closed.
    bool Modificato = false;

    /// Runs the dialog modally through ModalWindows (tests drive it there instead of
    /// blocking in exec()); a dialog still shown afterwards is closed.
    int showModal();

    void done(int result) override;

protected:
    CatalogueDialog(Database *db, const Look &look, QWidget *parent);

    // What each dialog does with its own entries.
    virtual void FormShow(QObject *Sender) = 0;
    /// The list's current row.
    virtual Entry currentEntry() const = 0;
    /// Throws EntryExistsError when the store already holds the text (Keys.h).
    virtual void insertEntry(const QString &text) = 0;
    virtual void renameEntry(const Entry &entry, const QString &text) = 0;
    /// Deletes the entry unless a memo uses it (then false): the use count and the delete
    /// in one transaction (Keys.h).
    virtual bool deleteEntry(const Entry &entry) = 0;

    /// The dialog's add routine (Salva_Settore, Salva_Argomento), which "Salva" and Enter
    /// in Edit1 run; it calls addEntry().
    virtual void saveNewEntry() = 0;

    /// The add: takes the text of Edit1 as a new entry unless it is empty or listed.
    void addEntry();
    /// The delete item's handler: deletes the list's current entry unless a memo uses it.
    void deleteCurrentEntry();
    /// The pop-up menu's delete item; each dialog connects it to its own handler.
    QAction *deleteItem() const { return m_deleteItem; }

    QLabel *label(const char *name) const;

    vavo::Database *db() const { return m_db; }
    // The dialog's list (ds_Lista joins it to the grid), from FormCreate on.
    vavo::Query *qry_Lista = nullptr;
    QLineEdit *Edit1 = nullptr; // the new entry's text; the dialog filters its keys

    void showEvent(QShowEvent *event) override;
    /// A close request of the window manager closes as "Chiudi" does, unless typed text
    /// would be lost: then it is refused.
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate(QObject *Sender);
    void FormClose(QObject *Sender);
    /// The message of an add whose text is already an entry.
    void showExisting();
    void BitBtn2Click(QObject *Sender);
    /// Enter (character 13) adds, then empties Edit1; other characters pass unchanged.
    void Edit1KeyPress(QObject *Sender, QChar &Key);
    void BitBtn1Click(QObject *Sender);
    void Editasettore1Click(QObject *Sender);
    void Button1Click(QObject *Sender);
    void Button2Click(QObject *Sender);

    const Look m_look;
    vavo::Database *m_db;

    // The controls the handlers use; the others are found by name (findChild).
    vavo::DBGrid *DBGrid1 = nullptr;
    QGroupBox *gb_01 = nullptr;
    QAction *m_deleteItem = nullptr;
    QLineEdit *Edit2 = nullptr;
    QList<QLabel *> m_labels;
};

/// The green of the dialogs' labels.
inline QColor labelGreen() { return QColor(0, 128, 0); }

/// A green Arial label of the given pixel height.
QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int pixelSize, bool bold, bool italic);

/// A button that never becomes the dialog's default: Enter in a text box must not press it.
QPushButton *makeButton(QWidget *parent, const char *name, const QString &text);

/// Fixed client size, single border, no buttons on the title bar, centred on the screen.
void setUpFixedDialog(QDialog *dialog, int width, int height);

} // namespace vavo::catalogue
