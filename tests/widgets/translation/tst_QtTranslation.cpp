// Qt's own texts in Italian: the message-box buttons, the text fields' menu and the font
// dialog, with the translation file Debian installs; and a start without the file.
#include "QtTranslation.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextEdit>
#include <QTranslator>

#include <memory>

using namespace vavo;

namespace {

// Every caption a user reads in the widget: labels, group titles, check boxes, buttons
// and menu items, without the shortcut text after a tab.
QStringList captions(QWidget *w)
{
    QStringList out;
    for (auto *l : w->findChildren<QLabel *>())
        out << l->text();
    for (auto *g : w->findChildren<QGroupBox *>())
        out << g->title();
    for (auto *b : w->findChildren<QAbstractButton *>())
        out << b->text();
    for (QAction *a : w->actions())
        out << a->text().section(QLatin1Char('\t'), 0, 0);
    return out;
}

QStringList messageBoxCaptions()
{
    QMessageBox box;
    box.setStandardButtons(QMessageBox::Yes | QMessageBox::No | QMessageBox::Ok);
    return captions(&box);
}

QStringList lineEditMenu()
{
    QLineEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    return captions(menu.get());
}

QStringList textEditMenu()
{
    QTextEdit edit;
    std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
    return captions(menu.get());
}

QStringList fontDialogCaptions()
{
    QFontDialog dialog;
    dialog.setOption(QFontDialog::DontUseNativeDialog);
    return captions(&dialog) << dialog.windowTitle();
}

} // namespace

class TestQtTranslation : public QObject {
    Q_OBJECT
private slots:
    // Runs first: nothing is installed yet.
    void missingFile();
    void italianTexts_data();
    void italianTexts();
    void secondCallKeepsOneTranslator();
};

void TestQtTranslation::missingFile()
{
    QTemporaryDir empty;
    const QString warning = installItalianQtTexts(empty.path());
    QVERIFY(warning.contains(QStringLiteral("qtbase_it.qm")));
    QVERIFY(warning.contains(QStringLiteral("qt6-translations-l10n")));
    QVERIFY(!warning.contains(QLatin1Char('\n')));
    QVERIFY(messageBoxCaptions().contains(QStringLiteral("&Yes")));
}

void TestQtTranslation::italianTexts_data()
{
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<QStringList>("italian");
    QTest::addColumn<QStringList>("english");

    const QStringList menuItalian = {QStringLiteral("Ann&ulla"), QStringLiteral("&Rifai"), QStringLiteral("&Taglia"),
                                     QStringLiteral("&Copia"), QStringLiteral("&Incolla"), QStringLiteral("Elimina"),
                                     QStringLiteral("Seleziona tutto")};
    const QStringList menuEnglish = {QStringLiteral("&Undo"), QStringLiteral("&Redo"), QStringLiteral("Cu&t"),
                                     QStringLiteral("&Copy"), QStringLiteral("&Paste"), QStringLiteral("Delete"),
                                     QStringLiteral("Select All")};
    // Each row is built after the translation is installed (the data function runs then).
    QVERIFY(installItalianQtTexts().isEmpty());
    QTest::newRow("question box") << messageBoxCaptions() << QStringList{QStringLiteral("&Sì"), QStringLiteral("&No"), QStringLiteral("OK")}
                                  << QStringList{QStringLiteral("&Yes")};
    QTest::newRow("text field menu") << lineEditMenu() << menuItalian << menuEnglish;
    QTest::newRow("text box menu") << textEditMenu() << menuItalian << menuEnglish;
    QTest::newRow("font dialog") << fontDialogCaptions()
                                 << QStringList{QStringLiteral("&Carattere"), QStringLiteral("St&ile del carattere"),
                                                QStringLiteral("Dimen&sione"), QStringLiteral("Sistema di scr&ittura"),
                                                QStringLiteral("Effetti"), QStringLiteral("Esempio"),
                                                QStringLiteral("Ba&rrato"), QStringLiteral("Sottolineat&o"),
                                                QStringLiteral("Annulla"), QStringLiteral("Seleziona carattere")}
                                 << QStringList{QStringLiteral("&Font"), QStringLiteral("Font st&yle"), QStringLiteral("&Size"),
                                                QStringLiteral("Effects"), QStringLiteral("Stri&keout"),
                                                QStringLiteral("&Underline"), QStringLiteral("Sample"),
                                                QStringLiteral("Wr&iting System"), QStringLiteral("Cancel"),
                                                QStringLiteral("Select Font")};
}

void TestQtTranslation::italianTexts()
{
    QFETCH(QStringList, shown);
    QFETCH(QStringList, italian);
    QFETCH(QStringList, english);
    for (const QString &text : italian)
        QVERIFY2(shown.contains(text), qPrintable(text + QStringLiteral(" missing from: ") + shown.join(QLatin1Char('|'))));
    for (const QString &text : english)
        QVERIFY2(!shown.contains(text), qPrintable(text));
}

void TestQtTranslation::secondCallKeepsOneTranslator()
{
    QVERIFY(installItalianQtTexts().isEmpty());
    QCOMPARE(QCoreApplication::instance()->findChildren<QTranslator *>().size(), 1);
}

QTEST_MAIN(TestQtTranslation)
#include "tst_QtTranslation.moc"
