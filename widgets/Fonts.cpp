#include "Fonts.h"

#include <QStringList>

namespace vavo {

QFont pixelFont(Face face, int pixelSize, bool bold, bool italic)
{
    const QString own = face == Face::Arial ? QStringLiteral("Arial") : QStringLiteral("MS Sans Serif");
    QFont font;
    font.setFamilies({own, QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans")});
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    font.setItalic(italic);
    return font;
}

} // namespace vavo
