/*
 * Sends alert mails over SMTP through libcurl on one worker thread per mailer. Send composes each
 * message on the caller's thread and pushes it onto the worker's queue, which a mutex guards. Run
 * takes the mails in order, sends each through a single CURL handle that SetUp configured once,
 * and passes the outcome to Report, which queues a signal back to the mailer's thread. Read, Debug
 * and Progress are libcurl callbacks that share the worker's transfer state. StopAndWait drops the
 * queue, makes Progress abort the running transfer and joins the thread.
 */
#include "uAlertMailer.h"

#include "uAppDir.h"
#include "uDeploySettings.h"
#include "uSmtpReplyLog.h"
#include "uTranslate.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QMetaObject>
#include <QRegularExpression>
#include <QUuid>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include <curl/curl.h>

namespace {

// Gives the texts of this file the translation context AlertMailer.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(AlertMailer)
};

const QString kMask = QStringLiteral("******");

QString HostAndPort(const TSmtpAccount &account)
{
    // An IPv6 host needs brackets in the URL: "::1" on port 587 becomes "[::1]:587".
    const QString host = account.Host.contains(u':') ? u'[' + account.Host + u']' : account.Host;
    return host + u':' + QString::number(account.Port);
}

// The forms a password can take on the wire of an SMTP login: base64 for AUTH PLAIN (with and
// without an authorization identity) and AUTH LOGIN, and as typed; longest first, so that a
// form is masked whole before a part of it could be.
QStringList SecretForms(const TSmtpAccount &account)
{
    // An empty password has nothing to mask.
    if (account.Password.isEmpty())
        return {};
    const QByteArray user = account.User.toUtf8();
    const QByteArray password = account.Password.toUtf8();
    QStringList forms = {QString::fromLatin1(QByteArray(user + '\0' + user + '\0' + password).toBase64()),
                         QString::fromLatin1(QByteArray('\0' + user + '\0' + password).toBase64()),
                         QString::fromLatin1(password.toBase64()), account.Password};
    std::stable_sort(forms.begin(), forms.end(),
                     [](const QString &a, const QString &b) { return a.size() > b.size(); });
    return forms;
}

// The CURLcode's cause in words the user can act on.
QString Cause(int curlCode, bool serverRefused, const TSmtpAccount &account)
{
    const QString server = HostAndPort(account);
    switch (curlCode) {
    case CURLE_UNSUPPORTED_PROTOCOL:
    case CURLE_FAILED_INIT:
    case CURLE_OUT_OF_MEMORY:
        return Tr::tr("无法发送警报邮件：邮件组件（libcurl）不能工作。");
    case CURLE_URL_MALFORMAT:
    case CURLE_COULDNT_RESOLVE_HOST:
        return Tr::tr("找不到邮件服务器 %1：请检查 Vorla.conf 中的 SmtpHost。").arg(server);
    case CURLE_COULDNT_CONNECT:
        return Tr::tr("无法连接邮件服务器 %1：服务器没有运行、端口（SmtpPort）不对，或连接被防火墙拦截。").arg(server);
    case CURLE_OPERATION_TIMEDOUT:
        return Tr::tr("邮件服务器 %1 没有及时响应。").arg(server);
    case CURLE_PEER_FAILED_VERIFICATION:
        return Tr::tr("邮件服务器 %1 的证书不受信任，或与服务器名称不符，邮件没有发送。若证书由自己的证书机构签发，"
                      "请在 SmtpCaFile 中指定该机构的证书。")
            .arg(server);
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_CRL_BADFILE:
        return Tr::tr("无法读取 SmtpCaFile 指定的证书文件 %1。").arg(account.CaFile);
    case CURLE_USE_SSL_FAILED:
        return Tr::
            tr("邮件服务器 %1 不支持 STARTTLS，邮件没有发送，密码也没有发出。只有 SmtpTls=none 才允许不加密地发送。")
                .arg(server);
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
        return Tr::tr(
                   "与邮件服务器 %1 建立加密连接失败（SmtpTls=tls 要求服务器在该端口直接使用 TLS，通常是 465 端口）。")
            .arg(server);
    case CURLE_LOGIN_DENIED:
        return Tr::tr("邮件服务器 %1 拒绝了账号“%2”的登录：请检查 SmtpUser 和 SmtpPassword。")
            .arg(server, account.User);
    case CURLE_AUTH_ERROR:
        return Tr::tr("无法登录邮件服务器 %1：它不提供本程序支持的登录方式。").arg(server);
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        // libcurl reports a refused MAIL, RCPT or DATA with the same codes as a broken connection.
        if (serverRefused)
            return Tr::tr("邮件服务器 %1 拒绝了这封邮件，原因见服务器答复。").arg(server);
        return Tr::tr("与邮件服务器 %1 的连接中断，邮件可能没有发送。").arg(server);
    default:
        return Tr::tr("无法通过邮件服务器 %1 发送警报邮件。").arg(server);
    }
}

