#include "uDeploySettings.h"

#include "uAppDir.h"
#include "uCodePage.h"
#include "uIniFile.h"

#include <QCoreApplication>
#include <QFile>

QString DeployValue(const QString &name, const QString &defaultValue)
{
    const QByteArray envName = "VORLA_" + name.toUpper().toLatin1();
    if (qEnvironmentVariableIsSet(envName.constData()))
        return qEnvironmentVariable(envName.constData());

    const QString path = AppFile(QStringLiteral("Vorla.conf"));
    QFile file(path);
    if (!file.exists())
        return defaultValue;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QCoreApplication::translate("DeploySettings", "无法读取配置文件 %1：%2")
                                     .arg(path, file.errorString())
                                     .toStdString());
    QByteArray content = file.readAll();
    if (!content.startsWith("\xEF\xBB\xBF"))
        content.prepend("\xEF\xBB\xBF"); // the file is UTF-8 whatever the ANSI code page
    return TIniFile(content, path).ReadString(QStringLiteral("Vorla"), name, defaultValue);
}

QString ApplyDeploySettings()
{
    try {
        const QString codePage = DeployValue(DeploySetting::AnsiCodePage());
        if (!codePage.isEmpty())
            SetAnsiCodePage(codePage.toLatin1());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}
