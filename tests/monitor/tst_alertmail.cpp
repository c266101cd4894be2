// The alert mail's composition: recipient lists, headers, encodings read back, and input that
// tries to add header fields.
#include "TMailParts.h"
#include "uAlertMail.h"
#include "uCodePage.h"

#include <QTest>

#include <ctime>

namespace {

// The sender address for every test that does not vary the sender.
const QString kFrom = QStringLiteral("alert@example.cn");

// The local zone for one test; the old one comes back at the end of the scope.
class TLocalZone
{
public:
    // Records whether TZ was set at all, so that an empty value and an unset variable are restored
    // differently.
    explicit TLocalZone(const QByteArray &zone)
        : FOld(qgetenv("TZ"))
        , FHadOld(qEnvironmentVariableIsSet("TZ"))
    {
        qputenv("TZ", zone);
        // tzset makes the C library's local-time functions follow the new TZ immediately.
        tzset();
    }
    ~TLocalZone()
    {
        if (FHadOld)
            qputenv("TZ", FOld);
        else
            qunsetenv("TZ");
        // Called again so the restored zone takes effect for the tests that follow.
        tzset();
    }

private:
    QByteArray FOld;
    bool FHadOld;
};

// Fills in a server name and a fixed UTC sending time, so each test varies only what it checks.
TAlertMail Mail(const QString &recipients, const QString &server = QStringLiteral("srv-01"),
                const QDateTime &sentAt = QDateTime(QDate(2024, 6, 14), QTime(9, 41, 7), Qt::UTC))
{
    return TAlertMail{recipients, server, sentAt};
}

} // namespace

class TestAlertMail : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void parseRecipients_data();
    void parseRecipients();
    void mailDate_data();
    void mailDate();
    void headers();
    void dateIsTheTimeOfSending_data();
    void dateIsTheTimeOfSending();
    void encodingsRoundTrip_data();
    void encodingsRoundTrip();
    void longRecipientListIsFolded();
    void encodedWordsSplitBetweenCharacters_data();
    void encodedWordsSplitBetweenCharacters();
    void refused_data();
    void refused();
    void noInputAddsAHeader_data();
    void noInputAddsAHeader();
};

