/*
 * Turns the renderer sandbox off through the environment when the effective user is root.
 */
#include "uWebSandbox.h"

#include <QByteArray>
#include <QtGlobal>

#include <unistd.h>

void PrepareWebSandbox()
{
    if (geteuid() == 0)
        qputenv("QTWEBENGINE_DISABLE_SANDBOX", QByteArrayLiteral("1"));
}
