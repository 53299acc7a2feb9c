/*
 * Supplies the sector dialog's texts and places, and binds the shared catalogue dialog to the list
 * of sectors. The constructor hands sectorLook() to CatalogueDialog and connects the pop-up menu's
 * delete item to Elimina1Click. Both Elimina1Click and Salva_Settore just call the shared delete
 * and add. FormShow opens the list with no parameter. Each entry carries topic 0, and the store
 * overrides pass only its sector key.
 */
#include "Nuovo_Settore_Unit.h"

#include "Keys.h"
#include "Query.h"
#include "Statements.h"

#include <QAction>
#include <QLineEdit>

using namespace vavo;
using namespace vavo::catalogue;

namespace {

Look sectorLook()
{
    Look look;
    look.objectName = "Nuovo_Settore";
    look.caption = QStringLiteral("Nuovo Settore");
    look.width = 344;
    look.height = 347;
    // Only two labels, so the new entry's box sits higher than in the topic dialog.
    look.labels = {{"Label1", QStringLiteral("Settori"), 16, true, QRect(8, 6, 200, 20)},
                   {"Label2", QStringLiteral("Testo nuovo settore"), 13, false, QRect(8, 32, 200, 16)}};
    look.newEntryName = QStringLiteral("Testo nuovo settore");
    // The buttons stand at 48, and the grid starts at 50 + 38 = 88.
    look.entryTop = 50;
    look.gridCaption = QStringLiteral("Settori esistenti");
    look.renameItem = QStringLiteral("Edita settore");
    look.deleteItemName = "Elimina1";
    look.deleteItem = QStringLiteral("Elimina settore");
    look.cancelItemName = "annulla1";
    // The rename group lies over the top band (title, Edit1 and both buttons).
    look.groupTitle = QStringLiteral(" Edita settore ");
    // The group spans from 1 to 1 + 87 = 88, exactly the grid's top, so it covers the whole band
    // above the grid.
    look.groupGeometry = QRect(2, 1, 340, 87);
    look.groupEditTop = 22;
    look.groupButtonsTop = 52;
    // With no caption set, the duplicate message is a plain one.
    look.existingText = QStringLiteral("Settore esistente, inserimento annullato");
    look.inUseText = QStringLiteral("Il settore selezionato per la cancellazione\r\n"
                                    "è associato ad argomenti inseriti nel database.\r\n"
                                    "La sua richiesta non può essere soddisfatta");
    look.listSql = Statements::DialogSectorList;
    return look;
}

const QString IdSettore = QStringLiteral("Id_Settore");

} // namespace

TNuovo_Settore::TNuovo_Settore(Database *db, QWidget *parent) : CatalogueDialog(db, sectorLook(), parent)
{
    QAction *Elimina1 = deleteItem();
    connect(Elimina1, &QAction::triggered, this, [this, Elimina1] { Elimina1Click(Elimina1); });
}

TNuovo_Settore::~TNuovo_Settore() = default;

void TNuovo_Settore::Salva_Settore() { addEntry(); }

void TNuovo_Settore::saveNewEntry() { Salva_Settore(); }

void TNuovo_Settore::Elimina1Click(QObject *) { deleteCurrentEntry(); }

void TNuovo_Settore::FormShow(QObject *)
{
    // Unlike the topic dialog, Edit1 is not emptied here.
    qry_Lista->open();
    Edit1->setFocus();
}

// Topic 0 marks the entry as a sector.
Entry TNuovo_Settore::currentEntry() const { return {qry_Lista->currentInteger(IdSettore), 0}; }

void TNuovo_Settore::insertEntry(const QString &text) { insertSector(*db(), text); }

void TNuovo_Settore::renameEntry(const Entry &entry, const QString &text) { renameSector(*db(), entry.sector, text); }

// Only the sector key is passed; the topic part of the entry is not used.
bool TNuovo_Settore::deleteEntry(const Entry &entry) { return deleteSector(*db(), entry.sector); }
