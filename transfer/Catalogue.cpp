#include "Catalogue.h"

#include <QJsonDocument>
#include <QJsonObject>

namespace vavo::transfer {
namespace {
const QString kPath = QStringLiteral("percorso");
const QString kSector = QStringLiteral("settore");
const QString kTopic = QStringLiteral("argomento");
const QString kTitle = QStringLiteral("titolo");
} // namespace

QByteArray catalogueLine(const CatalogueEntry &entry)
{
    QJsonObject o;
    o.insert(kPath, entry.path);
    o.insert(kSector, entry.sector);
    if (!entry.topic.isNull())
        o.insert(kTopic, entry.topic);
    if (!entry.title.isNull())
        o.insert(kTitle, entry.title);
    return QJsonDocument(o).toJson(QJsonDocument::Compact) + '\n';
}

bool readCatalogueLine(const QByteArray &line, CatalogueEntry &entry)
{
    const QJsonDocument doc = QJsonDocument::fromJson(line);
    if (!doc.isObject())
        return false;
    const QJsonObject o = doc.object();
    if (!o.value(kPath).isString() || !o.value(kSector).isString())
        return false;
    entry.path = o.value(kPath).toString();
    entry.sector = o.value(kSector).toString();
    entry.topic = o.value(kTopic).isString() ? o.value(kTopic).toString() : QString();
    entry.title = o.value(kTitle).isString() ? o.value(kTitle).toString() : QString();
    return true;
}

} // namespace vavo::transfer
