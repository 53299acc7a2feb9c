#pragma once
// Every message box of the program goes through MessageBoxes::current(), so that
// tests can install a double that records each box and answers it without blocking.

#include <QString>
#include <QStringList>
#include <deque>
#include <memory>
#include <vector>

class QWidget;

namespace vavo {

class MessageBoxes {
public:
    enum class Kind { Information, Warning, Question, Message, Error };
    enum class Answer { Ok, Yes, No };

    virtual ~MessageBoxes() = default;

    /// Shows a modal box and returns the button pressed. Question boxes have Yes
    /// (the default button) and No; every other kind has one OK button.
    virtual Answer show(Kind kind, const QString &text, const QString &caption, QWidget *parent) = 0;

    void information(const QString &text, const QString &caption, QWidget *parent = nullptr)
    { show(Kind::Information, text, caption, parent); }
    void warning(const QString &text, const QString &caption, QWidget *parent = nullptr)
    { show(Kind::Warning, text, caption, parent); }
    bool question(const QString &text, const QString &caption, QWidget *parent = nullptr)
    { return show(Kind::Question, text, caption, parent) == Answer::Yes; }
    /// Plain message window: no icon, the application title as caption.
    void message(const QString &text, QWidget *parent = nullptr)
    { show(Kind::Message, text, applicationTitle(), parent); }
    void error(const QString &text, QWidget *parent = nullptr) { show(Kind::Error, text, applicationTitle(), parent); }

    static QString applicationTitle() { return QStringLiteral("Vavo 1.0"); }
    /// The least width of a real box whose title bar shows caption whole.
    static int captionWidth(const QString &caption);

    /// The boxes in use: the real QMessageBox ones unless a test installed others.
    static MessageBoxes &current();
    /// Installs boxes (nullptr puts the real ones back). Not owned.
    static void install(MessageBoxes *boxes);
};

/// The real boxes, over QMessageBox.
class QtMessageBoxes : public MessageBoxes {
public:
    Answer show(Kind kind, const QString &text, const QString &caption, QWidget *parent) override;
};

/// Test double: records every box and answers questions from a script (Yes when the
/// script is empty). Installs itself for its lifetime.
class RecordingMessageBoxes : public MessageBoxes {
public:
    struct Box {
        Kind kind;
        QString text;
        QString caption;
    };

    RecordingMessageBoxes();
    ~RecordingMessageBoxes() override;

    Answer show(Kind kind, const QString &text, const QString &caption, QWidget *parent) override;

    void setNextAnswer(Answer answer) { m_answers.push_back(answer); }
    const std::vector<Box> &boxes() const { return m_boxes; }
    void clear() { m_boxes.clear(); }
    /// The texts of the boxes shown so far, for compact comparisons in tests.
    QStringList texts() const;

private:
    std::vector<Box> m_boxes;
    std::deque<Answer> m_answers;
    MessageBoxes *m_previous = nullptr;
};

} // namespace vavo
