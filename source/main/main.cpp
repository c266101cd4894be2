#include "TRdpSession.h"
#include "uDeploySettings.h"
#include "ufrmMain.h"
#include "uIcmpSocket.h"
#include "uMsgTools.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    IcmpSocket::RaiseOpenFileLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorla"));

    const QString settingsError = ApplyDeploySettings();
    auto window = std::make_unique<TfrmMain>();
    window->show();
    if (!settingsError.isEmpty())
        TMsgTools::showErrorMessage(settingsError, false);
    const int exitCode = app.exec();
    // Sessions end on threads of their own; give them a moment to say goodbye to their servers.
    window.reset();
    TRdpSession::waitForAllEnded(3000);
    return exitCode;
}
