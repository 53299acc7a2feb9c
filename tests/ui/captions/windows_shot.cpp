// Shows each window and message box of the program in turn over a small sample store and
// saves a picture of the whole screen for each, to look at them under a virtual X server
// with a window manager (title bars included):
//   Xvfb :9 & DISPLAY=:9 openbox & DISPLAY=:9 windows_shot OUT_FOLDER
#include "CatalogueStore.h"
#include "FontChooser.h"
#include "OutputDialogs.h"
#include "Info_Unit.h"
#include "Memo_Unit1.h"
#include "MessageBoxes.h"
#include "Nuovo_Argomento_Unit.h"
#include "Nuovo_Memo_Unit.h"
#include "Nuovo_Settore_Unit.h"
#include "QtTranslation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QTemporaryDir>
#include <QGroupBox>
#include <QLineEdit>
#include <QPixmap>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

QString g_out;

void shoot(const QString &name)
{
    QTest::qWait(400); // the window manager's frame
    QGuiApplication::primaryScreen()->grabWindow(0).save(QDir(g_out).filePath(name + QStringLiteral(".png")));
}

void showAndShoot(QWidget *w, const QString &name, const std::function<void()> &prepare = {})
{
    w->show();
    QTest::qWaitForWindowExposed(w);
    if (prepare)
        prepare();
    shoot(name);
    w->hide();
}

// Shows a real box (QtMessageBoxes) and shoots it once it is up.
void boxShot(const QString &name, const std::function<void()> &show)
{
    auto *poll = new QTimer;
    QObject::connect(poll, &QTimer::timeout, [poll, name] {
        auto *box = qobject_cast<QDialog *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        poll->stop();
        QTest::qWaitForWindowExposed(box);
        shoot(name);
        box->done(0);
    });
    poll->start(50);
    show();
    poll->deleteLater();
}

} // namespace

int main(int argc, char **argv)
{
    QTemporaryDir home;
    vavo::testing::isolateUserFolders(home);
    QApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("Vavo"));
    vavo::installItalianQtTexts();
    g_out = app.arguments().value(1, QStringLiteral("."));

    // The start-up error box: the store's folder is missing.
    {
        QTemporaryDir empty;
        boxShot(QStringLiteral("startup_error"), [&] { TForm1 broken(empty.path()); broken.close(); });
    }

    vavo::testing::CatalogueStore store;
    store.sector(1, QStringLiteral("Informatica"));
    store.sector(2, QStringLiteral("Cucina"));
    store.topic(1, 10, QStringLiteral("Linux"));
    store.memo(1, 10, QStringLiteral("BACKUP"), QStringLiteral("Copia di sicurezza"));
    TForm1 form(store.programDir());
    form.show();
    QTest::qWaitForWindowExposed(&form);

    TNuovo_Settore sector(form.Database1, &form);
    showAndShoot(&sector, QStringLiteral("sector_dialog"));
    showAndShoot(&sector, QStringLiteral("sector_dialog_rename"), [&] { sector.findChild<QGroupBox *>(QStringLiteral("gb_01"))->show(); });
    TNuovo_Argomento topic(form.Database1, &form);
    topic.Id_Settore_Scelto = 1;
    topic.Descrizione_Settore = QStringLiteral("Informatica");
    showAndShoot(&topic, QStringLiteral("topic_dialog"), [&] { topic.findChild<QGroupBox *>(QStringLiteral("gb_01"))->show(); });
    Tfrm_New_Memo memo(form.Database1, &form);
    memo.setDescrizione_Settore(QStringLiteral("Informatica"));
    memo.setDescrizione_Argomento(QStringLiteral("Linux"));
    showAndShoot(&memo, QStringLiteral("memo_dialog"));
    Tfrm_Info info(nullptr);
    showAndShoot(&info, QStringLiteral("info_box"));

    vavo::QtMessageBoxes boxes;
    boxShot(QStringLiteral("box_no_topic"), [&] {
        boxes.information(QStringLiteral("Scelgliere un argomento a cui associare il memo"), QString(), &form);
    });
    boxShot(QStringLiteral("box_delete_question"), [&] {
        boxes.question(QStringLiteral("Vuoi veramente cancellare il titolo e il testo associato ?"),
                       QStringLiteral("Richiesta di conferma"), &form);
    });
    boxShot(QStringLiteral("box_warning"), [&] {
        boxes.warning(QStringLiteral("Nessun testo inserito, salvataggio annullato"), QStringLiteral("Dati incompleti"), &form);
    });
    boxShot(QStringLiteral("box_message"), [&] { boxes.message(QStringLiteral("Settore esistente, inserimento annullato"), &form); });
    boxShot(QStringLiteral("box_no_title"), [&] {
        boxes.information(QStringLiteral("Inserire un titolo valido"), QStringLiteral("Dati non completi"), &form);
    });
    // The font dialog on a plain Arial selection (boxShot shoots any modal dialog).
    boxShot(QStringLiteral("font_dialog"), [&] {
        vavo::FontChoice plain;
        plain.family = QStringLiteral("Arial");
        plain.pointSize = 10;
        plain.color = Qt::black;
        vavo::DialogFontChooser().choose(plain, &form);
    });
    // The file dialog of "Esporta..." in the detail view, on a folder with a file and a folder.
    {
        QTemporaryDir files;
        QDir(files.path()).mkdir(QStringLiteral("Lettere"));
        QFile note(files.filePath(QStringLiteral("nota.txt")));
        if (note.open(QIODevice::WriteOnly))
            note.write(QByteArray(2048, 'x'));
        note.close();
        auto *detail = new QTimer;
        QObject::connect(detail, &QTimer::timeout, [detail] {
            if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                dialog->setViewMode(QFileDialog::Detail);
                detail->stop();
            }
        });
        detail->start(10);
        boxShot(QStringLiteral("file_dialog"), [&] {
            QString filter;
            vavo::QtOutputDialogs().saveFileName(&form, QStringLiteral("Esporta"), files.filePath(QStringLiteral("memo.txt")),
                                                 QStringLiteral("Testo (*.txt)"), &filter);
        });
        detail->deleteLater();
    }
    form.close();
    return 0;
}
