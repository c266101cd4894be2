#include "uApplicationSetup.h"
#include "uCommandLine.h"
#include "uDeploySettings.h"
#include "ufrmMain.h"
#include "uInstanceChannel.h"
#include "uLanguage.h"
#include "uMsgTools.h"
#include "uProcessSetup.h"

#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <memory>

int main(int argc, char *argv[])
{
    // Answered before anything of the GUI starts, so that they work without a display.
    switch (EarlyAction(argc, argv)) {
    case TCommandLine::Action::Help: {
        // An application object without a GUI, only for the language of the help text.
        QCoreApplication core(argc, argv);
        Language::InstallChosenLanguage();
        std::fputs(HelpText().toLocal8Bit().constData(), stdout);
        return 0;
    }
    case TCommandLine::Action::Version:
        std::fputs(VersionText().toLocal8Bit().constData(), stdout);
        return 0;
    default:
        break;
    }

    ProcessSetup::PrepareProcess();
    QApplication app(argc, argv);
    ApplicationSetup::PrepareApplication();

    const TCommandLine commandLine = ParseCommandLine(app.arguments().mid(1), QDir::currentPath());
    if (commandLine.action == TCommandLine::Action::Error) {
        std::fprintf(stderr, "vorla: %s\n", commandLine.error.toLocal8Bit().constData());
        return 2;
    }
    if (!commandLine.opens.isEmpty() && TInstanceChannel::HandOver(commandLine.opens))
        return 0;

    const QString settingsError = ApplyDeploySettings();
    auto window = std::make_unique<TfrmMain>();
    if (window->startCancelled()) {
        EndMainWindow(std::move(window));
        return 0;
    }
    // Closed by the user: the process ends at once; the sessions' servers see the connections
    // drop, and nothing waits for windows and threads to be torn down.
    QObject::connect(window.get(), &TfrmMain::closeAccepted, [] { std::_Exit(0); });
    TInstanceChannel channel;
    QObject::connect(&channel, &TInstanceChannel::openRequested, window.get(),
                     [&window](const TOpenRequest &request) { window->OpenRequestedSession(request); });
    channel.Listen();
    window->show();
    if (!settingsError.isEmpty())
        TMsgTools::showErrorMessage(settingsError, false);
    for (const TOpenRequest &request : commandLine.opens)
        QTimer::singleShot(0, window.get(), [&window, request] { window->OpenRequestedSession(request); });
    const int exitCode = app.exec();
    EndMainWindow(std::move(window));
    return exitCode;
}
