#include "ufrmMain.h"
#include "uDeploySettings.h"
#include "uMsgTools.h"

#include <QApplication>

#include <sys/resource.h>

namespace {

// Every status probe in flight holds a socket: allow as many open files as the system lets us.
void raiseOpenFileLimit()
{
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

} // namespace

int main(int argc, char *argv[])
{
    raiseOpenFileLimit();
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Vorla"));

    const QString settingsError = ApplyDeploySettings();
    TfrmMain window;
    window.show();
    if (!settingsError.isEmpty())
        TMsgTools::showErrorMessage(settingsError, false);
    return app.exec();
}
