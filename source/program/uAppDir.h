#pragma once

#include <QString>

// The program's own directory, with a trailing separator. Every file of the program is
// AppDir() + a bare file name. The environment variable VORLA_APPDIR overrides the
// executable's directory (tests, read-only installs).
QString AppDir();

// AppDir() + fileName.
QString AppFile(const QString &fileName);