// Commas and semicolons separate entries, and blanks or line breaks around an entry are trimmed.
// "Name <address>" entries are reduced to the address, and any entry that fails the rules goes
// whole into Malformed.
void TestAlertMail::parseRecipients_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("addresses");
    QTest::addColumn<QStringList>("malformed");

    const QStringList none;
    QTest::newRow("empty") << QString() << none << none;
    QTest::newRow("blank") << QStringLiteral("  \t ") << none << none;
    // Separators with nothing between them produce no address and nothing malformed.
    QTest::newRow("only separators") << QStringLiteral(" , ;, ; ") << none << none;
    QTest::newRow("one") << QStringLiteral("ops@example.cn") << QStringList{"ops@example.cn"} << none;
    QTest::newRow("commas") << QStringLiteral("a@example.cn,b@example.org")
                            << QStringList{"a@example.cn", "b@example.org"} << none;
    QTest::newRow("semicolons and blanks around")
        << QStringLiteral("  a@example.cn ;b@example.org ,  c@mail.example.com ; ")
        << QStringList{"a@example.cn", "b@example.org", "c@mail.example.com"} << none;
    QTest::newRow("empty entries between")
        << QStringLiteral("a@example.cn,,;, b@example.org") << QStringList{"a@example.cn", "b@example.org"} << none;
    QTest::newRow("line breaks around an entry") << QStringLiteral("a@example.cn,\r\n b@example.org\r\n")
                                                 << QStringList{"a@example.cn", "b@example.org"} << none;
    QTest::newRow("angle brackets") << QStringLiteral("<a@example.cn>") << QStringList{"a@example.cn"} << none;
    QTest::newRow("name and address") << QStringLiteral("值班 <duty@example.cn>, Ops Team <ops@example.cn>")
                                      << QStringList{"duty@example.cn", "ops@example.cn"} << none;
    QTest::newRow("repeat in another case") << QStringLiteral("a@example.cn, A@Example.CN, b@example.org")
                                            << QStringList{"a@example.cn", "b@example.org"} << none;
    QTest::newRow("atext and sub-domains") << QStringLiteral("first.last+alerts@mail-1.example.co.uk")
                                           << QStringList{"first.last+alerts@mail-1.example.co.uk"} << none;
    // A bracketed address literal and a domain with a single label are both accepted.
    QTest::newRow("address literal and single label") << QStringLiteral("root@[127.0.0.1]; admin@intranet")
                                                      << QStringList{"root@[127.0.0.1]", "admin@intranet"} << none;
    QTest::newRow("no at sign") << QStringLiteral("a@example.cn, nobody") << QStringList{"a@example.cn"}
                                << QStringList{"nobody"};
    QTest::newRow("no domain") << QStringLiteral("a@") << none << QStringList{"a@"};
    QTest::newRow("no local part") << QStringLiteral("@example.cn") << none << QStringList{"@example.cn"};
    QTest::newRow("two at signs") << QStringLiteral("a@b@example.cn") << none << QStringList{"a@b@example.cn"};
    // A blank is not a separator, so the whole text is one malformed entry.
    QTest::newRow("blank separated") << QStringLiteral("a@example.cn b@example.org") << none
                                     << QStringList{"a@example.cn b@example.org"};
    QTest::newRow("double dot") << QStringLiteral("a..b@example.cn, a@example..cn") << none
                                << QStringList{"a..b@example.cn", "a@example..cn"};
    QTest::newRow("hyphen at label end") << QStringLiteral("a@example-.cn") << none << QStringList{"a@example-.cn"};
    QTest::newRow("non-ASCII") << QStringLiteral("张三@example.cn") << none << QStringList{"张三@example.cn"};
    QTest::newRow("unclosed bracket") << QStringLiteral("Ops <ops@example.cn") << none
                                      << QStringList{"Ops <ops@example.cn"};
    // A quoted display name is refused, even though an unquoted name is accepted.
    QTest::newRow("quoted name") << QStringLiteral("\"Ops\" <ops@example.cn>") << none
                                 << QStringList{"\"Ops\" <ops@example.cn>"};
    // A line break inside an entry makes the whole entry malformed, so the text after the break
    // never becomes a field of its own.
    QTest::newRow("line break inside") << QStringLiteral("a@example.cn\r\nBcc: spy@example.org") << none
                                       << QStringList{"a@example.cn\r\nBcc: spy@example.org"};
    QTest::newRow("line break inside brackets")
        << QStringLiteral("<a@example.cn\r\n>") << none << QStringList{"<a@example.cn\r\n>"};
    // 250 letters plus "@example.cn" make 261 characters, which is refused as too long.
    QTest::newRow("too long") << (QString(250, u'a') + QStringLiteral("@example.cn")) << none
                              << QStringList{QString(250, u'a') + QStringLiteral("@example.cn")};
}

void TestAlertMail::parseRecipients()
{
    QFETCH(QString, text);
    QFETCH(QStringList, addresses);
    QFETCH(QStringList, malformed);

    const TRecipients recipients = ParseRecipients(text);
    QCOMPARE(recipients.Addresses, addresses);
    QCOMPARE(recipients.Malformed, malformed);
}

void TestAlertMail::mailDate_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QByteArray>("text");

    const QDate day(2024, 6, 14);
    // 8 * 3600 = 28800 s, written as +0800.
    QTest::newRow("east") << QDateTime(day, QTime(0, 0), Qt::OffsetFromUTC, 8 * 3600)
                          << QByteArray("Fri, 14 Jun 2024 00:00:00 +0800");
    QTest::newRow("UTC") << QDateTime(day, QTime(0, 0), Qt::UTC) << QByteArray("Fri, 14 Jun 2024 00:00:00 +0000");
    // -(3 * 3600 + 1800) = -12600 s, that is 3 h 30 min west, written as -0330.
    QTest::newRow("west, half hour") << QDateTime(QDate(2023, 1, 1), QTime(0, 0), Qt::OffsetFromUTC, -(3 * 3600 + 1800))
                                     << QByteArray("Sun, 01 Jan 2023 00:00:00 -0330");
    // 5 * 3600 + 2700 = 20700 s, that is 5 h 45 min, written as +0545.
    QTest::newRow("quarter hour") << QDateTime(QDate(2025, 12, 8), QTime(0, 0), Qt::OffsetFromUTC, 5 * 3600 + 2700)
                                  << QByteArray("Mon, 08 Dec 2025 00:00:00 +0545");
    // -36000 s is -1000, and the date is a leap day.
    QTest::newRow("time of day kept") << QDateTime(QDate(2024, 2, 29), QTime(23, 5, 9), Qt::OffsetFromUTC, -36000)
                                      << QByteArray("Thu, 29 Feb 2024 23:05:09 -1000");
}

