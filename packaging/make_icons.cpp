// Writes the program's icon for the desktop at build time: a PNG for each size of
// iconSizes() and a scalable SVG, all from the drawing code the windows use, in the
// layout of an icon theme: OUT/hicolor/<n>x<n>/apps/NAME.png, OUT/hicolor/scalable/apps/NAME.svg.

#include "Logo.h"

#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>
#include <QTextStream>

int main(int argc, char **argv)
{
    // A build machine has no display; drawing needs none.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    QTextStream err(stderr);
    const QStringList args = app.arguments().mid(1);
    if (args.size() != 2) {
        err << "Uso: vavo-icons CARTELLA NOME\n";
        return 2;
    }
    const QDir out(args[0]);
    const QString name = args[1];

    for (int size : vavo::iconSizes()) {
        const QString dir = out.filePath(QStringLiteral("hicolor/%1x%1/apps").arg(size));
        QImage image(size, size, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        vavo::paintIcon(p, size);
        p.end();
        const QString file = QDir(dir).filePath(name + QStringLiteral(".png"));
        if (!QDir().mkpath(dir) || !image.save(file, "PNG")) {
            err << "vavo-icons: impossibile scrivere " << file << '\n';
            return 1;
        }
    }

    const int size = vavo::iconSizes().constLast();
    const QString dir = out.filePath(QStringLiteral("hicolor/scalable/apps"));
    const QString file = QDir(dir).filePath(name + QStringLiteral(".svg"));
    QDir().mkpath(dir);
    QSvgGenerator svg;
    svg.setFileName(file);
    svg.setSize(QSize(size, size));
    svg.setViewBox(QRect(0, 0, size, size));
    svg.setTitle(QStringLiteral("Vavo"));
    QPainter p;
    if (!p.begin(&svg)) {
        err << "vavo-icons: impossibile scrivere " << file << '\n';
        return 1;
    }
    vavo::paintIcon(p, size);
    p.end();
    return 0;
}
