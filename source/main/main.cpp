#include "uDeploySettings.h"
#include "ufrmMain.h"
#include "uIcmpSocket.h"
#include "uMsgTools.h"

#include <QApplication>

int main(int argc, char *argv[])
{
    IcmpSocket::RaiseOpenFileLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorla"));

    const QString settingsError = ApplyDeploySettings();
    TfrmMain window;
    window.show();
    if (!settingsError.isEmpty())
        TMsgTools::showErrorMessage(settingsError, false);
    return app.exec();
}
