// What a hint or a caption shows of a stored text of any length.

#include "uDisplayText.h"

#include <QTest>

class TestDisplayText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void elided_data();
    void elided();
    void tenMegabytesBecomeAHint();
    void breakable_data();
    void breakable();
};

void TestDisplayText::elided_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("maxChars");
    QTest::addColumn<int>("maxLines");
    QTest::addColumn<QString>("shown");
    const QString ell(QChar(0x2026));
    QTest::newRow("empty") << QString() << 5 << 2 << QString();
    QTest::newRow("short") << "abc" << 5 << 2 << "abc";
    QTest::newRow("exactly the limit") << "abcde" << 5 << 2 << "abcde";
    QTest::newRow("one over") << "abcdef" << 5 << 2 << "abcde" + ell;
    QTest::newRow("lines within") << "a\nb" << 50 << 2 << "a\nb";
    QTest::newRow("a line too many") << "a\nb\nc" << 50 << 2 << "a\nb" + ell;
    QTest::newRow("trailing newline is no new line") << "a\nb\n" << 50 << 2 << "a\nb\n";
    QTest::newRow("lines not counted") << "a\nb\nc" << 50 << -1 << "a\nb\nc";
    QTest::newRow("characters first") << "abc\nd\ne" << 2 << 2 << "ab" + ell;
    // U+1F310 is two UTF-16 units; the cut never splits them.
    QTest::newRow("surrogate pair at the cut") << QString::fromUtf8("ab\xF0\x9F\x8C\x90") << 3 << -1 << "ab" + ell;
    QTest::newRow("surrogate pair within")
        << QString::fromUtf8("ab\xF0\x9F\x8C\x90") << 4 << -1 << QString::fromUtf8("ab\xF0\x9F\x8C\x90");
}

void TestDisplayText::elided()
{
    QFETCH(QString, text);
    QFETCH(int, maxChars);
    QFETCH(int, maxLines);
    QFETCH(QString, shown);
    QCOMPARE(DisplayText::Elided(text, maxChars, maxLines), shown);
}

void TestDisplayText::tenMegabytesBecomeAHint()
{
    const QString huge = QString(QStringLiteral("0123456789\n")).repeated(1'000'000);
    const QString hint = DisplayText::Hint(huge);
    QVERIFY(hint.size() <= DisplayText::kHintChars + 1);
    QCOMPARE(hint.count(QLatin1Char('\n')), DisplayText::kHintLines - 1);
    QVERIFY(huge.startsWith(hint.chopped(1)));
    const QString caption = DisplayText::Caption(huge);
    QCOMPARE(caption.size(), DisplayText::kCaptionChars + 1);
}

void TestDisplayText::breakable_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("shown"); // "|" stands for the zero-width space
    QTest::newRow("short runs") << "ab cd"
                                << "ab cd";
    QTest::newRow("a run of exactly the limit") << "abcd"
                                                << "abcd";
    QTest::newRow("a long run") << "abcdefghij"
                                << "abcd|efgh|ij";
    QTest::newRow("white space starts a new run") << "abc defgh"
                                                  << "abc defg|h";
    QTest::newRow("no break before white space") << "abcd efgh"
                                                 << "abcd efgh";
    QTest::newRow("surrogate pair kept whole")
        << QString::fromUtf8("abc\xF0\x9F\x8C\x90xy") << QString::fromUtf8("abc\xF0\x9F\x8C\x90|xy");
}

void TestDisplayText::breakable()
{
    QFETCH(QString, text);
    QFETCH(QString, shown);
    QCOMPARE(DisplayText::Breakable(text, 4), QString(shown).replace(QLatin1Char('|'), QChar(0x200B)));
}

QTEST_GUILESS_MAIN(TestDisplayText)
#include "tst_displaytext.moc"
