#pragma once
// The new memo dialog: files one memo (title and body) under the sector and topic that
// the main window has chosen. The main window writes the descriptions and keys, shows
// the dialog modally with showModal() and reads Modificato once it has closed.

#include <QDialog>
#include <QString>
#include <QtGlobal>

class QLabel;
class QLineEdit;
class QMenu;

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
    // Handlers
    void FormShow(QObject *Sender);
    void FormClose(QObject *Sender);
    void BitBtn2Click(QObject *Sender);
    void BitBtn1Click(QObject *Sender);
    void Taglia1Click(QObject *Sender);
    void Copia1Click(QObject *Sender);
    void Incolla1Click(QObject *Sender);

    // The controls the handlers use; the others are found by name (findChild).
    QLabel *l_Settore = nullptr;
    QLabel *l_Argomento = nullptr;
    QLineEdit *Edit1 = nullptr;
    vavo::DBRichEdit *RxDBRichEdit1 = nullptr;
    QMenu *PopupMenu1 = nullptr;

    // The insert query and its data source, alive from FormShow to FormClose.
    vavo::Query *qry_Memo = nullptr;
    vavo::DataSource *ds_Memo = nullptr;

    vavo::Database *m_db;
};
