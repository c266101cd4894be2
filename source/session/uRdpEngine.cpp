#include "uRdpEngine.h"

#include <QCoreApplication>
#include <QDir>
#include <QPluginLoader>

namespace {

IRdpEngine *gEngine = nullptr;
QString gLoadError;

} // namespace

namespace RdpEngine {

QString PluginPath()
{
    const QString configured = qEnvironmentVariable("VORLA_RDP_PLUGIN");
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(VORLA_RDP_PLUGIN_FILE));
}

IRdpEngine *IfLoaded() { return gEngine; }

IRdpEngine *Instance(QString *error)
{
    if (!gEngine && gLoadError.isEmpty()) {
        QPluginLoader loader(PluginPath());
        // The root object stays for the rest of the run; the library is never unloaded (session
        // threads may outlive every window).
        gEngine = qobject_cast<IRdpEngine *>(loader.instance());
        if (!gEngine) {
            gLoadError =
                QCoreApplication::translate("RdpEngine", "远程桌面组件 %1 无法加载: %2")
                    .arg(QDir::toNativeSeparators(loader.fileName().isEmpty() ? PluginPath() : loader.fileName()),
                         loader.errorString());
        }
    }
    if (!gEngine && error)
        *error = gLoadError;
    return gEngine;
}

} // namespace RdpEngine
