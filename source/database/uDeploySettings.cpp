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

int DeployPositiveInt(const QString &name, int defaultValue)
{
    try {
        bool ok = false;
        const int value = DeployValue(name).toInt(&ok);
        return ok && value > 0 ? value : defaultValue;
    } catch (const std::exception &) {
        return defaultValue;
    }
}

QUrl ProductSiteUrl()
{
    QString setting;
    try {
        setting = DeployValue(DeploySetting::ProductSite()).trimmed();
    } catch (const std::exception &) {
        return QUrl(); // an unreadable Vorla.conf: no site, as when none is configured
    }
    if (setting.isEmpty())
        return QUrl();

    QUrl url;
    if (setting.contains(QLatin1String("://"))) {
        url = QUrl(setting, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (!url.isValid() || (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            || url.host().isEmpty() || !url.userInfo().isEmpty() || url.hasQuery() || url.hasFragment())
            return QUrl();
        if (!url.path().endsWith(QLatin1Char('/')))
            url.setPath(url.path() + QLatin1Char('/'));
    } else {
        url.setScheme(QStringLiteral("https"));
        url.setHost(setting, QUrl::StrictMode);
        url.setPath(QStringLiteral("/"));
    }
    if (!url.isValid() || url.host().isEmpty())
        return QUrl();
    return url;
}

QList<QUrl> StartPageUrls(const QUrl &site)
{
    if (site.isEmpty())
        return {};
    return {site.resolved(QUrl(QStringLiteral("start.php?wnd=1&v=") + QLatin1String(kProductVersion))),
            site.resolved(QUrl(QStringLiteral("start/2")))};
}