// One queued mail. Server goes back in the signal, and a non-empty Error is reported unchanged
// without touching libcurl.
struct TOutgoing
{
    QString Server;
    QString Error; // set: fails without a transfer
    TComposedMail Mail;
};

// Deleter for unique_ptr, chosen by overload for the easy handle and for a recipient list.
struct TCurlFree
{
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
    void operator()(curl_slist *list) const { curl_slist_free_all(list); }
};

// A function-local static is initialized once even with concurrent callers; the constructor calls
// this before the worker thread starts.
bool CurlReady()
{
    // Once, before any thread uses libcurl; never cleaned up (other users may be running).
    static const bool ready = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
    return ready;
}

} // namespace

struct TAlertMailer::TWorker
{
    TWorker(TAlertMailer *aOwner, TSmtpAccount aAccount, QString aSettingsError)
        : FOwner(aOwner)
        , FAccount(std::move(aAccount))
        , FSettingsError(std::move(aSettingsError))
    {}

    void Start();
    void Push(TOutgoing &&outgoing);
    void StopAndWait();

    // These three are fixed at construction, so Send reads them on the mailer's thread without the
    // lock.
    TAlertMailer *const FOwner;
    const TSmtpAccount FAccount;
    const QString FSettingsError;

private:
    void Run();
    bool SetUp(CURL *curl);
    QString Transfer(CURL *curl, const TComposedMail &mail);

    static size_t Read(char *buffer, size_t size, size_t count, void *worker);
    static int Debug(CURL *, curl_infotype type, char *data, size_t size, void *worker);
    static int Progress(void *worker, curl_off_t, curl_off_t, curl_off_t, curl_off_t);

    // FLock guards FQueue; FStopping is atomic because Progress and Run also read it during a
    // transfer without the lock.
    std::mutex FLock;
    std::condition_variable FWake;
    std::deque<TOutgoing> FQueue;
    std::atomic<bool> FStopping = false;
    std::thread FThread;

    // State of the transfer in progress; libcurl's callbacks see it (also while it closes the
    // connection at the end of Run, so it lives as long as the worker).
    char FErrorBuffer[CURL_ERROR_SIZE] = {};
    QByteArray FMessage;
    qsizetype FSent = 0;
    TSmtpReplyLog FReplies;
};

void TAlertMailer::TWorker::Push(TOutgoing &&outgoing)
{
    {
        std::lock_guard lock(FLock);
        FQueue.push_back(std::move(outgoing));
    }
    // The notify comes after the lock is released, so the woken worker can take the lock at once.
    FWake.notify_one();
}

void TAlertMailer::TWorker::Start()
{
    FThread = std::thread([this] { Run(); });
}

// Setting FStopping under the lock means the worker's wait cannot miss it; clearing the queue
// drops every mail not yet begun.
void TAlertMailer::TWorker::StopAndWait()
{
    {
        std::lock_guard lock(FLock);
        FStopping = true;
        FQueue.clear();
    }
    FWake.notify_one();
    // join returns only when Run has ended, after any transfer aborted through Progress and after
    // the handle's cleanup has closed the connection.
    FThread.join();
}

void TAlertMailer::TWorker::Run()
{
    // The handle is made on the worker thread and reused for every mail, so the connection can
    // stay open between mails; if it cannot be made or set up, each mail fails with the
    // CURLE_FAILED_INIT text.
    std::unique_ptr<CURL, TCurlFree> curl(CurlReady() ? curl_easy_init() : nullptr);
    const bool ready = curl && SetUp(curl.get());
    for (;;) {
        TOutgoing outgoing;
        {
            std::unique_lock lock(FLock);
            FWake.wait(lock, [this] { return FStopping || !FQueue.empty(); });
            // A stop wins over queued mails.
            if (FStopping)
                break;
            outgoing = std::move(FQueue.front());
            FQueue.pop_front();
        }
        QString error = outgoing.Error;
        if (error.isEmpty() && !ready)
            error = SmtpErrorText(CURLE_FAILED_INIT, QString(), QString(), FAccount);
        if (error.isEmpty())
            error = Transfer(curl.get(), outgoing.Mail);
        // A transfer aborted by Progress, or one that ended while the owner was being destroyed,
        // gets no signal.
        if (FStopping)
            break; // aborted: the owner is going away and wants no signal
        FOwner->Report(outgoing.Server, error);
    }
}

