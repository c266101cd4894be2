/*
 * Checks the conversions between QString and code-page bytes. ToAnsi and FromAnsi follow a
 * process-wide ANSI code page set by SetAnsiCodePage. ToCodePage and FromCodePage take the code
 * page as an argument, and ToCodePage gives no value when the text does not fit. A character the
 * code page cannot hold becomes one '?', and bytes it cannot read become U+FFFD. Every slot
 * expects CP936 at its start, and cleanup sets it back after each one. Utf8ToAnsi must give the
 * same bytes and the same replaced flag as ToAnsi for every code page listed.
 */
#include "uCodePage.h"

#include <QTest>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

class TestCodePage : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup();

    void toAnsi_data();
    void toAnsi();
    void fromAnsi_data();
    void fromAnsi();
    void switchCodePage();
    void unknownCodePage_data();
    void unknownCodePage();
    void concurrentConversions();
    void toCodePage_data();
    void toCodePage();
    void utf8ToAnsiMatchesToAnsi_data();
    void utf8ToAnsiMatchesToAnsi();
};

// The code page is global, so a slot that switches it, or fails partway, would otherwise leave the
// next slot converting with the wrong one.
void TestCodePage::cleanup() { SetAnsiCodePage("CP936"); }

void TestCodePage::toAnsi_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray();
    QTest::newRow("ascii") << QStringLiteral("abc 123") << QByteArray("abc 123");
    QTest::newRow("Chinese") << QStringLiteral("中文") << QByteArray("\xD6\xD0\xCE\xC4");
    // A character outside the BMP takes two UTF-16 units but is one character, and it becomes a
    // single '?'; a lone surrogate also becomes one.
    QTest::newRow("outside the BMP") << QStringLiteral("a😀b") << QByteArray("a?b");
    QTest::newRow("not in GBK") << QStringLiteral("x\u0E01y") << QByteArray("x?y");
    QTest::newRow("lone surrogate") << (QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")) << QByteArray("a?b");
    // The explicit size 4 keeps the zero byte, which the constructor without a size would stop at.
    // The zero character goes through as a zero byte.
    QTest::newRow("embedded zero") << (QStringLiteral("a") + QChar(0) + QStringLiteral("中"))
                                   << QByteArray("a\0\xD6\xD0", 4);
    // 5000 characters check that long input is converted in full, each character to the same two
    // bytes.
    QTest::newRow("long") << QString(5000, QChar(0x4E2D)) << QByteArray("\xD6\xD0").repeated(5000);
    // iconv drops these without a word; they must show as lost like any other.
    QTest::newRow("tag character") << (QStringLiteral("tag") + QString::fromUcs4(U"\U000E0001") + QStringLiteral("x"))
                                   << QByteArray("tag?x");
}

void TestCodePage::toAnsi()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);

    // Comparing hex strings makes a failure print readable bytes.
    QCOMPARE(ToAnsi(text).toHex(), bytes.toHex());
}

void TestCodePage::fromAnsi_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("text");

    const QChar bad(QChar::ReplacementCharacter);
    QTest::newRow("empty") << QByteArray() << QString();
    QTest::newRow("Chinese") << QByteArray("\xD6\xD0\xCE\xC4") << QStringLiteral("中文");
    // The literal is split so that b is not read as part of the \xFF escape, because a hex escape
    // takes every hex digit that follows it.
    QTest::newRow("invalid byte") << QByteArray("a\xFF"
                                                "b")
                                  << QStringLiteral("a") + bad + QStringLiteral("b");
    // A lead byte followed by a byte that cannot trail it becomes one U+FFFD, and the space after
    // it is still read.
    QTest::newRow("bad trail byte") << QByteArray("a\x81 b") << QStringLiteral("a") + bad + QStringLiteral(" b");
    QTest::newRow("lead byte at the end") << QByteArray("a\x81") << QStringLiteral("a") + bad;
    QTest::newRow("embedded zero") << QByteArray("a\0b", 3) << QStringLiteral("a") + QChar(0) + QStringLiteral("b");
}