void TestAlertMail::mailDate()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(QByteArray, text);

    // MailDate writes the time in the QDateTime's own offset; it does not convert it to another
    // zone.
    QCOMPARE(MailDate(dateTime), text);
}

void TestAlertMail::headers()
{
    // The message id is given without angle brackets, and the Message-ID field adds them.
    const TComposedMail mail =
        ComposeAlertMail(Mail(QStringLiteral("a@example.cn; 值班 <duty@example.org>")), kFrom, "1234@example.cn");
    QVERIFY2(mail.Error.isEmpty(), qPrintable(mail.Error));
    QCOMPARE(mail.From, QByteArray("alert@example.cn"));
    QCOMPARE(mail.Recipients, (QList<QByteArray>{"a@example.cn", "duty@example.org"}));
    // GB2312 is chosen here because every character of the mail fits in it.
    QCOMPARE(mail.Charset, QByteArray("gb2312"));

    const TMailParts parts = SplitMail(mail.Message);
    QVERIFY(parts.Valid);
    QList<QByteArray> names;
    for (const auto &field : parts.Fields)
        names << field.first;
    // The field names must appear in exactly this order, each once, with no other fields.
    QCOMPARE(names, (QList<QByteArray>{"Date", "From", "To", "Subject", "Message-ID", "MIME-Version", "Content-Type",
                                       "Content-Transfer-Encoding"}));
    QCOMPARE(parts.Value("From"), QByteArray("alert@example.cn"));
    QCOMPARE(AddressesOf(parts.Value("To")), (QStringList{"a@example.cn", "duty@example.org"}));
    // The subject is a single "B" encoded word of AlertSubject's GB2312 bytes.
    QCOMPARE(parts.Value("Subject"),
             QByteArray("=?gb2312?B?") + ToCodePage(AlertSubject(), "GB2312")->toBase64() + "?=");
    QCOMPARE(parts.Value("Message-ID"), QByteArray("<1234@example.cn>"));
    QCOMPARE(parts.Value("MIME-Version"), QByteArray("1.0"));
    QCOMPARE(parts.Value("Content-Type"), QByteArray("text/plain; charset=gb2312"));
    QCOMPARE(parts.Value("Content-Transfer-Encoding"), QByteArray("base64"));

    // 7-bit, CR LF only, short lines.
    for (char c : mail.Message)
        QVERIFY2(uchar(c) < 0x80, "a byte above 7 bits");
    // No doubled CR is allowed, since each line must end in exactly one CR LF.
    QVERIFY(!mail.Message.contains("\r\r"));
    for (const QByteArray &line : mail.Message.split('\n')) {
        // Because the message ends in CR LF, the last part of the split is empty and needs no CR.
        QVERIFY2(line.isEmpty() || line.endsWith('\r') || line == mail.Message.split('\n').constLast(),
                 line.constData());
        // A line may be at most 79 bytes, counting its CR.
        QVERIFY2(line.size() <= 79, line.constData());
    }
    QVERIFY(mail.Message.endsWith("\r\n"));

    // Without an id the field is left out.
    const TComposedMail noId = ComposeAlertMail(Mail(QStringLiteral("a@example.cn")), kFrom);
    // The empty default id leaves the Message-ID field out entirely.
    QVERIFY(SplitMail(noId.Message).Values("Message-ID").isEmpty());
}

