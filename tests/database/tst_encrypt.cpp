#include "uCodePage.h"
#include "uEncrypt.h"

#include <QJsonDocument>
#include <QTest>

#include <stdexcept>

namespace {

TDesKey KeyFromHex(const char *hex)
{
    const QByteArray bytes = QByteArray::fromHex(hex);
    Q_ASSERT(bytes.size() == 8);
    TDesKey key{};
    std::copy(bytes.cbegin(), bytes.cend(), key.begin());
    return key;
}

QString Chars(std::initializer_list<char16_t> units)
{
    QString s;
    for (char16_t u : units)
        s += QChar(u);
    return s;
}

} // namespace

class TestEncrypt : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void desKnownAnswers_data();
    void desKnownAnswers();
    void desRejectsPartialBlocks();

    void foldKey_data();
    void foldKey();

    void encodePassword_data();
    void encodePassword();
    void decodePasswordAccepts_data();
    void decodePasswordAccepts();
    void decodePasswordRejects_data();
    void decodePasswordRejects();
    void decodePasswordErrorHidesText();

    void encryptLength_data();
    void encryptLength();
    void encryptComposition();
    void largeTextMatchesBlockLayer_data();
    void largeTextMatchesBlockLayer();
    void roundTrip_data();
    void roundTrip();
    void wrongKeyGivesNoJson();
    void lineBreakCutsText();
    void zeroBlockInputs_data();
    void zeroBlockInputs();
    void loneLastDigit();
};

// FIPS 81 (appendix B, ECB), NBS SP 500-20 and the worked example of FIPS 46's key schedule;
// keys and blocks written most significant byte first.
void TestEncrypt::desKnownAnswers_data()
{
    QTest::addColumn<QByteArray>("key");
    QTest::addColumn<QByteArray>("plain");
    QTest::addColumn<QByteArray>("cipher");

    const QByteArray nowIsTheTime = QByteArrayLiteral("Now is the time for all ");
    const QByteArray fips81 = QByteArray::fromHex("3FA40E8A984D4815"
                                                  "6A271787AB8883F9"
                                                  "893D51EC4B563B53");
    QTest::newRow("FIPS 81 ECB") << QByteArray("0123456789ABCDEF") << nowIsTheTime << fips81;
    QTest::newRow("FIPS 81 ECB, parity bits flipped") << QByteArray("0022446688AACCEE") << nowIsTheTime << fips81;
    QTest::newRow("key schedule example") << QByteArray("133457799BBCDFF1") << QByteArray::fromHex("0123456789ABCDEF")
                                          << QByteArray::fromHex("85E813540F0AB405");
    QTest::newRow("SP 500-20 variable plaintext, weak key")
        << QByteArray("0101010101010101") << QByteArray::fromHex("8000000000000000")
        << QByteArray::fromHex("95F8A5E5DD31D900");
    QTest::newRow("SP 500-20 variable plaintext, last bit")
        << QByteArray("0101010101010101") << QByteArray::fromHex("0000000000000001")
        << QByteArray::fromHex("166B40B44ABA4BD6");
    QTest::newRow("SP 500-20 variable key")
        << QByteArray("8001010101010101") << QByteArray(8, '\0') << QByteArray::fromHex("95A8D72813DAA94D");
    QTest::newRow("all-zero key, parity ignored")
        << QByteArray("0000000000000000") << QByteArray(8, '\0') << QByteArray::fromHex("8CA64DE9C1B123A7");
}

void TestEncrypt::desKnownAnswers()
{
    QFETCH(QByteArray, key);
    QFETCH(QByteArray, plain);
    QFETCH(QByteArray, cipher);

    const TDesKey k = KeyFromHex(key.constData());
    QCOMPARE(DesEcbEncrypt(k, plain).toHex().toUpper(), cipher.toHex().toUpper());
    QCOMPARE(DesEcbDecrypt(k, cipher), plain);
}

