/*
 * Chooses between English and the program's built-in Chinese texts from VORLA_LANG or the system
 * locale. It installs the resource translation application-wide only when English is chosen; if
 * the translation cannot be loaded, the Chinese texts stay.
 */
#include "uLanguage.h"

#include <QCoreApplication>
#include <QLocale>
#include <QTranslator>

namespace Language {

bool EnglishChosen(const QByteArray &vorlaLang, const QLocale &system)
{
    // A value of only spaces counts as unset. "en_GB" chooses English, while "de" or an
    // unrecognised name does not.
    if (!vorlaLang.trimmed().isEmpty())
        return QLocale(QString::fromLatin1(vorlaLang.trimmed())).language() == QLocale::English;
    return system.language() == QLocale::English;
}

std::unique_ptr<QTranslator> LoadEnglish()
{
    auto translator = std::make_unique<QTranslator>();
    if (!translator->load(QStringLiteral(":/translations/vorla_en.qm")))
        return nullptr;
    return translator;
}

void InstallChosenLanguage()
{
    if (!EnglishChosen(qgetenv("VORLA_LANG"), QLocale::system()))
        return;
    std::unique_ptr<QTranslator> english = LoadEnglish();
    if (!english)
        return;
    // Owned by the application, which outlives every window.
    english->setParent(QCoreApplication::instance());
    QCoreApplication::installTranslator(english.release());
}

} // namespace Language
