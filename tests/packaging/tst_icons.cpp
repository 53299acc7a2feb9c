// The program's icon: the window icon in every size, the PNG files the build draws for the
// desktop, and the scalable SVG, which must show the same picture.

#include "Logo.h"

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <QTest>

#include <cmath>

namespace {

QString pngFile(int size)
{
    return QStringLiteral(VAVO_ICON_DIR "/hicolor/%1x%1/apps/" VAVO_APP_ID ".png").arg(size);
}

// The mean difference of the two pictures' channels (alpha included), 0 to 255.
double meanDifference(const QImage &a, const QImage &b)
{
    const QImage x = a.convertToFormat(QImage::Format_ARGB32);
    const QImage y = b.convertToFormat(QImage::Format_ARGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        for (int col = 0; col < x.width(); ++col) {
            const QRgb p = x.pixel(col, row);
            const QRgb q = y.pixel(col, row);
            sum += std::abs(qRed(p) - qRed(q)) + std::abs(qGreen(p) - qGreen(q)) + std::abs(qBlue(p) - qBlue(q))
                + std::abs(qAlpha(p) - qAlpha(q));
        }
    }
    return sum / (4.0 * x.width() * x.height());
}

} // namespace

class TestIcons : public QObject {
    Q_OBJECT

private slots:
    void windowIcon();
    void pngFiles_data();
    void pngFiles();
    void svgShowsTheSamePicture();
};

void TestIcons::windowIcon()
{
    const QIcon icon = vavo::programIcon();
    QList<QSize> expected;
    for (int size : vavo::iconSizes())
        expected << QSize(size, size);
    QCOMPARE(icon.availableSizes(), expected);
    QCOMPARE(vavo::logoPixmap().size(), QSize(163, 63));
}

void TestIcons::pngFiles_data()
{
    QTest::addColumn<int>("size");
    for (int size : vavo::iconSizes())
        QTest::addRow("%dx%d", size, size) << size;
}

// Each file is the window icon of its size: a plate on a clear ground.
void TestIcons::pngFiles()
{
    QFETCH(int, size);
    const QImage file(pngFile(size));
    QVERIFY2(!file.isNull(), qPrintable(pngFile(size)));
    QCOMPARE(file.size(), QSize(size, size));
    QVERIFY(file.hasAlphaChannel());
    QCOMPARE(qAlpha(file.pixel(0, 0)), 0);
    QCOMPARE(qAlpha(file.pixel(size - 1, size - 1)), 0);
    const QRgb inside = file.pixel(size / 5, size - 1 - size / 5);
    QCOMPARE(qAlpha(inside), 255);
    QVERIFY(qBlue(inside) > qRed(inside) + 60); // the blue plate
    const QImage window = vavo::programIcon().pixmap(size).toImage();
    QCOMPARE(window.size(), file.size());
    QVERIFY(meanDifference(file, window) < 0.5);
}

void TestIcons::svgShowsTheSamePicture()
{
    QSvgRenderer svg(QStringLiteral(VAVO_ICON_DIR "/hicolor/scalable/apps/" VAVO_APP_ID ".svg"));
    QVERIFY(svg.isValid());
    for (int size : {256, 64}) {
        QImage drawn(size, size, QImage::Format_ARGB32_Premultiplied);
        drawn.fill(Qt::transparent);
        QPainter p(&drawn);
        svg.render(&p);
        p.end();
        const QImage png(pngFile(size));
        // Only the edges' antialiasing may differ (well under 1 on average; the name left out
        // of the SVG, for one, gives almost 7).
        const double difference = meanDifference(drawn, png);
        QVERIFY2(difference < 1.5, qPrintable(QString::number(difference)));
    }
}

QTEST_MAIN(TestIcons)
#include "tst_icons.moc"
