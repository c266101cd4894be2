// What the mailer makes of an SMTP server's replies: libcurl parses the protocol; our code keeps
// the reply lines libcurl's debug callback hands over (TSmtpReplyLog, the last error reply) and
// turns a failure into the user's text (SmtpErrorText: the cause, libcurl's error text and that
// reply).
// - The reply log gives the same last error whether the replies come at once or a line at a
//   time, and after Clear as the first time; that error is one line, and it ends with a reply
//   line that has an error code (4xx or 5xx).
// - The failure text never throws, is never empty and never shows the account's password: not as
//   typed and not in the base64 forms a login sends (checked for passwords without the mask's
//   character, '*').
//
// Input: the first byte is the libcurl code. The rest, split at line feeds: the account's
// password, user name and host, libcurl's error text, then the server's replies.

#include "uAlertMailer.h"
#include "uFuzzSupport.h"
#include "uSmtpReplyLog.h"

#include <exception>

namespace {

QString LastErrorOf(const QList<QByteArray> &chunks)
{
    TSmtpReplyLog log;
    for (const QByteArray &chunk : chunks)
        log.Add(chunk);
    return log.LastError();
}

// The replies as libcurl's debug callback hands them over: a line at a time, its line feed kept.
QList<QByteArray> LinesOf(const QByteArray &replies)
{
    QList<QByteArray> lines;
    qsizetype start = 0;
    while (start < replies.size()) {
        const qsizetype end = replies.indexOf('\n', start);
        const qsizetype next = end < 0 ? replies.size() : end + 1;
        lines << replies.sliced(start, next - start);
        start = next;
    }
    return lines;
}

QString CheckReplyLog(const QByteArray &replies)
{
    const QList<QByteArray> lines = LinesOf(replies);
    const QString whole = LastErrorOf({replies});
    if (LastErrorOf(lines) != whole)
        FuzzFail("the last error reply depends on how the replies were handed over", replies);
    TSmtpReplyLog log;
    log.Add(replies);
    log.Clear();
    log.Add(replies);
    if (log.LastError() != whole)
        FuzzFail("the reply log remembers replies from before Clear", replies);
    if (whole.isEmpty())
        return whole;
    if (whole.contains(u'\n'))
        FuzzFail("the last error reply holds a line feed", whole.toUtf8());
    for (const QByteArray &line : lines) {
        const QByteArray text = line.trimmed();
        const bool errorCode = text.startsWith('4') || text.startsWith('5');
        const bool final = text.size() == 3 || (text.size() > 3 && text.at(3) != '-');
        if (errorCode && final && whole.endsWith(QString::fromUtf8(text)))
            return whole;
    }
    FuzzFail("the last error reply does not end with a reply line that has an error code", whole.toUtf8());
}

// The forms of the password a login sends: AUTH PLAIN (with and without an authorization
// identity), AUTH LOGIN, and as typed.
QStringList PasswordForms(const TSmtpAccount &account)
{
    const QByteArray user = account.User.toUtf8();
    const QByteArray password = account.Password.toUtf8();
    return {account.Password, QString::fromLatin1(password.toBase64()),
            QString::fromLatin1(QByteArray('\0' + user + '\0' + password).toBase64()),
            QString::fromLatin1(QByteArray(user + '\0' + user + '\0' + password).toBase64())};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size == 0)
        return 0;
    const int curlCode = data[0];
    const QByteArray rest = FuzzBytes(data + 1, size - 1);
    QList<QByteArray> fields = rest.split('\n');
    const auto next = [&fields] { return fields.isEmpty() ? QByteArray() : fields.takeFirst(); };
    TSmtpAccount account;
    account.Password = QString::fromUtf8(next());
    account.User = QString::fromUtf8(next());
    account.Host = QString::fromUtf8(next());
    const QString curlDetail = QString::fromUtf8(next());
    const QByteArray replies = fields.join('\n');

    const QString serverReply = CheckReplyLog(replies);
    QString text;
    try {
        text = SmtpErrorText(curlCode, curlDetail, serverReply, account);
    } catch (const std::exception &e) {
        FuzzFail("making the failure text threw", e.what());
    }
    if (text.isEmpty())
        FuzzFail("the failure text is empty");
    // The mask is made of '*': a password with one in it can be found again where the mask stands
    // next to text (password "4*", text "44*": "4******"), and that shows nothing of it.
    if (account.Password.isEmpty() || account.Password.contains(u'*'))
        return 0;
    for (const QString &form : PasswordForms(account)) {
        if (text.contains(form))
            FuzzFail("the failure text shows the password", text.toUtf8() + "\n--- in the form:\n" + form.toUtf8());
    }
    return 0;
}
