#pragma once

#include <QByteArray>

#include <memory>

class QLocale;
class QTranslator;

// The language of the user texts. The Chinese texts in the sources are the program's own; the
// English ones come from translations/vorla_en.ts, built into the program.
namespace Language {

// Whether the user gets the English texts: VORLA_LANG, when set and not empty, decides (an
// English locale name such as "en" or "en_GB" chooses English, any other value the Chinese
// texts); unset, the system locale does (English for an English locale, Chinese otherwise).
bool EnglishChosen(const QByteArray &vorlaLang, const QLocale &system);

// The English translation, loaded from the program's resources; nullptr when it cannot be read.
std::unique_ptr<QTranslator> LoadEnglish();

// Installs the English translation for the whole application when EnglishChosen says so for
// this process's VORLA_LANG and system locale. Qt's own texts (the buttons of a message box)
// are English already and need nothing.
void InstallChosenLanguage();

} // namespace Language