void TestEncrypt::desRejectsPartialBlocks()
{
    const TDesKey key = FoldKey(QStringLiteral("vrdesk"));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DesEcbEncrypt(key, QByteArray(7, 'x')));
    QVERIFY_THROWS_EXCEPTION(std::invalid_argument, DesEcbDecrypt(key, QByteArray(9, 'x')));
    QCOMPARE(DesEcbEncrypt(key, QByteArray()), QByteArray());
}

void TestEncrypt::foldKey_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("folded");

    QTest::newRow("default key") << QStringLiteral("vrdesk") << QByteArray("\0vrdesk\0", 8);
    QTest::newRow("empty") << QString() << QByteArray(8, '\0');
    QTest::newRow("eight letters: eighth goes to byte 0") << QStringLiteral("abcdefgh") << QByteArray("habcdefg");
    // The ninth byte lands on byte 1 again: 'a' + 'i' = 0x61 + 0x69.
    QTest::newRow("nine letters wrap") << QStringLiteral("abcdefghi")
                                       << QByteArray("h\xCA"
                                                     "bcdefg");
    // Byte 1 gets 'z' three times: 3 * 0x7A = 0x16E, kept modulo 256.
    QTest::newRow("sum wraps modulo 256")
        << QStringLiteral("zzzzzzzzzzzzzzzzz") << QByteArray("\xF4\x6E\xF4\xF4\xF4\xF4\xF4\xF4");
    QTest::newRow("code page bytes") << QStringLiteral("中") << QByteArray("\0\xD6\xD0\0\0\0\0\0", 8);
}

void TestEncrypt::foldKey()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, folded);

    const TDesKey k = FoldKey(key);
    QCOMPARE(QByteArray(reinterpret_cast<const char *>(k.data()), 8).toHex(), folded.toHex());
}

void TestEncrypt::encodePassword_data()
{
    QTest::addColumn<QString>("clear");
    QTest::addColumn<QString>("encoded");

    QTest::newRow("empty") << QString() << QString();
    // 'a' ^ 0x5A, 'b' ^ 0x3C, 'c' ^ 0x96
    QTest::newRow("abc") << QStringLiteral("abc") << QStringLiteral("3B5EF5");
    // The table repeats: the ninth character is XORed with the first byte again.
    QTest::newRow("table repeats") << QStringLiteral("aaaaaaaaa") << QStringLiteral("3B5DF76E8019 4CD53B").remove(u' ');
    QTest::newRow("latin-1") << Chars({0xE9, 0xFF}) << QStringLiteral("B3C3");
}

void TestEncrypt::encodePassword()
{
    QFETCH(QString, clear);
    QFETCH(QString, encoded);

    QCOMPARE(EncodePassword(clear), encoded);
    QCOMPARE(DecodePassword(encoded), clear);
}

void TestEncrypt::decodePasswordAccepts_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("clear");

    QTest::newRow("odd length: last character ignored") << QStringLiteral("3B5EF5A") << QStringLiteral("abc");
    QTest::newRow("lone character") << QStringLiteral("Z") << QString();
    QTest::newRow("lower case") << QStringLiteral("3b5ef5") << QStringLiteral("abc");
    // Only the low 8 bits of a character are stored: U+4E2D comes back as '-' (0x2D).
    QTest::newRow("above U+00FF loses high bits") << EncodePassword(QStringLiteral("中x")) << QStringLiteral("-x");
    QTest::newRow("long password") << EncodePassword(QStringLiteral("Pa55-w0rd with spaces & 中文"))
                                   << QStringLiteral("Pa55-w0rd with spaces & ") + Chars({0x2D, 0x87});
}

void TestEncrypt::decodePasswordAccepts()
{
    QFETCH(QString, stored);
    QFETCH(QString, clear);

    QCOMPARE(DecodePassword(stored), clear);
}

void TestEncrypt::decodePasswordRejects_data()
{
    QTest::addColumn<QString>("stored");

    QTest::newRow("ZZ") << QStringLiteral("ZZ");
    QTest::newRow("bad second pair") << QStringLiteral("3B5Z");
    QTest::newRow("sign") << QStringLiteral("+1");
    QTest::newRow("blank") << QStringLiteral(" 1");
    QTest::newRow("prefix") << QStringLiteral("0x3B");
    QTest::newRow("full-width digits") << QStringLiteral("１２");
}

