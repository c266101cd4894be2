// The alert mailer against a real SMTP server (aiosmtpd) on 127.0.0.1: what arrives, logins over
// each TLS mode, refused certificates and servers, connection reuse and recovery, and error
// texts that name the cause and never the password.
#include "TMailParts.h"
#include "TSmtpTestServer.h"
#include "uAlertMailer.h"

#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <curl/curl.h>

// The metatype declarations let QTest::addColumn and QFETCH carry both TLS enums as data-table
// columns.
Q_DECLARE_METATYPE(TSmtpTls)
Q_DECLARE_METATYPE(TSmtpTestServer::TTls)

namespace {

// Each QTRY wait below returns as soon as its count is reached, so this bound only decides how
// long a failing test takes to fail.
constexpr int kWaitMs = 30000; // well above the mailer's own time-outs

const QString kUser = QStringLiteral("alert@example.cn");
// The password is distinctive enough that any appearance in an error text or on the wire can be
// searched for; PasswordForms extends that search to its encoded forms.
const QString kPassword = QStringLiteral("Pw-7f3a!k9#secret");
// Mixes ';' and ',' separators, surrounding spaces and a display name with angle brackets;
// delivered expects the mailer to turn it into exactly kAddresses, in this order.
const QString kRecipients = QStringLiteral("ops@example.cn; 值班 <duty@example.org>, boss@example.com");
const QStringList kAddresses = {QStringLiteral("ops@example.cn"), QStringLiteral("duty@example.org"),
                                QStringLiteral("boss@example.com")};
// A fixed UTC instant; delivered compares the Date header with MailDate of its local-time form, so
// the header is expected in the machine's zone.
const QDateTime kSentAt(QDate(2024, 6, 14), QTime(9, 41, 7), Qt::UTC);

using TEnv = QMap<QString, QString>; // VORLA_<name> values

// The password as it may cross the wire: as typed, and in the forms AUTH LOGIN and PLAIN send.
QList<QByteArray> PasswordForms(const QString &user, const QString &password)
{
    // Index 0 is the raw UTF-8 password, 1 is its base64 alone, 2 is base64 of "\0user\0password"
    // and 3 is base64 of "user\0user\0password"; errorText_data relies on indices 1 and 2.
    const QByteArray u = user.toUtf8();
    const QByteArray p = password.toUtf8();
    return {p, p.toBase64(), QByteArray('\0' + u + '\0' + p).toBase64(),
            QByteArray(u + '\0' + u + '\0' + p).toBase64()};
}

// With login the account carries User and Password; without, it carries only From, so the envelope
// sender is kUser in both cases. An empty caFile leaves CaFile empty.
TSmtpAccount AccountFor(const TSmtpTestServer &server, TSmtpTls tls, bool login, const QString &caFile = {})
{
    TSmtpAccount account;
    account.Host = server.host();
    account.Port = server.port();
    account.Tls = tls;
    account.CaFile = caFile;
    if (login) {
        account.User = kUser;
        account.Password = kPassword;
    } else {
        account.From = kUser;
    }
    return account;
}

// The recipient string is passed as written; splitting and validating it is left to the mailer.
TAlertMail MailFor(const QString &server, const QString &recipients = kRecipients)
{
    return TAlertMail{recipients, server, kSentAt};
}

// The mailer's two signals, recorded.
struct TOutcomes
{
    // The spies connect when constructed, so a TOutcomes must exist before Send or an early signal
    // would be missed.
    explicit TOutcomes(TAlertMailer *mailer)
        : Sent(mailer, &TAlertMailer::mailSent)
        , Failed(mailer, &TAlertMailer::mailFailed)
    {}
    // Summing both spies lets a wait end on whichever outcome arrives.
    int Count() const { return int(Sent.count() + Failed.count()); }
    // Formats each recorded failure as "server: text", one per line, for use only in failure
    // messages.
    QString Errors() const
    {
        QStringList errors;
        for (const QList<QVariant> &args : Failed)
            errors << args.at(0).toString() + QStringLiteral(": ") + args.at(1).toString();
        return errors.join(u'\n');
    }

    QSignalSpy Sent;
    QSignalSpy Failed;
};

} // namespace

// QTest runs each private slot as a test, and a slot ending in _data supplies the rows for the
// slot with the same name without that suffix.
class TestAlertMailer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void delivered_data();
    void delivered();
    void refused_data();
    void refused();
    void connectionReused();
    void nextMailAfterServerGone();
    void failureDoesNotStopLaterMails();
    void emptyRecipientsSendNothing_data();
    void emptyRecipientsSendNothing();
    void unusableSettingsFailEveryMail();
    void signalsArriveOnTheMailersThread();
    void destroyedWhileSending();
    void accountFromDeploySettings_data();
    void accountFromDeploySettings();
    void errorText_data();
    void errorText();
};

