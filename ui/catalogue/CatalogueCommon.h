#pragma once
// Pieces shared by the sector and topic dialogs.

#include <QColor>
#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QPushButton;
class QWidget;

namespace vavo::catalogue {

/// The behaviour the sector and topic dialogs share: FormShow runs when the dialog is
/// shown and FormClose when it closes, Esc does not close it (only "Chiudi" does), and
/// Enter in Edit1 goes to Edit1KeyPress as character 13 instead of pressing a button.
class CatalogueDialog : public QDialog {
    Q_OBJECT
public:
    using QDialog::QDialog;

    QLineEdit *Edit1 = nullptr; // the new entry's text; the dialog filters its keys

    virtual void FormShow(QObject *Sender) = 0;
    virtual void FormClose(QObject *Sender) = 0;
    virtual void Edit1KeyPress(QObject *Sender, QChar &Key) = 0;

    /// Runs the dialog modally through ModalWindows (tests drive it there instead of
    /// blocking in exec()); a dialog still shown afterwards is closed.
    int showModal();

    void done(int result) override;

protected:

    void showEvent(QShowEvent *event) override;
    /// A close request of the window manager closes as "Chiudi" does, unless typed text
    /// would be lost: then it is refused.
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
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