bool TAlertMailer::TWorker::SetUp(CURL *curl)
{
    // Tls selects smtps, with TLS from the first byte; StartTls and None both begin in plain SMTP.
    const QByteArray url = (FAccount.Tls == TSmtpTls::Tls ? "smtps://" : "smtp://") + HostAndPort(FAccount).toUtf8();
    bool ok = curl_easy_setopt(curl, CURLOPT_URL, url.constData()) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps") == CURLE_OK;
    // CURLUSESSL_ALL makes TLS mandatory, so under StartTls a server without STARTTLS ends in
    // CURLE_USE_SSL_FAILED before any login is sent.
    ok = ok
         && curl_easy_setopt(curl, CURLOPT_USE_SSL,
                             long(FAccount.Tls == TSmtpTls::None ? CURLUSESSL_NONE : CURLUSESSL_ALL))
                == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
    // Level 2 requires the certificate to match the host name, not just to be signed by a trusted
    // authority.
    ok = ok && curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
    if (!FAccount.CaFile.isEmpty()) {
        // libcurl copies string options, so the temporary byte arrays may vanish after each call.
        ok = ok && curl_easy_setopt(curl, CURLOPT_CAINFO, FAccount.CaFile.toLocal8Bit().constData()) == CURLE_OK;
        // Only the given certificates, not the system's directory besides.
        ok = ok && curl_easy_setopt(curl, CURLOPT_CAPATH, static_cast<char *>(nullptr)) == CURLE_OK;
    }
    if (!FAccount.User.isEmpty()) {
        ok = ok && curl_easy_setopt(curl, CURLOPT_USERNAME, FAccount.User.toUtf8().constData()) == CURLE_OK;
        ok = ok && curl_easy_setopt(curl, CURLOPT_PASSWORD, FAccount.Password.toUtf8().constData()) == CURLE_OK;
    }
    ok = ok && curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, long(ConnectTimeoutSeconds)) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_TIMEOUT, long(TransferTimeoutSeconds)) == CURLE_OK;
    // Bounds the wait for the reply to QUIT when the connection closes.
    ok = ok && curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(TransferTimeoutSeconds)) == CURLE_OK;
    // NOSIGNAL keeps libcurl from using signals for its time-outs, which a worker thread needs.
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, FErrorBuffer) == CURLE_OK;
    // The debug callback only sees the server's replies; nothing is printed.
    ok = ok && curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &TWorker::Debug) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_DEBUGDATA, this) == CURLE_OK;
    // Progress callbacks are off unless NOPROGRESS is 0; turning them on lets Progress abort a
    // transfer on stop.
    ok = ok && curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &TWorker::Progress) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_XFERINFODATA, this) == CURLE_OK;
    // Uploading through a read function makes libcurl send what Read supplies as the mail's DATA.
    ok = ok && curl_easy_setopt(curl, CURLOPT_UPLOAD, 1L) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_READFUNCTION, &TWorker::Read) == CURLE_OK;
    ok = ok && curl_easy_setopt(curl, CURLOPT_READDATA, this) == CURLE_OK;
    return ok;
}

QString TAlertMailer::TWorker::Transfer(CURL *curl, const TComposedMail &mail)
{
    // curl_slist_append returns the head of the list, a new one only on the first append.
    // Releasing before reset keeps reset from freeing the very list it is about to own, and on
    // failure the list built so far is still owned and freed.
    std::unique_ptr<curl_slist, TCurlFree> recipients;
    for (const QByteArray &address : mail.Recipients) {
        curl_slist *list = curl_slist_append(recipients.get(), QByteArray('<' + address + '>').constData());
        if (!list)
            return SmtpErrorText(CURLE_OUT_OF_MEMORY, QString(), QString(), FAccount);
        (void)recipients.release();
        recipients.reset(list);
    }
    // MAIL_FROM is copied by libcurl, but MAIL_RCPT is not, so the list must live until the
    // transfer ends.
    curl_easy_setopt(curl, CURLOPT_MAIL_FROM, QByteArray('<' + mail.From + '>').constData());
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
    // The handle is reused, so each transfer resets its state: Read starts at byte 0, and old
    // replies and the previous error text are cleared.
    FMessage = mail.Message;
    FSent = 0;
    FReplies.Clear();
    FErrorBuffer[0] = '\0';

    const CURLcode code = curl_easy_perform(curl);
    // Unset before the list is freed on return, so the handle never keeps a dangling pointer.
    curl_easy_setopt(curl, CURLOPT_MAIL_RCPT, nullptr);
    if (code == CURLE_OK)
        return {};
    // The error buffer, when libcurl has filled it, is more specific than the generic text of
    // curl_easy_strerror.
    const QString detail = QString::fromUtf8(FErrorBuffer[0] ? FErrorBuffer : curl_easy_strerror(code)).trimmed();
    return SmtpErrorText(code, detail, FReplies.LastError(), FAccount);
}

