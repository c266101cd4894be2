/*
 * Finds the program's plugin libraries, loads them, and turns a load failure into one translated
 * message. ProgramPluginPath chooses the file. LoadProgramPluginRoot turns that file into a root
 * object, or fills error. ProgramPluginWithoutInterface builds the message for a root that lacks
 * the wanted interface.
 */
#include "uProgramPlugin.h"

#include "uAppDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QPluginLoader>

QString ProgramPluginPath(const char *variable, const QString &fileName)
{
    return ProgramPluginPath(variable, fileName, QCoreApplication::applicationDirPath());
}

QString ProgramPluginPath(const char *variable, const QString &fileName, const QString &executableFolder)
{
    // A set, non-empty variable wins outright, even when no file is there. An empty value counts
    // as unset.
    const QString configured = qEnvironmentVariable(variable);
    if (!configured.isEmpty())
        return configured;
    const QString besideExecutable = QDir(executableFolder).filePath(fileName);
    const QString installed = QDir(InstalledPluginFolder(executableFolder)).filePath(fileName);
    // The installed copy is taken only when nothing is beside the executable and it exists.
    // Otherwise the path beside the executable is returned, whether or not that file exists.
    if (!QFileInfo::exists(besideExecutable) && QFileInfo::exists(installed))
        return installed;
    return besideExecutable;
}

namespace {

QString cannotLoad(const QString &component, const QString &file, const QString &reason)
{
    return QCoreApplication::translate("ProgramPlugin", "%1 %2 无法加载: %3")
        .arg(component, QDir::toNativeSeparators(file), reason);
}

} // namespace

QObject *LoadProgramPluginRoot(const QString &path, const QString &component, QString *error)
{
    QPluginLoader loader(path);
    QObject *root = loader.instance();
    // The message names the loader's file name when it has one, else the path as given.
    if (!root)
        *error = cannotLoad(component, loader.fileName().isEmpty() ? path : loader.fileName(), loader.errorString());
    return root;
}

QString ProgramPluginWithoutInterface(const QString &path, const QString &component, const char *iid)
{
    return cannotLoad(component, path,
                      QCoreApplication::translate("ProgramPlugin", "它不提供接口 %1").arg(QLatin1String(iid)));
}
