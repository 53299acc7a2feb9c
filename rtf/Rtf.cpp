// Placeholder implementation: plain text only, until the real reader and writer land.
#include "Rtf.h"

#include <QTextDocument>

namespace vavo::rtf {

bool looksLikeRtf(QStringView text) { return text.startsWith(QLatin1String("{\\rtf")); }

void read(QStringView rtf, QTextDocument *doc) { doc->setPlainText(rtf.toString()); }

QString write(const QTextDocument &doc) { return doc.toPlainText(); }

void loadBody(const QString &body, QTextDocument *doc)
{
    if (looksLikeRtf(body))
        read(body, doc);
    else
        doc->setPlainText(body);
}

} // namespace vavo::rtf