void TestAlertMail::dateIsTheTimeOfSending_data()
{
    QTest::addColumn<QByteArray>("zone"); // the local zone of the sending machine
    QTest::addColumn<QDateTime>("sentAt");
    QTest::addColumn<QByteArray>("dateField");

    const auto utc = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::UTC);
    };
    // 09:41:07 UTC plus 8 h gives 17:41:07 +0800.
    QTest::newRow("Shanghai") << QByteArray("Asia/Shanghai") << utc(2024, 6, 14, 9, 41, 7)
                              << QByteArray("Fri, 14 Jun 2024 17:41:07 +0800");
    QTest::newRow("UTC, a second before midnight")
        << QByteArray("UTC") << utc(2024, 1, 2, 23, 59, 59) << QByteArray("Tue, 02 Jan 2024 23:59:59 +0000");
    // 12:00 UTC minus 3 h 30 min gives 08:30 in January; in July the offset is -0230, giving
    // 09:30.
    QTest::newRow("St John's winter") << QByteArray("America/St_Johns") << utc(2024, 1, 15, 12, 0, 0)
                                      << QByteArray("Mon, 15 Jan 2024 08:30:00 -0330");
    QTest::newRow("St John's summer") << QByteArray("America/St_Johns") << utc(2024, 7, 15, 12, 0, 0)
                                      << QByteArray("Mon, 15 Jul 2024 09:30:00 -0230");
    // 18:20:30 UTC plus 5 h 45 min is 00:05:30, already 2 March.
    QTest::newRow("Kathmandu, already the next day")
        << QByteArray("Asia/Kathmandu") << utc(2024, 3, 1, 18, 20, 30) << QByteArray("Sat, 02 Mar 2024 00:05:30 +0545");
    // 03:00 at -0500 is 08:00 UTC, and plus 8 h that is 16:00 in Shanghai.
    QTest::newRow("given in another zone, shown in the local one")
        << QByteArray("Asia/Shanghai") << QDateTime(QDate(2024, 6, 14), QTime(3, 0), Qt::OffsetFromUTC, -5 * 3600)
        << QByteArray("Fri, 14 Jun 2024 16:00:00 +0800");
}

void TestAlertMail::dateIsTheTimeOfSending()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDateTime, sentAt);
    QFETCH(QByteArray, dateField);

    // The zone stays set until the end of this test, so composing the mail sees it.
    TLocalZone local(zone);
    const TComposedMail mail =
        ComposeAlertMail(Mail(QStringLiteral("a@example.cn"), QStringLiteral("s"), sentAt), kFrom);
    QVERIFY2(mail.Error.isEmpty(), qPrintable(mail.Error));
    QCOMPARE(SplitMail(mail.Message).Value("Date"), dateField);
}

void TestAlertMail::encodingsRoundTrip_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("bodyServer"); // the server as the body shows it
    QTest::addColumn<QByteArray>("charset");

    QTest::newRow("host name") << QStringLiteral("srv-01.example.cn") << QStringLiteral("srv-01.example.cn")
                               << QByteArray("gb2312");
    QTest::newRow("address") << QStringLiteral("127.0.0.7:3390") << QStringLiteral("127.0.0.7:3390")
                             << QByteArray("gb2312");
    QTest::newRow("Chinese name") << QStringLiteral("数据库服务器（主）") << QStringLiteral("数据库服务器（主）")
                                  << QByteArray("gb2312");
    QTest::newRow("empty") << QString() << QString() << QByteArray("gb2312");
    // Hangul is outside GB2312, so the whole mail, subject included, falls back to UTF-8.
    QTest::newRow("Korean, not in GB2312")
        << QStringLiteral("서버-01") << QStringLiteral("서버-01") << QByteArray("utf-8");
    QTest::newRow("outside the BMP") << QStringLiteral("db-😀") << QStringLiteral("db-😀") << QByteArray("utf-8");
    // One character that GB2312 lacks is enough to switch the whole mail to UTF-8.
    QTest::newRow("GBK but not GB2312") << QStringLiteral("服务器-镕") << QStringLiteral("服务器-镕")
                                        << QByteArray("utf-8");
    QTest::newRow("line breaks stripped") << QStringLiteral("srv\r\nBcc: spy@example.org\n\t")
                                          << QStringLiteral("srvBcc: spy@example.org") << QByteArray("gb2312");
    // 200 CJK characters still fit GB2312, and the long body must be wrapped into short base64
    // lines.
    QTest::newRow("long name") << QString(200, QChar(0x670D)) << QString(200, QChar(0x670D)) << QByteArray("gb2312");
}

