// The new memo dialog on its own, over a fresh store.

#include "MemoTestStore.h"

#include "Database.h"
#include "Query.h"
#include "DataSource.h"
#include "DBRichEdit.h"
#include "MessageBoxes.h"
#include "Nuovo_Memo_Unit.h"
#include "Rtf.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QUrl>
#include <QUuid>

using memotest::Store;
using namespace memotest;
using namespace vavo::testing;

namespace {

// Keys handed to the dialog directly; the fresh store has no rows for them. save checks that
// stored memos carry them, and Topic + 1 gives a second topic.
constexpr qint32 Sector = 3;
constexpr qint32 Topic = 7;

void typeText(QWidget *w, const QString &text)
{
    // One event per character, so non-ASCII letters go through like a keyboard's.
    for (const QChar c : text) {
        // A newline becomes a Return key press, so the editor starts a new block. For example,
        // "pane\nlatte" reads back as two lines.
        if (c == QLatin1Char('\n'))
            QTest::keyClick(w, Qt::Key_Return);
        else
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(c), Qt::NoModifier);
    }
}

void paste(QWidget *w, const QString &text)
{
    // Replaces the system clipboard's text, then presses Ctrl+V, so the widget's own paste path
    // and any filtering in it runs.
    QGuiApplication::clipboard()->setText(text);
    QTest::keyClick(w, Qt::Key_V, Qt::ControlModifier);
}

/// The next widget a Tab reaches from w, skipping w's own inner widgets.
QWidget *nextTabStop(QWidget *w)
{
    // Walks the focus chain, skipping widgets without Tab focus, widgets inside w (such as an
    // editor's viewport) and widgets hidden in the window. If no other widget qualifies, it comes
    // back round to w and returns w.
    QWidget *n = w->nextInFocusChain();
    while (n != w && (!(n->focusPolicy() & Qt::TabFocus) || w->isAncestorOf(n) || !n->isVisibleTo(w->window())))
        n = n->nextInFocusChain();
    return n;
}

} // namespace

// Each test opens one dialog over the database of a fresh, empty store. The message boxes are
// recorded, so no test blocks on them.
class TestNewMemoDialog : public QObject {
    Q_OBJECT

    QTemporaryDir m_userDirs;
    std::unique_ptr<Store> m_store;
    std::unique_ptr<vavo::RecordingMessageBoxes> m_boxes;
    // Owned by the test, and reset in cleanup before the store whose database the dialog uses.
    std::unique_ptr<Tfrm_New_Memo> m_dlg;

    Tfrm_New_Memo &openDialog()
    {
        // Every field the dialog reads is set before show(); showStartsNewRow shows that show()
        // opens the new row.
        m_dlg = std::make_unique<Tfrm_New_Memo>(m_store->db.get());
        m_dlg->setDescrizione_Settore(QStringLiteral("Lavoro"));
        m_dlg->setDescrizione_Argomento(QStringLiteral("Riunioni"));
        m_dlg->Id_Argomento_Scelto = Topic;
        m_dlg->Id_Settore_Scelto = Sector;
        m_dlg->show();
        return *m_dlg;
    }

private slots:
    void initTestCase()
    {
        VAVO_NEED_STORE();
        vavo::testing::isolateUserFolders(m_userDirs);
    }

    void init()
    {
        m_store = std::make_unique<Store>();
        // No seed: the store starts empty, so memos() holds only what a test has saved.
        m_boxes = std::make_unique<vavo::RecordingMessageBoxes>();
    }

