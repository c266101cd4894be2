/*
 * Resolves where the program keeps its files: the VORLA_APPDIR variable first, else the
 * executable's folder when it is writable, owned by the current user and has no installed plugin
 * folder beside it, else a per-user data folder that is created owner-only. AppDir makes this
 * choice again on every call, and AppFile builds each file path from it.
 */
#include "uAppDir.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace {

QString withSeparator(QString dir)
{
    // absolutePath resolves a relative VORLA_APPDIR against the current directory, and cleanPath
    // drops any trailing slash, so exactly one is added: "data" run from /home/u gives
    // "/home/u/data/", while "/" stays "/".
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

bool writableForUser(const QString &folder)
{
    const QByteArray path = QFile::encodeName(folder);
    struct statvfs mount
    {};
    // Any failing system call counts as not writable, and the checks stop at the first refusal.
    if (::statvfs(path.constData(), &mount) != 0 || (mount.f_flag & ST_RDONLY))
        return false;
    struct stat info
    {};
    // Comparing the owner with the effective user refuses a folder of another user even where
    // access(2) would allow writing.
    if (::stat(path.constData(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
        return false;
    return ::access(path.constData(), W_OK) == 0;
}

} // namespace

QString InstalledPluginFolder(const QString &executableFolder)
{
    return QDir::cleanPath(executableFolder + QStringLiteral("/../lib/vorla"));
}

bool ExecutableFolderIsAppDir(const QString &folder)
{
    return !QFileInfo(InstalledPluginFolder(folder)).isDir() && writableForUser(folder);
}

QString UserDataAppDir()
{
    QString base = qEnvironmentVariable("XDG_DATA_HOME");
    if (!QDir::isAbsolutePath(base))
        base = QDir::homePath() + QStringLiteral("/.local/share");
    const QString dir = QDir::cleanPath(base + QStringLiteral("/vorla"));
    // Made owner-only from the start: the database in it holds logins.
    if (!QFileInfo(dir).isDir() && QDir().mkpath(base))
        ::mkdir(QFile::encodeName(dir).constData(), 0700);
    return dir;
}

QString AppDir()
{
    if (const QString configured = qEnvironmentVariable("VORLA_APPDIR"); !configured.isEmpty())
        return withSeparator(configured);
    const QString executableFolder = QCoreApplication::applicationDirPath();
    if (ExecutableFolderIsAppDir(executableFolder))
        return withSeparator(executableFolder);
    return withSeparator(UserDataAppDir());
}

QString AppFile(const QString &fileName) { return AppDir() + fileName; }
