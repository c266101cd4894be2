#include "uWebEngine.h"

#include "uWebBrowser.h"
#include "uWebSandbox.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QOpenGLContext>
#include <QPluginLoader>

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

QString PluginPath()
{
    const QString configured = qEnvironmentVariable("VORLA_WEB_PLUGIN");
    if (!configured.isEmpty())
        return configured;
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral(VORLA_WEB_PLUGIN_FILE));
}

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
        QPluginLoader loader(PluginPath());
        // The root object stays for the rest of the run; the library is never unloaded.
        gEngine = qobject_cast<IWebEngine *>(loader.instance());
        if (!gEngine) {
            gLoadError =
                QCoreApplication::translate("WebEngine", "网页浏览组件 %1 无法加载: %2")
                    .arg(QDir::toNativeSeparators(loader.fileName().isEmpty() ? PluginPath() : loader.fileName()),
                         loader.errorString());
        }
    }
    if (!gEngine)
        throw std::runtime_error(gLoadError.toStdString());
    return *gEngine;
}

} // namespace WebEngine
