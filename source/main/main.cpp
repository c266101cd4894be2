#include "uApplicationSetup.h"
#include "uDeploySettings.h"
#include "ufrmMain.h"
#include "uMsgTools.h"
#include "uProcessSetup.h"

#include <QApplication>

#include <memory>

int main(int argc, char *argv[])
{
    ProcessSetup::PrepareProcess();
    QApplication app(argc, argv);
    ApplicationSetup::PrepareApplication();

    const QString settingsError = ApplyDeploySettings();
    auto window = std::make_unique<TfrmMain>();
    window->show();
    if (!settingsError.isEmpty())
        TMsgTools::showErrorMessage(settingsError, false);
    const int exitCode = app.exec();
    EndMainWindow(std::move(window));
    return exitCode;
}
