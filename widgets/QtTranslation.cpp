#include "QtTranslation.h"

#include <QCoreApplication>
#include <QDir>
#include <QLibraryInfo>
#include <QPointer>
#include <QTranslator>

namespace vavo {

QString qtTranslationsFolder() { return QLibraryInfo::path(QLibraryInfo::TranslationsPath); }

QString installItalianQtTexts(const QString &folder)
{
    static QPointer<QTranslator> installed; // owned by the application
    if (installed)
        return QString();
    const QString file = QDir(folder).filePath(QStringLiteral("qtbase_it.qm"));
    auto *translator = new QTranslator(QCoreApplication::instance());
    if (!translator->load(file)) {
        delete translator;
        return QStringLiteral("traduzione italiana di Qt non trovata (%1): i testi standard di Qt restano in "
                              "inglese; installare il pacchetto qt6-translations-l10n")
            .arg(QDir::toNativeSeparators(file));
    }
    QCoreApplication::installTranslator(translator);
    installed = translator;
    return QString();
}

} // namespace vavo
