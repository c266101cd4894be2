/*
 * Reads deployment settings, taking an environment variable VORLA_<NAME> before the [Vorla]
 * section of Vorla.conf, and turns them into checked values. Each numeric setting is described
 * once by a function-local TDeployNumber. ReadDeployNumber checks a value against that setting's
 * range and builds the user message, and DeployNumberValue and DeployNumberProblems are thin views
 * of its result. ProductSiteUrl reduces the ProductSite setting to an http or https base address
 * ending in "/", and StartPageUrls resolves the two start pages against that base.
 * ApplyDeploySettings is the only function here that changes core state: it sets the ANSI code
 * page.
 */
#include "uDeploySettings.h"

#include "uAppDir.h"
#include "uCodePage.h"
#include "uDisplayText.h"
#include "uIniFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>

#include <algorithm>
#include <limits>

QString DeployValue(const QString &name, const QString &defaultValue)
{
    // For example, name "SmtpPort" is looked up as VORLA_SMTPPORT. A variable that is set wins
    // even when it is empty, and then the file is not read.
    const QByteArray envName = "VORLA_" + name.toUpper().toLatin1();
    if (qEnvironmentVariableIsSet(envName.constData()))
        return qEnvironmentVariable(envName.constData());

    const QString path = AppFile(QStringLiteral("Vorla.conf"));
    QFile file(path);
    // A missing file is not an error and gives the default. A file that exists but cannot be
    // opened throws instead.
    if (!file.exists())
        return defaultValue;
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(QCoreApplication::translate("DeploySettings", "无法读取配置文件 %1：%2")
                                     .arg(path, file.errorString())
                                     .toStdString());
    QByteArray content = file.readAll();
    if (!content.startsWith("\xEF\xBB\xBF"))
        content.prepend("\xEF\xBB\xBF"); // the file is UTF-8 whatever the ANSI code page
    // Nothing is cached, so each call opens and parses the file again.
    return TIniFile(content, path).ReadString(QStringLiteral("Vorla"), name, defaultValue);
}

QString ApplyDeploySettings()
{
    try {
        // An empty value keeps the built-in code page. A throw from reading the file or from
        // SetAnsiCodePage becomes the returned message.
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
    // Built on first use and shared afterwards: range 10 to 30000 ms, default 1000.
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
    // The trailing true makes an out-of-range port fall back to 25 with a refusal, instead of
    // being clamped like the time-outs.
    static const TDeployNumber setting{DeploySetting::SmtpPort(), 1, 65535, 25, true};
    return setting;
}

// Returns copies in a fixed order, which is also the order of DeployNumberProblems' messages.
QList<TDeployNumber> All() { return {CheckTimeoutMs(), UpdateTimeoutMs(), StartPageLifetimeMs(), SmtpPort()}; }

} // namespace DeployNumber

TDeployNumberRead ReadDeployNumber(const TDeployNumber &setting)
{
    QString text;
    try {
        text = DeployValue(setting.Name).trimmed();
    } catch (const std::exception &) {
        // An unreadable file yields the default with no message and the flag still true.
        return {setting.Default, QString(), true};
    }
    if (text.isEmpty())
        return {setting.Default, QString(), true};

    const auto tr = [](const char *source) { return QCoreApplication::translate("DeploySettings", source); };
    // Only an optional sign followed by digits counts, so "1.5", "1e3" and "1 000" are not whole
    // numbers. The text was already trimmed.
    static const QRegularExpression wholeNumber(QStringLiteral("^[+-]?[0-9]+$"));
    const bool whole = wholeNumber.match(text).hasMatch();
    bool fits = false;
    qlonglong value = text.toLongLong(&fits);
    if (whole && !fits) // beyond 64 bits, so beyond either end of the range
        value = text.startsWith(QLatin1Char('-')) ? std::numeric_limits<qlonglong>::min()
                                                  : std::numeric_limits<qlonglong>::max();
    if (whole && value >= setting.Min && value <= setting.Max)
        return {int(value), QString(), true};

    // Cut to a caption's length so that a huge value cannot flood the message.
    const QString shown = DisplayText::Caption(text);

    if (setting.RefuseOutside) {
        return {setting.Default,
                tr("设置 %1 的值“%2”无效：应是 %3 到 %4 之间的整数。")
                    .arg(setting.Name, shown)
                    .arg(setting.Min)
                    .arg(setting.Max),
                false};
    }
    // A setting that is clamped treats a non-number as a warning only: the default is used and the
    // flag stays true.
    if (!whole) {
        return {setting.Default,
                tr("设置 %1 的值“%2”不是整数：按默认值 %3 使用（范围 %4 到 %5）。")
                    .arg(setting.Name, shown)
                    .arg(setting.Default)
                    .arg(setting.Min)
                    .arg(setting.Max),
                true};
    }
    // For example, CheckTimeoutMs "5" is used as 10, and "100000" is used as 30000.
    const int used = int(std::clamp<qlonglong>(value, setting.Min, setting.Max));
    return {used,
            tr("设置 %1 的值 %2 超出范围 %3 到 %4：按 %5 使用。")
                .arg(setting.Name, shown)
                .arg(setting.Min)
                .arg(setting.Max)
                .arg(used),
            true};
}

// Drops the message, and each call reads the settings again.
int DeployNumberValue(const TDeployNumber &setting) { return ReadDeployNumber(setting).Value; }

QStringList DeployNumberProblems()
{
    QStringList problems;
    for (const TDeployNumber &setting : DeployNumber::All()) {
        if (const QString problem = ReadDeployNumber(setting).Problem; !problem.isEmpty())
            problems << problem;
    }
    return problems;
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
    // A "://" marks a full address; anything else is taken as a bare host name.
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
    // The version is appended as written; "3.0" gives start.php?wnd=1&v=3.0 under the base
    // address.
    return {site.resolved(QUrl(QStringLiteral("start.php?wnd=1&v=") + QLatin1String(kProductVersion))),
            site.resolved(QUrl(QStringLiteral("start/2")))};
}
