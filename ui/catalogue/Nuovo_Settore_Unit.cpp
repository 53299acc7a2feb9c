#include "Nuovo_Settore_Unit.h"

#include "CatalogueCommon.h"
#include "UpperCaseValidator.h"
#include "DBGrid.h"
#include "DataSource.h"
#include "Database.h"
#include "ErrorGuard.h"
#include "Keys.h"
#include "MessageBoxes.h"
#include "PopupMenu.h"
#include "Query.h"
#include "Statements.h"

#include <QAction>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>

using namespace vavo;
using namespace vavo::catalogue;

namespace {

const QString Descrizione = QStringLiteral("Descrizione");
const QString IdSettore = QStringLiteral("Id_Settore");

constexpr int DescriptionMaxLength = 40;

QString messageEmpty() { return QStringLiteral("Nessun testo inserito, salvataggio annullato"); }
QString captionEmpty() { return QStringLiteral("Dati incompleti"); }
QString messageExisting() { return QStringLiteral("Settore esistente, inserimento annullato"); }
QString messageInUse()
{
    return QStringLiteral("Il settore selezionato per la cancellazione\r\n"
                          "è associato ad argomenti inseriti nel database.\r\n"
                          "La sua richiesta non può essere soddisfatta");
}
QString captionInUse() { return QStringLiteral("Vavo - Operazione non conclusa"); }

} // namespace

