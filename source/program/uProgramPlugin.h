#pragma once

#include <QObject>
#include <QString>

// Parts of the program that come as plugins next to the executable (the web engine, the RDP
// client library), loaded when first needed so that a start without them pays nothing.

// The file the environment variable names when it is set, else fileName next to the executable
// (a build), else fileName in an installed program's plugin folder (InstalledPluginFolder:
// <prefix>/lib/vorla beside <prefix>/bin) when it is there; not in AppDir: plugins come with
// the program, not with its data. Without either file, the one next to the executable.
QString ProgramPluginPath(const char *variable, const QString &fileName);
// The same for an executable in executableFolder.
QString ProgramPluginPath(const char *variable, const QString &fileName, const QString &executableFolder);

// The plugin's root object, which stays for the rest of the run: the library is never unloaded.
// nullptr when it cannot be loaded, with error set to "<component> <file> 无法加载: <reason>".
QObject *LoadProgramPluginRoot(const QString &path, const QString &component, QString *error);
// The same message for a plugin that loaded but does not offer the interface iid.
QString ProgramPluginWithoutInterface(const QString &path, const QString &component, const char *iid);

// The plugin's root object as the interface Interface (declared with Q_DECLARE_INTERFACE).
template<typename Interface>
Interface *LoadProgramPlugin(const QString &path, const QString &component, QString *error)
{
    QObject *root = LoadProgramPluginRoot(path, component, error);
    auto *offered = qobject_cast<Interface *>(root);
    if (root && !offered)
        *error = ProgramPluginWithoutInterface(path, component, qobject_interface_iid<Interface *>());
    return offered;
}
