// The main window's controls and pop-up menus: their names, colours, sizes, fonts and
// captions, and the wiring of their events to the window's handlers.
#include "Memo_Unit1.h"

#include "MemoOutput.h"

#include "ClockLabel.h"
#include "DBRichEdit.h"
#include "ErrorGuard.h"
#include "Fonts.h"
#include "Logo.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"
#include "PopupMenu.h"

#include <QFrame>
#include <QLabel>
#include <QMouseEvent>
#include <QSplitter>
#include <QVBoxLayout>

#include <functional>

namespace {

// Colours of the panels and text: kSplitterOrange reaches the splitter handle through a style
// sheet, the others are set through palettes.
const QColor kOrange(255, 164, 72);
const QColor kCream(255, 255, 240);
const QColor kSplitterOrange(255, 128, 64);
const QColor kBrown(128, 64, 0);
const QColor kRed(255, 0, 0);
const QColor kYellow(255, 255, 0);
const QColor kNavy(0, 0, 128);

// Without autoFillBackground the Window colour set below would not be painted behind the frame's
// children.
QFrame *panel(QWidget *parent, const char *name, const QColor &colour)
{
    auto *frame = new QFrame(parent);
    frame->setObjectName(QLatin1String(name));
    frame->setAutoFillBackground(true);
    QPalette pal = frame->palette();
    pal.setColor(QPalette::Window, colour);
    frame->setPalette(pal);
    return frame;
}

// Both Text and WindowText get the text colour, so views that draw their items with either role
// show it; Base is the background of the list and the editor.
void setColours(QWidget *w, const QColor &text, const QColor &base)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Text, text);
    pal.setColor(QPalette::WindowText, text);
    pal.setColor(QPalette::Base, base);
    w->setPalette(pal);
}

/// Runs a function for one kind of mouse event of an object, before the object handles it.
class MouseHook : public QObject {
    Q_OBJECT
public:
    using Fn = std::function<void(QMouseEvent *)>;
    // Parented to the target, the hook is deleted with it; installing itself as the target's event
    // filter is what makes it run.
    MouseHook(QObject *target, QEvent::Type type, Fn fn) : QObject(target), m_type(type), m_fn(std::move(fn))
    {
        target->installEventFilter(this);
    }

protected:
    // Returns false, so the target still receives every event after the function has run. The cast
    // relies on the hook being made only for mouse event types, as both uses below are.
    bool eventFilter(QObject *, QEvent *e) override
    {
        if (e->type() == m_type)
            m_fn(static_cast<QMouseEvent *>(e));
        return false;
    }

private:
    QEvent::Type m_type;
    Fn m_fn;
};

} // namespace