TNuovo_Settore::TNuovo_Settore(Database *db, QWidget *parent) : CatalogueDialog(parent), m_db(db)
{
    setObjectName(QStringLiteral("Nuovo_Settore"));
    setWindowTitle(QStringLiteral("Nuovo Settore"));
    setUpFixedDialog(this, 344, 347);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setGeometry(0, 0, 344, 347);

    Label1 = makeLabel(Panel1, "Label1", QStringLiteral("Settori"), 16, true, false);
    Label1->setGeometry(8, 6, 200, 20);
    Label2 = makeLabel(Panel1, "Label2", QStringLiteral("Testo nuovo settore"), 13, false, true);
    Label2->setGeometry(8, 32, 200, 16);

    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(8, 50, 198, 22);
    // The limit counts characters, as the store's cut does: never half of an emoji.
    Edit1->setValidator(new vavo::UpperCaseValidator(DescriptionMaxLength, Edit1));
    Edit1->installEventFilter(this);

    BitBtn2 = makeButton(Panel1, "BitBtn2", QStringLiteral("Salva"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    BitBtn2->setGeometry(212, 48, 62, 26);
    BitBtn1 = makeButton(Panel1, "BitBtn1", QStringLiteral("Chiudi"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    BitBtn1->setGeometry(277, 48, 62, 26);

    DBGrid1 = new DBGrid(Panel1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(1, 88, 342, 258);
    DBGrid1->setColumn(Descrizione, QStringLiteral("Settori esistenti"), 310);

    PopupMenu1 = new PopupMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->attachTo(DBGrid1);
    Editasettore1 = PopupMenu1->addItem(QStringLiteral("Editasettore1"), QStringLiteral("Edita settore"));
    N1 = PopupMenu1->addSeparatorItem(QStringLiteral("N1"));
    Elimina1 = PopupMenu1->addItem(QStringLiteral("Elimina1"), QStringLiteral("Elimina settore"));
    N2 = PopupMenu1->addSeparatorItem(QStringLiteral("N2"));
    annulla1 = PopupMenu1->addItem(QStringLiteral("annulla1"), QStringLiteral("Annulla"));

    // The rename group lies over the top band (title, Edit1 and both buttons).
    gb_01 = new QGroupBox(QStringLiteral(" Edita settore "), Panel1);
    gb_01->setObjectName(QStringLiteral("gb_01"));
    gb_01->setGeometry(2, 1, 340, 87);
    gb_01->setAutoFillBackground(true);
    Edit2 = new QLineEdit(gb_01);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(10, 22, 320, 22);
    Button1 = makeButton(gb_01, "Button1", QStringLiteral("Salva"));
    Button1->setGeometry(170, 52, 75, 25);
    Button2 = makeButton(gb_01, "Button2", QStringLiteral("Annulla"));
    Button2->setGeometry(255, 52, 75, 25);
    gb_01->hide();
    gb_01->raise();

    // Names a screen reader gives the fields, from the captions that stand by them.
    Edit1->setAccessibleName(QStringLiteral("Testo nuovo settore"));
    DBGrid1->setAccessibleName(QStringLiteral("Settori esistenti"));
    Edit2->setAccessibleName(QStringLiteral("Edita settore"));

    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(BitBtn2); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
    connect(Editasettore1, &QAction::triggered, this, [this] { Editasettore1Click(Editasettore1); });
    connect(Elimina1, &QAction::triggered, this, [this] { Elimina1Click(Elimina1); });

    guarded(this, [this] { FormCreate(this); });
}

TNuovo_Settore::~TNuovo_Settore() = default;

void TNuovo_Settore::FormCreate(QObject *)
{
    Edit1->clear();
    qry_Lista = new Query(this);
    qry_Lista->setObjectName(QStringLiteral("qry_Lista"));
    qry_Lista->setDatabase(m_db);
    qry_Lista->setSql(Statements::DialogSectorList);
    ds_Lista = new DataSource(this);
    ds_Lista->setObjectName(QStringLiteral("ds_Lista"));
    ds_Lista->setDataSet(qry_Lista);
    ds_Lista->setAutoEdit(false);
    DBGrid1->setDataSource(ds_Lista);
}

void TNuovo_Settore::FormShow(QObject *)
{
    qry_Lista->open();
    Edit1->setFocus();
}

void TNuovo_Settore::FormClose(QObject *)
{
    if (qry_Lista)
        qry_Lista->close();
}

void TNuovo_Settore::BitBtn2Click(QObject *)
{
    guarded(this, [this] { Salva_Settore(); });
}

void TNuovo_Settore::Edit1KeyPress(QObject *, QChar &Key)
{
    if (Key != QChar(13))
        return;
    // A failed add keeps the text, so the user can try again; every other outcome
    // (added, empty, already listed) empties the box.
    guarded(this, [this] {
        Salva_Settore();
        Edit1->clear();
    });
}

void TNuovo_Settore::BitBtn1Click(QObject *) { close(); }

void TNuovo_Settore::Salva_Settore()
{
    const QString text = Edit1->text();
    if (text.isEmpty()) {
        MessageBoxes::current().warning(messageEmpty(), captionEmpty(), this);
        return;
    }
    if (!qry_Lista->active())
        qry_Lista->open();
    const bool listed = qry_Lista->contains(Descrizione, text);
    if (listed)
        MessageBoxes::current().message(messageExisting(), this);
    qry_Lista->first();
    if (listed)
        return;

    insertSector(*m_db, text);

    qry_Lista->close();
    qry_Lista->open();
    Modificato = true;
}

void TNuovo_Settore::Editasettore1Click(QObject *)
{
    guarded(this, [this] {
        Edit2->setText(qry_Lista->currentText(Descrizione));
        gb_01->show();
        gb_01->raise();
        Edit2->setFocus();
    });
}

void TNuovo_Settore::Button1Click(QObject *)
{
    guarded(this, [this] {
        // Stored as typed; the store cuts it to the column's 40 characters.
        if (qry_Lista->active() && !qry_Lista->isEmpty())
            renameSector(*m_db, qry_Lista->fieldByName(IdSettore).asInteger(), Edit2->text());
        qry_Lista->close();
        qry_Lista->open();
        gb_01->hide();
        Modificato = true;
    });
}

void TNuovo_Settore::Button2Click(QObject *)
{
    Edit2->clear();
    gb_01->hide();
}

void TNuovo_Settore::Elimina1Click(QObject *)
{
    guarded(this, [this] {
        const qint32 key = qry_Lista->currentInteger(IdSettore);

        if (sectorUseCount(*m_db, key) > 0) {
            MessageBoxes::current().information(messageInUse(), captionInUse(), this);
        } else {
            qry_Lista->close();
            try {
                deleteSector(*m_db, key);
            } catch (...) {
                qry_Lista->tryOpen(); // the delete's failure is the one reported
                throw;
            }
            qry_Lista->open();
        }
        Modificato = true;
    });
}

