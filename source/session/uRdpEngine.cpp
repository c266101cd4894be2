#include "uRdpEngine.h"

#include "uProgramPlugin.h"

#include <QCoreApplication>

namespace {

IRdpEngine *gEngine = nullptr;
QString gLoadError;

} // namespace

namespace RdpEngine {

QString PluginPath() { return ProgramPluginPath("VORLA_RDP_PLUGIN", QStringLiteral(VORLA_RDP_PLUGIN_FILE)); }

IRdpEngine *IfLoaded() { return gEngine; }

IRdpEngine *Instance(QString *error)
{
    // Session threads may outlive every window: the plugin stays loaded to the end.
    if (!gEngine && gLoadError.isEmpty()) {
        gEngine = LoadProgramPlugin<IRdpEngine>(PluginPath(), QCoreApplication::translate("RdpEngine", "远程桌面组件"),
                                                &gLoadError);
    }
    if (!gEngine && error)
        *error = gLoadError;
    return gEngine;
}

} // namespace RdpEngine
