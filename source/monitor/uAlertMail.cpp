/*
 * Turns one alert into a complete 7-bit SMTP message together with its envelope sender and
 * recipients. ComposeAlertMail parses the recipient text, then checks recipients, sender, date and
 * Message-ID in that order, and stops at the first failure with only Error set. Otherwise it picks
 * GB2312 for the body and falls back to UTF-8, writes the headers through MailDate, AddressHeader
 * and EncodedWords, and ends with a base64 body. The helpers keep no state, so the functions can
 * be called in any order.
 */
#include "uAlertMail.h"

#include "uCodePage.h"
#include "uTranslate.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QSet>

namespace {

// Gives the texts of this file the translation context AlertMail.
struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(AlertMail)
};

constexpr int kMaxEncodedWord = 75;   // RFC 2047
constexpr int kMaxHeaderLine = 78;    // RFC 5322's recommended line length
constexpr int kBase64LineLength = 76; // RFC 2045

const QByteArray kGb2312 = QByteArrayLiteral("gb2312");
const QByteArray kUtf8 = QByteArrayLiteral("utf-8");

// Line and paragraph separators count as control characters too, so neither can split a header or
// an error message into lines.
bool IsControl(QChar c)
{
    return c.category() == QChar::Other_Control || c == QChar::LineSeparator || c == QChar::ParagraphSeparator;
}

// A text that came from input, made fit to be quoted in an error message on one line.
QString Printable(const QString &text)
{
    QString out;
    // Replacing each control character instead of dropping it keeps the spot of a bad character
    // visible in the message.
    for (QChar c : text)
        out += IsControl(c) ? QChar(0xFFFD) : c;
    return out;
}

// "a@x.cn" from "a@x.cn", "<a@x.cn>" or "name <a@x.cn>"; empty when the entry has another form.
QString AddressOfEntry(const QString &entry)
{
    // A quote or control character anywhere rejects the entry, so neither a quoted display name
    // nor a line break can reach a header.
    for (QChar c : entry) {
        if (IsControl(c) || c == u'"')
            return {};
    }
    // Without a closing bracket the whole entry is taken as the address, and IsMailAddress decides
    // whether it is one.
    if (!entry.endsWith(u'>'))
        return entry;
    const qsizetype open = entry.lastIndexOf(u'<');
    if (open < 0)
        return {};
    const QString name = entry.left(open);
    if (name.contains(u'<') || name.contains(u'>'))
        return {};
    return entry.mid(open + 1, entry.size() - open - 2).trimmed();
}

// A 100-byte body becomes 136 base64 characters, so one line of 76 and one of 60, each ending in
// CR LF.
QByteArray Base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray out;
    for (qsizetype i = 0; i < encoded.size(); i += kBase64LineLength)
        out += encoded.mid(i, kBase64LineLength) + "\r\n";
    return out;
}

// "To: a@x.cn, b@y.cn", folded before an address that would pass the line length.
QByteArray AddressHeader(const QByteArray &name, const QList<QByteArray> &addresses)
{
    QByteArray header = name + ":";
    qsizetype lineLength = header.size();
    for (qsizetype i = 0; i < addresses.size(); ++i) {
        const QByteArray item = addresses[i] + (i + 1 < addresses.size() ? "," : "");
        // A fold comes only before the second or a later address, so one overlong address stays on
        // the first line; the blank each item carries starts the continuation line.
        if (i > 0 && lineLength + 1 + item.size() > kMaxHeaderLine) {
            header += "\r\n";
            lineLength = 0;
        }
        header += " " + item;
        lineLength += 1 + item.size();
    }
    return header + "\r\n";
}

// Unlike Printable, this drops control characters, so the server name enters the body without line
// breaks.
QString StripControls(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (QChar c : text) {
        if (!IsControl(c))
            out += c;
    }
    return out;
}

// The UTF-8 path cannot fail; for any other charset, ToCodePage's empty result means the text does
// not fit.
std::optional<QByteArray> Encode(const QString &text, const QByteArray &charset)
{
    if (charset == kUtf8)
        return text.toUtf8();
    return ToCodePage(text, charset);
}

} // namespace

TRecipients ParseRecipients(const QString &text)
{
    static const QRegularExpression separators(QStringLiteral("[,;]"));
    TRecipients result;
    QSet<QString> seen;
    for (const QString &rawEntry : text.split(separators)) {
        const QString entry = rawEntry.trimmed();
        if (entry.isEmpty())
            continue;
        const QString address = AddressOfEntry(entry);
        // An entry that AddressOfEntry could not read arrives here empty, so it lands in Malformed
        // too.
        if (!IsMailAddress(address)) {
            result.Malformed << entry;
            continue;
        }
        // Repeats are found by the lower-cased address, but the first spelling is the one kept.
        if (seen.contains(address.toLower()))
            continue;
        seen.insert(address.toLower());
        result.Addresses << address;
    }
    return result;
}