// One row per client TLS mode, paired with a server of the matching mode; the server names include
// non-ASCII text to exercise the encoded body.
void TestAlertMailer::delivered_data()
{
    QTest::addColumn<TSmtpTestServer::TTls>("serverTls");
    QTest::addColumn<bool>("serverAuth");
    QTest::addColumn<TSmtpTls>("tls");
    QTest::addColumn<bool>("login");
    QTest::addColumn<QString>("server");

    using S = TSmtpTestServer::TTls;
    QTest::newRow("none, no login") << S::None << false << TSmtpTls::None << false << QStringLiteral("srv-01");
    QTest::newRow("none, login in clear (chosen explicitly)")
        << S::None << true << TSmtpTls::None << true << QStringLiteral("127.0.0.7");
    QTest::newRow("starttls, no login") << S::StartTls << false << TSmtpTls::StartTls << false
                                        << QStringLiteral("数据库服务器");
    QTest::newRow("starttls, login") << S::StartTls << true << TSmtpTls::StartTls << true
                                     << QStringLiteral("财务-01.example.cn");
    QTest::newRow("implicit tls, login") << S::Implicit << true << TSmtpTls::Tls << true << QStringLiteral("web");
}

void TestAlertMailer::delivered()
{
    QFETCH(TSmtpTestServer::TTls, serverTls);
    QFETCH(bool, serverAuth);
    QFETCH(TSmtpTls, tls);
    QFETCH(bool, login);
    QFETCH(QString, server);

    // When serverAuth is false the server gets an empty user and password; in every such row login
    // is also false.
    TSmtpTestServer peer({serverTls, serverAuth ? kUser : QString(), serverAuth ? kPassword : QString()});
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    TAlertMailer mailer(
        AccountFor(peer, tls, login, serverTls == TSmtpTestServer::TTls::None ? QString() : peer.caFile()));
    TOutcomes outcomes(&mailer);

    // Send returning true means the mail was accepted for sending; the result arrives later
    // through mailSent or mailFailed.
    QVERIFY(mailer.Send(MailFor(server)));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.Count(), 1, kWaitMs);
    QVERIFY2(outcomes.Failed.isEmpty(), qPrintable(outcomes.Errors() + u'\n' + peer.diagnostics()));
    QCOMPARE(outcomes.Sent.first().at(0).toString(), server);

    const QList<TReceivedMail> mails = peer.receivedMails();
    QCOMPARE(mails.size(), 1);
    const TReceivedMail &mail = mails.first();
    QCOMPARE(mail.MailFrom, kUser);
    QCOMPARE(mail.RcptTos, kAddresses);
    // Both StartTls and implicit-TLS servers must report the mail as having arrived encrypted.
    QCOMPARE(mail.Tls, serverTls != TSmtpTestServer::TTls::None);
    QCOMPARE(mail.Login, login ? kUser : QString());
    // Exactly one accepted login on connection 1 when logging in, and none otherwise.
    QCOMPARE(peer.loginAttempts(),
             login ? QStringList{QStringLiteral("AUTH 1 %1 accepted").arg(kUser)} : QStringList());

    const TMailParts parts = SplitMail(mail.Data);
    QVERIFY(parts.Valid);
    // The From header must be the bare ASCII address, byte for byte, with no encoded word.
    QCOMPARE(parts.Value("From"), kUser.toLatin1());
    QCOMPARE(AddressesOf(parts.Value("To")), kAddresses);
    QCOMPARE(parts.Value("Date"), MailDate(kSentAt.toLocalTime()));
    QCOMPARE(DecodeEncodedWords(parts.Value("Subject")), QStringLiteral("远程服务器无法连接"));
    // The body is gb2312 text sent as base64; decoded, it is the fixed sentence with the server
    // name in the middle and a trailing CRLF.
    QCOMPARE(CharsetOf(parts.Value("Content-Type")), QByteArray("gb2312"));
    QCOMPARE(parts.Value("Content-Transfer-Encoding"), QByteArray("base64"));
    QCOMPARE(DecodeBase64Body(parts.Body, "gb2312"),
             QStringLiteral("远程服务器") + server + QStringLiteral("无法连接,请检查一下\r\n"));
    // The Message-ID domain is expected to come from the sender's address.
    QVERIFY(parts.Value("Message-ID").endsWith("@example.cn>"));
}

