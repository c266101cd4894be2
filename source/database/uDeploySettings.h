#pragma once

#include <QString>

// Fixed settings of a deployment, read from the optional file AppDir + "Vorla.conf" (INI,
// UTF-8, section [Vorla]); the environment variable VORLA_<NAME in upper case> overrides each
// one. Secrets (SmtpPassword) are never logged or shown by this unit.
//
//   ProductSite    host of the product web site; empty: no update check, no start pages
//   SmtpHost, SmtpPort, SmtpUser, SmtpPassword, SmtpTls    the alert mailer's account; SmtpPort
//                  25 by default, SmtpTls starttls (default), tls (implicit TLS) or none
//   SmtpCaFile     optional: certificates (PEM) the mailer trusts instead of the system's
//   SmtpFrom       optional: the alert mail's sender address; SmtpUser when empty
//   AnsiCodePage   iconv name of the code page of older files and enciphered texts (CP936)
//   CheckTimeoutMs how long one attempt of the online check waits for an answer (1000)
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
} // namespace DeploySetting

// The value of a deployment setting, or defaultValue when neither the environment nor the
// file sets it. A Vorla.conf that exists but cannot be read throws std::runtime_error.
QString DeployValue(const QString &name, const QString &defaultValue = QString());

// Applies the settings that configure the core at start (the ANSI code page). Returns a
// message for the user when a setting is unusable (the built-in default then stays), else "".
QString ApplyDeploySettings();
