#include "Nuovo_Memo_Unit.h"

#include "Database.h"
#include "DataSource.h"
#include "DBRichEdit.h"
#include "ErrorGuard.h"
#include "Fonts.h"
#include "MessageBoxes.h"
#include "ModalWindows.h"
#include "Query.h"
#include "Rtf.h"
#include "Statements.h"
#include "StoreError.h"
#include "UpperCaseValidator.h"
#include "WindowHints.h"

#include <QAction>
#include <QCloseEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QShowEvent>
#include <QStyle>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFormat>

namespace {

constexpr int TitleMaxLength = 100;

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, const QColor &colour)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(vavo::pixelFont(vavo::Face::Arial, 16, true));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    return label;
}

// The body as it is stored: the editor's characters and line breaks without formatting.
// Unlike toPlainText() it keeps non-breaking spaces, and it drops pictures and other
// embedded objects instead of leaving U+FFFC in their place.
QString plainBody(const QTextDocument &doc)
{
    QString text = doc.toRawText(); // index i is document position i
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        switch (c.unicode()) {
        case 0xfdd0: // start of a frame (a table)
        case 0xfdd1: // end of a frame
        case QChar::ParagraphSeparator:
        case QChar::LineSeparator:
            out.append(QLatin1Char('\n'));
            break;
        case QChar::ObjectReplacementCharacter: {
            QTextCursor at(const_cast<QTextDocument *>(&doc));
            at.setPosition(int(i) + 1);
            if (at.charFormat().objectType() == QTextFormat::NoObject)
                out.append(c); // typed as text, not a picture
            break;
        }
        default:
            out.append(c);
        }
    }
    return out;
}

} // namespace