void TestAlertMailer::refused_data()
{
    QTest::addColumn<TSmtpTestServer::TTls>("serverTls");
    QTest::addColumn<QStringList>("certificateNames");
    QTest::addColumn<TSmtpTls>("tls");
    QTest::addColumn<bool>("foreignCa");
    // An empty password makes refused build an account without a login, with From set instead.
    QTest::addColumn<QString>("password"); // the client's; empty: no login
    QTest::addColumn<QStringList>("errorParts");
    // Only the wrong-password row sets this, because there the server refuses after AUTH has gone
    // over the upgraded connection.
    QTest::addColumn<bool>("loginSent"); // a login may cross (encrypted) before the refusal

    using S = TSmtpTestServer::TTls;
    const QStringList names = {QStringLiteral("IP:127.0.0.1"), QStringLiteral("DNS:localhost")};
    QTest::newRow("certificate from an unknown CA")
        << S::StartTls << names << TSmtpTls::StartTls << true << kPassword
        << QStringList{QStringLiteral("证书不受信任"), QStringLiteral("SmtpCaFile"), QStringLiteral("certificate")}
        << false;
    // This row uses the server's own CA (foreignCa is false), so the only failure is that the
    // certificate names a different host.
    QTest::newRow("certificate for another name")
        << S::StartTls << QStringList{QStringLiteral("DNS:mail.example.invalid")} << TSmtpTls::StartTls << false
        << kPassword << QStringList{QStringLiteral("证书不受信任"), QStringLiteral("127.0.0.1")} << false;
    QTest::newRow("implicit tls, unknown CA") << S::Implicit << names << TSmtpTls::Tls << true << kPassword
                                              << QStringList{QStringLiteral("证书不受信任")} << false;
    // A plain server under a StartTls account: the error must point at SmtpTls=none, and no login
    // may be sent in the clear.
    QTest::newRow("no STARTTLS offered, login offered in clear")
        << S::None << names << TSmtpTls::StartTls << false << kPassword
        << QStringList{QStringLiteral("不支持 STARTTLS"), QStringLiteral("SmtpTls=none"), QStringLiteral("STARTTLS")}
        << false;
    QTest::newRow("wrong password") << S::StartTls << names << TSmtpTls::StartTls << false
                                    << QStringLiteral("not-the-password")
                                    << QStringList{QStringLiteral("SmtpPassword"), QStringLiteral("535")} << true;
    // With no login configured the server answers the mail with 530, so the error must quote that
    // reply.
    QTest::newRow("login required, none configured")
        << S::StartTls << names << TSmtpTls::StartTls << false << QString()
        << QStringList{QStringLiteral("拒绝了这封邮件"), QStringLiteral("530"),
                       QStringLiteral("Authentication required")}
        << false;
    // The client starts a TLS handshake while the server expects plain SMTP; the error should
    // suggest the settings used for port 465.
    QTest::newRow("implicit tls against a STARTTLS server")
        << S::StartTls << names << TSmtpTls::Tls << false << kPassword
        << QStringList{QStringLiteral("SmtpTls=tls"), QStringLiteral("465")} << false;
}

void TestAlertMailer::refused()
{
    QFETCH(TSmtpTestServer::TTls, serverTls);
    QFETCH(QStringList, certificateNames);
    QFETCH(TSmtpTls, tls);
    QFETCH(bool, foreignCa);
    QFETCH(QString, password);
    QFETCH(QStringList, errorParts);
    QFETCH(bool, loginSent);

    // The server always expects kUser and kPassword, so only a row with a different password can
    // fail at login.
    TSmtpTestServer peer({serverTls, kUser, kPassword, certificateNames, true});
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    TSmtpAccount account = AccountFor(peer, tls, !password.isEmpty(), foreignCa ? peer.foreignCaFile() : peer.caFile());
    // Every row, including the plain-server one, must still get a CA file, so a refusal cannot
    // come from a missing one.
    QVERIFY(!account.CaFile.isEmpty());
    // Overrides the password AccountFor set, so the wrong-password row sends its own value.
    account.Password = password;
    if (password.isEmpty())
        account.From = kUser;
    TAlertMailer mailer(account);
    TOutcomes outcomes(&mailer);

    QVERIFY(mailer.Send(MailFor(QStringLiteral("srv-07"))));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.Count(), 1, kWaitMs);
    QCOMPARE(outcomes.Failed.count(), 1);
    QCOMPARE(outcomes.Failed.first().at(0).toString(), QStringLiteral("srv-07"));
    const QString error = outcomes.Failed.first().at(1).toString();
    for (const QString &part : errorParts)
        QVERIFY2(error.contains(part), qPrintable(error));
    // Checks every form of both the real and the configured password; empty forms are skipped
    // because contains() with an empty string is always true.
    for (const QString &secret : {kPassword, password}) {
        for (const QByteArray &form : PasswordForms(kUser, secret)) {
            if (!form.isEmpty())
                QVERIFY2(!error.contains(QString::fromUtf8(form)), "the error text holds the password");
        }
    }

    // No refusal may end in a delivered mail.
    QVERIFY(peer.receivedMails().isEmpty());
    if (!loginSent) {
        QVERIFY2(peer.loginAttempts().isEmpty(), qPrintable(peer.diagnostics()));
        // Nothing of the password crossed the wire, not even a command that would carry it.
        const QByteArray wire = peer.transcript();
        QVERIFY(!wire.contains("AUTH"));
        for (const QByteArray &form : PasswordForms(kUser, kPassword))
            QVERIFY(!wire.contains(form));
    } else {
        // The only login that crossed the wire was the single rejected attempt on connection 1.
        QCOMPARE(peer.loginAttempts(), QStringList{QStringLiteral("AUTH 1 %1 rejected").arg(kUser)});
    }
}

