#pragma once
// The sector dialog: lists every sector, adds one, renames one, and deletes one that no
// memo uses (with its topics). The main window makes it over its DB_Master connection,
// shows it with showModal() and reads Modificato once it has closed.

#include "CatalogueCommon.h"

class QAction;
class QFrame;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace vavo {
class DBGrid;
class DataSource;
class PopupMenu;
class Database;
class Query;
} // namespace vavo

class TNuovo_Settore : public vavo::catalogue::CatalogueDialog {
    Q_OBJECT
public:
    explicit TNuovo_Settore(vavo::Database *db, QWidget *parent = nullptr);
    ~TNuovo_Settore() override;

    /// Set by every change made to the store (and by a refused delete); read by the main
    /// window once the dialog has closed.
    bool Modificato = false;


    /// Adds the text of Edit1 as a new sector.
    void Salva_Settore();

    // Handlers
    void FormCreate(QObject *Sender);
    void FormShow(QObject *Sender) override;
    void FormClose(QObject *Sender) override;
    void BitBtn2Click(QObject *Sender);
    /// Enter (character 13) adds, then empties Edit1; other characters pass unchanged.
    void Edit1KeyPress(QObject *Sender, QChar &Key) override;
    void BitBtn1Click(QObject *Sender);
    void Editasettore1Click(QObject *Sender);
    void Button1Click(QObject *Sender);
    void Button2Click(QObject *Sender);
    void Elimina1Click(QObject *Sender);

    // Controls
    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label2 = nullptr;
    QPushButton *BitBtn2 = nullptr;
    QPushButton *BitBtn1 = nullptr;
    vavo::DBGrid *DBGrid1 = nullptr;
    QGroupBox *gb_01 = nullptr;
    QLineEdit *Edit2 = nullptr;
    QPushButton *Button1 = nullptr;
    QPushButton *Button2 = nullptr;
    vavo::PopupMenu *PopupMenu1 = nullptr;
    QAction *Editasettore1 = nullptr;
    QAction *N1 = nullptr;
    QAction *Elimina1 = nullptr;
    QAction *N2 = nullptr;
    QAction *annulla1 = nullptr;

    // The dialog's sector list, alive as long as the dialog.
    vavo::Query *qry_Lista = nullptr;
    vavo::DataSource *ds_Lista = nullptr;

private:
    vavo::Database *m_db;
};