bool IsMailAddress(const QString &address)
{
    // atext of RFC 5322 in dot-atoms; labels of letters, digits and inner hyphens.
    static const QRegularExpression pattern(
        QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+(\\.[A-Za-z0-9!#$%&'*+/=?^_`{|}~-]+)*"
                       "@(([A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)*"
                       "|\\[[0-9]{1,3}(\\.[0-9]{1,3}){3}\\])$"));
    // A local part longer than 64 characters is refused before the pattern runs; without an '@',
    // indexOf gives -1 and the pattern then fails.
    if (address.size() > 254 || address.indexOf(u'@') > 64)
        return false;
    return pattern.match(address).hasMatch();
}

QString AlertSubject() { return Tr::tr("远程服务器无法连接"); }

QString AlertBody(const QString &server) { return Tr::tr("远程服务器%1无法连接,请检查一下").arg(server); }

// dayOfWeek runs from 1 (Monday) to 7, and offsetFromUtc is in seconds: 28800 gives 480 minutes
// and "+0800", while -12600 gives -210 minutes and "-0330".
QByteArray MailDate(const QDateTime &dateTime)
{
    static const char *const days[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    static const char *const months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    const int offsetMinutes = dateTime.offsetFromUtc() / 60;
    const int absOffset = qAbs(offsetMinutes);
    return QByteArray(days[date.dayOfWeek() - 1]) + ", " + QByteArray::number(date.day()).rightJustified(2, '0') + ' '
           + months[date.month() - 1] + ' ' + QByteArray::number(date.year()) + ' '
           + time.toString(u"HH:mm:ss").toLatin1() + ' ' + (offsetMinutes < 0 ? '-' : '+')
           + QByteArray::number(absOffset / 60).rightJustified(2, '0')
           + QByteArray::number(absOffset % 60).rightJustified(2, '0');
}

QByteArray EncodedWords(const QString &text, const QByteArray &charset)
{
    const QByteArray prefix = "=?" + charset + "?B?";
    // With "gb2312" the prefix "=?gb2312?B?" has 11 characters, so room is (75 - 11 - 2) / 4 * 3 =
    // 45 bytes; base64 turns them into 60 characters, a word of 73.
    const qsizetype room = (kMaxEncodedWord - prefix.size() - 2) / 4 * 3; // raw bytes a word holds
    QList<QByteArray> words;
    QByteArray chunk;
    for (qsizetype i = 0; i < text.size();) {
        // A surrogate pair is encoded as one character, so its bytes never straddle two words.
        const qsizetype length = text.at(i).isHighSurrogate() && i + 1 < text.size() ? 2 : 1;
        const std::optional<QByteArray> bytes = Encode(text.mid(i, length), charset);
        if (!bytes)
            return {};
        // A word is closed only when the next character would overflow it; the non-empty check
        // keeps a character wider than room from producing an empty word.
        if (!chunk.isEmpty() && chunk.size() + bytes->size() > room) {
            words << prefix + chunk.toBase64() + "?=";
            chunk.clear();
        }
        chunk += *bytes;
        i += length;
    }
    if (!chunk.isEmpty())
        words << prefix + chunk.toBase64() + "?=";
    // Joining with CR LF and a blank folds the Subject header between words.
    return words.join("\r\n ");
}

TComposedMail ComposeAlertMail(const TAlertMail &mail, const QString &from, const QByteArray &messageId)
{
    TComposedMail result;
    // Resetting result first leaves From, Recipients, Charset and Message empty whenever Error is
    // set.
    auto fail = [&result](const QString &error) {
        result = {};
        result.Error = error;
        return result;
    };

    const TRecipients recipients = ParseRecipients(mail.Recipients);
    // One malformed entry refuses the whole list, and every such entry is named, quoted and
    // printable.
    if (!recipients.Malformed.isEmpty()) {
        QStringList quoted;
        for (const QString &entry : recipients.Malformed)
            quoted << QStringLiteral("“%1”").arg(Printable(entry));
        return fail(
            Tr::tr("收件人地址无效：%1。请在检查设置中改正邮件地址（多个地址用逗号分隔）。").arg(quoted.join(u'、')));
    }
    if (recipients.Addresses.isEmpty())
        return fail(Tr::tr("没有收件人：请在检查设置中填写邮件地址。"));
    if (!IsMailAddress(from))
        return fail(Tr::tr("发件人“%1”不是邮件地址：请在 Vorla.conf 中设置 SmtpFrom（或把 SmtpUser 设为邮件地址）。")
                        .arg(Printable(from)));
    if (!mail.SentAt.isValid())
        return fail(Tr::tr("警报邮件没有有效的日期。"));
    // The pattern also accepts an empty id; anything else must be atext, dots and '@', because it
    // goes between angle brackets into a header unchanged.
    static const QRegularExpression atextOnly(QStringLiteral("^[A-Za-z0-9!#$%&'*+/=?^_`{|}~.@-]*$"));
    if (!atextOnly.match(QString::fromLatin1(messageId)).hasMatch())
        return fail(Tr::tr("警报邮件的 Message-ID 无效。"));

    const QString body = AlertBody(StripControls(mail.Server));
    QByteArray charset = kGb2312;
    // The whole body is either GB2312 or UTF-8, and the chosen charset also encodes the Subject
    // and names the Content-Type.
    std::optional<QByteArray> bodyBytes = ToCodePage(body, "GB2312");
    if (!bodyBytes) {
        charset = kUtf8;
        bodyBytes = body.toUtf8();
    }

    // toLatin1 loses nothing here, because IsMailAddress already held the sender and every
    // recipient to ASCII.
    result.From = from.toLatin1();
    for (const QString &address : recipients.Addresses)
        result.Recipients << address.toLatin1();
    result.Charset = charset;

    QByteArray &m = result.Message;
    m += "Date: " + MailDate(mail.SentAt.toLocalTime()) + "\r\n";
    m += "From: " + result.From + "\r\n";
    m += AddressHeader("To", result.Recipients);
    m += "Subject: " + EncodedWords(AlertSubject(), charset) + "\r\n";
    if (!messageId.isEmpty())
        m += "Message-ID: <" + messageId + ">\r\n";
    m += "MIME-Version: 1.0\r\n";
    m += "Content-Type: text/plain; charset=" + charset + "\r\n";
    m += "Content-Transfer-Encoding: base64\r\n";
    m += "\r\n";
    // The CR LF is added before encoding, so the decoded body ends with a line end.
    m += Base64Lines(*bodyBytes + "\r\n");
    return result;
}
