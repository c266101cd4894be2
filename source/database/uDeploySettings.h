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
} // namespace DeploySetting

// The value of a deployment setting, or defaultValue when neither the environment nor the
// file sets it. A Vorla.conf that exists but cannot be read throws std::runtime_error.
QString DeployValue(const QString &name, const QString &defaultValue = QString());

// A deployment setting that is a positive whole number (a time-out, say), or defaultValue when it
// is not set, not such a number, or Vorla.conf cannot be read (that is reported at start).
int DeployPositiveInt(const QString &name, int defaultValue);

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
