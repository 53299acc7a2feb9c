// Every button's caption fits inside the button, in the font the window gives it, on
// every window: the text (and its picture, where the button has one) within the
// rectangle the style leaves for contents.
#include "CatalogueStore.h"
#include "Info_Unit.h"
#include "Memo_Unit1.h"
#include "MessageBoxes.h"
#include "Nuovo_Argomento_Unit.h"
#include "Nuovo_Memo_Unit.h"
#include "Nuovo_Settore_Unit.h"

#include <QPushButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>

#include <memory>

namespace {

// The caption as drawn: "&&" is one ampersand, a single "&" marks the shortcut.
QString drawnText(const QString &caption)
{
    QString out;
    for (int i = 0; i < caption.size(); ++i) {
        if (caption.at(i) == QLatin1Char('&') && i + 1 < caption.size())
            ++i;
        out += caption.at(i);
    }
    return out;
}

// Empty when the caption fits; otherwise what does not.
QString overflow(const QPushButton *button)
{
    QStyleOptionButton option;
    option.initFrom(button);
    option.text = button->text();
    option.icon = button->icon();
    option.iconSize = button->iconSize();
    if (button->isDefault())
        option.features |= QStyleOptionButton::DefaultButton;
    if (button->autoDefault())
        option.features |= QStyleOptionButton::AutoDefaultButton;
    const QRect contents = button->style()->subElementRect(QStyle::SE_PushButtonContents, &option, button);
    const QFontMetrics metrics = button->fontMetrics();
    int width = metrics.horizontalAdvance(drawnText(button->text()));
    if (!button->icon().isNull())
        width += button->iconSize().width() + 4; // the style's gap between picture and text
    const int height = metrics.height();
    if (width <= contents.width() && height <= contents.height())
        return QString();
    return QStringLiteral("%1 \"%2\": needs %3 x %4, has %5 x %6")
        .arg(button->objectName(), button->text())
        .arg(width)
        .arg(height)
        .arg(contents.width())
        .arg(contents.height());
}

} // namespace

class TestButtonCaptions : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        vavo::testing::isolateUserFolders(m_home);
        m_store = std::make_unique<vavo::testing::CatalogueStore>();
        m_form = std::make_unique<TForm1>(m_store->programDir());
    }
    void cleanupTestCase() { m_form->close(); }
    void captionsFit_data();
    void captionsFit();

private:
    QTemporaryDir m_home;
    std::unique_ptr<vavo::testing::CatalogueStore> m_store;
    std::unique_ptr<TForm1> m_form;
};

void TestButtonCaptions::captionsFit_data()
{
    QTest::addColumn<QString>("window");
    for (const char *w : {"main window", "sector dialog", "topic dialog", "new memo dialog", "info box"})
        QTest::newRow(w) << QString::fromLatin1(w);
}

void TestButtonCaptions::captionsFit()
{
    QFETCH(QString, window);
    vavo::RecordingMessageBoxes boxes;
    TForm1 &form = *m_form;
    std::unique_ptr<QWidget> dialog;
    if (window == QLatin1String("sector dialog"))
        dialog = std::make_unique<TNuovo_Settore>(form.Database1, &form);
    else if (window == QLatin1String("topic dialog"))
        dialog = std::make_unique<TNuovo_Argomento>(form.Database1, &form);
    else if (window == QLatin1String("new memo dialog"))
        dialog = std::make_unique<Tfrm_New_Memo>(form.Database1, &form);
    else if (window == QLatin1String("info box"))
        dialog = std::make_unique<Tfrm_Info>(nullptr);
    QWidget *shown = dialog ? dialog.get() : &form;
    shown->ensurePolished();
    const auto buttons = shown->findChildren<QPushButton *>();
    QVERIFY(!buttons.isEmpty());
    QStringList clipped;
    for (const QPushButton *button : buttons) {
        const QString what = overflow(button);
        if (!what.isEmpty())
            clipped << what;
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
    QVERIFY2(boxes.boxes().empty(), qPrintable(boxes.texts().join(QLatin1Char('|'))));
}

QTEST_MAIN(TestButtonCaptions)
#include "tst_ButtonCaptions.moc"
