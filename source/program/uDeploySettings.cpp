/*
 * Reads deployment settings, where an environment variable overrides Vorla.conf in AppDir; the
 * file is read again on every DeployValue call. ReadDeployNumber parses whole numbers, then clamps
 * or refuses values outside their range and words the problem for the user. ReadProductSite checks
 * the site setting and turns it into a base URL ending in "/". ApplyDeploySettings and
 * DeploySettingsWarnings turn read failures and risky files into messages for the start, so that
 * no exception escapes them.
 */
#include "uDeploySettings.h"

#include "uAppDir.h"
#include "uCodePage.h"
#include "uDatabase.h"
#include "uDisplayText.h"
#include "uIniFile.h"
#include "uTranslate.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

#include <optional>
#include <stdexcept>

namespace {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(DeploySettings)
};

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
        throw std::runtime_error(Tr::tr("无法读取配置文件 %1：%2").arg(path, file.errorString()).toStdString());
    QByteArray content = file.readAll();
    if (!content.startsWith("\xEF\xBB\xBF"))
        content.prepend("\xEF\xBB\xBF"); // the file is UTF-8 whatever the ANSI code page
    return TIniFile(content, path);
}

const QString kSection = QStringLiteral("Vorla");

} // namespace

QString DeployValue(const QString &name, const QString &defaultValue)
{
    // The name is upper-cased after the prefix, so "SmtpPort" becomes VORLA_SMTPPORT. A variable
    // that is set but empty still overrides the file.
    const QByteArray envName = "VORLA_" + name.toUpper().toLatin1();
    if (qEnvironmentVariableIsSet(envName.constData()))
        return qEnvironmentVariable(envName.constData());
    const std::optional<TIniFile> conf = ReadConfFile();
    return conf ? conf->ReadString(kSection, name, defaultValue) : defaultValue;
}

QString ApplyDeploySettings()
{
    // An exception from reading the file becomes the returned message; an empty code page leaves
    // the built-in default in place.
    try {
        const QString codePage = DeployValue(DeploySetting::AnsiCodePage());
        if (!codePage.isEmpty())
            SetAnsiCodePage(codePage.toLatin1());
    } catch (const std::exception &e) {
        return QString::fromUtf8(e.what());
    }
    return QString();
}

namespace DeployNumber {

const TDeployNumber &CheckTimeoutMs()
{
    // The fields are Name, Min, Max, Default; each function-local static is built once, on its
    // first call.
    static const TDeployNumber setting{DeploySetting::CheckTimeoutMs(), 10, 30 * 1000, 1000};
    return setting;
}

const TDeployNumber &UpdateTimeoutMs()
{
    static const TDeployNumber setting{DeploySetting::UpdateTimeoutMs(), 100, 2 * 60 * 1000, 5000};
    return setting;
}

const TDeployNumber &StartPageLifetimeMs()
{
    static const TDeployNumber setting{DeploySetting::StartPageLifetimeMs(), 1000, 24 * 60 * 60 * 1000, 10 * 60 * 1000};
    return setting;
}

const TDeployNumber &SmtpPort()
{
    // The final true makes values outside 1 to 65535 refused rather than clamped.
    static const TDeployNumber setting{DeploySetting::SmtpPort(), 1, 65535, 25, true};
    return setting;
}

QList<TDeployNumber> All() { return {CheckTimeoutMs(), UpdateTimeoutMs(), StartPageLifetimeMs(), SmtpPort()}; }

} // namespace DeployNumber