void TestCodePage::fromAnsi()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, text);

    QCOMPARE(FromAnsi(bytes), text);
}

void TestCodePage::switchCodePage()
{
    // This starts from CP936, which cleanup restores. Under CP1252 the Chinese character has no
    // byte and turns into '?'.
    QCOMPARE(AnsiCodePage(), QByteArray("CP936"));
    SetAnsiCodePage("CP1252");
    QCOMPARE(AnsiCodePage(), QByteArray("CP1252"));
    QCOMPARE(ToAnsi(QStringLiteral("é中")), QByteArray("\xE9?"));
    QCOMPARE(FromAnsi("\xE9\x80"), QStringLiteral("é€"));
}

void TestCodePage::unknownCodePage_data()
{
    QTest::addColumn<QByteArray>("name");

    QTest::newRow("made up") << QByteArray("NO-SUCH-CODEPAGE");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("with a suffix") << QByteArray("CP936//TRANSLIT");
}

// Each name must be refused with a std::runtime_error that quotes it, while the code page in force
// stays CP936 and keeps converting.
void TestCodePage::unknownCodePage()
{
    QFETCH(QByteArray, name);

    try {
        SetAnsiCodePage(name);
        // Reached only if SetAnsiCodePage returns, which every row counts as a failure.
        QFAIL("no exception");
    } catch (const std::runtime_error &e) {
        const QByteArray quoted = '"' + name + '"';
        QVERIFY2(QByteArray(e.what()).contains(quoted), e.what());
    }
    QCOMPARE(AnsiCodePage(), QByteArray("CP936"));
    QCOMPARE(ToAnsi(QStringLiteral("中")), QByteArray("\xD6\xD0"));
}

// Four threads each run 500 rounds of ToAnsi and FromAnsi on shared input. A round fails if either
// direction differs, and the emoji has no byte in CP936, so it comes back as '?'.
void TestCodePage::concurrentConversions()
{
    const QString text = QStringLiteral("服务器 server 用户 😀");
    const QByteArray bytes = ToAnsi(text);
    // failures is atomic because all four threads add to it.
    std::atomic<int> failures = 0;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&] {
            for (int i = 0; i < 500; ++i) {
                if (ToAnsi(text) != bytes || FromAnsi(bytes) != QStringLiteral("服务器 server 用户 ?"))
                    ++failures;
            }
        });
    }
    for (std::thread &t : threads)
        t.join();
    QCOMPARE(failures.load(), 0);
}

void TestCodePage::toCodePage_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<bool>("fits");
    QTest::addColumn<QByteArray>("bytes");

    QTest::newRow("empty") << QString() << QByteArray("GB2312") << true << QByteArray();
    QTest::newRow("GB2312") << QStringLiteral("中文a") << QByteArray("GB2312") << true
                            << QByteArray("\xD6\xD0\xCE\xC4"
                                          "a");
    QTest::newRow("not in GB2312") << QStringLiteral("中한") << QByteArray("GB2312") << false << QByteArray();
    // GB2312 and GBK differ here: the same character fails in GB2312 and fits in GBK as two bytes.
    QTest::newRow("in GBK only") << QStringLiteral("镕") << QByteArray("GB2312") << false << QByteArray();
    QTest::newRow("same in GBK") << QStringLiteral("镕") << QByteArray("GBK") << true << QByteArray("\xE9\x46");
    QTest::newRow("outside the BMP") << QStringLiteral("😀") << QByteArray("GB2312") << false << QByteArray();
    QTest::newRow("tag character") << QString::fromUcs4(U"a\U000E007F") << QByteArray("GBK") << false << QByteArray();
}