void TestAlertMail::encodingsRoundTrip()
{
    QFETCH(QString, server);
    QFETCH(QString, bodyServer);
    QFETCH(QByteArray, charset);

    const TComposedMail mail = ComposeAlertMail(Mail(QStringLiteral("a@example.cn"), server), kFrom);
    QVERIFY2(mail.Error.isEmpty(), qPrintable(mail.Error));
    QCOMPARE(mail.Charset, charset);
    const TMailParts parts = SplitMail(mail.Message);
    QCOMPARE(CharsetOf(parts.Value("Content-Type")), charset);

    QByteArray subjectCharset;
    // The subject is a fixed text, encoded in the same charset as the body.
    QCOMPARE(DecodeEncodedWords(parts.Value("Subject"), &subjectCharset), QStringLiteral("远程服务器无法连接"));
    QCOMPARE(subjectCharset, charset);
    QCOMPARE(DecodeBase64Body(parts.Body, charset),
             QStringLiteral("远程服务器") + bodyServer + QStringLiteral("无法连接,请检查一下\r\n"));
    for (const QByteArray &line : parts.Body.split('\n'))
        QVERIFY2(line.size() <= 77, line.constData());
}

void TestAlertMail::longRecipientListIsFolded()
{
    QStringList addresses;
    // Each address is 31 characters, so twelve of them joined by ", " exceed a 79-byte line many
    // times over.
    for (int i = 0; i < 12; ++i)
        addresses << QStringLiteral("operator%1@monitoring.example.cn").arg(i);
    const TComposedMail mail = ComposeAlertMail(Mail(addresses.join(QStringLiteral(", "))), kFrom);
    QVERIFY2(mail.Error.isEmpty(), qPrintable(mail.Error));
    QCOMPARE(mail.Recipients.size(), addresses.size());

    const TMailParts parts = SplitMail(mail.Message);
    QCOMPARE(AddressesOf(parts.Value("To")), addresses);
    // The To field is folded after a comma, and the next line starts with a blank; SplitMail's
    // unfolding joins it back for the check above.
    QVERIFY(parts.HeaderText.contains(",\r\n "));
    for (const QByteArray &line : parts.HeaderText.split('\n'))
        QVERIFY2(line.size() <= 79, line.constData());
}

void TestAlertMail::encodedWordsSplitBetweenCharacters_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("charset");

    QTest::newRow("short") << QStringLiteral("远程服务器无法连接") << QByteArray("gb2312");
    QTest::newRow("long Chinese") << QString(80, QChar(0x8FDC)) << QByteArray("gb2312");
    QTest::newRow("long Chinese in UTF-8") << QString(80, QChar(0x8FDC)) << QByteArray("utf-8");
    // Forty emoji are 80 UTF-16 units and 160 UTF-8 bytes; a split that cut one in half would show
    // up as a replacement character.
    QTest::newRow("surrogate pairs") << QStringLiteral("😀").repeated(40) << QByteArray("utf-8");
    QTest::newRow("mixed") << QStringLiteral("server-数据库-").repeated(10) << QByteArray("gb2312");
}

void TestAlertMail::encodedWordsSplitBetweenCharacters()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, charset);

    // The words are separated by blanks, and a word followed by CR LF marks where a fold begins.
    const QByteArray words = EncodedWords(text, charset);
    QVERIFY(!words.isEmpty());
    for (const QByteArray &word : words.split(' ')) {
        const QByteArray bare = word.endsWith("\r\n") ? word.chopped(2) : word;
        // Each word, without its line end, must stay within 75 bytes.
        QVERIFY2(bare.size() <= 75, bare.constData());
        // Each word decodes on its own: no character is cut in two.
        QByteArray wordCharset;
        const QString decoded = DecodeEncodedWords(bare, &wordCharset);
        QVERIFY2(!decoded.contains(QChar::ReplacementCharacter), bare.constData());
        QCOMPARE(wordCharset, charset);
    }
    // Decoding all words together, with the blanks between them dropped, must give back the exact
    // text.
    QCOMPARE(DecodeEncodedWords(words), text);
}

void TestAlertMail::refused_data()
{
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QDateTime>("sentAt");
    QTest::addColumn<QString>("errorPart");

    const QDateTime day(QDate(2024, 6, 14), QTime(8, 0), Qt::UTC);
    // " ; " yields no address, so the mail is refused for having no recipient.
    QTest::newRow("no recipient") << QStringLiteral(" ; ") << kFrom << day << QStringLiteral("没有收件人");
    QTest::newRow("malformed recipient") << QStringLiteral("a@example.cn, b at example.org") << kFrom << day
                                         << QStringLiteral("“b at example.org”");
    QTest::newRow("sender no address") << QStringLiteral("a@example.cn") << QStringLiteral("alert") << day
                                       << QStringLiteral("SmtpFrom");
    QTest::newRow("empty sender") << QStringLiteral("a@example.cn") << QString() << day << QStringLiteral("SmtpFrom");
    // A default QDateTime is invalid, and there would be no Date field to write.
    QTest::newRow("invalid time") << QStringLiteral("a@example.cn") << kFrom << QDateTime() << QStringLiteral("日期");
}

