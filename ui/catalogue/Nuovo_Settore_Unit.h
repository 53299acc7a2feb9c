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

protected:
    void FormShow(QObject *Sender) override;
    vavo::catalogue::Entry currentEntry() const override;
    void insertEntry(const QString &text) override;
    void renameEntry(const vavo::catalogue::Entry &entry, const QString &text) override;
    bool deleteEntry(const vavo::catalogue::Entry &entry) override;
};