void TestAlertMailer::connectionReused()
{
    TSmtpTestServer peer({TSmtpTestServer::TTls::StartTls, kUser, kPassword});
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    TAlertMailer mailer(AccountFor(peer, TSmtpTls::StartTls, true, peer.caFile()));
    TOutcomes outcomes(&mailer);

    // Both mails are queued before either completes, so the second must travel over the connection
    // the first opened.
    QVERIFY(mailer.Send(MailFor(QStringLiteral("a"))));
    QVERIFY(mailer.Send(MailFor(QStringLiteral("b"))));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.Count(), 2, kWaitMs);
    QVERIFY2(outcomes.Failed.isEmpty(), qPrintable(outcomes.Errors()));
    QCOMPARE(outcomes.Sent.at(0).at(0).toString(), QStringLiteral("a"));
    QCOMPARE(outcomes.Sent.at(1).at(0).toString(), QStringLiteral("b"));

    const QList<TReceivedMail> mails = peer.receivedMails();
    QCOMPARE(mails.size(), 2);
    // Both mails on connection 1, and the second still over TLS, show that the upgraded, logged-in
    // session was kept.
    QCOMPARE(mails.at(0).Connection, 1);
    QCOMPARE(mails.at(1).Connection, 1);
    QVERIFY(mails.at(1).Tls);
    // One connection, one upgrade, one login.
    QCOMPARE(peer.outputLines().filter(QRegularExpression(QStringLiteral("^(CONNECTION|STARTTLS) "))),
             (QStringList{QStringLiteral("CONNECTION 1"), QStringLiteral("STARTTLS 1")}));
    QCOMPARE(peer.loginAttempts(), QStringList{QStringLiteral("AUTH 1 %1 accepted").arg(kUser)});
}

void TestAlertMailer::nextMailAfterServerGone()
{
    TSmtpTestServer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    // Kept so the server can be restarted on the same port later, leaving the mailer's account
    // valid.
    const quint16 port = peer.port();
    TAlertMailer mailer(AccountFor(peer, TSmtpTls::None, false));
    TOutcomes outcomes(&mailer);

    QVERIFY(mailer.Send(MailFor(QStringLiteral("first"))));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.Count(), 1, kWaitMs);
    QCOMPARE(outcomes.Sent.count(), 1);

    // The mailer now holds a connection the server has closed.
    QVERIFY(peer.stop()); // also closes the connection the mailer kept
    QVERIFY(mailer.Send(MailFor(QStringLiteral("second"))));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.Count(), 2, kWaitMs);
    QCOMPARE(outcomes.Failed.count(), 1);
    QCOMPARE(outcomes.Failed.first().at(0).toString(), QStringLiteral("second"));
    const QString error = outcomes.Failed.first().at(1).toString();
    // The failure must name the host and port that could not be reached.
    QVERIFY2(error.contains(QStringLiteral("无法连接邮件服务器 127.0.0.1:%1").arg(port)), qPrintable(error));

    // The third mail succeeding on the restarted server shows that the mailer reconnects after a
    // failure instead of giving up.
    QVERIFY2(peer.start(port), qPrintable(peer.errorString()));
    QVERIFY(mailer.Send(MailFor(QStringLiteral("third"))));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.Count(), 3, kWaitMs);
    QCOMPARE(outcomes.Sent.count(), 2);
    QCOMPARE(outcomes.Sent.at(1).at(0).toString(), QStringLiteral("third"));
    const QList<TReceivedMail> mails = peer.receivedMails();
    // The server's record survives stop and start, so it holds "first" and "third".
    QCOMPARE(mails.size(), 2);
    QVERIFY(SplitMail(mails.at(1).Data).Valid);
    QCOMPARE(DecodeBase64Body(SplitMail(mails.at(1).Data).Body, "gb2312"),
             QStringLiteral("远程服务器third无法连接,请检查一下\r\n"));
}

