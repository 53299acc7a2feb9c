// The main window's catalogue commands: the sector dialog and the topic dialog.

#include "Memo_Unit1.h"

#include "ErrorGuard.h"
#include "LookupComboBox.h"
#include "MessageBoxes.h"
#include "Nuovo_Argomento_Unit.h"
#include "Nuovo_Settore_Unit.h"
#include "OverrideCursorGuard.h"

// Only once any edit in progress has been saved does the hourglass appear. It then covers building
// the dialog and reading the list again; the normal pointer shows only while the dialog runs
// modally.
void TForm1::Nuovosettore1Click()
{
    vavo::guarded(this, [this] {
        // The dialog's writes must not fall inside a memo edit's transaction.
        if (!savePendingEdit())
            return;
        vavo::OverrideCursorGuard hourglass;
        TNuovo_Settore dialog(Database1, this);
        {
            vavo::NormalCursorGuard normalPointer;
            dialog.showModal();
        }
        // Modificato decides whether the sector list is closed and opened again, so that the
        // sector picker, which looks its values up in qry_Settori, shows rows the dialog added or
        // changed.
        if (dialog.Modificato) {
            qry_Settori->close();
            qry_Settori->open();
        }
    });
}

void TForm1::Nuovoargomento1Click()
{
    vavo::guarded(this, [this] {
        // The sector picker's empty value is "null" (set in CreateControls), so a topic can only
        // be added under a sector the user has chosen.
        if (rxlc_Settore->value() == QLatin1String("null")) {
            vavo::MessageBoxes::current().information(
                QStringLiteral("Scelgliere un settore a cui associare l'argomento"), QString(), this);
            return;
        }
        if (!savePendingEdit())
            return;
        vavo::OverrideCursorGuard hourglass;
        const qint32 sectorKey = rxlc_Settore->integerValue();
        TNuovo_Argomento dialog(Database1, this);
        dialog.Id_Settore_Scelto = sectorKey;
        dialog.Descrizione_Settore = qry_Settori->fieldByName(QStringLiteral("Descrizione")).asString();
        {
            vavo::NormalCursorGuard normalPointer;
            dialog.showModal();
        }
        if (dialog.Modificato) {
            qry_Argomenti->close();
            qry_Argomenti->open();
        }
    });
}
