// Draws the main window over a small sample store and saves a picture of the screen, to
// look at the real window under a virtual X server:
//   xvfb-run -a -s "-screen 0 1280x1024x24" main_window_shot out.png [--drop-down | --body-menu | --edit-menu]
#include "Memo_Unit1.h"
#include "WindowChildren.h"

#include "CatalogueStore.h"
#include "LookupComboBox.h"
#include "LookupListBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QListView>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

int main(int argc, char **argv)
{
    QTemporaryDir home;
    vavo::testing::isolateUserFolders(home);
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    const QString out = args.value(1, QStringLiteral("main_window.png"));
    const bool dropDown = args.contains(QStringLiteral("--drop-down"));
    const bool editMenu = args.contains(QStringLiteral("--edit-menu"));
    const bool bodyMenu = editMenu || args.contains(QStringLiteral("--body-menu"));

    vavo::testing::CatalogueStore store;
    store.sector(1, QStringLiteral("Informatica"));
    store.sector(2, QStringLiteral("Cucina"));
    store.sector(3, QStringLiteral("Viaggi"));
    store.topic(1, 10, QStringLiteral("Linux"));
    store.topic(1, 11, QStringLiteral("Qt"));
    store.topic(2, 20, QStringLiteral("Dolci"));
    store.memo(1, 10, QStringLiteral("BACKUP CON RSYNC"),
               QStringLiteral("{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0 Arial;}{\\f1 Courier New;}}"
                              "{\\colortbl;\\red0\\green0\\blue128;\\red192\\green0\\blue0;}"
                              "\\f0\\fs26 {\\b Copia di sicurezza} della cartella di casa:\\par "
                              "\\f1\\fs20\\cf1 rsync -a --delete ~/ /media/backup/casa/\\par "
                              "\\f0\\fs26\\cf0 Da fare {\\i ogni sera}; {\\cf2\\ul controllare lo spazio libero}.\\par }"));
    for (const char *t : {"CRONTAB", "GREP E SED", "KERNEL", "PERMESSI DEI FILE", "SSH SENZA PASSWORD", "SYSTEMD"})
        store.memo(1, 10, QString::fromLatin1(t), QStringLiteral("Testo semplice del memo ") + QString::fromLatin1(t));

    TForm1 form(store.programDir());
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;
    vavo::testing::sectorPicker(form)->setValue(QStringLiteral("1"));
    form.rxlc_SettoreCloseUp();
    QTest::qWait(1200); // the caption clock's first tick
    if (dropDown) {
        vavo::testing::topicPicker(form)->showList();
        QTest::qWait(200);
    }
    if (bodyMenu) {
        // The body's menu over the first memo, in view mode or in edit mode.
        vavo::testing::titleList(form)->setFocus();
        if (editMenu)
            form.edita1Click();
        auto *menu = form.findChild<QMenu *>(QStringLiteral("pum_Nuovo_Memo"));
        if (!menu)
            return 3;
        menu->popup(form.mapToGlobal(QPoint(400, 150)));
        QTest::qWait(300);
    }
    const QPixmap shot = form.screen()->grabWindow(0);
    if (!shot.save(out))
        return 2;
    form.close();
    return 0;
}
