#pragma once
// The topic dialog: lists the topics of the sector chosen in the main window, adds a
// topic to it, renames one, and deletes one that no memo uses. The main window makes it
// over its DB_Master connection, sets Id_Settore_Scelto and Descrizione_Settore, shows
// it with showModal() and reads Modificato once it has closed.

#include "CatalogueCommon.h"

#include <QString>
#include <QtGlobal>

class TNuovo_Argomento : public vavo::catalogue::CatalogueDialog {
    Q_OBJECT
public:
    explicit TNuovo_Argomento(vavo::Database *db, QWidget *parent = nullptr);
    ~TNuovo_Argomento() override;

    /// The sector whose topics the dialog keeps, and its description; set before showing.
    qint32 Id_Settore_Scelto = 0;
    QString Descrizione_Settore;

    /// The add: the text of Edit1 becomes a new topic of the sector, unless it is empty or
    /// the sector lists it.
    void Salva_Argomento();
    /// "Elimina argomento": deletes the current topic unless a memo uses it.
    void Eliminasettore1Click(QObject *Sender);

protected:
    void saveNewEntry() override;
    void FormShow(QObject *Sender) override;
    vavo::catalogue::Entry currentEntry() const override;
    void insertEntry(const QString &text) override;
    void renameEntry(const vavo::catalogue::Entry &entry, const QString &text) override;
    bool deleteEntry(const vavo::catalogue::Entry &entry) override;
};
