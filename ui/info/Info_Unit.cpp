/*
 * Builds the info box: an orange panel holding the logo, a one-line read-only version box, the
 * program name, the disclaimer and the OK button. FormCreate fills the version line once, at the
 * end of the constructor. FormShow gives the button the focus on each show the program makes. A
 * close from the window manager is turned into accept(). done() saves the window's place through
 * FormPlacement1, so the place is saved on every way of closing.
 */
#include "Info_Unit.h"

#include "ErrorGuard.h"
#include "Fonts.h"
#include "FormStorage.h"
#include "Logo.h"
#include "ModalWindows.h"
#include "VersionInfo.h"
#include "WindowHints.h"

#include <QCloseEvent>
#include <QFrame>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QStyle>
#include <QTextEdit>

#include <memory>

namespace {

// Used by the panel and by both text boxes, so the boxes blend into it.
const QColor kPanelColour(255, 164, 72);

// A read-only text box drawn on the panel: no border, no scroll bars, the panel's colour.
void onPanel(QAbstractScrollArea *box, const QColor &text)
{
    box->setFrameShape(QFrame::NoFrame);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setFocusPolicy(Qt::StrongFocus);
    QPalette pal = box->palette();
    for (auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        pal.setColor(group, QPalette::Base, kPanelColour);
        pal.setColor(group, QPalette::Text, text);
    }
    box->setPalette(pal);
}

// The disclaimer, line by line; the blanks at the ends of lines belong to it.
const QStringList kDisclaimer = {
    QStringLiteral(" "),
    QStringLiteral("formula \"freeware\" senza nessuna "),
    QString(),
    QStringLiteral(" "),
    QStringLiteral(" "),
    QStringLiteral(" "),
    QString(),
};

} // namespace