TDeployNumberRead ReadDeployNumber(const TDeployNumber &setting)
{
    QString text;
    try {
        text = DeployValue(setting.Name).trimmed();
    } catch (const std::exception &) {
        return {setting.Default, QString(), true};
    }
    if (text.isEmpty())
        return {setting.Default, QString(), true};

    // The text may have one sign and digits only, so "1.5" and "1e3" are not whole numbers.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const bool whole = wholeNumber.match(text).hasMatch();
    bool fits = false;
    qlonglong value = text.toLongLong(&fits);
    // toLongLong fails on overflow, so the sign picks an extreme: "99999999999999999999" becomes
    // the maximum and is then clamped to Max below.
    if (whole && !fits) // beyond 64 bits, so beyond either end of the range
        value = text.startsWith(QLatin1Char('-')) ? std::numeric_limits<qlonglong>::min()
                                                  : std::numeric_limits<qlonglong>::max();
    if (whole && value >= setting.Min && value <= setting.Max)
        return {int(value), QString(), true};

    const QString shown = DisplayText::Caption(text);

    // A refused value gives Default with Usable false; for example SmtpPort 70000 is refused.
    if (setting.RefuseOutside) {
        return {setting.Default,
                Tr::tr("设置 %1 的值“%2”无效：应是 %3 到 %4 之间的整数。")
                    .arg(setting.Name, shown)
                    .arg(setting.Min)
                    .arg(setting.Max),
                false};
    }
    if (!whole) {
        return {setting.Default,
                Tr::tr("设置 %1 的值“%2”不是整数：按默认值 %3 使用（范围 %4 到 %5）。")
                    .arg(setting.Name, shown)
                    .arg(setting.Default)
                    .arg(setting.Min)
                    .arg(setting.Max),
                true};
    }
    // A whole number outside the range is clamped, so a CheckTimeoutMs of 5 is used as 10, with a
    // problem message.
    const int used = int(std::clamp<qlonglong>(value, setting.Min, setting.Max));
    return {used,
            Tr::tr("设置 %1 的值 %2 超出范围 %3 到 %4：按 %5 使用。")
                .arg(setting.Name, shown)
                .arg(setting.Min)
                .arg(setting.Max)
                .arg(used),
            true};
}

int DeployNumberValue(const TDeployNumber &setting) { return ReadDeployNumber(setting).Value; }

QStringList DeployNumberProblems()
{
    QStringList problems;
    // Each setting reads Vorla.conf again through DeployValue.
    for (const TDeployNumber &setting : DeployNumber::All()) {
        if (const QString problem = ReadDeployNumber(setting).Problem; !problem.isEmpty())
            problems << problem;
    }
    return problems;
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
    // Shown is set before any check, so no refusal message ever shows a user name or password.
    site.Shown = AddressWithoutUserInfo(setting);
    const auto refuse = [&site](const QString &why) {
        site.Refusal = Tr::tr("配置的产品网站地址（ProductSite）%1 未被采用：%2。本次不检查更新，也不打开起始页。")
                           .arg(site.Shown, why);
        return site;
    };

    QUrl url;
    // Containing "://" decides between a full address and a bare host.
    if (setting.contains(QLatin1String("://"))) {
        url = QUrl(setting, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        // An "@" in an address that cannot be parsed is also refused with the credentials reason.
        if (setting.contains(QLatin1Char('@')) && (!url.isValid() || !url.userInfo().isEmpty()))
            return refuse(Tr::tr("地址中不能含有用户名或密码"));
        if (!url.isValid() || url.host().isEmpty())
            return refuse(Tr::tr("这不是有效的网址"));
        if (scheme != QLatin1String("http") && scheme != QLatin1String("https"))
            return refuse(Tr::tr("只支持 http 或 https 地址"));
        if (url.hasQuery() || url.hasFragment())
            return refuse(Tr::tr("地址不能带查询部分（?）或片段（#）"));
        if (!url.path().endsWith(QLatin1Char('/')))
            url.setPath(url.path() + QLatin1Char('/'));
    } else {
        if (setting.contains(QLatin1Char('@')))
            return refuse(Tr::tr("地址中不能含有用户名或密码"));
        url.setScheme(QStringLiteral("https"));
        url.setHost(setting, QUrl::StrictMode);
        url.setPath(QStringLiteral("/"));
    }
    if (!url.isValid() || url.host().isEmpty())
        return refuse(Tr::tr("这不是有效的主机名或网址"));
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
        // A warning is given only when a password is set and IsReadableByOthers reports the file
        // as readable by others.
        if (conf && !conf->ReadString(kSection, DeploySetting::SmtpPassword()).isEmpty()
            && IsReadableByOthers(ConfFile()))
            warnings << Tr::tr("配置文件 %1 中保存着邮件账户的密码（SmtpPassword），但其他用户也能读取或修改这个文件。"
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
    // Both relative URLs are resolved against the base, and the version goes into the first page's
    // query.
    return {site.resolved(QUrl(QStringLiteral("start.php?wnd=1&v=") + QLatin1String(kProductVersion))),
            site.resolved(QUrl(QStringLiteral("start/2")))};
}
