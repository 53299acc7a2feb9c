#include "OutputDialogs.h"

#include <QFileDialog>
#include <QPrintDialog>
#include <QPrinter>

namespace vavo {
namespace {
OutputDialogs *g_installed = nullptr;
} // namespace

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
    return QFileDialog::getSaveFileName(parent, caption, suggested, filters, chosenFilter);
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