void TestAlertMailer::failureDoesNotStopLaterMails()
{
    TSmtpTestServer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    TAlertMailer mailer(AccountFor(peer, TSmtpTls::None, false));
    TOutcomes outcomes(&mailer);
    // Recorded through lambdas with this as context, so successes and failures are interleaved in
    // the order the signals arrived.
    QList<QString> order;
    connect(&mailer, &TAlertMailer::mailSent, this, [&order](const QString &server) { order << u'+' + server; });
    connect(&mailer, &TAlertMailer::mailFailed, this,
            [&order](const QString &server, const QString &) { order << u'-' + server; });

    QVERIFY(mailer.Send(MailFor(QStringLiteral("a"))));
    // One invalid address among valid ones must fail the whole mail, not deliver to the rest.
    QVERIFY(mailer.Send(MailFor(QStringLiteral("b"), QStringLiteral("ops@example.cn, not an address"))));
    QVERIFY(mailer.Send(MailFor(QStringLiteral("c"))));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.Count(), 3, kWaitMs);
    QCOMPARE(order, (QList<QString>{QStringLiteral("+a"), QStringLiteral("-b"), QStringLiteral("+c")}));
    // The error text quotes the invalid address in quotation marks.
    QVERIFY2(outcomes.Failed.first().at(1).toString().contains(QStringLiteral("“not an address”")),
             qPrintable(outcomes.Errors()));
    // Only "a" and "c" reached the server; "b" sent nothing, not even to its valid address.
    QCOMPARE(peer.receivedMails().size(), 2);
}

void TestAlertMailer::emptyRecipientsSendNothing_data()
{
    QTest::addColumn<QString>("recipients");
    // The three rows are empty, blank and separator-only strings; each must count as having no
    // recipients.
    QTest::newRow("empty") << QString();
    QTest::newRow("blank") << QStringLiteral("   ");
    QTest::newRow("separators only") << QStringLiteral(" ; , ;");
}

void TestAlertMailer::emptyRecipientsSendNothing()
{
    QFETCH(QString, recipients);

    TSmtpTestServer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    TAlertMailer mailer(AccountFor(peer, TSmtpTls::None, false));
    TOutcomes outcomes(&mailer);

    // Send returns false at once for a mail with nothing to send, and no signal follows.
    QVERIFY(!mailer.Send(MailFor(QStringLiteral("quiet"), recipients)));
    // Mails go in order: once this one is through, the one before would have been too.
    QVERIFY(mailer.Send(MailFor(QStringLiteral("loud"))));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.Count(), 1, kWaitMs);
    QCOMPARE(outcomes.Sent.count(), 1);
    QCOMPARE(outcomes.Sent.first().at(0).toString(), QStringLiteral("loud"));
    QCOMPARE(peer.receivedMails().size(), 1);
    // The rejected mail did not even open a connection.
    QCOMPARE(peer.outputLines().filter(QRegularExpression(QStringLiteral("^CONNECTION "))).size(), 1);
}

void TestAlertMailer::unusableSettingsFailEveryMail()
{
    // Settings carrying an Error and no host: the mailer must report that error rather than try to
    // connect.
    TSmtpAccountSettings settings;
    settings.Account.Password = kPassword;
    settings.Error = QStringLiteral("设置 SmtpTls 的值“ssl”无效");
    TAlertMailer mailer(settings);
    TOutcomes outcomes(&mailer);

    // A mail with no recipients is still refused synchronously, before the settings error is
    // considered.
    QVERIFY(!mailer.Send(MailFor(QStringLiteral("x"), QString())));
    QVERIFY(mailer.Send(MailFor(QStringLiteral("a"))));
    QVERIFY(mailer.Send(MailFor(QStringLiteral("b"))));
    QTRY_COMPARE_WITH_TIMEOUT(outcomes.Count(), 2, kWaitMs);
    // Each queued mail fails with the settings error text unchanged, and the mailer keeps failing
    // later mails the same way.
    QCOMPARE(outcomes.Failed.count(), 2);
    QCOMPARE(outcomes.Failed.at(0).at(0).toString(), QStringLiteral("a"));
    QCOMPARE(outcomes.Failed.at(1).at(0).toString(), QStringLiteral("b"));
    QCOMPARE(outcomes.Failed.at(1).at(1).toString(), settings.Error);
}

void TestAlertMailer::signalsArriveOnTheMailersThread()
{
    TSmtpTestServer peer;
    QVERIFY2(peer.start(), qPrintable(peer.errorString()));
    TAlertMailer mailer(AccountFor(peer, TSmtpTls::None, false));
    QList<QThread *> threads;
    // No context object: the slot runs on whatever thread emits.
    connect(&mailer, &TAlertMailer::mailSent, [&threads](const QString &) { threads << QThread::currentThread(); });
    connect(&mailer, &TAlertMailer::mailFailed,
            [&threads](const QString &, const QString &) { threads << QThread::currentThread(); });

    // One mail succeeds and one fails, so both signals are checked.
    QVERIFY(mailer.Send(MailFor(QStringLiteral("a"))));
    QVERIFY(mailer.Send(MailFor(QStringLiteral("b"), QStringLiteral("broken address"))));
    QTRY_COMPARE_WITH_TIMEOUT(threads.size(), 2, kWaitMs);
    // Each signal ran on the test thread, which created the mailer.
    QCOMPARE(threads, (QList<QThread *>{QThread::currentThread(), QThread::currentThread()}));
}

