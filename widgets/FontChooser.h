#pragma once
// The font chooser of the body editor: face, size, style, the effects (underline,
// strikeout) and the colour. It goes through FontChooser::current(), so that tests
// install a double that chooses a font or cancels without a modal dialog.

#include <QColor>
#include <QString>

#include <deque>
#include <optional>
#include <vector>

class QWidget;

namespace vavo {

/// The character attributes the chooser shows and returns. The size is in whole points.
struct FontChoice {
    QString family;
    QColor color;
    int pointSize = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;

    bool operator==(const FontChoice &) const = default;
};

class FontChooser {
public:
    virtual ~FontChooser() = default;

    /// Shows the chooser seeded with initial; nullopt when the user cancels.
    virtual std::optional<FontChoice> choose(const FontChoice &initial, QWidget *parent) = 0;

    /// The chooser in use: the real dialog unless a test installed another.
    static FontChooser &current();
    /// Installs a chooser (nullptr puts the real one back). Not owned.
    static void install(FontChooser *chooser);
};

/// The real chooser: Qt's font dialog with its effects, and a colour list.
class DialogFontChooser : public FontChooser {
public:
    std::optional<FontChoice> choose(const FontChoice &initial, QWidget *parent) override;
};

/// Test double: records every seed and answers from a script (cancel when the script is
/// empty). Installs itself for its lifetime.
class ScriptedFontChooser : public FontChooser {
public:
    ScriptedFontChooser();
    ~ScriptedFontChooser() override;

    std::optional<FontChoice> choose(const FontChoice &initial, QWidget *parent) override;

    void setNextChoice(const FontChoice &choice) { m_answers.push_back({false, choice}); }
    void setNextCancel() { m_answers.push_back({true, {}}); }
    const std::vector<FontChoice> &seeds() const { return m_seeds; }

private:
    std::vector<FontChoice> m_seeds;
    struct Answer {
        bool cancel;
        FontChoice choice;
    };
    std::deque<Answer> m_answers;
    FontChooser *m_previous = nullptr;
};

} // namespace vavo