void TestCodePage::toCodePage()
{
    QFETCH(QString, text);
    QFETCH(QByteArray, codePage);
    QFETCH(bool, fits);
    QFETCH(QByteArray, bytes);

    SetAnsiCodePage("CP1252"); // the ANSI code page plays no part
    const std::optional<QByteArray> converted = ToCodePage(text, codePage);
    // The ANSI code page is set back before the checks, because a failed QCOMPARE returns from the
    // slot at once.
    SetAnsiCodePage("CP936");
    QCOMPARE(converted.has_value(), fits);
    if (fits) {
        QCOMPARE(converted->toHex(), bytes.toHex());
        // Text that fits must also read back unchanged through FromCodePage with the same code
        // page.
        QCOMPARE(FromCodePage(*converted, codePage), text);
    }
}

// Utf8ToAnsi copies ASCII and converts only the other runs, where the code page allows it; it
// must give the bytes of ToAnsi all the same, whatever the code page does with ASCII and state.
void TestCodePage::utf8ToAnsiMatchesToAnsi_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("text");

    const QList<std::pair<const char *, QString>> texts = {
        {"empty", QString()},
        {"ASCII only", QStringLiteral("{\r\n  \"port\": 3389, \"a\\\\b\": \"~\"\r\n}")},
        {"document", QStringLiteral("{\r\n  \"title\": \"服务器 1-2\",\r\n  \"description\": \"说明 3\"\r\n}")},
        {"starts and ends with a run", QStringLiteral("中a文")},
        {"outside every code page", QStringLiteral("a😀b\u0E01c")},
        {"lone surrogate", QStringLiteral("a") + QChar(0xD800) + QStringLiteral("b")},
        {"tag characters", QString::fromUcs4(U"tag\U000E0001x\U000E007F")},
        {"combining marks after ASCII", QStringLiteral("Ve\u0301 a\u0300 u\u031B")},
        {"held back for a combining mark", QStringLiteral("\u00CA\u0304 \u00CA x \u00CA")},
        {"Japanese", QStringLiteral("日本語 text ｶﾅ \u304B\u309A")},
        {"Korean", QStringLiteral("한국어 x 한")},
        {"Traditional Chinese, rare", QStringLiteral("乂 a 夨\n乂 僉 中")},
        {"Vietnamese", QStringLiteral("Tiếng Việt")},
        {"escape and shift bytes", QStringLiteral("\x1B$B\x0E\x0F 中")},
        {"many runs", QStringLiteral("中 a \u00E9 ").repeated(300)},
    };
    // Besides code pages that keep ASCII bytes unchanged, the list has shift-state encodings (the
    // ISO-2022 ones, UTF-7) and encodings whose ASCII bytes differ, such as IBM037 and UTF-16.
    const QList<QByteArray> codePages = {
        "CP936",           "GB18030", "CP1252", "SHIFT_JIS", "EUC-JISX0213", "BIG5-HKSCS", "ISO-2022-JP", "ISO-2022-KR",
        "ISO-2022-CN-EXT", "UTF-7",   "IBM037", "IBM930",    "TCVN5712-1",   "CP1258",     "UTF-16",      "UTF-8"};
    // Every code page is paired with every text, 16 × 15 = 240 rows, each named code page first.
    for (const QByteArray &codePage : codePages) {
        for (const auto &[name, text] : texts)
            QTest::addRow("%s, %s", codePage.constData(), name) << codePage << text;
    }
}

void TestCodePage::utf8ToAnsiMatchesToAnsi()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QString, text);

    SetAnsiCodePage(codePage);
    bool replaced = false;
    const QByteArray expected = ToAnsi(text, &replaced);
    // The flag starts as the opposite of ToAnsi's result, so the check fails if Utf8ToAnsi leaves
    // the flag untouched instead of setting it.
    bool utf8Replaced = !replaced;
    // Hex with spaces makes a mismatch show byte by byte.
    QCOMPARE(Utf8ToAnsi(text.toUtf8(), &utf8Replaced).toHex(' '), expected.toHex(' '));
    QCOMPARE(utf8Replaced, replaced);
}

QTEST_GUILESS_MAIN(TestCodePage)
#include "tst_codepage.moc"
