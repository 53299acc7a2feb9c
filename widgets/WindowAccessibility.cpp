#include "WindowAccessibility.h"

#include <QAccessibleWidget>
#include <QWidget>

namespace vavo {

namespace {

constexpr char kFrameProperty[] = "vavoFrameRole";

QAccessibleInterface *frameFactory(const QString &, QObject *object)
{
    if (!object || !object->isWidgetType() || !object->property(kFrameProperty).toBool())
        return nullptr;
    auto *window = static_cast<QWidget *>(object);
    return window->isWindow() ? new QAccessibleWidget(window, QAccessible::Window) : nullptr;
}

} // namespace

void announceAsFrame(QWidget *window)
{
    static bool installed = false;
    if (!installed) {
        installed = true;
        QAccessible::installFactory(frameFactory);
    }
    window->setProperty(kFrameProperty, true);
}

} // namespace vavo