void TestAlertMailer::destroyedWhileSending()
{
    // A server that accepts and never greets: the transfer hangs until it is aborted.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    TSmtpAccount account;
    account.Host = QStringLiteral("127.0.0.1");
    account.Port = silent.serverPort();
    account.Tls = TSmtpTls::None;
    account.From = kUser;

    // Held in a unique_ptr so the mailer can be destroyed in the middle of the test.
    auto mailer = std::make_unique<TAlertMailer>(account);
    TOutcomes outcomes(mailer.get());
    QVERIFY(mailer->Send(MailFor(QStringLiteral("hanging"))));
    QVERIFY(mailer->Send(MailFor(QStringLiteral("queued"))));
    // Waits until the first transfer has connected; the server never greets, so that transfer
    // cannot finish.
    QVERIFY(silent.waitForNewConnection(kWaitMs));
    std::unique_ptr<QTcpSocket> socket(silent.nextPendingConnection());
    QVERIFY(socket);

    // Destroys the mailer while one transfer hangs and another mail is queued.
    mailer.reset();
    // Delivers any posted events, so a signal queued during destruction would be counted below.
    QCoreApplication::sendPostedEvents();
    QCOMPARE(outcomes.Count(), 0);
    // The connection was closed, and the queued mail never connected.
    QTRY_COMPARE_WITH_TIMEOUT(socket->state(), QAbstractSocket::UnconnectedState, kWaitMs);
    // No second connection arrived, so the queued mail was dropped along with the mailer.
    QVERIFY(!silent.hasPendingConnections());
}

void TestAlertMailer::accountFromDeploySettings_data()
{
    QTest::addColumn<TEnv>("env");
    QTest::addColumn<bool>("caFileExists");
    QTest::addColumn<QString>("errorPart"); // empty: no error
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<TSmtpTls>("tls");

    using E = TEnv;
    const QString host = QStringLiteral("mail.example.cn");
    // With only a host set, the defaults are port 25 and StartTls.
    QTest::newRow("defaults") << E{{"SMTPHOST", host}} << false << QString() << host << 25 << TSmtpTls::StartTls;
    QTest::newRow("starttls") << E{{"SMTPHOST", host}, {"SMTPTLS", "starttls"}} << false << QString() << host << 25
                              << TSmtpTls::StartTls;
    QTest::newRow("TLS in capitals") << E{{"SMTPHOST", host}, {"SMTPTLS", "TLS"}, {"SMTPPORT", "465"}} << false
                                     << QString() << host << 465 << TSmtpTls::Tls;
    QTest::newRow("none with blanks") << E{{"SMTPHOST", host}, {"SMTPTLS", " none "}} << false << QString() << host
                                      << 25 << TSmtpTls::None;
    // An invalid SmtpTls value keeps the StartTls default and reports an error; the password is
    // set so the check that errors never contain it has something to find.
    QTest::newRow("unknown TLS value") << E{{"SMTPHOST", host}, {"SMTPTLS", "ssl"}, {"SMTPPASSWORD", kPassword}}
                                       << false << QStringLiteral("SmtpTls 的值“ssl”无效") << host << 25
                                       << TSmtpTls::StartTls;
    QTest::newRow("port 587") << E{{"SMTPHOST", host}, {"SMTPPORT", " 587 "}} << false << QString() << host << 587
                              << TSmtpTls::StartTls;
    // Invalid ports of 0, 65536 and non-numbers each fall back to 25 with an error naming
    // SmtpPort.
    QTest::newRow("port 0") << E{{"SMTPHOST", host}, {"SMTPPORT", "0"}} << false << QStringLiteral("SmtpPort") << host
                            << 25 << TSmtpTls::StartTls;
    QTest::newRow("port too big") << E{{"SMTPHOST", host}, {"SMTPPORT", "65536"}} << false << QStringLiteral("SmtpPort")
                                  << host << 25 << TSmtpTls::StartTls;
    QTest::newRow("port no number") << E{{"SMTPHOST", host}, {"SMTPPORT", "smtp"}} << false
                                    << QStringLiteral("SmtpPort") << host << 25 << TSmtpTls::StartTls;
    QTest::newRow("no host") << E{} << false << QStringLiteral("SmtpHost") << QString() << 25 << TSmtpTls::StartTls;
    QTest::newRow("blank host") << E{{"SMTPHOST", "  "}} << false << QStringLiteral("SmtpHost") << QString() << 25
                                << TSmtpTls::StartTls;
    // A host holding a path, port or user part is kept as given in Host, but reported as an error.
    QTest::newRow("host with a path") << E{{"SMTPHOST", "mail.example.cn/x"}} << false << QStringLiteral("SmtpHost")
                                      << QStringLiteral("mail.example.cn/x") << 25 << TSmtpTls::StartTls;
    QTest::newRow("host with a port") << E{{"SMTPHOST", "mail.example.cn:25"}} << false << QStringLiteral("SmtpHost")
                                      << QStringLiteral("mail.example.cn:25") << 25 << TSmtpTls::StartTls;
    QTest::newRow("host with a user") << E{{"SMTPHOST", "me@mail.example.cn"}} << false << QStringLiteral("SmtpHost")
                                      << QStringLiteral("me@mail.example.cn") << 25 << TSmtpTls::StartTls;
    // Brackets around an IPv6 address are stripped from the stored host.
    QTest::newRow("IPv6 in brackets") << E{{"SMTPHOST", "[::1]"}} << false << QString() << QStringLiteral("::1") << 25
                                      << TSmtpTls::StartTls;
    // A relative CA file name is resolved against VORLA_APPDIR, which the test sets to a temporary
    // directory.
    QTest::newRow("CA file relative to AppDir")
        << E{{"SMTPHOST", host}, {"SMTPCAFILE", "ca.pem"}} << true << QString() << host << 25 << TSmtpTls::StartTls;
    QTest::newRow("CA file missing") << E{{"SMTPHOST", host}, {"SMTPCAFILE", "missing.pem"}} << false
                                     << QStringLiteral("SmtpCaFile") << host << 25 << TSmtpTls::StartTls;
}