size_t TAlertMailer::TWorker::Read(char *buffer, size_t size, size_t count, void *worker)
{
    auto *self = static_cast<TWorker *>(worker);
    // Copies at most the room libcurl offers: a 1000-byte message with a 16384-byte buffer gives
    // 1000 on the first call and 0 on the next, which ends the data.
    const qsizetype n = qMin(qsizetype(size * count), self->FMessage.size() - self->FSent);
    memcpy(buffer, self->FMessage.constData() + self->FSent, size_t(n));
    self->FSent += n;
    return size_t(n);
}

int TAlertMailer::TWorker::Debug(CURL *, curl_infotype type, char *data, size_t size, void *worker)
{
    // Only what the server said: what we send holds the login.
    if (type == CURLINFO_HEADER_IN)
        static_cast<TWorker *>(worker)->FReplies.Add(QByteArray(data, qsizetype(size)));
    // A debug callback must return 0.
    return 0;
}

int TAlertMailer::TWorker::Progress(void *worker, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    // A nonzero return makes curl_easy_perform abort; this is how StopAndWait cuts a running
    // transfer short.
    return static_cast<TWorker *>(worker)->FStopping ? 1 : 0;
}

// An account given without settings carries no error.
TAlertMailer::TAlertMailer(const TSmtpAccount &aAccount, QObject *parent)
    : TAlertMailer(TSmtpAccountSettings{aAccount, QString()}, parent)
{}

TAlertMailer::TAlertMailer(const TSmtpAccountSettings &aSettings, QObject *parent)
    : QObject(parent)
    , FWorker(std::make_unique<TWorker>(this, aSettings.Account, aSettings.Error))
{
    // libcurl is initialized here, on the constructing thread, before the worker thread can call
    // it.
    CurlReady();
    FWorker->Start();
}

// The worker is joined before FWorker is destroyed, so no callback or Report runs afterwards.
TAlertMailer::~TAlertMailer() { FWorker->StopAndWait(); }

bool TAlertMailer::Send(const TAlertMail &aMail)
{
    const TRecipients recipients = ParseRecipients(aMail.Recipients);
    // Only a list with nothing at all in it returns false; a list of malformed entries goes on,
    // fails in ComposeAlertMail and is signalled.
    if (recipients.Addresses.isEmpty() && recipients.Malformed.isEmpty())
        return false;

    TOutgoing outgoing;
    outgoing.Server = aMail.Server;
    // A settings error skips composition entirely, and the worker reports it unchanged.
    outgoing.Error = FWorker->FSettingsError;
    if (outgoing.Error.isEmpty()) {
        TAlertMail mail = aMail;
        if (!mail.SentAt.isValid())
            mail.SentAt = QDateTime::currentDateTime();
        const TSmtpAccount &account = FWorker->FAccount;
        const QString from = account.From.isEmpty() ? account.User : account.From;
        QString domain = from.section(u'@', 1);
        if (domain.isEmpty() || domain.startsWith(u'['))
            domain = QStringLiteral("localhost");
        const QByteArray messageId = (QUuid::createUuid().toString(QUuid::WithoutBraces) + u'@' + domain).toLatin1();
        outgoing.Mail = ComposeAlertMail(mail, from, messageId);
        // A composition error becomes the outgoing error, so the mail fails without a transfer.
        outgoing.Error = outgoing.Mail.Error;
    }
    // The mail is pushed even when it carries an error, so every Send that returns true ends in
    // one signal, in the order of the calls.
    FWorker->Push(std::move(outgoing));
    return true;
}