Tfrm_New_Memo::Tfrm_New_Memo(vavo::Database *db, QWidget *parent) : QDialog(parent), m_db(db)
{
    setObjectName(QStringLiteral("frm_New_Memo"));
    setWindowTitle(QStringLiteral("Nuovo memo"));
    // Fixed single border, no buttons on the title bar: only "Salva" and "Chiudi" close it.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    vavo::withoutTitleBarButtons(this);
    setFixedSize(621, 502);
    setFont(vavo::pixelFont(vavo::Face::MsSansSerif, 11));

    auto *Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Raised);
    Panel1->setGeometry(0, 0, 621, 502);
    Panel1->setAutoFillBackground(true);
    {
        QPalette pal = Panel1->palette();
        pal.setColor(QPalette::Window, QColor(64, 128, 128));
        Panel1->setPalette(pal);
    }

    const QColor yellow(255, 255, 0);
    const QColor aqua(0, 255, 255);
    QLabel *Label4 = makeLabel(Panel1, "Label4", QStringLiteral("Settore:"), yellow);
    Label4->move(6, 8);
    Label4->adjustSize();
    l_Settore = makeLabel(Panel1, "l_Settore", QString(), yellow);
    l_Settore->setGeometry(75, 8, 358, 19);
    QLabel *Label2 = makeLabel(Panel1, "Label2", QStringLiteral("Argomento:"), yellow);
    Label2->move(6, 32);
    Label2->adjustSize();
    l_Argomento = makeLabel(Panel1, "l_Argomento", QString(), yellow);
    l_Argomento->setGeometry(107, 32, 326, 19);
    QLabel *Label1 = makeLabel(Panel1, "Label1", QStringLiteral("Titolo:"), aqua);
    Label1->move(6, 56);
    Label1->adjustSize();
    QLabel *Label3 = makeLabel(Panel1, "Label3", QStringLiteral("Memo:"), aqua);
    Label3->move(6, 80);
    Label3->adjustSize();

    Edit1 = new QLineEdit(Panel1);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setGeometry(59, 51, 545, 21);
    // The limit counts characters, as the store's cut does: never half of an emoji.
    Edit1->setValidator(new vavo::UpperCaseValidator(TitleMaxLength, Edit1));
    Edit1->setText(QStringLiteral("EDIT1"));

    RxDBRichEdit1 = new vavo::DBRichEdit(Panel1);
    RxDBRichEdit1->setObjectName(QStringLiteral("RxDBRichEdit1"));
    RxDBRichEdit1->setGeometry(3, 104, 617, 397);
    RxDBRichEdit1->setFrameShape(QFrame::NoFrame);
    RxDBRichEdit1->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RxDBRichEdit1->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    {
        RxDBRichEdit1->setFont(vavo::pixelFont(vavo::Face::Arial, 13));
        QPalette pal = RxDBRichEdit1->palette();
        pal.setColor(QPalette::Base, QColor(255, 255, 128));
        pal.setColor(QPalette::Text, Qt::black);
        RxDBRichEdit1->setPalette(pal);
    }

    auto *BitBtn2 = new QPushButton(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Salva"), Panel1);
    BitBtn2->setObjectName(QStringLiteral("BitBtn2"));
    BitBtn2->setGeometry(440, 8, 75, 33);
    auto *BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Chiudi"), Panel1);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(528, 8, 83, 33);
    // Enter in the title field must not store the memo behind the user's back.
    for (QPushButton *b : {BitBtn2, BitBtn1}) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }

    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    auto addItem = [this](const char *name, const QString &caption, const QKeySequence &key) {
        QAction *a = PopupMenu1->addAction(caption);
        a->setObjectName(QLatin1String(name));
        if (!key.isEmpty()) {
            a->setShortcut(key);
            a->setShortcutContext(Qt::WidgetShortcut);
            // Attached to the editor as well, so the keys act while it has the focus.
            RxDBRichEdit1->addAction(a);
        }
        return a;
    };
    QAction *Taglia1 = addItem("Taglia1", QStringLiteral("Taglia"), QKeySequence(Qt::CTRL | Qt::Key_X));
    QAction *Copia1 = addItem("Copia1", QStringLiteral("Copia"), QKeySequence(Qt::CTRL | Qt::Key_C));
    QAction *Incolla1 = addItem("Incolla1", QStringLiteral("Incolla"), QKeySequence(Qt::CTRL | Qt::Key_V));
    QAction *N1 = PopupMenu1->addSeparator();
    N1->setObjectName(QStringLiteral("N1"));
    addItem("Esci1", QStringLiteral("Esci"), QKeySequence());
    RxDBRichEdit1->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(RxDBRichEdit1, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { PopupMenu1->popup(RxDBRichEdit1->viewport()->mapToGlobal(pos)); });

    connect(Taglia1, &QAction::triggered, this, [this, Taglia1] { Taglia1Click(Taglia1); });
    connect(Copia1, &QAction::triggered, this, [this, Copia1] { Copia1Click(Copia1); });
    connect(Incolla1, &QAction::triggered, this, [this, Incolla1] { Incolla1Click(Incolla1); });
    connect(BitBtn2, &QPushButton::clicked, this, [this, BitBtn2] { BitBtn2Click(BitBtn2); });
    connect(BitBtn1, &QPushButton::clicked, this, [this, BitBtn1] { BitBtn1Click(BitBtn1); });

    RxDBRichEdit1->installEventFilter(this);

    // Names a screen reader gives the fields, from the captions that stand by them.
    Edit1->setAccessibleName(QStringLiteral("Titolo"));
    RxDBRichEdit1->setAccessibleName(QStringLiteral("Memo"));

    setTabOrder(RxDBRichEdit1, Edit1);
    setTabOrder(Edit1, BitBtn2);
    setTabOrder(BitBtn2, BitBtn1);

    // Centred on the screen rather than over the main window.
    if (QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), size());
        frame.moveCenter(screen->availableGeometry().center());
        move(frame.topLeft());
    }
}

Tfrm_New_Memo::~Tfrm_New_Memo()
{
    // A dialog freed without having been closed still drops its unposted row.
    try {
        FormClose(this);
    } catch (...) {
        // Nothing to report from a destructor; the rows of the query go with it.
    }
}

void Tfrm_New_Memo::setDescrizione_Settore(const QString &description) { l_Settore->setText(description); }

void Tfrm_New_Memo::setDescrizione_Argomento(const QString &description) { l_Argomento->setText(description); }

int Tfrm_New_Memo::showModal()
{
    return vavo::ModalWindows::current().exec(*this);
}

