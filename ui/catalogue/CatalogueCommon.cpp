#include "CatalogueCommon.h"

#include "DBGrid.h"
#include "DataSource.h"
#include "ErrorGuard.h"
#include "Fonts.h"
#include "Keys.h"
#include "MessageBoxes.h"
#include "ModalWindows.h"
#include "PopupMenu.h"
#include "Query.h"
#include "UpperCaseValidator.h"
#include "WindowHints.h"

#include <QAction>
#include <QCloseEvent>
#include <QDialog>
#include <QFrame>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>

namespace vavo::catalogue {

namespace {

const QString Descrizione = QStringLiteral("Descrizione");

/// Both tables keep 40 characters of a new entry's description.
constexpr int NewTextMaxLength = 40;

QString messageEmpty() { return QStringLiteral("Nessun testo inserito, salvataggio annullato"); }
QString captionEmpty() { return QStringLiteral("Dati incompleti"); }
QString captionInUse() { return QStringLiteral("Vavo - Operazione non conclusa"); }

} // namespace

CatalogueDialog::CatalogueDialog(Database *db, const Look &look, QWidget *parent)
    : QDialog(parent), m_look(look), m_db(db)
{
    setObjectName(QLatin1String(look.objectName));
    setWindowTitle(look.caption);
    setUpFixedDialog(this, look.width, look.height);

    auto *Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setGeometry(0, 0, look.width, look.height);

    // The title is bold; the captions under it are italic.
    for (const LabelLook &l : look.labels) {
        QLabel *made = makeLabel(Panel1, l.name, l.text, l.pixelSize, l.bold, !l.bold);
        made->setGeometry(l.geometry);
        m_labels << made;
    }

    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(8, look.entryTop, 198, 22);
    // The limit counts characters, as the store's cut does: never half of an emoji.
    Edit1->setValidator(new vavo::UpperCaseValidator(NewTextMaxLength, Edit1));
    Edit1->installEventFilter(this);

    QPushButton *BitBtn2 = makeButton(Panel1, "BitBtn2", QStringLiteral("Salva"));
    BitBtn2->setIcon(style()->standardIcon(QStyle::SP_DialogSaveButton));
    BitBtn2->setGeometry(212, look.entryTop - 2, 62, 26);
    QPushButton *BitBtn1 = makeButton(Panel1, "BitBtn1", QStringLiteral("Chiudi"));
    BitBtn1->setIcon(style()->standardIcon(QStyle::SP_DialogCloseButton));
    BitBtn1->setGeometry(277, look.entryTop - 2, 62, 26);

    const int gridTop = look.entryTop + 38;
    DBGrid1 = new DBGrid(Panel1);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setGeometry(1, gridTop, look.width - 2, look.height - 1 - gridTop);
    DBGrid1->setColumn(Descrizione, look.gridCaption, 310);

    auto *PopupMenu1 = new PopupMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    PopupMenu1->attachTo(DBGrid1);
    QAction *Editasettore1 = PopupMenu1->addItem(QStringLiteral("Editasettore1"), look.renameItem);
    PopupMenu1->addSeparatorItem(QStringLiteral("N1"));
    m_deleteItem = PopupMenu1->addItem(QLatin1String(look.deleteItemName), look.deleteItem);
    PopupMenu1->addSeparatorItem(QStringLiteral("N2"));
    PopupMenu1->addItem(QLatin1String(look.cancelItemName), QStringLiteral("Annulla"));

    gb_01 = new QGroupBox(look.groupTitle, Panel1);
    gb_01->setObjectName(QStringLiteral("gb_01"));
    gb_01->setGeometry(look.groupGeometry);
    gb_01->setAutoFillBackground(true);
    Edit2 = new QLineEdit(gb_01);
    Edit2->setObjectName(QStringLiteral("Edit2"));
    Edit2->setGeometry(10, look.groupEditTop, 320, 22);
    QPushButton *Button1 = makeButton(gb_01, "Button1", QStringLiteral("Salva"));
    Button1->setGeometry(170, look.groupButtonsTop, 75, 25);
    QPushButton *Button2 = makeButton(gb_01, "Button2", QStringLiteral("Annulla"));
    Button2->setGeometry(255, look.groupButtonsTop, 75, 25);
    gb_01->hide();
    gb_01->raise();

    // Names a screen reader gives the fields, from the captions that stand by them.
    Edit1->setAccessibleName(look.newEntryName);
    DBGrid1->setAccessibleName(look.gridCaption);
    Edit2->setAccessibleName(look.renameItem);

    connect(BitBtn2, &QPushButton::clicked, this, [this, BitBtn2] { BitBtn2Click(BitBtn2); });
    connect(BitBtn1, &QPushButton::clicked, this, [this, BitBtn1] { BitBtn1Click(BitBtn1); });
    connect(Button1, &QPushButton::clicked, this, [this, Button1] { Button1Click(Button1); });
    connect(Button2, &QPushButton::clicked, this, [this, Button2] { Button2Click(Button2); });
    connect(Editasettore1, &QAction::triggered, this, [this, Editasettore1] { Editasettore1Click(Editasettore1); });
    // The delete item's handler has a name of its own in each dialog, which connects it.

    guarded(this, [this] { FormCreate(this); });
}

CatalogueDialog::~CatalogueDialog() = default;

QLabel *CatalogueDialog::label(const char *name) const
{
    for (QLabel *l : m_labels)
        if (l->objectName() == QLatin1String(name))
            return l;
    return nullptr;
}

void CatalogueDialog::FormCreate(QObject *)
{
    Edit1->clear();
    qry_Lista = new Query(this);
    qry_Lista->setObjectName(QStringLiteral("qry_Lista"));
    qry_Lista->setDatabase(m_db);
    qry_Lista->setSql(m_look.listSql);
    auto *ds_Lista = new DataSource(this);
    ds_Lista->setObjectName(QStringLiteral("ds_Lista"));
    ds_Lista->setDataSet(qry_Lista);
    ds_Lista->setAutoEdit(false);
    DBGrid1->setDataSource(ds_Lista);
}

void CatalogueDialog::FormClose(QObject *)
{
    if (qry_Lista)
        qry_Lista->close();
}

void CatalogueDialog::BitBtn2Click(QObject *)
{
    guarded(this, [this] { saveNewEntry(); });
}

void CatalogueDialog::Edit1KeyPress(QObject *, QChar &Key)
{
    if (Key != QChar(13))
        return;
    // A failed add keeps the text, so the user can try again; every other outcome
    // (added, empty, already listed) empties the box.
    guarded(this, [this] {
        saveNewEntry();
        Edit1->clear();
    });
}

void CatalogueDialog::BitBtn1Click(QObject *) { close(); }

void CatalogueDialog::addEntry()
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
        showExisting();
    qry_Lista->first();
    if (listed)
        return;

