#pragma once
// The catalogue file an export leaves beside index.html: one JSON object a line, for
// each sector folder, topic folder and memo file, with the exact description or title
// that the folder or file name could not always carry (a "/" in a title, a cut, a
// case that Windows would merge). The folder import reads it back when present.

#include <QString>

namespace vavo::transfer {

/// The catalogue's file name in the export's top folder.
inline QString catalogueFileName()
{
    return QStringLiteral("catalogo-vavo.jsonl");
}
/// The index's file name in the export's top folder.
inline QString indexFileName()
{
    return QStringLiteral("index.html");
}

/// One line: the path relative to the top folder, with "/" between names, and the
/// texts (topic empty for a sector folder, title empty for a folder).
struct CatalogueEntry {
    QString path;
    QString sector;
    QString topic;
    QString title;
};

QByteArray catalogueLine(const CatalogueEntry &entry);
/// Reads a line; false when it is not one of ours.
bool readCatalogueLine(const QByteArray &line, CatalogueEntry &entry);

} // namespace vavo::transfer
