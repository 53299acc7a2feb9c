#pragma once
// One memo written to a file in a format other programs read: its stored RTF, HTML,
// plain text in UTF-8, or PDF. Every write goes through a temporary file that takes
// the final name only when it is whole, so a failure or a cancel leaves no half file.

#include <QString>

#include <functional>
#include <optional>

class QPagedPaintDevice;
class QTextDocument;

namespace vavo::transfer {

enum class Format { Rtf, Html, Txt, Pdf };

/// "rtf", "html", "txt" or "pdf" (any case); nullopt for anything else.
std::optional<Format> formatFromName(const QString &name);
/// The format a file name's extension names (.rtf, .html or .htm, .txt, .pdf).
std::optional<Format> formatFromFileName(const QString &fileName);
/// ".rtf", ".html", ".txt", ".pdf".
QString extensionOf(Format format);

/// A failed write, in words a user can act on (Italian).
struct WriteError {
    QString message;
};

/// Says whether to go on; given the pages done and the pages in all.
using PageProgress = std::function<bool(int done, int total)>;

/// Writes the memo to path. RTF: the stored body as it is, in UTF-8 (a body stored as
/// plain text stays plain text). HTML and PDF: the body as the window shows it, through
/// the RTF reader; HTML carries the title as the page's title, PDF in its properties.
/// Text: the body's plain text. An existing file is replaced only with overwrite.
/// Returns false, writing nothing, when progress asks to stop (it is asked at least
/// once before the file takes its name). Throws WriteError.
/// With durable, the file is on the disk when the call returns (one flush per file, slow
/// for thousands of files: an export of many flushes once at its end instead).
bool writeMemoFile(const QString &path, const QString &title, const QString &body, Format format, bool overwrite,
                   const PageProgress &progress = {}, bool durable = true);

/// Flushes to the disk what was written below folder (on Linux the folder's file
/// system; elsewhere every file system).
void flushToDisk(const QString &folder);

/// The memo's body as the document the window shows.
void loadMemo(const QString &body, QTextDocument *doc);

/// Lays the document out on the device's pages and paints them one by one (the
/// document is not changed). Returns false when progress asked to stop: the pages
/// after it are not painted, and abort runs while the painter is still active (a
/// printer drops the job then).
bool paintPages(const QTextDocument &doc, QPagedPaintDevice *device, const PageProgress &progress = {},
                const std::function<void()> &abort = {});

} // namespace vavo::transfer
