#include "uApplicationSetup.h"

#include "uImageList.h"

#include <QApplication>

namespace ApplicationSetup {

void PrepareApplication()
{
    QApplication::setApplicationName(QStringLiteral("Vorla"));
    TImageList::UseFallbackIconTheme();
}

} // namespace ApplicationSetup
