#pragma once
// The file dialog that names a file to write and the print dialog. They go through
// OutputDialogs::current(), so that tests install a double that answers without a
// modal dialog.

#include <QString>
#include <QStringList>

#include <deque>
#include <functional>

class QFileInfo;
class QPrinter;
class QWidget;

namespace vavo {

/// A file's size as the file dialog lists it, in Italian: "512 byte", "2,0 KB", "15 MB".
QString fileSizeText(qint64 bytes);
/// A file's type as the file dialog lists it, in Italian: "Cartella", "File PDF", "File".
QString fileTypeText(const QFileInfo &info);

class OutputDialogs {
public:
    virtual ~OutputDialogs() = default;

    /// Asks for a file to save to, starting at suggested; filters as QFileDialog takes
    /// them ("PDF (*.pdf);;..."). Returns the chosen path (the dialog has already asked
    /// whether to replace an existing file) and the filter chosen, or an empty path
    /// when the user cancels.
    virtual QString saveFileName(QWidget *parent, const QString &caption, const QString &suggested,
                                 const QString &filters, QString *chosenFilter) = 0;
    /// Shows the print dialog for printer; false when the user cancels.
    virtual bool choosePrinter(QPrinter *printer, QWidget *parent) = 0;

    /// The dialogs in use: the real ones unless a test installed others.
    static OutputDialogs &current();
    /// Installs dialogs (nullptr puts the real ones back). Not owned.
    static void install(OutputDialogs *dialogs);
};

/// The real dialogs: QFileDialog and QPrintDialog.
class QtOutputDialogs : public OutputDialogs {
public:
    QString saveFileName(QWidget *parent, const QString &caption, const QString &suggested, const QString &filters,
                         QString *chosenFilter) override;
    bool choosePrinter(QPrinter *printer, QWidget *parent) override;
};

/// Test double: answers from a script (cancel when the script is empty) and records
/// what each dialog was shown. Installs itself for its lifetime.
class ScriptedOutputDialogs : public OutputDialogs {
public:
    ScriptedOutputDialogs();
    ~ScriptedOutputDialogs() override;

    QString saveFileName(QWidget *parent, const QString &caption, const QString &suggested, const QString &filters,
                         QString *chosenFilter) override;
    bool choosePrinter(QPrinter *printer, QWidget *parent) override;

    /// The next file dialog returns path (empty: cancel) with the filter chosen.
    void setNextFileName(const QString &path, const QString &filter = {}) { m_files.push_back({path, filter}); }
    /// The next print dialog runs setUp on the printer and returns its answer.
    void setNextPrinter(std::function<bool(QPrinter *)> setUp) { m_printers.push_back(std::move(setUp)); }

    QStringList suggested; // the path each file dialog was opened on
    int printDialogs = 0;

private:
    struct File {
        QString path;
        QString filter;
    };
    std::deque<File> m_files;
    std::deque<std::function<bool(QPrinter *)>> m_printers;
    OutputDialogs *m_previous = nullptr;
};

} // namespace vavo
