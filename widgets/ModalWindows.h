#pragma once
// Every modal window of the program (the sector, topic and new memo dialogs, the info
// box) is run through ModalWindows::current(), so that tests can install a double that
// drives the window instead of blocking in exec(). Message boxes and the font chooser
// have seams of their own (MessageBoxes, FontChooser).

#include <functional>

class QDialog;

namespace vavo {

class ModalWindows {
public:
    virtual ~ModalWindows() = default;

    /// Runs the dialog modally and returns its result.
    virtual int exec(QDialog &dialog) = 0;

    /// The windows in use: QDialog::exec() unless a test installed others.
    static ModalWindows &current();
    /// Installs windows (nullptr puts the real ones back). Not owned.
    static void install(ModalWindows *windows);
};

/// The real windows: QDialog::exec().
class ExecModalWindows : public ModalWindows {
public:
    int exec(QDialog &dialog) override;
};

/// Test double: hands every dialog to the handler, whose return value is the dialog's
/// result (0, rejected, without a handler). The dialog is not shown unless the handler
/// shows it. Installs itself for its lifetime.
class ScriptedModalWindows : public ModalWindows {
public:
    using Handler = std::function<int(QDialog &)>;

    explicit ScriptedModalWindows(Handler handler = {});
    ~ScriptedModalWindows() override;
    ScriptedModalWindows(const ScriptedModalWindows &) = delete;
    ScriptedModalWindows &operator=(const ScriptedModalWindows &) = delete;

    int exec(QDialog &dialog) override;

    void setHandler(Handler handler) { m_handler = std::move(handler); }
    /// How many dialogs have been run so far.
    int count() const { return m_count; }

private:
    Handler m_handler;
    int m_count = 0;
    ModalWindows *m_previous = nullptr;
};

} // namespace vavo
