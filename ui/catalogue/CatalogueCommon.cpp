#include "CatalogueCommon.h"

#include "ErrorGuard.h"
#include "Fonts.h"
#include "ModalWindows.h"
#include "WindowHints.h"

#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLabel>
#include <QPushButton>
#include <QScreen>

namespace vavo::catalogue {

int CatalogueDialog::showModal()
{
    const int result = ModalWindows::current().exec(*this);
    if (isVisible())
        done(result);
    return result;
}

void CatalogueDialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        guarded(this, [this] { FormShow(this); });
}

void CatalogueDialog::closeEvent(QCloseEvent *event)
{
    // The title bar has no close box, but a pager or a shortcut of the window manager can
    // still ask (spontaneously); "Chiudi" itself closes through close(), not spontaneously.
    if (event->spontaneous() && vavo::holdsTypedText(this)) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CatalogueDialog::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

bool CatalogueDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == Edit1 && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) {
            QChar ch(13);
            Edit1KeyPress(Edit1, ch);
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void CatalogueDialog::done(int result)
{
    guarded(this, [this] { FormClose(this); });
    QDialog::done(result);
}

QLabel *makeLabel(QWidget *parent, const char *name, const QString &text, int pixelSize, bool bold, bool italic)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(QLatin1String(name));
    label->setFont(pixelFont(Face::Arial, pixelSize, bold, italic));
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, labelGreen());
    label->setPalette(pal);
    return label;
}

QPushButton *makeButton(QWidget *parent, const char *name, const QString &text)
{
    auto *button = new QPushButton(text, parent);
    button->setObjectName(QLatin1String(name));
    button->setAutoDefault(false);
    button->setDefault(false);
    return button;
}

void setUpFixedDialog(QDialog *dialog, int width, int height)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                           | Qt::MSWindowsFixedSizeDialogHint);
    dialog->setFixedSize(width, height);
    vavo::withoutTitleBarButtons(dialog);
    dialog->setFont(pixelFont(Face::MsSansSerif, 11));
    // Placing the window ourselves also keeps Qt from centring it over its parent.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        const QRect area = screen->availableGeometry();
        dialog->move(area.center() - QPoint(width / 2, height / 2));
    }
}

} // namespace vavo::catalogue
