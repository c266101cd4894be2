#include "uRdpEngine.h"

#include "uProgramPlugin.h"

#include <QCoreApplication>
#include <QLibrary>
#include <QList>
#include <QPointer>

#include <thread>
#include <utility>

namespace {

IRdpEngine *gEngine = nullptr;
QString gLoadError;

struct TWaiting
{
    QPointer<QObject> context;
    std::function<void()> ready;
};
QList<TWaiting> gWaiting; // GUI thread
bool gMapping = false;

void tellWaiting()
{
    for (TWaiting &waiting : std::exchange(gWaiting, {})) {
        if (waiting.context)
            QMetaObject::invokeMethod(waiting.context, std::move(waiting.ready), Qt::QueuedConnection);
    }
}

} // namespace

namespace RdpEngine {

QString PluginPath() { return ProgramPluginPath("VORLA_RDP_PLUGIN", QStringLiteral(VORLA_RDP_PLUGIN_FILE)); }

IRdpEngine *IfLoaded() { return gEngine; }

void LoadInBackground(QObject *context, std::function<void()> ready)
{
    gWaiting.append({context, std::move(ready)});
    if (gEngine || !gLoadError.isEmpty()) {
        tellWaiting();
        return;
    }
    if (std::exchange(gMapping, true))
        return;
    QCoreApplication *app = QCoreApplication::instance();
    std::thread([path = PluginPath(), app] {
        // Only the libraries: the plugin's root object is made by Instance() on the GUI thread.
        // A library that cannot be mapped is reported by Instance() as well.
        QLibrary(path).load(); // stays loaded
        QMetaObject::invokeMethod(
            app,
            [] {
                gMapping = false;
                Instance();
                tellWaiting();
            },
            Qt::QueuedConnection);
    }).detach();
}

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
