#pragma once
// The new memo dialog: files one memo (title and body) under the sector and topic that
// the main window has chosen. The main window writes the descriptions and keys, shows
// the dialog modally with showModal() and reads Modificato once it has closed.

#include <QDialog>
#include <QString>
#include <QtGlobal>

class QAction;
class QFrame;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;

namespace vavo {
class DBRichEdit;
class DataSource;
class Database;
class Query;
} // namespace vavo

class Tfrm_New_Memo : public QDialog {
    Q_OBJECT
public:
    /// The dialog writes through db (the main window's DB_Master connection).
    explicit Tfrm_New_Memo(vavo::Database *db, QWidget *parent = nullptr);
    ~Tfrm_New_Memo() override;

    // Written by the main window before the dialog is shown.
    void setDescrizione_Settore(const QString &description);
    void setDescrizione_Argomento(const QString &description);
    qint32 Id_Settore_Scelto = 0;
    qint32 Id_Argomento_Scelto = 0;
    /// Set once a memo has been stored; read by the main window after the dialog has closed.
    bool Modificato = false;

    /// Runs the dialog modally through ModalWindows (tests drive it there instead of
    /// blocking in exec()).
    int showModal();

    // Handlers
    void FormShow(QObject *Sender);
    void FormClose(QObject *Sender);
    void BitBtn2Click(QObject *Sender);
    void BitBtn1Click(QObject *Sender);
    void Taglia1Click(QObject *Sender);
    void Copia1Click(QObject *Sender);
    void Incolla1Click(QObject *Sender);

    // Controls
    QFrame *Panel1 = nullptr;
    QLabel *Label4 = nullptr;
    QLabel *l_Settore = nullptr;
    QLabel *Label2 = nullptr;
    QLabel *l_Argomento = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label3 = nullptr;
    QLineEdit *Edit1 = nullptr;
    vavo::DBRichEdit *RxDBRichEdit1 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    QMenu *PopupMenu1 = nullptr;
    QAction *Taglia1 = nullptr;
    QAction *Copia1 = nullptr;
    QAction *Incolla1 = nullptr;
    QAction *N1 = nullptr;
    QAction *Esci1 = nullptr;

    // The insert query and its data source, alive from FormShow to FormClose.
    vavo::Query *qry_Memo = nullptr;
    vavo::DataSource *ds_Memo = nullptr;

public slots:
    void done(int result) override;

protected:
    void showEvent(QShowEvent *event) override;
    /// A close request of the window manager closes as "Chiudi" does, unless a title or
    /// a body has been typed: then it is refused.
    void closeEvent(QCloseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    vavo::Database *m_db;
};
