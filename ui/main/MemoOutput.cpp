/*
 * Adds export and print commands to the body's pop-up menu and carries them out on the memo on
 * screen. The constructor inserts the items hidden and, at each showing of the menu, makes them
 * visible only while both the title and the body queries are open and not empty. Each click takes
 * the memo through currentMemo, asks for a target through OutputDialogs, then hands the writing or
 * painting to runWithProgress. runWithProgress runs that work on a worker thread while a local
 * event loop keeps the window answering, and turns a failure in the work into a StoreError on the
 * user-interface thread.
 */
#include "MemoOutput.h"

#include "DBRichEdit.h"
#include "ErrorGuard.h"
#include "FileNames.h"
#include "MemoFile.h"
#include "MessageBoxes.h"
#include "OutputDialogs.h"
#include "PopupMenu.h"
#include "Query.h"
#include "Rtf.h"
#include "StoreError.h"

#include <QAction>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QPrinter>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTextDocument>
#include <QThread>

#include <atomic>
#include <memory>

namespace vavo {
namespace {

// The texts of the two commands.
namespace text {
const char16_t kExport[] = u"Esporta...";
const char16_t kPrint[] = u"Stampa...";
const char16_t kExportCaption[] = u"Esporta il memo";
const char16_t kFilters[] = u"Documento PDF (*.pdf);;Testo RTF (*.rtf);;Pagina HTML (*.html *.htm);;Testo semplice (*.txt)";
const char16_t kNoMemo[] = u"Nessun memo aperto, operazione terminata";
const char16_t kNoMemoCaption[] = u"Operazione terminata";
const char16_t kCancel[] = u"Annulla";
QString unknownExtension(const QString &name)
{
    return QStringLiteral("Il file %1 non ha un'estensione nota: scegli .pdf, .rtf, .html o .txt").arg(name);
}
QString exporting(const QString &title)
{
    return QStringLiteral("Esportazione di \"%1\"...").arg(title);
}
QString printing(const QString &title)
{
    return QStringLiteral("Stampa di \"%1\"...").arg(title);
}
} // namespace text

/// The folder the last export went to, for the next file dialog.
QString &lastFolder()
{
    static QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return folder;
}

/// The extension of the filter the user chose ("(*.pdf)" -> ".pdf").
QString extensionOfFilter(const QString &filter)
{
    // Example: for "Pagina HTML (*.html *.htm)", star points at "(*.", the search from star + 3
    // stops at the space after "html", and mid(star + 2, end - star - 2) gives ".html".
    const qsizetype star = filter.indexOf(QStringLiteral("(*."));
    if (star < 0)
        return {};
    const qsizetype end = filter.indexOf(QRegularExpression(QStringLiteral("[ )]")), star + 3);
    return filter.mid(star + 2, end - star - 2);
}

} // namespace

MemoOutput::MemoOutput(QWidget *window, PopupMenu *menu, QAction *before, const Query &titles, const Query &body,
                       const DBRichEdit &editor)
    : QObject(window), m_window(window), m_titles(titles), m_body(body), m_editor(editor)
{
    N8 = menu->insertSeparatorItem(before, QStringLiteral("N8"));
    Esporta1 = menu->insertItem(before, QStringLiteral("Esporta1"), QString::fromUtf16(text::kExport));
    Stampa1 = menu->insertItem(before, QStringLiteral("Stampa1"), QString::fromUtf16(text::kPrint));
    connect(Esporta1, &QAction::triggered, this, [this] { guarded(m_window, [this] { Esporta1Click(); }); });
    connect(Stampa1, &QAction::triggered, this, [this] { guarded(m_window, [this] { Stampa1Click(); }); });
    // Shown only while a memo is on screen, so that the menu of a topic without memos
    // stays as it was: "Nuovo memo", a separator and "Esci". None is on screen at start.
    for (QAction *item : {N8, Esporta1, Stampa1})
        item->setVisible(false);
    // Checked at every showing, because the queries open, close and empty between showings; the
    // same test as currentMemo, so a visible item normally finds a memo.
    connect(menu, &QMenu::aboutToShow, this, [this] {
        const bool memo = m_titles.active() && !m_titles.isEmpty() &&
                          m_body.active() && !m_body.isEmpty();
        for (QAction *item : {N8, Esporta1, Stampa1})
            item->setVisible(memo);
    });
}

bool MemoOutput::currentMemo(Memo &memo)
{
    if (!m_body.active() || m_body.isEmpty() || !m_titles.active() ||
        m_titles.isEmpty()) {
        MessageBoxes::current().information(QString::fromUtf16(text::kNoMemo), QString::fromUtf16(text::kNoMemoCaption),
                                            m_window);
        return false;
    }
    memo.title = m_titles.fieldByName(QStringLiteral("Titolo")).asString();
    // What the user sees: a pending edit's text, else the body as stored.
    if (m_editor.modified())
        memo.body = rtf::write(*m_editor.document());
    else
        memo.body = m_body.fieldByName(QStringLiteral("Data_Argomento")).asString();
    return true;
}

bool MemoOutput::runWithProgress(const QString &label,
                                 const std::function<bool(const std::function<bool(int, int)> &)> &work)
{
    // With a range of 0 to 0 the dialog shows a busy bar until the first page report sets a
    // maximum. Jobs under 400 ms never show it. With auto close and auto reset off, reaching the
    // maximum neither hides nor resets it while the work goes on.
    QProgressDialog progress(label, QString::fromUtf16(text::kCancel), 0, 0, m_window);
    progress.setObjectName(QStringLiteral("MemoOutputProgress"));
    progress.setWindowModality(Qt::WindowModal);
    progress.setMinimumDuration(400);
    progress.setAutoClose(false);
    progress.setAutoReset(false);
    std::atomic<bool> cancelled{false};
    connect(&progress, &QProgressDialog::canceled, &progress, [&cancelled] { cancelled = true; });

    bool result = false;
    QString failure;
    QProgressDialog *dialog = &progress;
    // Called on the worker thread, so it never touches the dialog directly: the update is queued
    // to the dialog's thread. Returning false after a cancel is how the work learns to stop.
    const auto pageProgress = [&cancelled, dialog](int done, int total) {
        QMetaObject::invokeMethod(
            dialog,
            [dialog, done, total] {
                dialog->setMaximum(total);
                dialog->setValue(done);
            },
            Qt::QueuedConnection);
        return !cancelled.load();
    };
    // The thread captures this function's locals by reference; they outlive it because the
    // function does not return before wait() below.
    std::unique_ptr<QThread> worker(QThread::create([&] {
        try {
            result = work(pageProgress);
        } catch (const transfer::WriteError &e) {
            failure = e.message;
        } catch (const std::exception &e) {
            failure = QString::fromLocal8Bit(e.what());
        }
    }));
    QEventLoop loop;
    connect(worker.get(), &QThread::finished, &loop, &QEventLoop::quit);
    worker->start();
    loop.exec(); // the window stays painted and the dialog answers while the worker runs
    // finished can arrive before the thread has fully wound down; waiting makes sure it has,
    // before the unique_ptr destroys the QThread.
    worker->wait();
    if (!failure.isEmpty())
        throw StoreError(failure);
    // A cancelled job counts as failed even when the work itself returned true.
    return result && !cancelled.load();
}

void MemoOutput::Esporta1Click()
{
    Memo memo;
    if (!currentMemo(memo))
        return;
    // The suggestion always carries .pdf, the first filter.
    const QString suggested = QDir(lastFolder()).filePath(transfer::NameSet().claim(memo.title, QStringLiteral(".pdf")));
    QString filter;
    QString path = OutputDialogs::current().saveFileName(m_window, QString::fromUtf16(text::kExportCaption), suggested,
                                                         QString::fromUtf16(text::kFilters), &filter);
    if (path.isEmpty())
        return;
    // A name without an extension takes the one of the filter chosen.
    if (QFileInfo(path).suffix().isEmpty() && !extensionOfFilter(filter).isEmpty())
        path += extensionOfFilter(filter);
    const auto format = transfer::formatFromFileName(path);
    if (!format) {
        MessageBoxes::current().warning(text::unknownExtension(QFileInfo(path).fileName()), MessageBoxes::applicationTitle(),
                                        m_window);
        return;
    }
    // Remembered before writing, so the next dialog opens in this folder even if the write fails
    // or is cancelled.
    lastFolder() = QFileInfo(path).absolutePath();
    // The file dialog has asked whether to replace an existing file.
    runWithProgress(text::exporting(memo.title), [&](const std::function<bool(int, int)> &progress) {
        return transfer::writeMemoFile(path, memo.title, memo.body, *format, true, progress);
    });
}

void MemoOutput::Stampa1Click()
{
    Memo memo;
    if (!currentMemo(memo))
        return;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(memo.title);
    printer.setCreator(QStringLiteral("Vavo"));
    if (!OutputDialogs::current().choosePrinter(&printer, m_window))
        return;
    runWithProgress(text::printing(memo.title), [&](const std::function<bool(int, int)> &progress) {
        QTextDocument doc;
        transfer::loadMemo(memo.body, &doc);
        // The abort callback lets paintPages drop the print job on cancel; printer lives until
        // runWithProgress has returned.
        return transfer::paintPages(doc, &printer, progress, [&printer] { printer.abort(); });
    });
}

} // namespace vavo