    try {
        insertEntry(text);
    } catch (const EntryExistsError &) {
        // Another user added the same text after the list was read: the store found it
        // under the lock of the insert. The list is read again, so the entry shows.
        showExisting();
        qry_Lista->close();
        qry_Lista->open();
        return;
    }
    // The store has changed, so the main window must reload even if the list does not
    // reopen.
    Modificato = true;

    qry_Lista->close();
    qry_Lista->open();
}

void CatalogueDialog::showExisting()
{
    if (m_look.existingCaption.isEmpty())
        MessageBoxes::current().message(m_look.existingText, this);
    else
        MessageBoxes::current().information(m_look.existingText, m_look.existingCaption, this);
}

void CatalogueDialog::Editasettore1Click(QObject *)
{
    guarded(this, [this] {
        Edit2->setText(qry_Lista->currentText(Descrizione));
        gb_01->show();
        gb_01->raise();
        Edit2->setFocus();
    });
}

void CatalogueDialog::Button1Click(QObject *)
{
    guarded(this, [this] {
        // With an empty list there is no entry to rename: no key is taken, so no entry
        // elsewhere can be touched. Stored as typed; the store cuts it to the column's size.
        if (qry_Lista->active() && !qry_Lista->isEmpty())
            renameEntry(currentEntry(), Edit2->text());
        qry_Lista->close();
        qry_Lista->open();
        gb_01->hide();
        Modificato = true;
    });
}

void CatalogueDialog::Button2Click(QObject *)
{
    Edit2->clear();
    gb_01->hide();
}

void CatalogueDialog::deleteCurrentEntry()
{
    guarded(this, [this] {
        const Entry entry = currentEntry();

        // The use count runs with the delete, in its transaction: a memo filed by another
        // user in between would otherwise be left without its sector or topic.
        if (deleteEntry(entry)) {
            qry_Lista->close();
            qry_Lista->open();
        } else {
            MessageBoxes::current().information(m_look.inUseText, captionInUse(), this);
        }
        Modificato = true;
    });
}

int CatalogueDialog::showModal()
{
    const int result = ModalWindows::current().exec(*this);
    if (isVisible())
        done(result);
    return result;
}

void CatalogueDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        guarded(this, [this] { FormShow(this); });
}

void CatalogueDialog::closeEvent(QCloseEvent *event)
{
    // The title bar has no close box, but a pager or a shortcut of the window manager can
    // still ask (spontaneously); "Chiudi" itself closes through close(), not spontaneously.
    if (event->spontaneous() && vavo::holdsTypedText(this)) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CatalogueDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CatalogueDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QChar ch(13);
            Edit1KeyPress(Edit1, ch);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CatalogueDialog::done(int result)
{
    guarded(this, [this] { FormClose(this); });
    QDialog::done(result);
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int pixelSize, bool bold, bool italic)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(pixelFont(Face::Arial, pixelSize, bold, italic));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, labelGreen());
    label->setPalette(pal);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void setUpFixedDialog(QDialog *dialog, int width, int height)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFixedSize(width, height);
    vavo::withoutTitleBarButtons(dialog);
    dialog->setFont(pixelFont(Face::MsSansSerif, 11));
    // Placing the window ourselves also keeps Qt from centring it over its parent.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        dialog->move(area.center() - QPoint(width / 2, height / 2));
    }
}

} // namespace vavo::catalogue
