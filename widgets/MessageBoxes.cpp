#include "MessageBoxes.h"

#include <QMessageBox>

namespace vavo {

namespace {
MessageBoxes *g_installed = nullptr;
} // namespace

MessageBoxes &MessageBoxes::current()
{
    static QtMessageBoxes real;
    return g_installed ? *g_installed : real;
}

void MessageBoxes::install(MessageBoxes *boxes) { g_installed = boxes; }

MessageBoxes::Answer QtMessageBoxes::show(Kind kind, const QString &text, const QString &caption, QWidget *parent)
{
    QMessageBox box(parent);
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