    void cleanup()
    {
        // The dialog goes first, then the boxes, then the store whose database the dialog was
        // built on.
        m_dlg.reset();
        m_boxes.reset();
        m_store.reset();
    }

    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("geometry"); // width 0: sized by its text
        QTest::addColumn<QString>("text");
        // Panel1 covers the whole 621×502 dialog. Positions are in dialog coordinates, and a width
        // of 0 means only the top-left corner is compared.
        QTest::newRow("Panel1") << "Panel1" << QRect(0, 0, 621, 502) << "";
        QTest::newRow("Label4") << "Label4" << QRect(6, 8, 0, 0) << "Settore:";
        QTest::newRow("l_Settore") << "l_Settore" << QRect(75, 8, 358, 19) << "Lavoro";
        QTest::newRow("Label2") << "Label2" << QRect(6, 32, 0, 0) << "Argomento:";
        QTest::newRow("l_Argomento") << "l_Argomento" << QRect(107, 32, 326, 19) << "Riunioni";
        QTest::newRow("Label1") << "Label1" << QRect(6, 56, 0, 0) << "Titolo:";
        QTest::newRow("Label3") << "Label3" << QRect(6, 80, 0, 0) << "Memo:";
        QTest::newRow("Edit1") << "Edit1" << QRect(59, 51, 545, 21) << "";
        QTest::newRow("RxDBRichEdit1") << "RxDBRichEdit1" << QRect(3, 104, 617, 397) << "";
        QTest::newRow("BitBtn2") << "BitBtn2" << QRect(440, 8, 75, 33) << "Salva";
        QTest::newRow("BitBtn1") << "BitBtn1" << QRect(528, 8, 83, 33) << "Chiudi";
    }

    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, geometry);
        QFETCH(QString, text);
        Tfrm_New_Memo &dlg = openDialog();
        auto *w = dlg.findChild<QWidget *>(name);
        QVERIFY2(w, qPrintable(name));
        // mapTo gives the widget's origin in dialog coordinates, whatever frames it sits in.
        const QRect inDialog(w->mapTo(&dlg, QPoint()), w->size());
        QCOMPARE(inDialog.topLeft(), geometry.topLeft());
        if (geometry.width() > 0)
            QCOMPARE(inDialog.size(), geometry.size());
        // Text is checked by widget type. Buttons must also carry an icon; Panel1, a plain frame,
        // has no text checked.
        if (auto *label = qobject_cast<QLabel *>(w))
            QCOMPARE(label->text(), text);
        else if (auto *button = qobject_cast<QPushButton *>(w)) {
            QCOMPARE(button->text(), text);
            QVERIFY(!button->icon().isNull());
        } else if (auto *edit = qobject_cast<QLineEdit *>(w))
            QCOMPARE(edit->text(), text);
    }

    void look()
    {
        Tfrm_New_Memo &dlg = openDialog();
        QCOMPARE(dlg.objectName(), QStringLiteral("frm_New_Memo"));
        QCOMPARE(dlg.windowTitle(), QStringLiteral("Nuovo memo"));
        QCOMPARE(dlg.size(), QSize(621, 502));
        // Equal minimum and maximum sizes mean the dialog cannot be resized.
        QCOMPARE(dlg.minimumSize(), dlg.maximumSize());
        QVERIFY(!(dlg.windowFlags() & (Qt::WindowCloseButtonHint | Qt::WindowMinMaxButtonsHint
                                       | Qt::WindowSystemMenuHint | Qt::WindowContextHelpButtonHint)));
        QCOMPARE(child<QFrame>(dlg, "Panel1")->palette().color(QPalette::Window), QColor(64, 128, 128));
        QVERIFY(child<QFrame>(dlg, "Panel1")->autoFillBackground());

        // All six labels are bold 16-pixel Arial on the panel's colour. The first four are drawn
        // yellow and Label1 and Label3 cyan.
        for (QLabel *l : {child<QLabel>(dlg, "Label4"), child<QLabel>(dlg, "l_Settore"), child<QLabel>(dlg, "Label2"), child<QLabel>(dlg, "l_Argomento"), child<QLabel>(dlg, "Label1"), child<QLabel>(dlg, "Label3")}) {
            QCOMPARE(l->font().family(), QStringLiteral("Arial"));
            QCOMPARE(l->font().pixelSize(), 16);
            QVERIFY(l->font().bold());
            QVERIFY(!l->autoFillBackground());
        }
        for (QLabel *l : {child<QLabel>(dlg, "Label4"), child<QLabel>(dlg, "l_Settore"), child<QLabel>(dlg, "Label2"), child<QLabel>(dlg, "l_Argomento")})
            QCOMPARE(l->palette().color(QPalette::WindowText), QColor(255, 255, 0));
        for (QLabel *l : {child<QLabel>(dlg, "Label1"), child<QLabel>(dlg, "Label3")})
            QCOMPARE(l->palette().color(QPalette::WindowText), QColor(0, 255, 255));

        vavo::DBRichEdit *ed = bodyEditor(dlg);
        QCOMPARE(ed->palette().color(QPalette::Base), QColor(255, 255, 128));
        QCOMPARE(ed->palette().color(QPalette::Text), QColor(Qt::black));
        QCOMPARE(ed->font().family(), QStringLiteral("Arial"));
        QCOMPARE(ed->font().pixelSize(), 13);
        QCOMPARE(ed->frameShape(), QFrame::NoFrame);
        QCOMPARE(ed->verticalScrollBarPolicy(), Qt::ScrollBarAlwaysOn);

        // The title edit and both buttons share an 11-pixel MS Sans Serif font.
        for (QWidget *w : std::initializer_list<QWidget *>{titleEdit(dlg), button(dlg, "BitBtn2"), button(dlg, "BitBtn1")}) {
            QCOMPARE(w->font().family(), QStringLiteral("MS Sans Serif"));
            QCOMPARE(w->font().pixelSize(), 11);
        }
    }

    void focusAndTabOrder()
    {
        Tfrm_New_Memo &dlg = openDialog();
        // Focus starts on the title. Tab then runs body → title → Salva → Chiudi.
        QCOMPARE(dlg.focusWidget(), static_cast<QWidget *>(titleEdit(dlg)));
        QCOMPARE(nextTabStop(bodyEditor(dlg)), static_cast<QWidget *>(titleEdit(dlg)));
        QCOMPARE(nextTabStop(titleEdit(dlg)), static_cast<QWidget *>(button(dlg, "BitBtn2")));
        QCOMPARE(nextTabStop(button(dlg, "BitBtn2")), static_cast<QWidget *>(button(dlg, "BitBtn1")));
    }

    void showStartsNewRow()
    {
        Tfrm_New_Memo &dlg = openDialog();
        QVERIFY(memoQuery(dlg));
        QVERIFY(memoSource(dlg));
        QCOMPARE(memoQuery(dlg)->objectName(), QStringLiteral("qry_Memo"));
        QCOMPARE(memoQuery(dlg)->sqlText(), QStringLiteral("SELECT * FROM DATA_MEMO"));
        QVERIFY(memoQuery(dlg)->requestLive());
        // show() has already put the live query into Insert state. The query feeds the editor
        // through the source, bound to the Data_Argomento field.
        QCOMPARE(memoQuery(dlg)->state(), vavo::Query::State::Insert);
        QCOMPARE(memoSource(dlg)->dataSet(), memoQuery(dlg));
        QCOMPARE(bodyEditor(dlg)->dataSource(), memoSource(dlg));
        QCOMPARE(bodyEditor(dlg)->dataField(), QStringLiteral("Data_Argomento"));
        QVERIFY(titleEdit(dlg)->text().isEmpty()); // "EDIT1" until the dialog is shown
        QVERIFY(bodyEditor(dlg)->toPlainText().isEmpty());
        QVERIFY(!dlg.Modificato);
    }

    void titleUpperCase_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::newRow("lower case") << "memo di prova" << "MEMO DI PROVA";
        QTest::newRow("mixed with digits and signs") << "Ver. 2b: ok?" << "VER. 2B: OK?";
        QTest::newRow("accented") << QStringLiteral("perché è così") << QStringLiteral("PERCHÉ È COSÌ");
        // The expected title keeps ß as one character, so the title is not upper-cased by a
        // mapping that turns it into two letters.
        QTest::newRow("sharp s keeps its length") << QStringLiteral("straße") << QStringLiteral("STRAßE");
    }

    void titleUpperCase()
    {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), typed);
        QCOMPARE(titleEdit(dlg)->text(), shown);

        // The title is cleared and the same text is pasted, so typing and pasting must give the
        // same upper-case result.
        titleEdit(dlg)->clear();
        paste(titleEdit(dlg), typed);
        QCOMPARE(titleEdit(dlg)->text(), shown);
    }

    void titleLimit_data()
    {
        QTest::addColumn<int>("typedFirst");
        QTest::addColumn<QString>("then");     // "type" or "paste"
        QTest::addColumn<int>("thenLength");
        QTest::newRow("101st typed") << 0 << "type" << 101;
        QTest::newRow("150 pasted") << 0 << "paste" << 150;
        // 95 typed, then 10 pasted: only the first 5 pasted characters fit, so the result is 95
        // "A" and 5 "B".
        QTest::newRow("paste past the limit") << 95 << "paste" << 10;
        // On a field already holding 100, further typing is dropped.
        QTest::newRow("typing on a full field") << 100 << "type" << 3;
    }

    void titleLimit()
    {
        QFETCH(int, typedFirst);
        QFETCH(QString, then);
        QFETCH(int, thenLength);
        Tfrm_New_Memo &dlg = openDialog();
        // keyClicks is enough here because the text is ASCII.
        QTest::keyClicks(titleEdit(dlg), QString(typedFirst, QLatin1Char('a')));
        const QString more(thenLength, QLatin1Char('b'));
        if (then == QLatin1String("type"))
            QTest::keyClicks(titleEdit(dlg), more);
        else
            paste(titleEdit(dlg), more);
        // Upper-cased and cut at 100 characters. For example, typing 101 "b" keeps 100 "B".
        const QString expected = (QString(typedFirst, QLatin1Char('A')) + QString(thenLength, QLatin1Char('B'))).left(100);
        QCOMPARE(titleEdit(dlg)->text(), expected);
    }

    void titleLimitCountsCharacters_data()
    {
        // The limit counts characters as the store does; what is cut goes at a character
        // boundary, never through a surrogate pair or between a letter and its mark.
        QTest::addColumn<QString>("first");  // typed first
        QTest::addColumn<QString>("then");   // then typed as one key, or pasted
        QTest::addColumn<bool>("pasted");
        QTest::addColumn<QString>("shown");
        // One character but two UTF-16 units. 99 "A" plus grin is 100 characters yet 101 units,
        // and it must fit.
        const QString grin = QString::fromUcs4(U"\U0001F600");
        const QString a99(99, QLatin1Char('A'));
        QTest::newRow("emoji typed as the 100th") << a99 << grin << false << a99 + grin;
        QTest::newRow("emoji pasted as the 100th") << a99 << grin << true << a99 + grin;
        // With 100 characters already typed, the emoji does not fit at all; neither of its halves
        // is kept.
        QTest::newRow("emoji typed as the 101st") << a99 + "A" << grin << false << a99 + "A";
        // Two emoji pasted after 99 letters: the first fills the 100th place and the second is
        // dropped whole.
        QTest::newRow("emoji pasted across the limit") << a99 << grin + grin << true << a99 + grin;
        // 101 emoji pasted: 100 are kept, which is 200 UTF-16 units.
        QTest::newRow("100 emoji pasted") << QString() << grin.repeated(101) << true << grin.repeated(100);
        // E with a combining acute is two characters. After 99 "A" only one would fit, and keeping
        // it would split the letter from its mark, so neither is kept.
        QTest::newRow("letter and mark across the limit") << a99 << QStringLiteral("E\u0301") << true << a99;
        // 98 "A" plus E and its mark makes exactly 100 characters; only the B is dropped.
        QTest::newRow("letter and mark that fit") << QString(98, QLatin1Char('A')) << QStringLiteral("E\u0301B") << true
                                                 << QString(98, QLatin1Char('A')) + QStringLiteral("E\u0301");
    }

    void titleLimitCountsCharacters()
    {
        QFETCH(QString, first);
        QFETCH(QString, then);
        QFETCH(bool, pasted);
        QFETCH(QString, shown);
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), first);
        if (pasted)
            paste(titleEdit(dlg), then);
        else
            QTest::sendKeyEvent(QTest::Click, titleEdit(dlg), Qt::Key_unknown, then, Qt::NoModifier);
        QCOMPARE(titleEdit(dlg)->text(), shown);

        // Stored as shown, as valid text, and found again by it.
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);
        QVERIFY2(m_boxes->boxes().empty(), qPrintable(m_boxes->texts().join(QLatin1Char('|'))));
        const auto memos = m_store->memos();
        QCOMPARE(memos.size(), 1);
        QCOMPARE(memos[0].title, shown);
    }

    void bodyStoredAsTyped_data()
    {
        QTest::addColumn<QString>("html");
        QTest::addColumn<QString>("stored");
        const QString nbsp(QChar::Nbsp);
        QTest::newRow("non-breaking spaces kept") << "<p>10" + nbsp + "kg e 5" + nbsp + "m</p>"
                                                  << "10" + nbsp + "kg e 5" + nbsp + "m";
        // The data-URI picture between "prima " and " dopo" is dropped, which leaves two spaces.
        // The second paragraph becomes a line after "\n".
        QTest::newRow("picture dropped, text kept")
            << "<p>prima <img src=\"data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR4nGNgYGD4DwABBAEAwS2OUAAAAABJRU5ErkJggg==\"> dopo</p><p>riga due</p>"
            << "prima  dopo\nriga due";
    }

    void bodyStoredAsTyped()
    {
        // Pasted content keeps its characters (a non-breaking space stays one) and loses
        // its pictures, which have no plain-text form.
        QFETCH(QString, html);
        QFETCH(QString, stored);
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), QStringLiteral("incollato"));
        // The clipboard takes ownership of the QMimeData passed to setMimeData.
        auto *mime = new QMimeData;
        mime->setHtml(html);
        QGuiApplication::clipboard()->setMimeData(mime);
        bodyEditor(dlg)->setFocus();
        // Incolla1 pastes into the focused body editor.
        child<QAction>(dlg, "Incolla1")->trigger();
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);
        QVERIFY(dlg.Modificato);
        const auto memos = m_store->memos();
        QCOMPARE(memos.size(), 1);
        QCOMPARE(memos[0].body.toString(), stored);
    }

    void save_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("body");
        QTest::addColumn<QString>("storedTitle");
        QTest::newRow("lower case title, two lines") << "lista spesa" << "pane\nlatte" << "LISTA SPESA";
        QTest::newRow("empty body") << "vuoto" << "" << "VUOTO";
        // A title of blanks is not empty, so it is accepted and stored untrimmed.
        QTest::newRow("title of blanks kept") << "   " << "x" << "   ";
        // Blanks around the title and trailing newlines in the body are stored as typed.
        QTest::newRow("blanks around kept") << " a b " << "  testo  \n\n" << " A B ";
        // Exactly at the limit: 100 "z" are stored as 100 "Z".
        QTest::newRow("100 characters")
            << QString(100, QLatin1Char('z')) << QStringLiteral("è") << QString(100, QLatin1Char('Z'));
    }

    void save()
    {
        QFETCH(QString, title);
        QFETCH(QString, body);
        QFETCH(QString, storedTitle);
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), title);
        typeText(bodyEditor(dlg), body);
        // Confirms that the typed Return keys produced "\n" before the save.
        QCOMPARE(bodyEditor(dlg)->toPlainText(), body);
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);

        QVERIFY2(m_boxes->boxes().empty(), qPrintable(m_boxes->texts().join(QLatin1Char('|'))));
        QVERIFY(dlg.Modificato);
        QVERIFY(!dlg.isVisible());
        QCOMPARE(dlg.result(), int(QDialog::Accepted));
        // A successful save releases the dialog's query.
        QVERIFY(!memoQuery(dlg));
        const auto memos = m_store->memos();
        QCOMPARE(memos.size(), 1);
        QCOMPARE(memos[0].sector, Sector);
        QCOMPARE(memos[0].topic, Topic);
        QCOMPARE(memos[0].title, storedTitle);
        QCOMPARE(memos[0].body.toString(), body);
    }

    void formattedPasteStoredAsPlainText()
    {
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), QStringLiteral("formattato"));
        auto *mime = new QMimeData;
        mime->setHtml(QStringLiteral("<p><b>grassetto</b> e <span style=\"color:#ff0000\">rosso</span></p><p>fine</p>"));
        mime->setText(QStringLiteral("grassetto e rosso\nfine"));
        QGuiApplication::clipboard()->setMimeData(mime);
        bodyEditor(dlg)->setFocus();
        child<QAction>(dlg, "Incolla1")->trigger();

        // Shown with its formatting...
        QTextCursor c(bodyEditor(dlg)->document());
        // Position 2 falls inside "grassetto", which the pasted HTML made bold.
        c.setPosition(2);
        QVERIFY(c.charFormat().fontWeight() >= QFont::Bold);
        QCOMPARE(bodyEditor(dlg)->toPlainText(), QStringLiteral("grassetto e rosso\nfine"));

        // ...stored without it.
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);
        QVERIFY(dlg.Modificato);
        const auto memos = m_store->memos();
        QCOMPARE(memos.size(), 1);
        QCOMPARE(memos[0].body.toString(), QStringLiteral("grassetto e rosso\nfine"));
    }

    void bodyThatLooksLikeRtf()
    {
        // Typed as text; stored so that it reads back as the same text, not as RTF.
        const QString typed = QStringLiteral("{\\rtf1 non è formattato}\nseconda riga");
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), QStringLiteral("codice"));
        typeText(bodyEditor(dlg), typed);
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);
        QVERIFY(dlg.Modificato);
        const QString stored = m_store->memos().at(0).body.toString();
        QTextDocument shown;
        // Reading the stored body back with the same loader must give the typed text, so the
        // stored form is not taken as RTF.
        vavo::rtf::loadBody(stored, &shown);
        QCOMPARE(shown.toPlainText(), typed);
    }

    void emptyTitleRefused()
    {
        Tfrm_New_Memo &dlg = openDialog();
        typeText(bodyEditor(dlg), QStringLiteral("corpo senza titolo"));
        // No title typed: Salva is refused with an information box, and the dialog keeps the typed
        // body.
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);

        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        QCOMPARE(m_boxes->boxes()[0].kind, vavo::MessageBoxes::Kind::Information);
        QCOMPARE(m_boxes->boxes()[0].text, QStringLiteral("Inserire un titolo valido"));
        QCOMPARE(m_boxes->boxes()[0].caption, QStringLiteral("Dati non completi"));
        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.Modificato);
        QCOMPARE(bodyEditor(dlg)->toPlainText(), QStringLiteral("corpo senza titolo"));
        QVERIFY(m_store->memos().isEmpty());

        // The same dialog then saves normally.
        typeText(titleEdit(dlg), QStringLiteral("t"));
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);
        QVERIFY(dlg.Modificato);
        QCOMPARE(m_store->titles(), QStringList{QStringLiteral("T")});
    }

    void chiudiStoresNothing()
    {
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), QStringLiteral("da buttare"));
        typeText(bodyEditor(dlg), QStringLiteral("testo"));
        // Chiudi rejects the dialog and stores nothing. The query and its source are released, and
        // no transaction is left open.
        QTest::mouseClick(button(dlg, "BitBtn1"), Qt::LeftButton);

        QVERIFY(!dlg.isVisible());
        QVERIFY(!dlg.Modificato);
        QCOMPARE(dlg.result(), int(QDialog::Rejected));
        QVERIFY(!memoQuery(dlg));
        QVERIFY(!memoSource(dlg));
        QVERIFY(m_boxes->boxes().empty());
        QVERIFY(m_store->memos().isEmpty());
        QVERIFY(!m_store->db->inTransaction());
    }

    void escapeDoesNotClose()
    {
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), QStringLiteral("resta"));
        // Escape neither closes the dialog nor drops the typed title or the insert row.
        QTest::keyClick(titleEdit(dlg), Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        QCOMPARE(titleEdit(dlg)->text(), QStringLiteral("RESTA"));
        QVERIFY(memoQuery(dlg));
    }

    void escapeKeepsTypedBody()
    {
        Tfrm_New_Memo &dlg = openDialog();
        typeText(bodyEditor(dlg), QStringLiteral("testo lungo"));
        QTest::keyClick(bodyEditor(dlg), Qt::Key_Escape);
        QVERIFY(dlg.isVisible());
        QCOMPARE(bodyEditor(dlg)->toPlainText(), QStringLiteral("testo lungo"));
        typeText(titleEdit(dlg), QStringLiteral("t"));
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);
        QCOMPARE(m_store->memos().at(0).body.toString(), QStringLiteral("testo lungo"));
    }

    void enterDoesNotSave()
    {
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), QStringLiteral("invio"));
        // Return in the title edit does not press Salva.
        QTest::keyClick(titleEdit(dlg), Qt::Key_Return);
        QVERIFY(dlg.isVisible());
        QVERIFY(m_store->memos().isEmpty());
    }

    void duplicateTitleRefusedThenSaved()
    {
        // The first DOPPIO sits under the same sector and topic, so saving "doppio" there is
        // refused.
        m_store->addMemo(Sector, Topic, QStringLiteral("DOPPIO"), QStringLiteral("il primo"));
        // The same title in another topic does not count.
        m_store->addMemo(Sector, Topic + 1, QStringLiteral("ALTRO"), QString());
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), QStringLiteral("doppio"));
        typeText(bodyEditor(dlg), QStringLiteral("il secondo"));
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);

        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        const auto box = m_boxes->boxes()[0];
        QCOMPARE(box.kind, vavo::MessageBoxes::Kind::Error);
        QCOMPARE(box.caption, QStringLiteral("Vavo 1.0"));
        QVERIFY2(box.text.contains(QStringLiteral("esiste già"), Qt::CaseInsensitive), qPrintable(box.text));
        QVERIFY2(box.text.contains(QStringLiteral("argomento"), Qt::CaseInsensitive), qPrintable(box.text));
        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.Modificato);
        QCOMPARE(titleEdit(dlg)->text(), QStringLiteral("DOPPIO"));
        QCOMPARE(bodyEditor(dlg)->toPlainText(), QStringLiteral("il secondo"));
        QCOMPARE(m_store->memos().size(), 2);

        // Appending " 2" makes the title DOPPIO 2, which saves with no further box. The first memo
        // keeps its body.
        typeText(titleEdit(dlg), QStringLiteral(" 2"));
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);
        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        QVERIFY(dlg.Modificato);
        const auto memos = m_store->memos();
        QCOMPARE(memos.size(), 3);
        QCOMPARE(memos[0].title, QStringLiteral("DOPPIO"));
        QCOMPARE(memos[0].body.toString(), QStringLiteral("il primo"));
        QCOMPARE(memos[1].title, QStringLiteral("DOPPIO 2"));
        QCOMPARE(memos[1].body.toString(), QStringLiteral("il secondo"));
    }

    void failedPostKeepsFormatting()
    {
        m_store->addMemo(Sector, Topic, QStringLiteral("DOPPIO"));
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), QStringLiteral("doppio"));
        auto *mime = new QMimeData;
        mime->setHtml(QStringLiteral("<b>grassetto</b> normale"));
        mime->setText(QStringLiteral("grassetto normale"));
        QGuiApplication::clipboard()->setMimeData(mime);
        // A bold paste followed by a refused save, since DOPPIO already exists under this topic.
        child<QAction>(dlg, "Incolla1")->trigger();
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);
        QCOMPARE(m_boxes->boxes().size(), size_t(1));

        QCOMPARE(bodyEditor(dlg)->toPlainText(), QStringLiteral("grassetto normale"));
        QTextCursor c(bodyEditor(dlg)->document());
        c.setPosition(2);
        // The refused save left the editor's formatting as shown.
        QVERIFY(c.charFormat().fontWeight() >= QFont::Bold);
        // Typing goes on where it was, and the retry stores the text as shown.
        c.movePosition(QTextCursor::End);
        bodyEditor(dlg)->setTextCursor(c);
        typeText(bodyEditor(dlg), QStringLiteral("!"));
        // A new title is set directly, and the retry stores the body as plain text with the "!"
        // typed after the failure.
        titleEdit(dlg)->setText(QStringLiteral("NUOVO"));
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);
        QVERIFY(dlg.Modificato);
        QCOMPARE(m_store->memos().at(1).body.toString(), QStringLiteral("grassetto normale!"));
    }

    void failedPostRetriedStoresOneRow()
    {
        // The store refuses the first write; the user presses "Salva" again unchanged.
        m_store->refuse(QStringLiteral("rifiuta"), QStringLiteral("INSERT"), QStringLiteral("Disco pieno"));
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), QStringLiteral("riprova"));
        typeText(bodyEditor(dlg), QStringLiteral("corpo"));
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);

        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        QCOMPARE(m_boxes->boxes()[0].kind, vavo::MessageBoxes::Kind::Error);
        QVERIFY2(m_boxes->boxes()[0].text.contains(QStringLiteral("Disco pieno")), qPrintable(m_boxes->boxes()[0].text));
        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.Modificato);
        QVERIFY(m_store->memos().isEmpty());

        // Lifting the refusal and pressing Salva again unchanged must store exactly one row.
        m_store->allow(QStringLiteral("rifiuta"));
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);
        QVERIFY(dlg.Modificato);
        const auto memos = m_store->memos();
        QCOMPARE(memos.size(), 1);
        QCOMPARE(memos[0].title, QStringLiteral("RIPROVA"));
        QCOMPARE(memos[0].body.toString(), QStringLiteral("corpo"));
    }

    // A user whose role may read the catalogue on the server but not write it: the save
    // says the catalogue is read-only for that user, and the dialog stays open with the
    // title and the body as typed. Once the role is given the right, the same "Salva"
    // stores exactly one memo.
    void readOnlyRoleKeepsTheTypedMemo()
    {
        if (!onServer())
            QSKIP("roles and their rights exist on a server only");
        // A random 8-character suffix keeps the role name unique for each run.
        const QString role = QStringLiteral("vavo_lettore_") + QUuid::createUuid().toString(QUuid::Id128).left(8);
        m_store->exec(QStringLiteral("CREATE ROLE %1 LOGIN PASSWORD 'lettura'").arg(role));
        m_store->exec(QStringLiteral("GRANT SELECT ON Settori, Argomenti, Data_Memo TO %1").arg(role));
        const QString admin = m_store->db->server();
        // Reuses the admin's server address with the role as user. The password reaches the
        // connection through PGPASSWORD, which libpq reads from the environment.
        QUrl url(admin);
        url.setUserName(role);
        qputenv("PGPASSWORD", "lettura");
        {
            vavo::Database reader;
            reader.setDatabaseName(QStringLiteral("DB_Master"));
            reader.setServer(url.toString());
            reader.setConnected(true);
            m_dlg = std::make_unique<Tfrm_New_Memo>(&reader);
            m_dlg->Id_Argomento_Scelto = Topic;
            m_dlg->Id_Settore_Scelto = Sector;
            m_dlg->show();
            Tfrm_New_Memo &dlg = *m_dlg;
            typeText(titleEdit(dlg), QStringLiteral("verbale"));
            typeText(bodyEditor(dlg), QStringLiteral("testo da non perdere"));
            QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);

            QCOMPARE(m_boxes->boxes().size(), size_t(1));
            QCOMPARE(m_boxes->boxes()[0].kind, vavo::MessageBoxes::Kind::Error);
            QVERIFY2(m_boxes->boxes()[0].text.contains(QStringLiteral("è in sola lettura per questo utente")),
                     qPrintable(m_boxes->boxes()[0].text));
            QVERIFY(dlg.isVisible());
            QVERIFY(!dlg.Modificato);
            QCOMPARE(titleEdit(dlg)->text(), QStringLiteral("VERBALE"));
            QCOMPARE(bodyEditor(dlg)->toPlainText(), QStringLiteral("testo da non perdere"));
            QVERIFY(m_store->memos().isEmpty());

            // Granting INSERT lets the same Salva press succeed. The box count stays at 1, so the
            // retry raised no error.
            m_store->exec(QStringLiteral("GRANT INSERT ON Data_Memo TO %1").arg(role));
            QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);
            QCOMPARE(m_boxes->boxes().size(), size_t(1));
            QVERIFY(dlg.Modificato);
            const auto memos = m_store->memos();
            QCOMPARE(memos.size(), 1);
            QCOMPARE(memos[0].title, QStringLiteral("VERBALE"));
            QCOMPARE(memos[0].body.toString(), QStringLiteral("testo da non perdere"));
            m_dlg.reset();
        }
        qunsetenv("PGPASSWORD");
        // DROP OWNED also revokes the role's grants, which must go before DROP ROLE can remove the
        // role.
        m_store->exec(QStringLiteral("DROP OWNED BY %1").arg(role));
        m_store->exec(QStringLiteral("DROP ROLE %1").arg(role));
    }

    void showAgainStartsEmpty()
    {
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), QStringLiteral("primo"));
        typeText(bodyEditor(dlg), QStringLiteral("testo"));
        // After Chiudi, showing the dialog again clears both fields and starts a new insert row.
        QTest::mouseClick(button(dlg, "BitBtn1"), Qt::LeftButton);
        dlg.show();
        QVERIFY(titleEdit(dlg)->text().isEmpty());
        QVERIFY(bodyEditor(dlg)->toPlainText().isEmpty());
        QCOMPARE(memoQuery(dlg)->state(), vavo::Query::State::Insert);
    }

    void popupMenu_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("caption");
        QTest::addColumn<QKeySequence>("shortcut");
        QTest::newRow("Taglia1") << "Taglia1" << "Taglia" << QKeySequence(Qt::CTRL | Qt::Key_X);
        QTest::newRow("Copia1") << "Copia1" << "Copia" << QKeySequence(Qt::CTRL | Qt::Key_C);
        QTest::newRow("Incolla1") << "Incolla1" << "Incolla" << QKeySequence(Qt::CTRL | Qt::Key_V);
        // N1 is the separator: no caption and no shortcut. Esci1 has a caption but no shortcut.
        QTest::newRow("N1") << "N1" << "" << QKeySequence();
        QTest::newRow("Esci1") << "Esci1" << "Esci" << QKeySequence();
    }

    void popupMenu()
    {
        QFETCH(QString, name);
        QFETCH(QString, caption);
        QFETCH(QKeySequence, shortcut);
        Tfrm_New_Memo &dlg = openDialog();
        auto *menu = dlg.findChild<QMenu *>(QStringLiteral("PopupMenu1"));
        QVERIFY(menu);
        QStringList order;
        // The menu's order is read by object name.
        for (QAction *a : menu->actions())
            order << a->objectName();
        QCOMPARE(order, (QStringList{"Taglia1", "Copia1", "Incolla1", "N1", "Esci1"}));
        auto *action = dlg.findChild<QAction *>(name);
        QVERIFY(action);
        QCOMPARE(action->text(), caption);
        QCOMPARE(action->shortcut(), shortcut);
        QCOMPARE(action->isSeparator(), name == QLatin1String("N1"));
        // CustomContextMenu makes the editor emit a signal instead of showing its own menu.
        QCOMPARE(bodyEditor(dlg)->contextMenuPolicy(), Qt::CustomContextMenu);
    }

    void cutAndCopy()
    {
        Tfrm_New_Memo &dlg = openDialog();
        typeText(bodyEditor(dlg), QStringLiteral("uno due"));
        QTextCursor c = bodyEditor(dlg)->textCursor();
        // Selects characters 0–3, "uno". Copying leaves the text in place.
        c.setPosition(0);
        c.setPosition(3, QTextCursor::KeepAnchor);
        bodyEditor(dlg)->setTextCursor(c);
        child<QAction>(dlg, "Copia1")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("uno"));
        QCOMPARE(bodyEditor(dlg)->toPlainText(), QStringLiteral("uno due"));

        // The clipboard is cleared first, so the cut must put "uno" there itself.
        QGuiApplication::clipboard()->clear();
        child<QAction>(dlg, "Taglia1")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("uno"));
        QCOMPARE(bodyEditor(dlg)->toPlainText(), QStringLiteral(" due"));
    }

    void clipboardKeysInBody()
    {
        Tfrm_New_Memo &dlg = openDialog();
        // The clipboard shortcuts act only in an active window with the body focused.
        dlg.activateWindow();
        QApplication::setActiveWindow(&dlg);
        QVERIFY(QTest::qWaitForWindowActive(&dlg));
        bodyEditor(dlg)->setFocus();
        typeText(bodyEditor(dlg), QStringLiteral("uno"));
        QTextCursor c = bodyEditor(dlg)->textCursor();
        c.select(QTextCursor::Document);
        bodyEditor(dlg)->setTextCursor(c);
        QTest::keyClick(bodyEditor(dlg), Qt::Key_X, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("uno"));
        QVERIFY(bodyEditor(dlg)->toPlainText().isEmpty());
        QTest::keyClick(bodyEditor(dlg), Qt::Key_V, Qt::ControlModifier);
        // Pasting twice gives "unouno": pasting leaves the clipboard as it was.
        QTest::keyClick(bodyEditor(dlg), Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(bodyEditor(dlg)->toPlainText(), QStringLiteral("unouno"));
    }

    void showFailsWithoutTable()
    {
        // With its table gone, showing the dialog reports an error naming Data_Memo. Salva then
        // fails too, and only Chiudi closes the dialog and releases the query.
        m_store->exec(QStringLiteral("DROP TABLE Data_Memo"));
        Tfrm_New_Memo &dlg = openDialog();
        QCOMPARE(m_boxes->boxes().size(), size_t(1));
        QCOMPARE(m_boxes->boxes()[0].kind, vavo::MessageBoxes::Kind::Error);
        QVERIFY2(m_boxes->boxes()[0].text.contains(QStringLiteral("Data_Memo"), Qt::CaseInsensitive),
                 qPrintable(m_boxes->boxes()[0].text));

        typeText(titleEdit(dlg), QStringLiteral("titolo"));
        QTest::mouseClick(button(dlg, "BitBtn2"), Qt::LeftButton);
        QCOMPARE(m_boxes->boxes().size(), size_t(2));
        QCOMPARE(m_boxes->boxes()[1].kind, vavo::MessageBoxes::Kind::Error);
        QVERIFY(dlg.isVisible());
        QVERIFY(!dlg.Modificato);

        QTest::mouseClick(button(dlg, "BitBtn1"), Qt::LeftButton);
        QVERIFY(!dlg.isVisible());
        QVERIFY(!memoQuery(dlg));
    }

    void freedWithoutClosingDropsRow()
    {
        Tfrm_New_Memo &dlg = openDialog();
        typeText(titleEdit(dlg), QStringLiteral("abbandonato"));
        // The QPointer turns null once the query is destroyed along with the dialog. The row typed
        // into was never posted, so the store stays empty.
        QPointer<vavo::Query> query = memoQuery(dlg);
        m_dlg.reset();
        QVERIFY(query.isNull());
        QVERIFY(m_store->memos().isEmpty());
    }
};

QTEST_MAIN(TestNewMemoDialog)
#include "tst_NewMemoDialog.moc"