void Tfrm_New_Memo::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        vavo::guarded(this, [this] { FormShow(this); });
}

void Tfrm_New_Memo::closeEvent(QCloseEvent *event)
{
    if (event->spontaneous() && vavo::holdsTypedText(this)) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void Tfrm_New_Memo::keyPressEvent(QKeyEvent *event)
{
    // Esc does not close the dialog: only "Salva" and "Chiudi" do.
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool Tfrm_New_Memo::eventFilter(QObject *watched, QEvent *event)
{
    // Esc in the body would load the new row's field again: everything typed since the
    // focus last left the editor would be gone, with no undo. Here it does nothing.
    if (watched == RxDBRichEdit1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            event->accept();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void Tfrm_New_Memo::done(int result)
{
    vavo::guarded(this, [this] { FormClose(this); });
    QDialog::done(result);
}

void Tfrm_New_Memo::FormShow(QObject *)
{
    Edit1->clear();
    Edit1->setFocus();

    qry_Memo = new vavo::Query(this);
    qry_Memo->setObjectName(QStringLiteral("qry_Memo"));
    qry_Memo->setDatabase(m_db);
    qry_Memo->setSql(vavo::Statements::MemoInsert);
    qry_Memo->setRequestLive(true);

    ds_Memo = new vavo::DataSource(this);
    ds_Memo->setObjectName(QStringLiteral("ds_Memo"));
    ds_Memo->setDataSet(qry_Memo);
    RxDBRichEdit1->setDataSource(ds_Memo);
    RxDBRichEdit1->setDataField(QStringLiteral("Data_Argomento"));

    qry_Memo->openForAppend();
    qry_Memo->append();
}

void Tfrm_New_Memo::FormClose(QObject *)
{
    if (!qry_Memo)
        return;
    RxDBRichEdit1->setDataSource(nullptr);
    vavo::Query *query = qry_Memo;
    vavo::DataSource *source = ds_Memo;
    qry_Memo = nullptr;
    ds_Memo = nullptr;
    // Freed even when closing fails; closing drops a row that was never posted.
    struct Free {
        vavo::Query *q;
        vavo::DataSource *ds;
        ~Free()
        {
            delete ds;
            delete q;
        }
    } free{query, source};
    query->close();
}

void Tfrm_New_Memo::BitBtn2Click(QObject *)
{
    vavo::guarded(this, [this] {
        if (Edit1->text().isEmpty()) {
            vavo::MessageBoxes::current().information(QStringLiteral("Inserire un titolo valido"),
                                                      QStringLiteral("Dati non completi"), this);
            return;
        }
        // Only when showing the dialog failed to start the new row (the error box said why).
        if (!qry_Memo || qry_Memo->state() != vavo::Query::State::Insert)
            throw vavo::StoreError(QStringLiteral("Il nuovo memo non è pronto: chiudere la finestra e riaprirla"));
        const QString body = vavo::rtf::plainBody(plainBody(*RxDBRichEdit1->document()), RxDBRichEdit1->font());
        qry_Memo->fieldByName(QStringLiteral("Id_Settore")).setAsInteger(Id_Settore_Scelto);
        qry_Memo->fieldByName(QStringLiteral("Id_Argomento")).setAsInteger(Id_Argomento_Scelto);
        qry_Memo->fieldByName(QStringLiteral("Titolo")).setAsString(Edit1->text());
        qry_Memo->fieldByName(QStringLiteral("Data_Argomento")).setAsString(body);
        // The body is stored as plain text: the editor must not hand its formatted
        // content over on the post and overwrite the text just set.
        RxDBRichEdit1->setModified(false);
        qry_Memo->post();
        Modificato = true;
        accept();
    });
}

void Tfrm_New_Memo::BitBtn1Click(QObject *) { reject(); }

void Tfrm_New_Memo::Taglia1Click(QObject *) { RxDBRichEdit1->cut(); }

void Tfrm_New_Memo::Copia1Click(QObject *) { RxDBRichEdit1->copy(); }

void Tfrm_New_Memo::Incolla1Click(QObject *) { RxDBRichEdit1->paste(); }
