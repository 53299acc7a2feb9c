// The main window's catalogue commands: the sector dialog and the topic dialog.

#include "Memo_Unit1.h"

#include "ErrorGuard.h"
#include "LookupComboBox.h"
#include "MessageBoxes.h"
#include "Nuovo_Argomento_Unit.h"
#include "Nuovo_Settore_Unit.h"
#include "OverrideCursorGuard.h"
#include "StoreError.h"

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
        if (dialog.Modificato) {
            qry_Settori->close();
            qry_Settori->open();
        }
    });
}

void TForm1::Nuovoargomento1Click()
{
    vavo::guarded(this, [this] {
        const QString sector = rxlc_Settore->value();
        if (sector == QLatin1String("null")) {
            vavo::MessageBoxes::current().information(
                QStringLiteral("Scelgliere un settore a cui associare l'argomento"), QString(), this);
            return;
        }
        if (!savePendingEdit())
            return;
        vavo::OverrideCursorGuard hourglass;
        bool ok = false;
        const qint32 sectorKey = sector.toInt(&ok, 10);
        if (!ok)
            throw vavo::StoreError(QStringLiteral("'%1' non è un valore intero valido").arg(sector));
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
