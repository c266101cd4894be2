#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

// Fixed settings of a deployment, read from the optional file AppDir + "Vorla.conf" (INI,
// UTF-8, section [Vorla]); the environment variable VORLA_<NAME in upper case> overrides each
// one. Secrets (SmtpPassword) are never logged or shown by this unit.
//
//   ProductSite    the product web site: a host ("vorla.example", taken as https) or a base
//                  address ("http://127.0.0.1:8080/vorla"); empty: no update check, no start pages
//   SmtpHost, SmtpPort, SmtpUser, SmtpPassword, SmtpTls    the alert mailer's account; SmtpPort
//                  25 by default, SmtpTls starttls (default), tls (implicit TLS) or none
//   SmtpCaFile     optional: certificates (PEM) the mailer trusts instead of the system's
//   SmtpFrom       optional: the alert mail's sender address; SmtpUser when empty
//   AnsiCodePage   iconv name of the code page of older files and enciphered texts (CP936)
//   CheckTimeoutMs how long one attempt of the online check waits for an answer (1000)
//   UpdateTimeoutMs the longest silence the update check waits through (5000); the whole check
//                  ends after four times that, however steadily the answer comes
//   StartPageLifetimeMs how long a start page's tab stays open (600000, ten minutes)
//   Database       empty: the connection database file on this desk; a PostgreSQL address
//                  (postgresql://user@host:port/db?...): the team database every desk shares
// The numbers among them have ranges (DeployNumber below).
namespace DeploySetting {
inline QString ProductSite() { return QStringLiteral("ProductSite"); }
inline QString SmtpHost() { return QStringLiteral("SmtpHost"); }
inline QString SmtpPort() { return QStringLiteral("SmtpPort"); }
inline QString SmtpUser() { return QStringLiteral("SmtpUser"); }
inline QString SmtpPassword() { return QStringLiteral("SmtpPassword"); }
inline QString SmtpTls() { return QStringLiteral("SmtpTls"); }
inline QString SmtpCaFile() { return QStringLiteral("SmtpCaFile"); }
inline QString SmtpFrom() { return QStringLiteral("SmtpFrom"); }
inline QString AnsiCodePage() { return QStringLiteral("AnsiCodePage"); }
inline QString CheckTimeoutMs() { return QStringLiteral("CheckTimeoutMs"); }
inline QString UpdateTimeoutMs() { return QStringLiteral("UpdateTimeoutMs"); }
inline QString StartPageLifetimeMs() { return QStringLiteral("StartPageLifetimeMs"); }
inline QString Database() { return QStringLiteral("Database"); }
} // namespace DeploySetting

// The value of a deployment setting, or defaultValue when neither the environment nor the
// file sets it. A Vorla.conf that exists but cannot be read throws std::runtime_error.
QString DeployValue(const QString &name, const QString &defaultValue = QString());

// A deployment setting that is a whole number, and the values it may take. A value outside the
// range is brought to its nearer end, except where the setting names something rather than an
// amount (a port): such a value is refused, and what needs the setting does not work.
struct TDeployNumber
{
    QString Name;
    int Min = 0;
    int Max = 0;
    int Default = 0;
    bool RefuseOutside = false;
};

namespace DeployNumber {
// One attempt of the online check: 10 ms to 30 s. Ten attempts then end within the shortest
// check interval, five minutes.
const TDeployNumber &CheckTimeoutMs();
// The update check: 100 ms to 2 minutes.
const TDeployNumber &UpdateTimeoutMs();
// A start page's tab: 1 s to a day.
const TDeployNumber &StartPageLifetimeMs();
// The alert mailer's SMTP port: 1 to 65535, refused outside.
const TDeployNumber &SmtpPort();
// Every number setting, in the order above.
QList<TDeployNumber> All();
} // namespace DeployNumber

// What a number setting comes to. Value: the setting's value, or Default when it is not set,
// empty, or Vorla.conf cannot be read (that is reported at start); a value that is no whole
// number gives Default as well, one outside the range its nearer end (or Default when refused).
// Problem: for the user, when the setting's text was not used as it stands (naming the setting,
// the text and the range), else empty. Usable: false only for a refused value.
struct TDeployNumberRead
{
    int Value = 0;
    QString Problem;
    bool Usable = true;
};
TDeployNumberRead ReadDeployNumber(const TDeployNumber &setting);

// ReadDeployNumber(setting).Value.
int DeployNumberValue(const TDeployNumber &setting);

// The problems of every number setting (ReadDeployNumber), for the start, which says them once.
QStringList DeployNumberProblems();

// The product's version, as the About box shows it and the update check compares it.
inline constexpr char kProductVersion[] = "3.0";

// The ProductSite setting as the program takes it.
struct TProductSite
{
    // The base address ending in "/": a bare host becomes "https://host/"; an http or https
    // address keeps its port and path. Empty when the setting is empty, cannot be read, or is
    // neither (another scheme, a user part, a query, markup).
    QUrl Url;
    // The setting as written, without a user name or password: what may be shown of it.
    QString Shown;
    // Why a setting that is there was not taken, for the user; empty when it was taken, not set,
    // or Vorla.conf cannot be read (that is reported on its own).
    QString Refusal;
};
TProductSite ReadProductSite();

// The product web site's base address (TProductSite::Url).
QUrl ProductSiteUrl();

// An address without its user name and password, for any text: everything between the scheme's
// "://" (or the start) and the last "@" goes, whatever the address's form.
QString AddressWithoutUserInfo(const QString &address);

// What the user should hear once at start about the deployment settings: a product site that
// was refused and why; a Vorla.conf that holds the mail password while others may read it.
QStringList DeploySettingsWarnings();

// The two start pages on a product site (see ProductSiteUrl), in the order they open:
// start.php?wnd=1&v=<version> and start/2 under the site's base address.
QList<QUrl> StartPageUrls(const QUrl &site);

// Applies the settings that configure the core at start (the ANSI code page). Returns a
// message for the user when a setting is unusable (the built-in default then stays), else "".
QString ApplyDeploySettings();
