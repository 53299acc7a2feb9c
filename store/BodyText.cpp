#include "BodyText.h"

#include "Rtf.h"

#include <QTextDocument>

namespace vavo::search {

QString bodyText(const QString &body)
{
    if (!rtf::looksLikeRtf(body))
        return body;
    QTextDocument doc;
    rtf::read(QStringView(body), &doc);
    return doc.toPlainText();
}

} // namespace vavo::search
