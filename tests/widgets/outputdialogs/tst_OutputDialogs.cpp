// The real file dialog of "Esporta...", with Qt's Italian texts loaded as the program
// loads them: the file list names types and sizes in Italian too.
#include "OutputDialogs.h"
#include "QtTranslation.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLocale>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

using namespace vavo;

// Two groups of checks: the real save dialog, with its file list read from the tree view while it
// is open, and fileSizeText on its own with a table of byte counts.
class TestOutputDialogs : public QObject {
    Q_OBJECT
private slots:
    void fileListInItalian();
    void sizes_data();
    void sizes();
};

void TestOutputDialogs::fileListInItalian()
{
    // An empty result is taken as success, and the texts go in before the dialog is built so its
    // headers and type names are Italian from the start.
    QVERIFY(installItalianQtTexts().isEmpty());
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("Lettere")));
    QFile file(dir.filePath(QStringLiteral("nota.txt")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // 2048 bytes is exactly 2 KB, which the file list should show as "2,0 KB" at the end.
    file.write(QByteArray(2048, 'x'));
    file.close();

    QStringList headers;
    QMap<QString, QStringList> rows; // name -> size, type
    bool shown = false;
    // The timer fires inside the dialog's own event loop. It records and closes in every case,
    // with nothing asserted, so a failed check cannot leave the dialog waiting.
    QTimer::singleShot(0, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (dialog) {
            shown = true;
            // If no child has this name, headers and rows stay empty and the comparisons after the
            // dialog fail.
            auto *view = dialog->findChild<QTreeView *>(QStringLiteral("treeView"));
            if (view) {
                QAbstractItemModel *model = view->model();
                // The folder is read in the background.
                QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) >= 2; }, 10000);
                for (int c = 0; c < 4; ++c)
                    headers << model->headerData(c, Qt::Horizontal).toString();
                for (int r = 0; r < model->rowCount(view->rootIndex()); ++r) {
                    const QString name = model->index(r, 0, view->rootIndex()).data().toString();
                    // Keyed by the name in column 0. Columns 1 to 3 give size, type and
                    // modification date, stored in that order.
                    rows[name] = {model->index(r, 1, view->rootIndex()).data().toString(),
                                  model->index(r, 2, view->rootIndex()).data().toString(),
                                  model->index(r, 3, view->rootIndex()).data().toString()};
                }
            }
        }
        // Rejecting closes without a choice, so saveFileName returns an empty string, as checked
        // below.
        if (auto *modal = qobject_cast<QDialog *>(QApplication::activeModalWidget()))
            modal->reject();
    });
    QString filter = QStringLiteral("Testo (*.txt)");
    const QString chosen = QtOutputDialogs().saveFileName(nullptr, QStringLiteral("Esporta"), dir.filePath(QStringLiteral("memo.txt")),
                                                          QStringLiteral("Testo (*.txt);;PDF (*.pdf)"), &filter);
    QVERIFY(shown);
    QCOMPARE(chosen, QString());
    QCOMPARE(headers, QStringList({"Nome", "Dimensione", "Tipo", "Data di modifica"}));
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    // The expected date is the entry's own modification time in the Italian short format, so the
    // check does not depend on when the test runs.
    const auto changed = [&](const QString &name) {
        return italian.toString(QFileInfo(dir.filePath(name)).lastModified(), QLocale::ShortFormat);
    };
    // A folder has no size and the type "Cartella".
    QCOMPARE(rows.value(QStringLiteral("Lettere")), QStringList({QString(), QStringLiteral("Cartella"), changed("Lettere")}));
    QCOMPARE(rows.value(QStringLiteral("nota.txt")),
             QStringList({QStringLiteral("2,0 KB"), QStringLiteral("File TXT"), changed("nota.txt")}));
}

void TestOutputDialogs::sizes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    // 1023 and 1024 sit on either side of the switch from bytes to KB. 5 MB plus 512 KB gives "5,5
    // MB". The qint64 cast on 3 comes first because 3 * 1024 * 1024 * 1024 = 3221225472 does not
    // fit in an int.
    QTest::newRow("empty") << qint64(0) << "0 byte";
    QTest::newRow("bytes") << qint64(1023) << "1023 byte";
    QTest::newRow("one KB") << qint64(1024) << "1,0 KB";
    QTest::newRow("KB") << qint64(150 * 1024) << "150 KB";
    QTest::newRow("MB") << qint64(5 * 1024 * 1024 + 512 * 1024) << "5,5 MB";
    QTest::newRow("GB") << qint64(3) * 1024 * 1024 * 1024 << "3,0 GB";
}

void TestOutputDialogs::sizes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(fileSizeText(bytes), text);
}

QTEST_MAIN(TestOutputDialogs)
#include "tst_OutputDialogs.moc"
