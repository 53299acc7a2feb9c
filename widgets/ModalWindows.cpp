#include "ModalWindows.h"

#include <QDialog>

namespace vavo {

namespace {
ModalWindows *g_installed = nullptr;
} // namespace

ModalWindows &ModalWindows::current()
{
    static ExecModalWindows real;
    return g_installed ? *g_installed : real;
}

void ModalWindows::install(ModalWindows *windows) { g_installed = windows; }

int ExecModalWindows::exec(QDialog &dialog) { return dialog.exec(); }

ScriptedModalWindows::ScriptedModalWindows(Handler handler) : m_handler(std::move(handler)), m_previous(g_installed)
{
    install(this);
}

ScriptedModalWindows::~ScriptedModalWindows() { install(m_previous); }

int ScriptedModalWindows::exec(QDialog &dialog)
{
    ++m_count;
    return m_handler ? m_handler(dialog) : 0;
}

} // namespace vavo
