#pragma once
// The program file's version information. The build puts a version block into the `vavo`
// executable's ELF section ".vavo_version" (app/VersionResource.cpp.in); this reads it back
// from the file on disk. The block is "VAVOVERSION1", then pairs of NUL-terminated UTF-8
// texts: an entry's path and its value, for instance "\StringFileInfo\041004E4\FileVersion"
// and "1.0.0.9". The file is outside input: every offset and size is checked against it.

#include <QMap>
#include <QString>
#include <optional>

class QIODevice;

namespace vavo {

/// The name of the ELF section that holds the version block.
inline constexpr char kVersionSectionName[] = ".vavo_version";

/// The entries of the version block of an ELF file, by path; empty when the file cannot be
/// read, is not ELF, is malformed, or has no version block.
QMap<QString, QString> readVersionEntries(const QString &filePath);
/// The same from an open, seekable device.
QMap<QString, QString> readVersionEntries(QIODevice &device);

/// The "FileVersion" text, found as a version resource is searched: the first entry of
/// "\VarFileInfo\Translation" (language and code page, four hex digits each) names the
/// table "\StringFileInfo\<language><code page>\FileVersion". Absent when the file has no
/// version block, no translation or no FileVersion there.
std::optional<QString> readFileVersion(const QString &filePath);

/// The program's own file: the running executable, unless a test pointed it elsewhere.
QString programFilePath();
/// Points programFilePath() at another file; an empty path puts the executable back.
void setProgramFilePath(const QString &path);

} // namespace vavo
