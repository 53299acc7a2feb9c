#pragma once
// The info box: the logo, the version of the program file, the web address and a short
// disclaimer. Opened modally, with no owner, by a click on the main window's logo; it
// stays above every other window, cannot be resized, and reopens where it was closed.

#include <QDialog>

class QPushButton;
class QTextEdit;

namespace vavo {
class FormPlacement;
} // namespace vavo

class Tfrm_Info : public QDialog {
    Q_OBJECT
public:
    /// Builds the box and its version line (FormCreate). A box with no owner is what the
    /// main window opens.
    explicit Tfrm_Info(QWidget *parent = nullptr);
    ~Tfrm_Info() override;

    /// Runs the box modally through ModalWindows (tests drive it there instead of
    /// blocking in exec()).
    int showModal();

    /// What a click on the main window's logo does: a new box with no owner, shown
    /// modally and freed once it has closed, also when showing it fails.
    static int openNew();

public slots:
    /// Every way of closing the box ends here: its place is saved first.
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    /// A close request of the window manager does what "OK - Grazie" does.
    void closeEvent(QCloseEvent *event) override;

private:
    // Handlers
    void FormCreate(QObject *Sender);
    void FormShow(QObject *Sender);

    // The controls the handlers use; the others are found by name (findChild).
    QTextEdit *Memo1 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    vavo::FormPlacement *FormPlacement1 = nullptr;
};
