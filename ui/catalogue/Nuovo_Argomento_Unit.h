#pragma once
// The topic dialog: lists the topics of the sector chosen in the main window, adds a
// topic to it, renames one, and deletes one that no memo uses. The main window makes it
// over its DB_Master connection, sets Id_Settore_Scelto and Descrizione_Settore, shows
// it with showModal() and reads Modificato once it has closed.

#include "CatalogueCommon.h"
#include <QString>
#include <QtGlobal>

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

class TNuovo_Argomento : public vavo::catalogue::CatalogueDialog {
    Q_OBJECT
public:
    explicit TNuovo_Argomento(vavo::Database *db, QWidget *parent = nullptr);
    ~TNuovo_Argomento() override;

    /// The sector whose topics the dialog keeps, and its description; set before showing.
    qint32 Id_Settore_Scelto = 0;
    QString Descrizione_Settore;
    /// Set by every change made to the store (and by a refused delete); read by the main
    /// window once the dialog has closed.
    bool Modificato = false;


    /// Adds the text of Edit1 as a new topic of the chosen sector.
    void Salva_Argomento();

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
    void Eliminasettore1Click(QObject *Sender);

    // Controls
    QFrame *Panel1 = nullptr;
    QLabel *Label1 = nullptr;
    QLabel *Label3 = nullptr;
    QLabel *Label4 = nullptr;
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
    QAction *Eliminasettore1 = nullptr;
    QAction *N2 = nullptr;
    QAction *Annulla1 = nullptr;

    // The dialog's topic list, from FormCreate to FormClose.
    vavo::Query *qry_Lista = nullptr;
    vavo::DataSource *ds_Lista = nullptr;

private:
    vavo::Database *m_db;
};