void TestAlertMailer::accountFromDeploySettings()
{
    QFETCH(TEnv, env);
    QFETCH(bool, caFileExists);
    QFETCH(QString, errorPart);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(TSmtpTls, tls);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Every row points the app directory at its own fresh temporary directory.
    qputenv("VORLA_APPDIR", dir.path().toUtf8());
    if (caFileExists) {
        QFile ca(dir.filePath(QStringLiteral("ca.pem")));
        // Creates an empty ca.pem; only its existence matters, and the file closes when ca leaves
        // scope.
        QVERIFY(ca.open(QIODevice::WriteOnly));
    }
    const QStringList names = {"SMTPHOST", "SMTPPORT", "SMTPUSER", "SMTPPASSWORD", "SMTPTLS", "SMTPCAFILE", "SMTPFROM"};
    // Sets or clears every variable, so values from an earlier row or from the environment cannot
    // leak in.
    for (const QString &name : names) {
        const QByteArray variable = "VORLA_" + name.toLatin1();
        if (env.contains(name))
            qputenv(variable.constData(), env.value(name).toUtf8());
        else
            qunsetenv(variable.constData());
    }
    const TSmtpAccountSettings settings = SmtpAccountFromDeploySettings();
    // Clears the variables before any check, because a failing QVERIFY returns from the function
    // and would otherwise leave them set.
    for (const QString &name : names)
        qunsetenv(QByteArray("VORLA_" + name.toLatin1()).constData());
    qunsetenv("VORLA_APPDIR");

    if (errorPart.isEmpty())
        QVERIFY2(settings.Error.isEmpty(), qPrintable(settings.Error));
    else
        QVERIFY2(settings.Error.contains(errorPart), qPrintable(settings.Error));
    // Whatever the error, it must not contain the password.
    QVERIFY(!settings.Error.contains(kPassword));
    QCOMPARE(settings.Account.Host, host);
    // Port is checked after an int conversion, so it can be compared with the int column.
    QCOMPARE(int(settings.Account.Port), port);
    QCOMPARE(settings.Account.Tls, tls);
    if (caFileExists)
        QCOMPARE(settings.Account.CaFile, dir.filePath(QStringLiteral("ca.pem")));
}