void TForm1::CreateControls()
{
    // The window cannot be made smaller than its starting size of 800 by 600.
    setMinimumSize(800, 600);
    resize(800, 600);

    auto *formLayout = new QVBoxLayout(this);
    formLayout->setContentsMargins(0, 0, 0, 0);
    formLayout->setSpacing(0);

    // Top bar: logo, the two pickers with their captions, the hidden clock.
    Panel1 = panel(this, "Panel1", kOrange);
    // 73 pixels fit the logo placed below: 5 above, 63 of image, 5 below.
    Panel1->setFixedHeight(73);
    formLayout->addWidget(Panel1);

    Image1 = new QLabel(Panel1);
    Image1->setObjectName(QStringLiteral("Image1"));
    Image1->setGeometry(5, 5, 163, 63);
    Image1->setPixmap(vavo::logoPixmap());
    Image1->setScaledContents(true);
    // The pointing hand marks the logo as clickable; a release on it runs Image1Click through the
    // hook set up below.
    Image1->setCursor(Qt::PointingHandCursor);

    // Each caption is bold yellow Arial of 16 pixels at height 9, sized to its text by adjustSize.
    auto caption = [this](const char *name, const QString &text, int x) {
        auto *label = new QLabel(text, Panel1);
        label->setObjectName(QLatin1String(name));
        label->setFont(vavo::pixelFont(vavo::Face::Arial, 16, true));
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, kYellow);
        label->setPalette(pal);
        label->move(x, 9);
        label->adjustSize();
        return label;
    };
    Label2 = caption("Label2", QStringLiteral("Settore"), 184);
    Label3 = caption("Label3", QStringLiteral("Argomenti"), 488);

    // Both pickers use "null" as their empty value, the value Nuovoargomento1Click tests for
    // before opening the topic dialog. Each sits at height 36 with the height its size hint gives.
    auto picker = [this](const char *name, int x, int width) {
        auto *combo = new vavo::LookupComboBox(Panel1);
        combo->setObjectName(QLatin1String(name));
        combo->setFont(vavo::pixelFont(vavo::Face::Arial, 13));
        combo->setDropDownCount(8);
        combo->setEmptyValue(QStringLiteral("null"));
        combo->setGeometry(x, 36, width, combo->sizeHint().height());
        return combo;
    };
    // The sector picker keeps Id_Settore as its value and shows Descrizione, both taken from the
    // rows of ds_Settori.
    rxlc_Settore = picker("rxlc_Settore", 184, 289);
    rxlc_Settore->setLookupField(QStringLiteral("Id_Settore"));
    rxlc_Settore->setLookupDisplay(QStringLiteral("Descrizione"));
    rxlc_Settore->setDisplayEmpty(QStringLiteral("Selezionare un settore dalla lista"));
    rxlc_Settore->setLookupSource(ds_Settori);
    // The topic picker does the same with Id_Argomento from ds_Argomenti.
    RxLC_Argomenti = picker("RxLC_Argomenti", 488, 281);
    RxLC_Argomenti->setLookupField(QStringLiteral("Id_Argomento"));
    RxLC_Argomenti->setLookupDisplay(QStringLiteral("Descrizione"));
    RxLC_Argomenti->setDisplayEmpty(QStringLiteral("Selezionare un argomento dalla lista"));
    RxLC_Argomenti->setLookupSource(ds_Argomenti);

    // The clock stays hidden; its tick still reaches ProClockLabel1Timer through the connection at
    // the end of CreateControls.
    ProClockLabel1 = new vavo::ClockLabel(Panel1);
    ProClockLabel1->setObjectName(QStringLiteral("ProClockLabel1"));
    ProClockLabel1->setFormat(QStringLiteral("d.mm.yyyy tt"));
    ProClockLabel1->hide();
    // A label with no name of its own announces each new text as a new name: once a
    // second for this hidden clock, to any screen reader listening.
    ProClockLabel1->setAccessibleName(QStringLiteral("Data e ora"));

    // Below: the title panel and the body pane, split by a bar the user drags.
    RxSplitter1 = new QSplitter(Qt::Horizontal, this);
    RxSplitter1->setObjectName(QStringLiteral("RxSplitter1"));
    RxSplitter1->setHandleWidth(5);
    RxSplitter1->setChildrenCollapsible(false);
    RxSplitter1->setOpaqueResize(true);
    // The selector names the splitter by object name, so only this splitter's handles are painted
    // orange; the three arg calls put in its red, green and blue values.
    RxSplitter1->setStyleSheet(QStringLiteral("QSplitter#RxSplitter1::handle { background-color: rgb(%1, %2, %3); }")
                                   .arg(kSplitterOrange.red())
                                   .arg(kSplitterOrange.green())
                                   .arg(kSplitterOrange.blue()));
    // Stretch 1 gives the splitter all the height below the fixed top bar.
    formLayout->addWidget(RxSplitter1, 1);

    Panel2 = panel(RxSplitter1, "Panel2", kCream);
    // The split stays at least 30 pixels from either side of the window.
    Panel2->setMinimumWidth(30);
    auto *titleLayout = new QVBoxLayout(Panel2);
    titleLayout->setContentsMargins(0, 0, 0, 0);
    DBLookupListBox1 = new vavo::LookupListBox(Panel2);
    DBLookupListBox1->setObjectName(QStringLiteral("DBLookupListBox1"));
    DBLookupListBox1->setFrameShape(QFrame::NoFrame);
    DBLookupListBox1->setFont(vavo::pixelFont(vavo::Face::Arial, 12));
    setColours(DBLookupListBox1, kNavy, kCream);
    DBLookupListBox1->setToolTip(QStringLiteral("Titolo del memo"));
    // The title is both the key and the shown text, so OpenMemo's pickKey looks a memo up by its
    // title alone.
    DBLookupListBox1->setKeyField(QStringLiteral("Titolo"));
    DBLookupListBox1->setListField(QStringLiteral("Titolo"));
    DBLookupListBox1->setListSource(ds_Titoli);
    titleLayout->addWidget(DBLookupListBox1);

    Panel3 = panel(RxSplitter1, "Panel3", kBrown);
    // With the 5-pixel handle the body pane's minimum is 25, so the split also stays 30 pixels
    // from the right edge.
    Panel3->setMinimumWidth(30 - RxSplitter1->handleWidth());
    auto *bodyLayout = new QVBoxLayout(Panel3);
    bodyLayout->setContentsMargins(0, 0, 0, 0);
    bodyLayout->setSpacing(0);
    RxDBRichEdit1 = new vavo::DBRichEdit(Panel3);
    RxDBRichEdit1->setObjectName(QStringLiteral("RxDBRichEdit1"));
    RxDBRichEdit1->setFrameShape(QFrame::NoFrame);
    RxDBRichEdit1->setFont(vavo::pixelFont(vavo::Face::Arial, 13));
    setColours(RxDBRichEdit1, Qt::black, kCream);
    RxDBRichEdit1->setDataField(QStringLiteral("Data_Argomento"));
    // The editor shows Data_Argomento of the current body row and stays read-only until edit mode
    // turns it writable.
    RxDBRichEdit1->setDataSource(ds_Argomenti_Blob);
    RxDBRichEdit1->setReadOnly(true);
    bodyLayout->addWidget(RxDBRichEdit1, 1);

    // The edit bar, shown only while a body is being edited.
    Panel4 = panel(Panel3, "Panel4", kRed);
    // 25 pixels hold the buttons CreateEditBar places at height 3, each 20 pixels tall.
    Panel4->setFixedHeight(25);
    Panel4->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    Panel4->setLineWidth(1);
    Panel4->hide();
    // CreateEditBar parents its label and buttons to Panel4, so it runs only after Panel4 exists.
    CreateEditBar();
    bodyLayout->addWidget(Panel4);

    RxSplitter1->addWidget(Panel2);
    RxSplitter1->addWidget(Panel3);
    // On a resize the body pane takes all the change in width, and the title panel keeps its own.
    RxSplitter1->setStretchFactor(0, 0);
    RxSplitter1->setStretchFactor(1, 1);
    // After resize(800, 600) this gives 200 pixels to the titles and 800 - 200 - 5 = 595 to the
    // body.
    RxSplitter1->setSizes({200, width() - 200 - RxSplitter1->handleWidth()});

    // Names a screen reader gives the controls: the captions of their labels, the title
    // list's tooltip. The labels also point at their pickers.
    rxlc_Settore->setAccessibleName(Label2->text());
    // Each label points at its picker, so focus moving through the label lands on the picker.
    Label2->setBuddy(rxlc_Settore);
    RxLC_Argomenti->setAccessibleName(Label3->text());
    Label3->setBuddy(RxLC_Argomenti);
    DBLookupListBox1->setAccessibleName(DBLookupListBox1->toolTip());
    RxDBRichEdit1->setAccessibleName(QStringLiteral("Testo del memo"));
    Image1->setAccessibleName(QStringLiteral("Vavo"));
    Image1->setAccessibleDescription(QStringLiteral("Apre la finestra Info"));

    // Tab goes from the sector picker to the topic picker, then to the title list and the body.
    setTabOrder(rxlc_Settore, RxLC_Argomenti);
    setTabOrder(RxLC_Argomenti, DBLookupListBox1);
    setTabOrder(DBLookupListBox1, RxDBRichEdit1);

    // The menus attach to the pickers, the title list and the editor made above; the body hook
    // below also needs pum_Nuovo_Memo, so the menus are made here first.
    CreateMenus();

    // Events
    new MouseHook(Image1, QEvent::MouseButtonRelease, [this](QMouseEvent *e) {
        // A click counts only for the left button released inside the logo, so a press that leaves
        // the logo before release opens nothing.
        if (e->button() == Qt::LeftButton && Image1->rect().contains(e->position().toPoint()))
            vavo::guarded(this, [this] { Image1Click(); });
    });
    // The hook sits on the viewport because a scroll area's mouse events arrive there, not at the
    // editor widget itself.
    new MouseHook(RxDBRichEdit1->viewport(), QEvent::MouseButtonRelease, [this](QMouseEvent *e) {
        const QPoint global = e->globalPosition().toPoint();
        const Qt::MouseButton button = e->button();
        // guarded's result tells whether the handler finished, and the menu is requested only
        // then.
        const bool ok = vavo::guarded(this, [&] { RxDBRichEdit1MouseUp(button, e->modifiers(), e->position().toPoint()); });
        // The body's menu opens on the release of the right button, once the handler
        // above has decided whether it may.
        if (ok && button == Qt::RightButton)
            pum_Nuovo_Memo->requestPopup(global);
    });
    // Just before the body's menu shows, pum_Nuovo_MemoPopup hides "Edita testo" and its separator
    // when no title is current.
    connect(pum_Nuovo_Memo, &QMenu::aboutToShow, this, [this] { vavo::guarded(this, [this] { pum_Nuovo_MemoPopup(); }); });

    // Each picker's drop-down and close-up run their handlers through guarded; OpenMemo calls the
    // same handlers directly to show a memo.
    connect(rxlc_Settore, &vavo::LookupComboBox::dropDown, this, [this] { vavo::guarded(this, [this] { rxlc_SettoreDropDown(); }); });
    connect(rxlc_Settore, &vavo::LookupComboBox::closeUp, this, [this] { vavo::guarded(this, [this] { rxlc_SettoreCloseUp(); }); });
    connect(RxLC_Argomenti, &vavo::LookupComboBox::dropDown, this, [this] { vavo::guarded(this, [this] { RxLC_ArgomentiDropDown(); }); });
    connect(RxLC_Argomenti, &vavo::LookupComboBox::closeUp, this, [this] { vavo::guarded(this, [this] { RxLC_ArgomentiCloseUp(); }); });
    // The pickers and the title list have subscribed to the data sources already, so a
    // query's controls have caught up with an open before these handlers run.
    connect(qry_Argomenti, &vavo::Query::afterOpen, this, [this] { vavo::guarded(this, [this] { qry_ArgomentiAfterOpen(); }); });
    // Once the title list has opened, qry_TitoliAfterOpen runs after the list has caught up with
    // its rows.
    connect(qry_Titoli, &vavo::Query::afterOpen, this, [this] { vavo::guarded(this, [this] { qry_TitoliAfterOpen(); }); });
    // A press on the title list runs its handler first. Only a right press whose handler finished
    // opens the title menu, placed at the press point mapped from the list's viewport to the
    // screen.
    connect(DBLookupListBox1, &vavo::LookupListBox::mouseDown, this,
            [this](Qt::MouseButton button, Qt::KeyboardModifiers modifiers, const QPoint &pos) {
                const bool ok = vavo::guarded(this, [&] { DBLookupListBox1MouseDown(button, modifiers, pos); });
                if (ok && button == Qt::RightButton)
                    tpm_Nuovo_Memo->requestPopup(DBLookupListBox1->viewport()->mapToGlobal(pos));
            });
    connect(ProClockLabel1, &vavo::ClockLabel::timerTick, this, [this] { vavo::guarded(this, [this] { ProClockLabel1Timer(); }); });
}

