/*
 * Sets the application name, icon theme and user-text language once the QApplication exists.
 */
#include "uApplicationSetup.h"

#include "uImageList.h"
#include "uLanguage.h"

#include <QApplication>

namespace ApplicationSetup {

void PrepareApplication()
{
    QApplication::setApplicationName(QStringLiteral("Vorla"));
    TImageList::UseFallbackIconTheme();
    Language::InstallChosenLanguage();
}

} // namespace ApplicationSetup
