#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

// The alert mail of the online check: one plain-text mail per server that failed a check.
// Pure composition; TAlertMailer sends what it makes.

struct TAlertMail
{
    QString Recipients; // the address list as the user typed it: "a@x.cn, b@y.cn; c@z.cn"
    QString Server;     // the server as the check window shows it
    QDateTime SentAt;   // when the mail is sent: its Date, in local time
};

// The address list split into addresses. Entries are separated by ',' or ';' with blanks
// around them; an entry is an address ("ops@example.cn"), optionally in angle brackets after a
// name ("值班 <ops@example.cn>"). Empty and blank entries are skipped, repeats (in any case) kept
// once. An entry that is no plain ASCII address (line breaks, blanks or quotes inside, no
// domain, ...) lands in Malformed as typed; such a list is refused as a whole.
struct TRecipients
{
    QStringList Addresses;
    QStringList Malformed;
};
TRecipients ParseRecipients(const QString &text);

// local@domain: a dot-atom local part and a domain of letters, digits and hyphens (or an
// address literal such as [192.0.2.1]), ASCII only, no more than 254 characters.
bool IsMailAddress(const QString &address);

// The fixed texts of the alert.
QString AlertSubject();
QString AlertBody(const QString &server);

struct TComposedMail
{
    QString Error;                // why no mail can be made; the rest is empty then
    QByteArray From;              // envelope sender
    QList<QByteArray> Recipients; // envelope recipients, in the order of the list
    QByteArray Charset;           // "gb2312", or "utf-8" when the server text needs it
    QByteArray Message;           // the whole message, CR LF line ends, 7-bit
};

// The whole message for one alert, from the sender address `from`:
//   Date (mail.SentAt in local time, numeric zone), From, To (every recipient), Subject (RFC 2047
//   encoded word), Message-ID (when messageId is given, without angle brackets), MIME-Version,
//   Content-Type text/plain with the charset, Content-Transfer-Encoding base64; the body is
//   AlertBody(server) and a line end.
// Text goes out in GB2312; when the server text has a character GB2312 cannot hold, the whole
// mail is UTF-8 instead. Nothing from the input reaches a header unchecked: addresses are
// validated (an entry with a line break is malformed) and control characters are stripped from
// the server text, so no input can add a header. Errors: no recipient, a malformed recipient, a
// sender that is no address, an invalid time.
TComposedMail ComposeAlertMail(const TAlertMail &mail, const QString &from, const QByteArray &messageId = {});

// "Fri, 14 Jun 2024 00:00:00 +0800" (RFC 5322 date-time, English names whatever the locale).
QByteArray MailDate(const QDateTime &dateTime);

// One or more RFC 2047 "B" encoded words for text, each no longer than 75 characters and split
// between characters, joined by CR LF and a blank (folding). Empty when charset ("gb2312",
// "utf-8") cannot hold the text.
QByteArray EncodedWords(const QString &text, const QByteArray &charset);
