#include "uWebEngine.h"

#include "uProgramPlugin.h"
#include "uWebBrowser.h"
#include "uWebSandbox.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QOpenGLContext>

#include <stdexcept>

QT_BEGIN_NAMESPACE
// Qt's own hook for the context that the engine shares its textures through; the application
// makes it at start when Qt::AA_ShareOpenGLContexts is set, which costs every start a GL context.
Q_GUI_EXPORT void qt_gl_set_global_share_context(QOpenGLContext *context);
Q_GUI_EXPORT QOpenGLContext *qt_gl_global_share_context();
QT_END_NAMESPACE

namespace {

IWebEngine *gEngine = nullptr;
QString gLoadError;
QOpenGLContext *gShareContext = nullptr;

void deleteShareContext()
{
    delete gShareContext;
    gShareContext = nullptr;
}

// What the application does at start for Qt::AA_ShareOpenGLContexts, done at the first web tab
// instead. Without a share context the engine crashes on a platform with OpenGL; where no
// context can be made (offscreen), the engine draws without OpenGL.
void makeGlobalShareContext()
{
    if (qt_gl_global_share_context())
        return;
    gShareContext = new QOpenGLContext;
    gShareContext->create();
    qt_gl_set_global_share_context(gShareContext);
    // Runs after the engine's own clean-up, which registers itself later.
    qAddPostRoutine(deleteShareContext);
}

} // namespace

namespace WebEngine {

QString PluginPath() { return ProgramPluginPath("VORLA_WEB_PLUGIN", QStringLiteral(VORLA_WEB_PLUGIN_FILE)); }

bool isLoaded() { return gEngine != nullptr; }

IWebEngine &Instance()
{
    if (gEngine)
        return *gEngine;
    if (gLoadError.isEmpty()) {
        PrepareWebSandbox();
        makeGlobalShareContext();
        // The engine reports its GL set-up at every start; QT_LOGGING_RULES still wins.
        QLoggingCategory::setFilterRules(QStringLiteral("qt.webenginecontext.info=false"));
        gEngine = LoadProgramPlugin<IWebEngine>(PluginPath(), QCoreApplication::translate("WebEngine", "网页浏览组件"),
                                                &gLoadError);
    }
    if (!gEngine)
        throw std::runtime_error(gLoadError.toStdString());
    return *gEngine;
}

} // namespace WebEngine
