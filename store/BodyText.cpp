#include "BodyText.h"

#include "Rtf.h"

namespace vavo::search {

QString bodyText(const QString &body)
{
    if (!rtf::looksLikeRtf(body))
        return body;
    return rtf::plainText(QStringView(body));
}

} // namespace vavo::search
