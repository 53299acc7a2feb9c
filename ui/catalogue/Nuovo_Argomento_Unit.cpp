/*
 * Supplies the topic dialog's texts and places, and binds the shared catalogue dialog to the
 * topics of one sector. The constructor hands topicLook() to CatalogueDialog and connects the
 * pop-up menu's delete item to Eliminasettore1Click. That handler and Salva_Argomento only call
 * the shared delete and add. FormShow opens qry_Lista with Id_Settore_Scelto as its Id_Settore
 * parameter, so that field and Descrizione_Settore must be set before the dialog is shown. The
 * store overrides take their keys from currentEntry or from Id_Settore_Scelto.
 */
#include "Nuovo_Argomento_Unit.h"

#include "Keys.h"
#include "Query.h"
#include "Statements.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>

using namespace vavo;
using namespace vavo::catalogue;

namespace {

// Differs from the sector look mainly in a second line of the top band ("Settore:" and Label4),
// which pushes the new entry's box down.
Look topicLook()
{
    Look look;
    look.objectName = "Nuovo_Argomento";
    look.caption = QStringLiteral("Nuovo Argomento");
    look.width = 344;
    look.height = 347;
    // Label4 shows the chosen sector's description.
    look.labels = {{"Label1", QStringLiteral("Argomenti"), 16, true, QRect(8, 4, 200, 20)},
                   {"Label3", QStringLiteral("Settore:"), 13, false, QRect(8, 27, 48, 16)},
                   {"Label4", QString(), 13, false, QRect(58, 27, 280, 16)},
                   {"Label2", QStringLiteral("Testo nuovo argomento"), 13, false, QRect(8, 48, 200, 16)}};
    look.newEntryName = QStringLiteral("Testo nuovo argomento");
    // The buttons stand at 66 - 2 = 64, and the grid starts at 66 + 38 = 104 and runs to the
    // bottom at 347.
    look.entryTop = 66;
    look.gridCaption = QStringLiteral("Argomenti esistenti");
    look.renameItem = QStringLiteral("Edita argomento");
    look.deleteItemName = "Eliminasettore1";
    look.deleteItem = QStringLiteral("Elimina argomento");
    look.cancelItemName = "Annulla1";
    // The rename group lies over the middle rows of the grid; the top band stays usable.
    look.groupTitle = QStringLiteral(" Edita argomento");
    look.groupGeometry = QRect(2, 138, 340, 101);
    look.groupEditTop = 26;
    look.groupButtonsTop = 62;
    look.existingText = QStringLiteral("Argomento esistente, inserimento terminato");
    // A non-empty caption makes the duplicate message a captioned one; the sector look leaves it
    // empty and gets a plain message.
    look.existingCaption = QStringLiteral("Vavo - Operazione terminata");
    look.inUseText = QStringLiteral("L'argomento selezionato per la cancellazione\r\n"
                                    "è associato ad argomenti inseriti nel database.\r\n"
                                    "La sua richiesta non può essere soddisfatta");
    // The statement's Id_Settore parameter is filled in FormShow.
    look.listSql = Statements::DialogTopicList;
    return look;
}

// Serves both as qry_Lista's parameter name in FormShow and as a column name in currentEntry.
const QString IdSettore = QStringLiteral("Id_Settore");
const QString IdArgomento = QStringLiteral("Id_Argomento");

} // namespace

TNuovo_Argomento::TNuovo_Argomento(Database *db, QWidget *parent) : CatalogueDialog(db, topicLook(), parent)
{
    QAction *Eliminasettore1 = deleteItem();
    // The lambda passes the action itself as Sender.
    connect(Eliminasettore1, &QAction::triggered, this,
            [this, Eliminasettore1] { Eliminasettore1Click(Eliminasettore1); });
}

TNuovo_Argomento::~TNuovo_Argomento() = default;

void TNuovo_Argomento::Salva_Argomento() { addEntry(); }

void TNuovo_Argomento::saveNewEntry() { Salva_Argomento(); }

void TNuovo_Argomento::Eliminasettore1Click(QObject *) { deleteCurrentEntry(); }

void TNuovo_Argomento::FormShow(QObject *)
{
    Edit1->clear();
    Edit1->setFocus();
    // Label4 is blank in the look; each showing fills it from Descrizione_Settore.
    label("Label4")->setText(Descrizione_Settore);
    // The parameter is set before open(), so the list holds the topics of Id_Settore_Scelto.
    qry_Lista->setParamInt(IdSettore, Id_Settore_Scelto);
    qry_Lista->open();
}

Entry TNuovo_Argomento::currentEntry() const
{
    // A row with Id_Settore 3 and Id_Argomento 7 gives {3, 7}. The rename uses only the topic,
    // while the delete passes both keys.
    return {qry_Lista->currentInteger(IdSettore), qry_Lista->currentInteger(IdArgomento)};
}

// The new topic goes to Id_Settore_Scelto, not to the sector of the grid's current row.
void TNuovo_Argomento::insertEntry(const QString &text) { insertTopic(*db(), Id_Settore_Scelto, text); }

void TNuovo_Argomento::renameEntry(const Entry &entry, const QString &text) { renameTopic(*db(), entry.topic, text); }

bool TNuovo_Argomento::deleteEntry(const Entry &entry) { return deleteTopic(*db(), entry.sector, entry.topic); }