void TAlertMailer::Report(const QString &server, const QString &error)
{
    // Called on the worker thread; the signals go out on the mailer's own thread.
    QMetaObject::invokeMethod(
        this,
        [this, server, error] {
            if (error.isEmpty())
                Q_EMIT mailSent(server);
            else
                Q_EMIT mailFailed(server, error);
        },
        Qt::QueuedConnection);
}

bool ParseSmtpTls(const QString &text, TSmtpTls *tls)
{
    const QString value = text.trimmed().toLower();
    // An empty value means the default, StartTls; *tls stays untouched when false is returned.
    if (value.isEmpty() || value == u"starttls")
        *tls = TSmtpTls::StartTls;
    else if (value == u"tls")
        *tls = TSmtpTls::Tls;
    else if (value == u"none")
        *tls = TSmtpTls::None;
    else
        return false;
    return true;
}

TSmtpAccountSettings SmtpAccountFromDeploySettings()
{
    TSmtpAccountSettings settings;
    TSmtpAccount &account = settings.Account;
    try {
        account.Host = DeployValue(DeploySetting::SmtpHost()).trimmed();
        // "[::1]" becomes "::1", and HostAndPort adds the brackets back for the URL.
        if (account.Host.startsWith(u'[') && account.Host.endsWith(u']'))
            account.Host = account.Host.mid(1, account.Host.size() - 2);
        account.User = DeployValue(DeploySetting::SmtpUser()).trimmed();
        account.Password = DeployValue(DeploySetting::SmtpPassword());
        account.CaFile = DeployValue(DeploySetting::SmtpCaFile()).trimmed();
        // A relative certificate path is resolved through AppFile before the readability check
        // below.
        if (!account.CaFile.isEmpty() && QFileInfo(account.CaFile).isRelative())
            account.CaFile = AppFile(account.CaFile);
        account.From = DeployValue(DeploySetting::SmtpFrom()).trimmed();

        const QString tls = DeployValue(DeploySetting::SmtpTls());
        const TDeployNumberRead port = ReadDeployNumber(DeployNumber::SmtpPort());
        // Characters that would change the meaning of the URL libcurl is given; a colon only
        // in an IPv6 address.
        static const QRegularExpression badHost(QStringLiteral("[\\s/\\\\?#@%\\[\\]]|[\\x00-\\x1F\\x7F]"));
        static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:.]+$"));

        // The checks run in this order, and only the first problem found becomes the error.
        if (!ParseSmtpTls(tls, &account.Tls))
            settings.Error =
                Tr::tr("设置 SmtpTls 的值“%1”无效：可用 starttls（默认，要求 STARTTLS 加密）、tls（直接 TLS）"
                       "或 none（不加密）。")
                    .arg(tls);
        else if (!port.Usable)
            settings.Error = port.Problem;
        else if (account.Host.isEmpty())
            settings.Error = Tr::tr("没有设置邮件服务器：请在 Vorla.conf 中设置 SmtpHost。");
        else if (badHost.match(account.Host).hasMatch()
                 || (account.Host.contains(u':') && !ipv6.match(account.Host).hasMatch()))
            settings.Error = Tr::tr("设置 SmtpHost 的值“%1”不是主机名或 IP 地址。").arg(account.Host);
        else if (!account.CaFile.isEmpty() && !QFileInfo(account.CaFile).isReadable())
            settings.Error = Tr::tr("设置 SmtpCaFile 指定的证书文件 %1 不存在或无法读取。").arg(account.CaFile);
        // Port is taken only from valid settings; otherwise it keeps its default of 25.
        if (settings.Error.isEmpty())
            account.Port = quint16(port.Value);
    } catch (const std::exception &e) {
        // A deploy read that throws becomes the settings error, so the mailer still starts and
        // every mail fails with this text.
        settings.Error = QString::fromUtf8(e.what());
    }
    return settings;
}

QString SmtpErrorText(int curlCode, const QString &curlDetail, const QString &serverReply, const TSmtpAccount &account)
{
    // A non-empty server reply is what tells Cause that the server refused the mail.
    QString text = Cause(curlCode, !serverReply.isEmpty(), account);
    if (!curlDetail.isEmpty())
        text += u'\n' + Tr::tr("详细信息：%1").arg(curlDetail);
    if (!serverReply.isEmpty())
        text += u'\n' + Tr::tr("服务器答复：%1").arg(serverReply);
    // Masking runs last, over the cause, libcurl's detail and the server reply alike, longest form
    // first.
    for (const QString &secret : SecretForms(account))
        text.replace(secret, kMask);
    return text;
}
