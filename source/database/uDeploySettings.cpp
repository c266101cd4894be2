#include "uDeploySettings.h"

#include "uAppDir.h"
#include "uCodePage.h"
#include "uDatabase.h"
#include "uIniFile.h"

#include <QCoreApplication>
#include <QFile>

#include <optional>
#include <stdexcept>

namespace {

QString tr(const char *text) { return QCoreApplication::translate("DeploySettings", text); }

QString ConfFile() { return AppFile(QStringLiteral("Vorla.conf")); }

// Vorla.conf as INI text; nullopt when there is no file. Throws std::runtime_error when the
// file exists but cannot be read.
std::optional<TIniFile> ReadConfFile()
{
    const QString path = ConfFile();
    QFile file(path);
    if (!file.exists())
        return std::nullopt;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(tr("无法读取配置文件 %1：%2").arg(path, file.errorString()).toStdString());
    QByteArray content = file.readAll();
    if (!content.startsWith("\xEF\xBB\xBF"))
        content.prepend("\xEF\xBB\xBF"); // the file is UTF-8 whatever the ANSI code page
    return TIniFile(content, path);
}

const QString kSection = QStringLiteral("Vorla");

} // namespace

QString DeployValue(const QString &name, const QString &defaultValue)
{
    const QByteArray envName = "VORLA_" + name.toUpper().toLatin1();
    if (qEnvironmentVariableIsSet(envName.constData()))
        return qEnvironmentVariable(envName.constData());
    const std::optional<TIniFile> conf = ReadConfFile();
    return conf ? conf->ReadString(kSection, name, defaultValue) : defaultValue;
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

TProductSite ReadProductSite()
{
    TProductSite site;
    QString setting;
    try {
        setting = DeployValue(DeploySetting::ProductSite()).trimmed();
    } catch (const std::exception &) {
        return site; // an unreadable Vorla.conf: no site, as when none is configured
    }
    if (setting.isEmpty())
        return site;
    site.Shown = AddressWithoutUserInfo(setting);
    const auto refuse = [&site](const QString &why) {
        site.Refusal = tr("配置的产品网站地址（ProductSite）%1 未被采用：%2。本次不检查更新，也不打开起始页。")
                           .arg(site.Shown, why);
        return site;
    };

    QUrl url;
    if (setting.contains(QLatin1String("://"))) {
        url = QUrl(setting, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (setting.contains(QLatin1Char('@')) && (!url.isValid() || !url.userInfo().isEmpty()))
            return refuse(tr("地址中不能含有用户名或密码"));
        if (!url.isValid() || url.host().isEmpty())
            return refuse(tr("这不是有效的网址"));
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return refuse(tr("只支持 http 或 https 地址"));
        if (url.hasQuery() || url.hasFragment())
            return refuse(tr("地址不能带查询部分（?）或片段（#）"));
        if (!url.path().endsWith(QLatin1Char('/')))
            url.setPath(url.path() + QLatin1Char('/'));
    } else {
        if (setting.contains(QLatin1Char('@')))
            return refuse(tr("地址中不能含有用户名或密码"));
        url.setScheme(QStringLiteral("https"));
        url.setHost(setting, QUrl::StrictMode);
        url.setPath(QStringLiteral("/"));
    }
    if (!url.isValid() || url.host().isEmpty())
        return refuse(tr("这不是有效的主机名或网址"));
    site.Url = url;
    return site;
}

QUrl ProductSiteUrl() { return ReadProductSite().Url; }

QString AddressWithoutUserInfo(const QString &address)
{
    const qsizetype schemeEnd = address.indexOf(QLatin1String("://"));
    const qsizetype userStart = schemeEnd < 0 ? 0 : schemeEnd + 3;
    const qsizetype at = address.lastIndexOf(QLatin1Char('@'));
    if (at < userStart)
        return address;
    return address.left(userStart) + address.mid(at + 1);
}

QStringList DeploySettingsWarnings()
{
    QStringList warnings;
    if (const QString refusal = ReadProductSite().Refusal; !refusal.isEmpty())
        warnings << refusal;
    try {
        // Like ssh with a key: said, not refused.
        const std::optional<TIniFile> conf = ReadConfFile();
        if (conf && !conf->ReadString(kSection, DeploySetting::SmtpPassword()).isEmpty()
            && IsReadableByOthers(ConfFile()))
            warnings << tr("配置文件 %1 中保存着邮件账户的密码（SmtpPassword），但其他用户也能读取或修改这个文件。"
                           "请把它设为只有所有者能读写，例如：chmod 600 %1")
                            .arg(ConfFile());
    } catch (const std::exception &) {
        // An unreadable Vorla.conf is reported at start on its own.
    }
    return warnings;
}

QList<QUrl> StartPageUrls(const QUrl &site)
{
    if (site.isEmpty())
        return {};
    return {site.resolved(QUrl(QStringLiteral("start.php?wnd=1&v=") + QLatin1String(kProductVersion))),
            site.resolved(QUrl(QStringLiteral("start/2")))};
}