void TForm1::CreateMenus()
{
    // Every menu command goes through this: each item's trigger runs its handler inside guarded.
    auto run = [this](QAction *item, void (TForm1::*handler)()) {
        connect(item, &QAction::triggered, this, [this, handler] { vavo::guarded(this, [this, handler] { (this->*handler)(); }); });
    };

    tpm_Nuovo_Settore = new vavo::PopupMenu(this);
    tpm_Nuovo_Settore->setObjectName(QStringLiteral("tpm_Nuovo_Settore"));
    // The sector menu opens from the sector picker, and the topic menu below from the topic
    // picker.
    tpm_Nuovo_Settore->attachTo(rxlc_Settore);
    Nuovosettore1 = tpm_Nuovo_Settore->addItem(QStringLiteral("Nuovosettore1"), QStringLiteral("Edita settore"),
                                               QKeySequence(Qt::CTRL | Qt::Key_S));
    N3 = tpm_Nuovo_Settore->addSeparatorItem(QStringLiteral("N3"));
    Annulla3 = tpm_Nuovo_Settore->addItem(QStringLiteral("Annulla3"), QStringLiteral("Annulla"));
    run(Nuovosettore1, &TForm1::Nuovosettore1Click);

    tpm_Nuovo_Argomento = new vavo::PopupMenu(this);
    tpm_Nuovo_Argomento->setObjectName(QStringLiteral("tpm_Nuovo_Argomento"));
    tpm_Nuovo_Argomento->attachTo(RxLC_Argomenti);
    MenuItem2 = tpm_Nuovo_Argomento->addItem(QStringLiteral("MenuItem2"), QStringLiteral("Edita argomento"),
                                             QKeySequence(Qt::CTRL | Qt::Key_A));
    N4 = tpm_Nuovo_Argomento->addSeparatorItem(QStringLiteral("N4"));
    Annulla4 = tpm_Nuovo_Argomento->addItem(QStringLiteral("Annulla4"), QStringLiteral("Annulla"));
    run(MenuItem2, &TForm1::Nuovoargomento1Click);

    // The title list's menu opens only once a mouse press on the list has allowed it.
    tpm_Nuovo_Memo = new vavo::PopupMenu(this);
    tpm_Nuovo_Memo->setObjectName(QStringLiteral("tpm_Nuovo_Memo"));
    // The title menu opens only by requestPopup from the press handler above, since both the
    // manual trigger and autoPopup false stop it opening by itself.
    tpm_Nuovo_Memo->attachTo(DBLookupListBox1, vavo::PopupMenu::Trigger::Manual);
    tpm_Nuovo_Memo->setAutoPopup(false);
    NuovoMemo2 = tpm_Nuovo_Memo->addItem(QStringLiteral("NuovoMemo2"), QStringLiteral("Nuovo Memo"),
                                         QKeySequence(Qt::CTRL | Qt::Key_M));
    N1 = tpm_Nuovo_Memo->addSeparatorItem(QStringLiteral("N1"));
    Cancellatitolo1 = tpm_Nuovo_Memo->addItem(QStringLiteral("Cancellatitolo1"), QStringLiteral("Cancella memo"));
    N7 = tpm_Nuovo_Memo->addSeparatorItem(QStringLiteral("N7"));
    // Added after the menu's own commands, and kept apart from its closing "Annulla" by a
    // separator, as N7 keeps "Cancella memo" apart (N7 is hidden with that item).
    Cerca1 = tpm_Nuovo_Memo->addItem(QStringLiteral("Cerca1"), QStringLiteral("Cerca..."), QKeySequence(Qt::CTRL | Qt::Key_F));
    N9 = tpm_Nuovo_Memo->addSeparatorItem(QStringLiteral("N9"));
    Annulla1 = tpm_Nuovo_Memo->addItem(QStringLiteral("Annulla1"), QStringLiteral("Annulla"));
    // "Cancella memo" and its separator start hidden, and nothing in this file shows them.
    Cancellatitolo1->setVisible(false);
    N7->setVisible(false);
    run(NuovoMemo2, &TForm1::NuovoMemo2Click);
    run(Cancellatitolo1, &TForm1::Cancellatitolo1Click);
    run(Cerca1, &TForm1::Cerca1Click);

    // The body's menu opens on the release of the right button (see CreateControls).
    pum_Nuovo_Memo = new vavo::PopupMenu(this);
    pum_Nuovo_Memo->setObjectName(QStringLiteral("pum_Nuovo_Memo"));
    // Like the title menu, the body's menu opens only when the release hook requests it.
    pum_Nuovo_Memo->attachTo(RxDBRichEdit1, vavo::PopupMenu::Trigger::Manual);
    pum_Nuovo_Memo->setAutoPopup(false);
    Nuovomemo3 = pum_Nuovo_Memo->addItem(QStringLiteral("Nuovomemo3"), QStringLiteral("Nuovo memo"),
                                         QKeySequence(Qt::CTRL | Qt::Key_M));
    N5 = pum_Nuovo_Memo->addSeparatorItem(QStringLiteral("N5"));
    // "Edita testo" starts edit mode through edita1Click, the same call RecoverDrafts uses.
    edita1 = pum_Nuovo_Memo->addItem(QStringLiteral("edita1"), QStringLiteral("Edita testo"));
    Font1 = pum_Nuovo_Memo->addItem(QStringLiteral("Font1"), QStringLiteral("Font"), QKeySequence(Qt::CTRL | Qt::Key_F));
    Cut1 = pum_Nuovo_Memo->addItem(QStringLiteral("Cut1"), QStringLiteral("Taglia"), QKeySequence(Qt::CTRL | Qt::Key_X));
    Copy1 = pum_Nuovo_Memo->addItem(QStringLiteral("Copy1"), QStringLiteral("Copia"), QKeySequence(Qt::CTRL | Qt::Key_C));
    Paste1 = pum_Nuovo_Memo->addItem(QStringLiteral("Paste1"), QStringLiteral("Incolla"), QKeySequence(Qt::CTRL | Qt::Key_V));
    N2 = pum_Nuovo_Memo->addSeparatorItem(QStringLiteral("N2"));
    Salvamodifiche1 = pum_Nuovo_Memo->addItem(QStringLiteral("Salvamodifiche1"), QStringLiteral("Salva modifiche"),
                                              QKeySequence(Qt::CTRL | Qt::Key_S));
    Annullamodifiche1 = pum_Nuovo_Memo->addItem(QStringLiteral("Annullamodifiche1"), QStringLiteral("Annulla modifiche"),
                                                QKeySequence(Qt::CTRL | Qt::Key_A));
    N6 = pum_Nuovo_Memo->addSeparatorItem(QStringLiteral("N6"));
    Annulla2 = pum_Nuovo_Memo->addItem(QStringLiteral("Annulla2"), QStringLiteral("Esci"));
    // Items 3 to 9 belong to edit mode.
    for (QAction *item : {Font1, Cut1, Copy1, Paste1, N2, Salvamodifiche1, Annullamodifiche1})
        item->setVisible(false);
    // These connections cover the same seven items that setEditModeShown shows and hides.
    run(Nuovomemo3, &TForm1::Nuovomemo3Click);
    run(edita1, &TForm1::edita1Click);
    run(Font1, &TForm1::Font1Click);
    run(Cut1, &TForm1::Cut1Click);
    run(Copy1, &TForm1::Copy1Click);
    run(Paste1, &TForm1::Paste1Click);
    run(Salvamodifiche1, &TForm1::Salvamodifiche1Click);
    run(Annullamodifiche1, &TForm1::Annullamodifiche1Click);
    // Added items stand before the closing separator and "Esci", which stay last.
    memoOutput = new vavo::MemoOutput(this, pum_Nuovo_Memo, N6, *qry_Titoli, *qry_Argomenti_Blob, *RxDBRichEdit1);
}

#include "Memo_Unit1_Layout.moc"
