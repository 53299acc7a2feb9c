#include "MessageBoxes.h"

#include "WindowHints.h"

#include <QApplication>
#include <QFontMetrics>
#include <QGridLayout>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

namespace vavo {

namespace {
MessageBoxes *g_installed = nullptr;

// Qt centres a box over its parent window, even over one not yet on screen (the error box
// of a failed start-up comes before the main window is placed). Such a box, and a box
// without a parent, is centred on the screen instead, once it knows its size and before
// it is mapped.
class Box : public QMessageBox {
public:
    using QMessageBox::QMessageBox;

protected:
    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event);
        const QWidget *parent = parentWidget();
        if (parent && parent->window()->isVisible())
            return;
        const QScreen *screen = parent ? parent->screen() : QGuiApplication::primaryScreen();
        if (!screen)
            return;
        const QRect area = screen->availableGeometry();
        const QSize size = frameGeometry().size();
        move(area.x() + (area.width() - size.width()) / 2, area.y() + (area.height() - size.height()) / 2);
    }
};

// The width a title bar needs to show caption whole: the caption in the bold face that
// window managers draw titles in, plus the window's icon and its buttons, about a text
// line's height each, and their padding.
int titleBarWidth(const QString &caption)
{
    QFont font = QApplication::font();
    font.setBold(true);
    const QFontMetrics metrics(font);
    return metrics.horizontalAdvance(caption) + 8 * metrics.height();
}

// Qt sizes a box by its text and leaves room for the caption as its own title bar font
// would draw it, with a small margin: a short text under a longer caption ("Dati non
// completi") gave a box whose title bar cut the caption. A strut in the box's grid makes
// the box as wide as the caption needs; the box's own width limit still applies.
void widenForCaption(QMessageBox *box, const QString &caption)
{
    if (caption.isEmpty())
        return;
    auto *grid = qobject_cast<QGridLayout *>(box->layout());
    if (!grid)
        return;
    grid->addItem(new QSpacerItem(titleBarWidth(caption), 0, QSizePolicy::Fixed, QSizePolicy::Minimum), grid->rowCount(), 0,
                  1, grid->columnCount());
}

} // namespace

int MessageBoxes::captionWidth(const QString &caption) { return titleBarWidth(caption); }

MessageBoxes &MessageBoxes::current()
{
    static QtMessageBoxes real;
    return g_installed ? *g_installed : real;
}

void MessageBoxes::install(MessageBoxes *boxes) { g_installed = boxes; }

MessageBoxes::Answer QtMessageBoxes::show(Kind kind, const QString &text, const QString &caption, QWidget *parent)
{
    Box box(parent);
    box.setText(text);
    box.setWindowTitle(caption);
    switch (kind) {
    case Kind::Information: box.setIcon(QMessageBox::Information); break;
    case Kind::Warning: box.setIcon(QMessageBox::Warning); break;
    case Kind::Question: box.setIcon(QMessageBox::Question); break;
    case Kind::Message: box.setIcon(QMessageBox::NoIcon); break;
    case Kind::Error: box.setIcon(QMessageBox::Critical); break;
    }
    if (kind == Kind::Question) {
        box.setStandardButtons(QMessageBox::Yes | QMessageBox::No);
        box.setDefaultButton(QMessageBox::Yes);
        box.setEscapeButton(QMessageBox::No);
    } else {
        box.setStandardButtons(QMessageBox::Ok);
    }
    if (caption.isEmpty())
        keepEmptyCaption(&box);
    widenForCaption(&box, caption); // once the box is complete: its layout is made anew on changes
    const int pressed = box.exec();
    if (kind != Kind::Question)
        return Answer::Ok;
    return pressed == QMessageBox::Yes ? Answer::Yes : Answer::No;
}

RecordingMessageBoxes::RecordingMessageBoxes() : m_previous(g_installed) { install(this); }

RecordingMessageBoxes::~RecordingMessageBoxes() { install(m_previous); }

MessageBoxes::Answer RecordingMessageBoxes::show(Kind kind, const QString &text, const QString &caption, QWidget *)
{
    m_boxes.push_back({kind, text, caption});
    if (kind != Kind::Question)
        return Answer::Ok;
    if (m_answers.empty())
        return Answer::Yes;
    const Answer a = m_answers.front();
    m_answers.pop_front();
    return a;
}

QStringList RecordingMessageBoxes::texts() const
{
    QStringList out;
    for (const Box &b : m_boxes)
        out << b.text;
    return out;
}

} // namespace vavo