void TestAlertMail::refused()
{
    QFETCH(QString, recipients);
    QFETCH(QString, from);
    QFETCH(QDateTime, sentAt);
    QFETCH(QString, errorPart);

    const TComposedMail mail = ComposeAlertMail(Mail(recipients, QStringLiteral("s"), sentAt), from);
    QVERIFY2(mail.Error.contains(errorPart), qPrintable(mail.Error));
    // A refused mail carries neither a message nor any recipients to send to.
    QVERIFY(mail.Message.isEmpty());
    QVERIFY(mail.Recipients.isEmpty());
}

void TestAlertMail::noInputAddsAHeader_data()
{
    QTest::addColumn<QString>("recipients");
    QTest::addColumn<QString>("server");
    QTest::addColumn<QString>("from");
    QTest::addColumn<QByteArray>("messageId");
    QTest::addColumn<bool>("refused");

    const QString to = QStringLiteral("a@example.cn");
    const QString server = QStringLiteral("srv");
    // A line break in a recipient, the sender or the message id refuses the whole mail; in the
    // server name it is stripped instead and the mail goes out.
    QTest::newRow("recipient") << QStringLiteral("a@example.cn\r\nBcc: spy@example.org") << server << kFrom
                               << QByteArray() << true;
    QTest::newRow("recipient, bare LF") << QStringLiteral("a@example.cn\nBcc: spy@example.org") << server << kFrom
                                        << QByteArray() << true;
    QTest::newRow("recipient name") << QStringLiteral("x\r\nBcc: spy@example.org <a@example.cn>") << server << kFrom
                                    << QByteArray() << true;
    QTest::newRow("sender") << to << server << QStringLiteral("alert@example.cn\r\nBcc: spy@example.org")
                            << QByteArray() << true;
    QTest::newRow("message id") << to << server << kFrom << QByteArray("x@y>\r\nBcc: spy@example.org") << true;
    QTest::newRow("server") << to << QStringLiteral("srv\r\nBcc: spy@example.org\r\n\r\nbody") << kFrom << QByteArray()
                            << false;
    // U+2028 in the server name must not start a header line either.
    QTest::newRow("server, line separator")
        << to << QStringLiteral("srv\u2028Bcc: spy@example.org") << kFrom << QByteArray() << false;
}

void TestAlertMail::noInputAddsAHeader()
{
    QFETCH(QString, recipients);
    QFETCH(QString, server);
    QFETCH(QString, from);
    QFETCH(QByteArray, messageId);
    QFETCH(bool, refused);

    const TComposedMail mail = ComposeAlertMail(Mail(recipients, server), from, messageId);
    QCOMPARE(!mail.Error.isEmpty(), refused);
    QVERIFY(!mail.Message.contains("Bcc"));
    if (refused) {
        QVERIFY(mail.Message.isEmpty());
        // The error text holds no CR or LF even though the input that caused it did.
        QVERIFY2(!mail.Error.contains(u'\r') && !mail.Error.contains(u'\n'), qPrintable(mail.Error));
        return;
    }
    const TMailParts parts = SplitMail(mail.Message);
    // Seven fields: the header list without Message-ID, since no id is given, and no Bcc.
    QCOMPARE(parts.Fields.size(), 7);
    QVERIFY(parts.Values("Bcc").isEmpty());
    const QString body = DecodeBase64Body(parts.Body, mail.Charset);
    // The body's only LF is its last character, so the injected text stayed on the single body
    // line.
    QVERIFY2(body.indexOf(u'\n') == body.size() - 1, qPrintable(body)); // one line
    QVERIFY(body.contains(QStringLiteral("Bcc: spy@example.org")));     // kept as text of the body
}

QTEST_GUILESS_MAIN(TestAlertMail)
#include "tst_alertmail.moc"