void TestEncrypt::decodePasswordRejects()
{
    QFETCH(QString, stored);

    QVERIFY_THROWS_EXCEPTION(std::runtime_error, DecodePassword(stored));
}

// The stored text may be a password kept in clear by mistake (an old list, a hand-edited
// file): the message must not repeat it.
void TestEncrypt::decodePasswordErrorHidesText()
{
    try {
        DecodePassword(QStringLiteral("3B5EhunTer2"));
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        const QString message = QString::fromUtf8(e.what());
        QVERIFY2(!message.contains(QLatin1String("hun"), Qt::CaseInsensitive)
                     && !message.contains(QLatin1String("Ter2")),
                 qPrintable(message));
        QVERIFY2(message.contains(QLatin1String("5 and 6")), qPrintable(message));
    }
}

void TestEncrypt::encryptLength_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("hexLength");

    QTest::newRow("empty") << QString() << 16;
    QTest::newRow("1 char") << QStringLiteral("x") << 16;
    QTest::newRow("8 chars") << QStringLiteral("12345678") << 16;
    QTest::newRow("9 chars") << QStringLiteral("123456789") << 32;
    QTest::newRow("4 Chinese chars, 8 bytes") << QStringLiteral("中文服务") << 16;
    QTest::newRow("5 Chinese chars, 10 bytes") << QStringLiteral("中文服务器") << 32;
}

void TestEncrypt::encryptLength()
{
    QFETCH(QString, text);
    QFETCH(int, hexLength);

    const QString hex = EncryptText(text);
    QCOMPARE(hex.size(), hexLength);
    QCOMPARE(hex, hex.toUpper());
    QVERIFY(!QByteArray::fromHex(hex.toLatin1()).isEmpty());
}

// The text cipher is the block layer over the folded key, the code page bytes padded with
// zeros, and upper-case hex; the empty key means the built-in one.
void TestEncrypt::encryptComposition()
{
    const QString text = QStringLiteral("{\"a\": \"中文\"}");
    QByteArray blocks = QByteArrayLiteral("{\"a\": \"\xD6\xD0\xCE\xC4\"}");
    blocks.append(16 - blocks.size(), '\0');
    const TDesKey vrdesk = KeyFromHex("0076726465736B00");

    const QString expected = QString::fromLatin1(DesEcbEncrypt(vrdesk, blocks).toHex().toUpper());
    QCOMPARE(EncryptText(text), expected);
    QCOMPARE(EncryptText(text, QStringLiteral("vrdesk")), expected);
    QCOMPARE(QString::fromLatin1(kDefaultCipherKey), QStringLiteral("vrdesk"));
}

// Large texts are enciphered in parts on several threads, each part in stretches; the result
// is still the block layer's over the whole padded text.
void TestEncrypt::largeTextMatchesBlockLayer_data()
{
    QTest::addColumn<int>("size");

    QTest::newRow("64 KiB and a byte") << 64 * 1024 + 1;
    QTest::newRow("3 MB and a few bytes") << 3 * 1000 * 1000 + 5;
}

void TestEncrypt::largeTextMatchesBlockLayer()
{
    QFETCH(int, size);

    QByteArray text(size, '\0');
    for (int i = 0; i < size; ++i)
        text[i] = char(0x20 + (qint64(i) * 7919 + i / 8) % 95); // printable: no zero byte ends it
    QByteArray padded = text;
    padded.append((8 - size % 8) % 8, '\0');
    const QByteArray expected = DesEcbEncrypt(KeyFromHex("0076726465736B00"), padded).toHex().toUpper();
    QCOMPARE(EncryptAnsiTextHex(text), expected);
    QCOMPARE(DecryptHexToAnsi(expected), text); // deciphered in parts as well
}

