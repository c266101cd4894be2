#pragma once

#include <QString>

// The program's own directory, with a trailing separator. Every file of the program is
// AppDir() + a bare file name. The directory is, in this order:
//   1. the environment variable VORLA_APPDIR when set;
//   2. the executable's folder when the program runs where it was built (ExecutableFolderIsAppDir);
//   3. otherwise the user's data folder: $XDG_DATA_HOME/vorla, or ~/.local/share/vorla when
//      XDG_DATA_HOME is unset or not absolute; made owner-only (0700) when it is created.
QString AppDir();

// AppDir() + fileName.
QString AppFile(const QString &fileName);

// Whether a program whose executable lies in `folder` keeps its files there: the folder is
// writable for the user — on a mount that is not read-only, owned by the user, and writable by
// access(2) — and is not an installed program's (no plugin folder ../lib/vorla beside it, see
// InstalledPluginFolder). Ownership counts because root may write anywhere: root running a
// program installed under /usr must not fill /usr/bin.
bool ExecutableFolderIsAppDir(const QString &folder);

// The user's data folder for the program (3. above), without a trailing separator; made with
// mode 0700 when missing (its parents as the system's umask says).
QString UserDataAppDir();

// The plugin folder of a program installed with its executable in `executableFolder`:
// <prefix>/lib/vorla beside <prefix>/bin.
QString InstalledPluginFolder(const QString &executableFolder);