void TestAlertMailer::errorText_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("detail");
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QString>("host");
    QTest::addColumn<QStringList>("parts");

    const QString host = QStringLiteral("mail.example.cn");
    // Each row gives a curl error code, curl's detail text and the server's last reply; the parts
    // must all appear in the resulting text.
    QTest::newRow("refused connection") << int(CURLE_COULDNT_CONNECT)
                                        << QStringLiteral("Failed to connect to mail.example.cn port 25") << QString()
                                        << host
                                        << QStringList{QStringLiteral("无法连接邮件服务器 mail.example.cn:25"),
                                                       QStringLiteral("Failed to connect")};
    QTest::newRow("unknown host") << int(CURLE_COULDNT_RESOLVE_HOST) << QString() << QString() << host
                                  << QStringList{QStringLiteral("找不到邮件服务器"), QStringLiteral("SmtpHost")};
    QTest::newRow("untrusted certificate")
        << int(CURLE_PEER_FAILED_VERIFICATION) << QStringLiteral("SSL certificate problem: self-signed certificate")
        << QString() << host << QStringList{QStringLiteral("证书不受信任"), QStringLiteral("self-signed")};
    // For a missing STARTTLS the text must say the password was not sent either, and point at
    // SmtpTls=none.
    QTest::newRow("no STARTTLS") << int(CURLE_USE_SSL_FAILED) << QStringLiteral("STARTTLS not supported.") << QString()
                                 << host
                                 << QStringList{QStringLiteral("密码也没有发出"), QStringLiteral("SmtpTls=none")};
    QTest::newRow("login refused") << int(CURLE_LOGIN_DENIED) << QStringLiteral("Login denied")
                                   << QStringLiteral("535 5.7.8 Authentication credentials invalid") << host
                                   << QStringList{QStringLiteral("拒绝了账号“alert@example.cn”"),
                                                  QStringLiteral("服务器答复：535 5.7.8")};
    QTest::newRow("recipient refused") << int(CURLE_SEND_ERROR) << QStringLiteral("RCPT failed: 550")
                                       << QStringLiteral("550 5.1.1 No such user") << host
                                       << QStringList{QStringLiteral("拒绝了这封邮件"),
                                                      QStringLiteral("RCPT failed: 550"),
                                                      QStringLiteral("550 5.1.1 No such user")};
    QTest::newRow("connection broken") << int(CURLE_RECV_ERROR) << QStringLiteral("Connection reset") << QString()
                                       << host << QStringList{QStringLiteral("连接中断")};
    QTest::newRow("time-out") << int(CURLE_OPERATION_TIMEDOUT) << QString() << QString() << host
                              << QStringList{QStringLiteral("没有及时响应")};
    // No port is set on the account, yet the text must show the IPv6 host in brackets with port
    // 25.
    QTest::newRow("IPv6 server") << int(CURLE_COULDNT_CONNECT) << QString() << QString() << QStringLiteral("::1")
                                 << QStringList{QStringLiteral("[::1]:25")};
    // An unlisted curl code still gets a general message that includes curl's detail.
    QTest::newRow("anything else") << int(CURLE_FILESIZE_EXCEEDED) << QStringLiteral("too big") << QString() << host
                                   << QStringList{QStringLiteral("无法通过邮件服务器"), QStringLiteral("too big")};
    // A server may echo what it got; none of it reaches the user.
    QTest::newRow("reply echoes the password")
        << int(CURLE_LOGIN_DENIED) << QString() << QStringLiteral("535 bad password ") + kPassword << host
        << QStringList{QStringLiteral("535 bad password ******")};
    QTest::newRow("reply echoes AUTH PLAIN")
        << int(CURLE_LOGIN_DENIED) << QString()
        << QStringLiteral("535 cannot decode ") + QString::fromLatin1(PasswordForms(kUser, kPassword).at(2)) << host
        << QStringList{QStringLiteral("535 cannot decode ******")};
    QTest::newRow("reply echoes AUTH LOGIN")
        << int(CURLE_LOGIN_DENIED) << QString()
        << QStringLiteral("535 ") + QString::fromLatin1(PasswordForms(kUser, kPassword).at(1)) << host
        << QStringList{QStringLiteral("535 ******")};
    QTest::newRow("detail holds the password") << int(CURLE_SEND_ERROR) << QStringLiteral("x ") + kPassword + " y"
                                               << QString() << host << QStringList{QStringLiteral("x ****** y")};
}

void TestAlertMailer::errorText()
{
    QFETCH(int, code);
    QFETCH(QString, detail);
    QFETCH(QString, reply);
    QFETCH(QString, host);
    QFETCH(QStringList, parts);

    // Only Host, User and Password are set; SmtpErrorText is called directly, with no server or
    // mailer involved.
    TSmtpAccount account;
    account.Host = host;
    account.User = kUser;
    account.Password = kPassword;
    const QString text = SmtpErrorText(code, detail, reply, account);
    for (const QString &part : parts)
        QVERIFY2(text.contains(part), qPrintable(text));
    // No form of the password may survive in the text, whether it came from the detail or from the
    // reply.
    for (const QByteArray &form : PasswordForms(kUser, kPassword))
        QVERIFY2(!text.contains(QString::fromLatin1(form)), "the error text holds the password");
}

// Runs the tests under a QCoreApplication with no GUI; the .moc include is needed because the
// Q_OBJECT class is declared in this .cpp.
QTEST_GUILESS_MAIN(TestAlertMailer)
#include "tst_alertmailer.moc"
