#include "uAppDir.h"

#include <QCoreApplication>
#include <QDir>

QString AppDir()
{
    QString dir = qEnvironmentVariable("VORLA_APPDIR");
    if (dir.isEmpty())
        dir = QCoreApplication::applicationDirPath();
    dir = QDir::cleanPath(QDir(dir).absolutePath());
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString AppFile(const QString &fileName) { return AppDir() + fileName; }
