#include "Nuovo_Argomento_Unit.h"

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
const QString IdArgomento = QStringLiteral("Id_Argomento");

constexpr int NewTextMaxLength = 40;

QString messageEmpty() { return QStringLiteral("Nessun testo inserito, salvataggio annullato"); }
QString captionEmpty() { return QStringLiteral("Dati incompleti"); }
QString messageExisting() { return QStringLiteral("Argomento esistente, inserimento terminato"); }
QString captionExisting() { return QStringLiteral("Vavo - Operazione terminata"); }
QString messageInUse()
{
    return QStringLiteral("L'argomento selezionato per la cancellazione\r\n"
                          "è associato ad argomenti inseriti nel database.\r\n"
                          "La sua richiesta non può essere soddisfatta");
}
QString captionInUse() { return QStringLiteral("Vavo - Operazione non conclusa"); }

} // namespace

TNuovo_Argomento::TNuovo_Argomento(Database *db, QWidget *parent) : CatalogueDialog(parent), m_db(db)
{
    setObjectName(QStringLiteral("Nuovo_Argomento"));
    setWindowTitle(QStringLiteral("Nuovo Argomento"));
    setUpFixedDialog(this, 344, 347);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setGeometry(0, 0, 344, 347);

    Label1 = makeLabel(Panel1, "Label1", QStringLiteral("Argomenti"), 16, true, false);
    Label1->setGeometry(8, 4, 200, 20);
    Label3 = makeLabel(Panel1, "Label3", QStringLiteral("Settore:"), 13, false, true);
    Label3->setGeometry(8, 27, 48, 16);
    Label4 = makeLabel(Panel1, "Label4", QString(), 13, false, true);
    Label4->setGeometry(58, 27, 280, 16);
    Label2 = makeLabel(Panel1, "Label2", QStringLiteral("Testo nuovo argomento"), 13, false, true);
    Label2->setGeometry(8, 48, 200, 16);

    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(8, 66, 198, 22);
    // The limit counts characters, as the store's cut does: never half of an emoji.
    Edit1->setValidator(new vavo::UpperCaseValidator(NewTextMaxLength, Edit1));
    Edit1->installEventFilter(this);

    BitBtn2 = makeButton(Panel1, "BitBtn2", QStringLiteral("Salva"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    BitBtn2->setGeometry(212, 64, 62, 26);
    BitBtn1 = makeButton(Panel1, "BitBtn1", QStringLiteral("Chiudi"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    BitBtn1->setGeometry(277, 64, 62, 26);

    DBGrid1 = new DBGrid(Panel1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(1, 104, 342, 242);
    DBGrid1->setColumn(Descrizione, QStringLiteral("Argomenti esistenti"), 310);

    PopupMenu1 = new PopupMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->attachTo(DBGrid1);
    Editasettore1 = PopupMenu1->addItem(QStringLiteral("Editasettore1"), QStringLiteral("Edita argomento"));
    N1 = PopupMenu1->addSeparatorItem(QStringLiteral("N1"));
    Eliminasettore1 = PopupMenu1->addItem(QStringLiteral("Eliminasettore1"), QStringLiteral("Elimina argomento"));
    N2 = PopupMenu1->addSeparatorItem(QStringLiteral("N2"));
    Annulla1 = PopupMenu1->addItem(QStringLiteral("Annulla1"), QStringLiteral("Annulla"));

    // The rename group lies over the middle rows of the grid; the top band stays usable.
    gb_01 = new QGroupBox(QStringLiteral(" Edita argomento"), Panel1);
    gb_01->setObjectName(QStringLiteral("gb_01"));
    gb_01->setGeometry(2, 138, 340, 101);
    gb_01->setAutoFillBackground(true);
    Edit2 = new QLineEdit(gb_01);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(10, 26, 320, 22);
    Button1 = makeButton(gb_01, "Button1", QStringLiteral("Salva"));
    Button1->setGeometry(170, 62, 75, 25);
    Button2 = makeButton(gb_01, "Button2", QStringLiteral("Annulla"));
    Button2->setGeometry(255, 62, 75, 25);
    gb_01->hide();
    gb_01->raise();

    // Names a screen reader gives the fields, from the captions that stand by them.
    Edit1->setAccessibleName(QStringLiteral("Testo nuovo argomento"));
    DBGrid1->setAccessibleName(QStringLiteral("Argomenti esistenti"));
    Edit2->setAccessibleName(QStringLiteral("Edita argomento"));

    connect(BitBtn2, &QPushButton::clicked, this, [this] { BitBtn2Click(BitBtn2); });
    connect(BitBtn1, &QPushButton::clicked, this, [this] { BitBtn1Click(BitBtn1); });
    connect(Button1, &QPushButton::clicked, this, [this] { Button1Click(Button1); });
    connect(Button2, &QPushButton::clicked, this, [this] { Button2Click(Button2); });
    connect(Editasettore1, &QAction::triggered, this, [this] { Editasettore1Click(Editasettore1); });
    connect(Eliminasettore1, &QAction::triggered, this, [this] { Eliminasettore1Click(Eliminasettore1); });

    guarded(this, [this] { FormCreate(this); });
}

TNuovo_Argomento::~TNuovo_Argomento() = default;

void TNuovo_Argomento::FormCreate(QObject *)
{
    qry_Lista = new Query(this);
    qry_Lista->setObjectName(QStringLiteral("qry_Lista"));
    qry_Lista->setDatabase(m_db);
    qry_Lista->setSql(Statements::DialogTopicList);
    ds_Lista = new DataSource(this);
    ds_Lista->setObjectName(QStringLiteral("ds_Lista"));
    ds_Lista->setDataSet(qry_Lista);
    ds_Lista->setAutoEdit(false);
    DBGrid1->setDataSource(ds_Lista);
}

void TNuovo_Argomento::FormShow(QObject *)
{
    Edit1->clear();
    Edit1->setFocus();
    Label4->setText(Descrizione_Settore);
    qry_Lista->setParamInt(IdSettore, Id_Settore_Scelto);
    qry_Lista->open();
}

void TNuovo_Argomento::FormClose(QObject *)
{
    if (!qry_Lista)
        return;
    qry_Lista->close();
}

void TNuovo_Argomento::BitBtn2Click(QObject *)
{
    guarded(this, [this] { Salva_Argomento(); });
}

void TNuovo_Argomento::Edit1KeyPress(QObject *, QChar &Key)
{
    if (Key != QChar(13))
        return;
    // A failed add keeps the text, so the user can try again; every other outcome
    // (added, empty, already listed) empties the box.
    guarded(this, [this] {
        Salva_Argomento();
        Edit1->clear();
    });
}

void TNuovo_Argomento::BitBtn1Click(QObject *) { close(); }

void TNuovo_Argomento::Salva_Argomento()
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
        MessageBoxes::current().information(messageExisting(), captionExisting(), this);
    qry_Lista->first();
    if (listed)
        return;

    insertTopic(*m_db, Id_Settore_Scelto, text);

    Modificato = true;
    qry_Lista->close();
    qry_Lista->open();
}

void TNuovo_Argomento::Editasettore1Click(QObject *)
{
    guarded(this, [this] {
        Edit2->setText(qry_Lista->currentText(Descrizione));
        gb_01->show();
        gb_01->raise();
        Edit2->setFocus();
    });
}

void TNuovo_Argomento::Button1Click(QObject *)
{
    guarded(this, [this] {
        // With an empty list there is no topic to rename: no key is taken, so no topic
        // of another sector can be touched.
        // Stored as typed; the store cuts it to the column's 100 characters.
        if (qry_Lista->active() && !qry_Lista->isEmpty())
            renameTopic(*m_db, qry_Lista->fieldByName(IdArgomento).asInteger(), Edit2->text());
        qry_Lista->close();
        qry_Lista->open();
        gb_01->hide();
        Modificato = true;
    });
}

void TNuovo_Argomento::Button2Click(QObject *)
{
    Edit2->clear();
    gb_01->hide();
}

void TNuovo_Argomento::Eliminasettore1Click(QObject *)
{
    guarded(this, [this] {
        const qint32 sector = qry_Lista->currentInteger(IdSettore);
        const qint32 topic = qry_Lista->currentInteger(IdArgomento);

        if (topicUseCount(*m_db, sector, topic) > 0) {
            MessageBoxes::current().information(messageInUse(), captionInUse(), this);
        } else {
            qry_Lista->close();
            try {
                deleteTopic(*m_db, sector, topic);
            } catch (...) {
                qry_Lista->tryOpen(); // the delete's failure is the one reported
                throw;
            }
            qry_Lista->open();
        }
        Modificato = true;
    });
}
