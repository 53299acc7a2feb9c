// The clock label: its pattern, its tick and its timer, through the clock seam.
#include "ClockLabel.h"

#include <QSignalSpy>
#include <QTest>

using namespace vavo;

class TestClockLabel : public QObject {
    Q_OBJECT

private slots:
    // Each row gives a pattern, a moment and a locale with the exact text expected. The rows show
    // that "mm" is the month after "d." ("03") but minutes after "hh:" ("07"), and that "tt" gives
    // the locale's long time: "21:45:59" in it_IT, "9:45:59 PM" in en_US.
    void formats_data()
    {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QDateTime>("when");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("text");

        const QDateTime morning(QDate(2024, 3, 5), QTime(9, 7, 3));
        const QDateTime evening(QDate(2031, 12, 25), QTime(21, 45, 59));
        QTest::newRow("day without zero, month with") << "d.mm.yyyy tt" << morning << "it_IT" << "5.03.2024 09:07:03";
        QTest::newRow("two-digit day") << "d.mm.yyyy tt" << evening << "it_IT" << "25.12.2031 21:45:59";
        QTest::newRow("long time of a 12-hour locale") << "d.mm.yyyy tt" << evening << "en_US"
                                                       << "25.12.2031 9:45:59 PM";
        QTest::newRow("minutes after hours") << "hh:mm" << morning << "C" << "09:07";
        // Text in single or double quotes comes out as written, and "h" and "n" are unpadded, so
        // 9:07 gives "ore 9 e 7".
        QTest::newRow("quoted text") << "'ore' h \"e\" n" << morning << "C" << "ore 9 e 7";
        QTest::newRow("short year") << "dd/m/yy" << morning << "C" << "05/3/24";
    }

    void formats()
    {
        QFETCH(QString, format);
        QFETCH(QDateTime, when);
        QFETCH(QString, locale);
        // QTEST fetches the "text" column itself and compares it with the formatted string.
        QTEST(ClockLabel::formatDateTime(format, when, QLocale(locale)), "text");
    }

    void tickSetsTheTextThenSignals()
    {
        // The label and the two-argument formatDateTime below both use the default locale, so
        // fixing it here makes the expected text match.
        QLocale::setDefault(QLocale(QStringLiteral("it_IT")));
        ClockLabel label;
        QDateTime now(QDate(2024, 3, 5), QTime(9, 7, 3));
        // The lambda captures now by reference, so moving now forward changes what the next tick
        // reads.
        label.setNowFunction([&] { return now; });
        QCOMPARE(label.format(), QStringLiteral("d.mm.yyyy tt"));
        QCOMPARE(label.interval(), 1000);
        QVERIFY(label.timerActive());
        QCOMPARE(label.text(), QString()); // nothing before the first tick

        QString textAtSignal;
        // The slot reads the text while the signal is being handled, which proves the text is set
        // before timerTick is emitted.
        connect(&label, &ClockLabel::timerTick, &label, [&] { textAtSignal = label.text(); });
        label.tick();
        const QString expected = ClockLabel::formatDateTime(label.format(), now);
        QCOMPARE(label.text(), expected);
        QCOMPARE(textAtSignal, expected);
        now = now.addSecs(1);
        label.tick();
        // The pattern has seconds, so 09:07:03 becomes 09:07:04 and the text must differ.
        QVERIFY(label.text() != expected);
    }

    void timerDrivesTicks()
    {
        ClockLabel label;
        label.setInterval(5); // a few milliseconds, so no test waits a second
        QSignalSpy ticks(&label, &ClockLabel::timerTick);
        // No clock seam is set here, so wait returns true only if a real timer tick arrives within
        // 2000 ms.
        QVERIFY(ticks.wait(2000));
        QVERIFY(!label.text().isEmpty());
    }
};

QTEST_MAIN(TestClockLabel)
#include "tst_ClockLabel.moc"
