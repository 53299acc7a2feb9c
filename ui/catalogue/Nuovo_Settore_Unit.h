#pragma once
// The sector dialog: lists every sector, adds one, renames one, and deletes one that no
// memo uses (with its topics). The main window makes it over its DB_Master connection,
// shows it with showModal() and reads Modificato once it has closed.

#include "CatalogueCommon.h"

class TNuovo_Settore : public vavo::catalogue::CatalogueDialog {
    Q_OBJECT
public:
    explicit TNuovo_Settore(vavo::Database *db, QWidget *parent = nullptr);
    ~TNuovo_Settore() override;

    /// The add: the text of Edit1 becomes a new sector, unless it is empty or listed.
    void Salva_Settore();
    /// "Elimina settore": deletes the current sector unless a memo uses it.
    void Elimina1Click(QObject *Sender);

protected:
    void saveNewEntry() override;
    void FormShow(QObject *Sender) override;
    vavo::catalogue::Entry currentEntry() const override;
    void insertEntry(const QString &text) override;
    void renameEntry(const vavo::catalogue::Entry &entry, const QString &text) override;
    bool deleteEntry(const vavo::catalogue::Entry &entry) override;
};
