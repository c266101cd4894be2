#include "uApplicationSetup.h"
#include "uDeploySettings.h"
#include "ufrmMain.h"
#include "uMsgTools.h"
#include "uProcessSetup.h"

#include <QApplication>

#include <cstdlib>
#include <memory>

int main(int argc, char *argv[])
{
    ProcessSetup::PrepareProcess();
    QApplication app(argc, argv);
    ApplicationSetup::PrepareApplication();

    const QString settingsError = ApplyDeploySettings();
    auto window = std::make_unique<TfrmMain>();
    if (window->startCancelled()) {
        EndMainWindow(std::move(window));
        return 0;
    }
    // Closed by the user: the process ends at once; the sessions' servers see the connections
    // drop, and nothing waits for windows and threads to be torn down.
    QObject::connect(window.get(), &TfrmMain::closeAccepted, [] { std::_Exit(0); });
    window->show();
    if (!settingsError.isEmpty())
        TMsgTools::showErrorMessage(settingsError, false);
    const int exitCode = app.exec();
    EndMainWindow(std::move(window));
    return exitCode;
}
