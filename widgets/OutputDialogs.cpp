#include "OutputDialogs.h"

#include <QFileDialog>
#include <QFileSystemModel>
#include <QIdentityProxyModel>
#include <QLocale>
#include <QPrintDialog>
#include <QPrinter>

namespace vavo {
namespace {
OutputDialogs *g_installed = nullptr;

// The file list of Qt's own file dialog (used where the desktop offers none) names a
// file's type and size from Qt's file-icon provider and data-size format: "Folder",
// "txt File", "12 KiB", in English even with Qt's Italian texts loaded, and dates in the
// system's locale. This view of the list says them in Italian; the names and the column
// headers come through as Qt gives them.
class ItalianFileList : public QIdentityProxyModel {
public:
    using QIdentityProxyModel::QIdentityProxyModel;

    QVariant data(const QModelIndex &index, int role) const override
    {
        const auto *files = qobject_cast<const QFileSystemModel *>(sourceModel());
        if (role != Qt::DisplayRole || !files || !index.isValid() || index.column() < 1 || index.column() > 3)
            return QIdentityProxyModel::data(index, role);
        const QFileInfo info = files->fileInfo(mapToSource(index));
        if (index.column() == 1)
            return info.isDir() ? QString() : fileSizeText(info.size());
        if (index.column() == 2)
            return fileTypeText(info);
        // The system's locale may be another (C, say, with English month names).
        return QLocale(QLocale::Italian, QLocale::Italy).toString(info.lastModified(), QLocale::ShortFormat);
    }
};

} // namespace

QString fileSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 byte").arg(bytes);
    const char *const units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024;
    int unit = 0;
    while (value >= 1024 && unit < 3) {
        value /= 1024;
        ++unit;
    }
    const QLocale italian(QLocale::Italian, QLocale::Italy);
    return italian.toString(value, 'f', value < 10 ? 1 : 0) + QLatin1Char(' ') + QLatin1String(units[unit]);
}

QString fileTypeText(const QFileInfo &info)
{
    if (info.isRoot())
        return QStringLiteral("Unità");
    if (info.isDir())
        return QStringLiteral("Cartella");
    const QString suffix = info.suffix();
    return suffix.isEmpty() ? QStringLiteral("File") : QStringLiteral("File %1").arg(suffix.toUpper());
}

OutputDialogs &OutputDialogs::current()
{
    static QtOutputDialogs real;
    return g_installed ? *g_installed : real;
}

void OutputDialogs::install(OutputDialogs *dialogs)
{
    g_installed = dialogs;
}

QString QtOutputDialogs::saveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                                      const QString &filters, QString *chosenFilter)
{
    // As QFileDialog::getSaveFileName, with the file list in Italian.
    QFileDialog dialog(parent, caption, suggested, filters);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setProxyModel(new ItalianFileList(&dialog));
    if (chosenFilter && !chosenFilter->isEmpty())
        dialog.selectNameFilter(*chosenFilter);
    if (dialog.exec() != QDialog::Accepted)
        return {};
    if (chosenFilter)
        *chosenFilter = dialog.selectedNameFilter();
    return dialog.selectedFiles().value(0);
}

bool QtOutputDialogs::choosePrinter(QPrinter *printer, QWidget *parent)
{
    QPrintDialog dialog(printer, parent);
    return dialog.exec() == QDialog::Accepted;
}

ScriptedOutputDialogs::ScriptedOutputDialogs() : m_previous(g_installed)
{
    install(this);
}

ScriptedOutputDialogs::~ScriptedOutputDialogs()
{
    install(m_previous);
}

QString ScriptedOutputDialogs::saveFileName(QWidget *, const QString &, const QString &suggestedPath, const QString &,
                                            QString *chosenFilter)
{
    suggested << suggestedPath;
    if (m_files.empty())
        return {};
    const File f = m_files.front();
    m_files.pop_front();
    if (chosenFilter)
        *chosenFilter = f.filter;
    return f.path;
}

bool ScriptedOutputDialogs::choosePrinter(QPrinter *printer, QWidget *)
{
    ++printDialogs;
    if (m_printers.empty())
        return false;
    const auto setUp = m_printers.front();
    m_printers.pop_front();
    return setUp(printer);
}

} // namespace vavo