void TestEncrypt::roundTrip_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("expected");

    const QString json = QStringLiteral("{\r\n  \"title\": \"服务器\",\r\n  \"port\": 3389\r\n}");
    QTest::newRow("ascii") << QStringLiteral("hello") << QString() << QStringLiteral("hello");
    QTest::newRow("exactly one block") << QStringLiteral("12345678") << QString() << QStringLiteral("12345678");
    QTest::newRow("Chinese JSON") << json << QString() << json;
    QTest::newRow("own key") << json << QStringLiteral("another key") << json;
    QTest::newRow("empty") << QString() << QString() << QString();
    QTest::newRow("not in the code page") << QStringLiteral("a😀b") << QString() << QStringLiteral("a?b");
    QTest::newRow("zero character ends the text")
        << QStringLiteral("ab") + QChar(0) + QStringLiteral("cd") << QString() << QStringLiteral("ab");
}

void TestEncrypt::roundTrip()
{
    QFETCH(QString, text);
    QFETCH(QString, key);
    QFETCH(QString, expected);

    QCOMPARE(DecryptText(EncryptText(text, key), key), expected);
}

void TestEncrypt::wrongKeyGivesNoJson()
{
    const QString json = QStringLiteral("{\"ID Cards\": {\"title\": \"用户\"}, \"n\": [1, 2, 3]}");
    const QString hex = EncryptText(json);
    QCOMPARE(DecryptText(hex), json);

    for (const QString &key : {QStringLiteral("vrdesK"), QStringLiteral("other")}) {
        const QString wrong = DecryptText(hex, key);
        QVERIFY(wrong != json);
        QJsonParseError error;
        QJsonDocument::fromJson(wrong.toUtf8(), &error);
        QVERIFY2(error.error != QJsonParseError::NoError, qPrintable(key));
    }
}

void TestEncrypt::lineBreakCutsText()
{
    const QString text = QStringLiteral("ABCDEFGHIJKLMNOP");
    QString hex = EncryptText(text);
    QCOMPARE(hex.size(), 32);
    hex.insert(16, QStringLiteral("\r\n"));

    const QString result = DecryptText(hex);
    QVERIFY2(result.startsWith(QLatin1String("ABCDEFGH")), qPrintable(result));
    QVERIFY2(!result.contains(QLatin1String("IJKLMNOP")), qPrintable(result));
}

// Each of these reads as one block of zero bytes.
void TestEncrypt::zeroBlockInputs_data()
{
    QTest::addColumn<QString>("hex");

    QTest::newRow("empty") << QString();
    QTest::newRow("lone zero") << QStringLiteral("0");
    QTest::newRow("one zero pair") << QStringLiteral("00");
    QTest::newRow("not hex") << QStringLiteral("ZZ");
    QTest::newRow("outside Latin-1") << QStringLiteral("中文");
    QTest::newRow("line break") << QStringLiteral("\r\n");
    QTest::newRow("full zero block") << QStringLiteral("0000000000000000");
    QTest::newRow("mixed junk") << QStringLiteral("00\n\rx0 G00-");
}

void TestEncrypt::zeroBlockInputs()
{
    QFETCH(QString, hex);

    QByteArray plain = DesEcbDecrypt(FoldKey(QStringLiteral("vrdesk")), QByteArray(8, '\0'));
    if (const qsizetype zero = plain.indexOf('\0'); zero >= 0)
        plain.truncate(zero);
    QCOMPARE(DecryptText(hex), FromAnsi(plain));
}

// A lone last character is read as a hex number of one digit.
void TestEncrypt::loneLastDigit()
{
    for (int i = 0; i < 200; ++i) {
        const QString text = QStringLiteral("text %1").arg(i);
        const QString hex = EncryptText(text);
        if (!hex.endsWith(u'0', Qt::CaseSensitive) && hex.at(hex.size() - 2) == u'0') {
            const QString shortened = hex.left(hex.size() - 2) + hex.back();
            QCOMPARE(DecryptText(shortened), text);
            return;
        }
    }
    QFAIL("no cipher text ending in a byte below 0x10 found");
}

QTEST_GUILESS_MAIN(TestEncrypt)
#include "tst_encrypt.moc"
