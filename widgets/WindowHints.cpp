#include "WindowHints.h"

#include <QEvent>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTextDocument>
#include <QTextEdit>
#include <QWidget>

#include <xcb/xcb.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace vavo {

namespace {

xcb_connection_t *x11Connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    xcb_intern_atom_reply_t *reply =
        xcb_intern_atom_reply(c, xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
    if (!reply)
        return XCB_ATOM_NONE;
    const xcb_atom_t a = reply->atom;
    std::free(reply);
    return a;
}

// The Motif hints record, as window managers read it.
struct MotifHints {
    uint32_t flags;
    uint32_t functions;
    uint32_t decorations;
    int32_t inputMode;
    uint32_t status;
};
constexpr uint32_t kMwmHintsFunctions = 1u << 0;
constexpr uint32_t kMwmHintsDecorations = 1u << 1;
constexpr uint32_t kMwmFuncMove = 1u << 2;
constexpr uint32_t kMwmDecorBorder = 1u << 1;
constexpr uint32_t kMwmDecorTitle = 1u << 3;

void emptyCaption(QWidget *window)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window->testAttribute(Qt::WA_WState_Created) || !window->windowTitle().isEmpty())
        return;
    const auto id = static_cast<xcb_window_t>(window->winId());
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, atom(c, "_NET_WM_NAME"), atom(c, "UTF8_STRING"), 8, 0, nullptr);
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, 0, nullptr);
    xcb_flush(c);
}

void noButtons(QWidget *window)
{
    xcb_connection_t *c = x11Connection();
    if (!c || !window->testAttribute(Qt::WA_WState_Created))
        return;
    const MotifHints hints{kMwmHintsFunctions | kMwmHintsDecorations, kMwmFuncMove, kMwmDecorBorder | kMwmDecorTitle, 0, 0};
    const xcb_atom_t motif = atom(c, "_MOTIF_WM_HINTS");
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, static_cast<xcb_window_t>(window->winId()), motif, motif, 32, 5, &hints);
    xcb_flush(c);
}

// Runs fn on the window when it is about to be shown (the native window exists and is not
// yet mapped) and, for titles, whenever its title changes.
class HintKeeper : public QObject {
public:
    HintKeeper(QWidget *window, void (*fn)(QWidget *), bool onTitleChange)
        : QObject(window), m_fn(fn), m_onTitleChange(onTitleChange)
    {
        window->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() == QEvent::Show || (m_onTitleChange && event->type() == QEvent::WindowTitleChange))
            m_fn(static_cast<QWidget *>(watched));
        return false;
    }

private:
    void (*m_fn)(QWidget *);
    bool m_onTitleChange;
};

} // namespace

void keepEmptyCaption(QWidget *window)
{
    new HintKeeper(window, emptyCaption, true);
    emptyCaption(window);
}

void withoutTitleBarButtons(QWidget *window)
{
    new HintKeeper(window, noButtons, false);
    noButtons(window);
}

bool holdsTypedText(const QWidget *window)
{
    for (const QLineEdit *edit : window->findChildren<QLineEdit *>()) {
        if (edit->isVisibleTo(window) && !edit->isReadOnly() && !edit->text().isEmpty())
            return true;
    }
    for (const QTextEdit *edit : window->findChildren<QTextEdit *>()) {
        if (edit->isVisibleTo(window) && !edit->isReadOnly() && !edit->document()->isEmpty())
            return true;
    }
    return false;
}

} // namespace vavo
