#include "Rtf.h"

#include <QTextDocument>

namespace vavo::rtf {

bool looksLikeRtf(QStringView text) { return text.startsWith(QLatin1String("{\\rtf")); }

void loadBody(const QString &body, QTextDocument *doc)
{
    if (looksLikeRtf(body))
        read(QStringView(body), doc);
    else
        doc->setPlainText(body);
}

QString plainBody(const QString &text, const QFont &font)
{
    if (!looksLikeRtf(text))
        return text;
    QTextDocument plain;
    plain.setDefaultFont(font);
    plain.setPlainText(text);
    return write(plain);
}

} // namespace vavo::rtf
