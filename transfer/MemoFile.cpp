#include "MemoFile.h"

#include "BodyText.h"
#include "Rtf.h"

#include <QAbstractTextDocumentLayout>
#include <QDir>
#include <QFileInfo>
#include <QFont>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTemporaryFile>
#include <QTextDocument>

#include <filesystem>
#include <memory>
#include <system_error>
#include <cerrno>
#include <cstring>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace vavo::transfer {
namespace {

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

#ifdef Q_OS_UNIX
/// The permissions a new file gets (0666 less the process's umask), read once.
mode_t newFileMode()
{
    static const mode_t mode = [] {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        return mode_t(0666 & ~mask);
    }();
    return mode;
}
#endif

QString saveError(const QString &path, const QString &why)
{
    return QStringLiteral("Impossibile scrivere %1: %2").arg(native(path), why);
}

} // namespace

std::optional<Format> formatFromName(const QString &name)
{
    const QString n = name.toLower();
    if (n == QLatin1String("rtf"))
        return Format::Rtf;
    if (n == QLatin1String("html") || n == QLatin1String("htm"))
        return Format::Html;
    if (n == QLatin1String("txt"))
        return Format::Txt;
    if (n == QLatin1String("pdf"))
        return Format::Pdf;
    return std::nullopt;
}

std::optional<Format> formatFromFileName(const QString &fileName)
{
    const QString suffix = QFileInfo(fileName).suffix();
    return suffix.isEmpty() ? std::nullopt : formatFromName(suffix);
}

QString extensionOf(Format format)
{
    switch (format) {
    case Format::Rtf: return QStringLiteral(".rtf");
    case Format::Html: return QStringLiteral(".html");
    case Format::Txt: return QStringLiteral(".txt");
    case Format::Pdf: return QStringLiteral(".pdf");
    }
    return {};
}

void loadMemo(const QString &body, QTextDocument *doc)
{
    // The body editor's font (Arial, 13 pixels on a 96 dpi screen), in points so that
    // a printer's resolution keeps its size; Latin text laid out without the full
    // shaping pass, as in the editor.
    QFont font(QStringLiteral("Arial"));
    font.setPointSizeF(9.75);
    font.setStyleStrategy(QFont::PreferNoShaping);
    doc->setDefaultFont(font);
    rtf::loadBody(body, doc);
}

bool paintPages(const QTextDocument &doc, QPagedPaintDevice *device, const PageProgress &progress,
                const std::function<void()> &abort)
{
    // A copy laid out for the device's resolution, cut into pages of its printable area.
    std::unique_ptr<QTextDocument> copy(doc.clone());
    copy->documentLayout()->setPaintDevice(device);
    const QRectF page(QPointF(0, 0), device->pageLayout().paintRectPixels(device->logicalDpiX()).size());
    copy->setPageSize(page.size());
    const int pages = qMax(1, copy->pageCount());
    QPainter painter;
    if (!painter.begin(device))
        return true; // the caller finds the device's own error
    for (int i = 0; i < pages; ++i) {
        if (progress && !progress(i, pages)) {
            if (abort)
                abort();
            return false;
        }
        if (i > 0)
            device->newPage();
        painter.save();
        painter.translate(0, -i * page.height());
        copy->drawContents(&painter, QRectF(0, i * page.height(), page.width(), page.height()));
        painter.restore();
    }
    if (progress && !progress(pages, pages)) {
        if (abort)
            abort();
        return false;
    }
    painter.end();
    return true;
}

bool writeMemoFile(const QString &path, const QString &title, const QString &body, Format format, bool overwrite,
                   const PageProgress &progress, bool durable)
{
    if (!overwrite && QFileInfo::exists(path))
        throw WriteError{QStringLiteral("%1 esiste già: non è stato sovrascritto (--force per sovrascrivere)").arg(native(path))};
    // Written under a hidden temporary name beside the file, which takes the file's name
    // only when it is whole: a failure or a stop removes it, and a file of that name is
    // never seen half written.
    const QFileInfo target(path);
    QTemporaryFile file(target.absoluteDir().filePath(QStringLiteral(".vavo-XXXXXX.tmp")));
    if (!file.open())
        throw WriteError{saveError(path, file.errorString())};
    bool written = true;
    switch (format) {
    case Format::Rtf:
        written = file.write(body.toUtf8()) >= 0;
        break;
    case Format::Txt:
        written = file.write(search::bodyText(body).toUtf8()) >= 0;
        break;
    case Format::Html: {
        QTextDocument doc;
        loadMemo(body, &doc);
        doc.setMetaInformation(QTextDocument::DocumentTitle, title);
        written = file.write(doc.toHtml().toUtf8()) >= 0;
        break;
    }
    case Format::Pdf: {
        QTextDocument doc;
        loadMemo(body, &doc);
        QPdfWriter pdf(&file);
        pdf.setTitle(title);
        pdf.setCreator(QStringLiteral("Vavo"));
        pdf.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(20, 20, 20, 20),
                                      QPageLayout::Millimeter));
        if (!paintPages(doc, &pdf, progress))
            return false;
        break;
    }
    }
    if (format != Format::Pdf && progress && !progress(1, 1))
        return false;
    if (!written || !file.flush() || file.error() != QFileDevice::NoError)
        throw WriteError{saveError(path, file.errorString())};
#ifdef Q_OS_UNIX
    // A temporary file is private to its owner; the memo file is an ordinary new file.
    ::fchmod(file.handle(), newFileMode());
    if (durable && ::fdatasync(file.handle()) != 0)
        throw WriteError{saveError(path, QString::fromLocal8Bit(std::strerror(errno)))};
#endif
    file.close();
    std::error_code error;
    // Replaces an existing file in one step (overwrite was checked above).
    std::filesystem::rename(std::filesystem::path(file.fileName().toStdU16String()),
                            std::filesystem::path(target.absoluteFilePath().toStdU16String()), error);
    if (error)
        throw WriteError{saveError(path, QString::fromLocal8Bit(error.message()))};
    file.setAutoRemove(false);
    return true;
}

void flushToDisk(const QString &folder)
{
#if defined(Q_OS_LINUX)
    const int fd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
    if (fd >= 0) {
        ::syncfs(fd);
        ::close(fd);
    }
#elif defined(Q_OS_UNIX)
    Q_UNUSED(folder);
    ::sync();
#else
    Q_UNUSED(folder);
#endif
}

} // namespace vavo::transfer
