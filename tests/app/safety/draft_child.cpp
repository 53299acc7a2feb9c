// The child of the crash test: the real main window over a program folder, in edit mode
// on memo ALFA, typing the script one character at a time at the end of the body. After
// each draft on disk it prints how many characters that draft holds, as "BOZZA <count>".
// It never ends by itself: the test kills it.
#include "DBRichEdit.h"
#include "DraftKeeper.h"
#include "Memo_Unit1.h"
#include "WindowChildren.h"

#include <QApplication>
#include <QTest>
#include <QTextStream>
#include <QTimer>

#include <map>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString program = app.arguments().value(1);
    const QString script = app.arguments().value(2);
    TForm1 form(program);
    form.show();
    if (!form.OpenMemo(1, 10, QStringLiteral("ALFA")))
        return 3;
    form.edita1Click();
    if (!form.Database1->inTransaction())
        return 4;
    form.draftKeeper->setInterval(40);
    vavo::DBRichEdit *edit = vavo::testing::bodyEditor(form);
    edit->setFocus();
    edit->moveCursor(QTextCursor::End);

    int typed = 0;
    std::map<quint64, int> typedAt; // draft number -> characters typed when it was made
    QTextStream out(stdout);
    QObject::connect(form.draftKeeper, &vavo::DraftKeeper::queued, [&](quint64 serial) { typedAt[serial] = typed; });
    QObject::connect(form.draftKeeper, &vavo::DraftKeeper::written, [&](quint64 serial) {
        out << "BOZZA " << typedAt[serial] << Qt::endl;
    });
    QTimer keys;
    keys.setInterval(5);
    QObject::connect(&keys, &QTimer::timeout, [&] {
        if (typed == script.size())
            return;
        QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, script.at(typed), Qt::NoModifier);
        ++typed;
    });
    keys.start();
    return app.exec();
}