Tfrm_Info::Tfrm_Info(QWidget *parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowStaysOnTopHint)
{
    setObjectName(QStringLiteral("frm_Info"));
    setWindowTitle(QStringLiteral("Info"));
    vavo::withoutTitleBarButtons(this);
    setFont(vavo::pixelFont(vavo::Face::MsSansSerif, 11));
    resize(171, 266);

    auto *Panel1a = new QFrame(this);
    Panel1a->setObjectName(QStringLiteral("Panel1a"));
    Panel1a->setGeometry(0, 0, 171, 266);
    Panel1a->setAutoFillBackground(true);
    QPalette panel = Panel1a->palette();
    panel.setColor(QPalette::Window, kPanelColour);
    Panel1a->setPalette(panel);

    auto *Image1 = new QLabel(Panel1a);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(5, 5, 163, 63);
    Image1->setPixmap(vavo::logoPixmap());

    Memo1 = new QTextEdit(Panel1a);
    Memo1->setObjectName(QStringLiteral("Memo1"));
    // Height 25, no wrap, no scroll bars and a margin of 1 make this a single-line box.
    Memo1->setGeometry(5, 72, 164, 25);
    Memo1->setReadOnly(true);
    Memo1->setAcceptRichText(false);
    Memo1->setLineWrapMode(QTextEdit::NoWrap);
    Memo1->setFont(vavo::pixelFont(vavo::Face::Arial, 16, true, true));
    Memo1->document()->setDocumentMargin(1);
    QTextOption centred = Memo1->document()->defaultTextOption();
    centred.setAlignment(Qt::AlignHCenter);
    Memo1->document()->setDefaultTextOption(centred);
    onPanel(Memo1, QColor(255, 255, 0));
    // What the box shows until FormCreate has read the program file.
    Memo1->setPlainText(QStringLiteral("Versione"));

    auto *Label1 = new QLabel(QStringLiteral("Vavo"), Panel1a);
    Label1->setObjectName(QStringLiteral("Label1"));
    Label1->setGeometry(5, 96, 156, 16);
    Label1->setAlignment(Qt::AlignCenter);
    Label1->setFont(vavo::pixelFont(vavo::Face::MsSansSerif, 13, true));
    QPalette teal = Label1->palette();
    teal.setColor(QPalette::WindowText, QColor(0, 128, 128));
    Label1->setPalette(teal);

    auto *Memo2 = new QPlainTextEdit(Panel1a);
    Memo2->setObjectName(QStringLiteral("Memo2"));
    Memo2->setGeometry(4, 121, 165, 96);
    Memo2->setReadOnly(true);
    Memo2->setFont(vavo::pixelFont(vavo::Face::MsSansSerif, 11));
    onPanel(Memo2, QColor(0, 0, 255));
    // Joining with '\n' turns each entry, empty ones included, into a line of its own: seven
    // entries give seven lines.
    Memo2->setPlainText(kDisclaimer.join(QLatin1Char('\n')));

    BitBtn1 = new QPushButton(style()->standardIcon(QStyle::SP_DialogOkButton), QStringLiteral("OK - Grazie"), Panel1a);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setGeometry(7, 224, 161, 35);
    // As the default button, Enter anywhere in the box presses it.
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(true);
    // accept() ends in done(), which saves the place.
    connect(BitBtn1, &QPushButton::clicked, this, &QDialog::accept);

    // Names a screen reader gives the pieces that carry no caption of their own.
    Image1->setAccessibleName(QStringLiteral("Vavo"));
    Memo1->setAccessibleName(QStringLiteral("Versione"));
    Memo2->setAccessibleName(QStringLiteral("Avvertenza"));

    setTabOrder(Memo1, BitBtn1);
    // Tab goes Memo1, then BitBtn1, then Memo2.
    setTabOrder(BitBtn1, Memo2);

    FormPlacement1 = new vavo::FormPlacement(this);
    FormPlacement1->setObjectName(QStringLiteral("FormPlacement1"));
    FormPlacement1->setPreventResize(true);
    // With nothing saved the box opens centred; a saved place moves it (left and top only).
    vavo::watchShowAndClose(
        this,
        [this] {
            vavo::centreOnScreen(this);
            FormPlacement1->RestoreFormPlacement();
        },
        {});

    // Runs after every control exists, since FormCreate writes to Memo1.
    vavo::guarded(this, [this] { FormCreate(this); });
}

Tfrm_Info::~Tfrm_Info() = default;

int Tfrm_Info::showModal()
{
    return vavo::ModalWindows::current().exec(*this);
}

int Tfrm_Info::openNew()
{
    // No owner: the box is a window of its own, freed here whatever happens while shown.
    auto box = std::make_unique<Tfrm_Info>(nullptr);
    return box->showModal();
}

void Tfrm_Info::FormCreate(QObject *)
{
    // Cleared first, so an unreadable version leaves the box empty instead of showing "Versione"
    // alone. A readable version v shows as "Versione " followed by v.
    Memo1->clear();
    if (const auto version = vavo::readFileVersion(vavo::programFilePath()))
        Memo1->setPlainText(QStringLiteral("Versione ") + *version);
}

// Puts the focus on the button at each show, so Enter closes the box at once.
void Tfrm_Info::FormShow(QObject *) { BitBtn1->setFocus(); }

void Tfrm_Info::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system; only a show made by the program runs
    // FormShow.
    if (!event->spontaneous())
        vavo::guarded(this, [this] { FormShow(this); });
}

void Tfrm_Info::closeEvent(QCloseEvent *event)
{
    // The window manager's close is ignored and replaced by accept(), so it ends in done() like
    // the button does. A close() made by code takes QDialog's own path.
    if (event->spontaneous()) {
        event->ignore();
        accept();
        return;
    }
    QDialog::closeEvent(event);
}

void Tfrm_Info::done(int result)
{
    // The place is saved before QDialog::done hides the box and ends its modal loop.
    vavo::guarded(this, [this] { FormPlacement1->SaveFormPlacement(); });
    QDialog::done(result);
}
