/*
 * Turns the exception being handled into error-box text and shows it through the current
 * MessageBoxes.
 */
#include "ErrorGuard.h"

#include "MessageBoxes.h"
#include "StoreError.h"

namespace vavo {

QString errorBoxText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void showStandardError(std::exception_ptr error, QWidget *parent)
{
    QString text;
    try {
        // Rethrowing lets the catch clauses choose the text by the exception's type, with a fixed
        // message for anything unknown.
        std::rethrow_exception(error);
    } catch (const StoreError &e) {
        text = e.message();
    } catch (const std::exception &e) {
        text = QString::fromLocal8Bit(e.what());
    } catch (...) {
        text = QStringLiteral("Errore imprevisto");
    }
    MessageBoxes::current().error(errorBoxText(text), parent);
}

} // namespace vavo
