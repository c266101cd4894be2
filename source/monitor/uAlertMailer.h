#pragma once

#include "uAlertMail.h"

#include <QObject>
#include <QString>

#include <memory>

// How the mailer protects the SMTP connection (deployment setting SmtpTls).
enum class TSmtpTls {
    StartTls, // "starttls", the default: plain connect, then STARTTLS is required before anything else
    Tls,      // "tls": TLS from the first byte (smtps, usually port 465)
    None      // "none": no encryption; a login then goes in clear, which only this explicit choice allows
};

struct TSmtpAccount
{
    QString Host;
    quint16 Port = 25;
    QString User;     // empty: no login
    QString Password; // secret: never logged, never in an error text
    TSmtpTls Tls = TSmtpTls::StartTls;
    QString CaFile; // certificates to trust instead of the system's; empty: the system's
    QString From;   // sender address; empty: User
};

struct TSmtpAccountSettings
{
    TSmtpAccount Account;
    QString Error; // names the unusable setting and what it takes; no mail goes out while set
};

// The account of this deployment: SmtpHost, SmtpPort (25), SmtpUser, SmtpPassword, SmtpTls
// (starttls, tls or none; any case), SmtpCaFile (relative to AppDir), SmtpFrom (SmtpUser when
// empty; one of them must be an address).
TSmtpAccountSettings SmtpAccountFromDeploySettings();

// "starttls", "tls", "none" (any case, blanks around; empty is starttls); false otherwise.
bool ParseSmtpTls(const QString &text, TSmtpTls *tls);

// What the user is told when a transfer failed: the cause in plain words, libcurl's own text
// (curlDetail, its error buffer) and the SMTP server's last error reply where there is one.
// curlCode is a CURLcode. The account's password, and the forms a login sends it in, are
// masked wherever they turn up.
QString SmtpErrorText(int curlCode, const QString &curlDetail, const QString &serverReply, const TSmtpAccount &account);

// Sends alert mails over SMTP (libcurl) on a thread of its own, one after the other in the
// order of Send. One connection is kept and reused while the server keeps it open (libcurl
// drops a connection idle for about two minutes and connects again); after a failure the next
// mail connects again. Each mail ends in exactly one signal, emitted on the thread the mailer
// lives on.
//
// Destroying the mailer drops mails not yet begun, aborts the one in progress (no signal for
// either) and closes the connection; it never waits longer than the SMTP time-outs.
class TAlertMailer : public QObject
{
    Q_OBJECT

public:
    explicit TAlertMailer(const TSmtpAccount &aAccount, QObject *parent = nullptr);
    // With settings that carry an error, every mail fails with that error.
    explicit TAlertMailer(const TSmtpAccountSettings &aSettings, QObject *parent = nullptr);
    ~TAlertMailer() override;

    // Queues one alert and returns at once. False, with no signal to follow, when the recipient
    // list holds no address and nothing else (the user wants no mail). A list with a malformed
    // entry, like any other failure, ends in mailFailed. An invalid time is now.
    bool Send(const TAlertMail &aMail);

    static constexpr int ConnectTimeoutSeconds = 5;
    static constexpr int TransferTimeoutSeconds = 15;

Q_SIGNALS:
    void mailSent(const QString &server);
    void mailFailed(const QString &server, const QString &error);

private:
    struct TWorker;
    void Report(const QString &server, const QString &error);

    std::unique_ptr<TWorker> FWorker;
};
