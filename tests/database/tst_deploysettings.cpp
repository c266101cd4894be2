#include "uCodePage.h"
#include "uDeploySettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

class TestDeploySettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codePageSetting_data();
    void codePageSetting();
    void environmentOverridesFile();
    void positiveWholeNumbers_data();
    void positiveWholeNumbers();
    void startPagesLieUnderTheSite_data();
    void startPagesLieUnderTheSite();
};

void TestDeploySettings::codePageSetting_data()
{
    QTest::addColumn<QByteArray>("conf"); // empty: no Vorla.conf at all
    QTest::addColumn<QByteArray>("env");
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<bool>("reportsError");
    QTest::newRow("no file") << QByteArray() << QByteArray() << QByteArray("CP936") << false;
    QTest::newRow("file sets it") << QByteArray("[Vorla]\nAnsiCodePage=CP1252\n") << QByteArray()
                                  << QByteArray("CP1252") << false;
    QTest::newRow("names are case-insensitive")
        << QByteArray("[vorla]\nansicodepage = CP1251\n") << QByteArray() << QByteArray("CP1251") << false;
    QTest::newRow("environment") << QByteArray() << QByteArray("CP1250") << QByteArray("CP1250") << false;
    QTest::newRow("unknown code page keeps default")
        << QByteArray("[Vorla]\nAnsiCodePage=NO-SUCH-CP\n") << QByteArray() << QByteArray("CP936") << true;
}

void TestDeploySettings::codePageSetting()
{
    QFETCH(QByteArray, conf);
    QFETCH(QByteArray, env);
    QFETCH(QByteArray, codePage);
    QFETCH(bool, reportsError);

    QTemporaryDir dir;
    qputenv("VORLA_APPDIR", dir.path().toUtf8());
    if (!conf.isEmpty()) {
        QFile f(dir.filePath("Vorla.conf"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(conf);
    }
    if (!env.isEmpty())
        qputenv("VORLA_ANSICODEPAGE", env);
    SetAnsiCodePage("CP936");

    const QString error = ApplyDeploySettings();
    qunsetenv("VORLA_ANSICODEPAGE");
    QCOMPARE(!error.isEmpty(), reportsError);
    if (reportsError)
        QVERIFY2(error.contains("NO-SUCH-CP"), qPrintable(error));
    QCOMPARE(AnsiCodePage(), codePage);
    SetAnsiCodePage("CP936");
}

void TestDeploySettings::environmentOverridesFile()
{
    QTemporaryDir dir;
    qputenv("VORLA_APPDIR", dir.path().toUtf8());
    QFile f(dir.filePath("Vorla.conf"));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("[Vorla]\nSmtpHost=127.0.0.1\nSmtpUser=警报\n");
    f.close();
    QCOMPARE(DeployValue("SmtpUser"), QStringLiteral("警报"));
    QCOMPARE(DeployValue("SmtpHost"), QStringLiteral("127.0.0.1"));
    QCOMPARE(DeployValue("ProductSite", "none"), QStringLiteral("none"));
    qputenv("VORLA_SMTPHOST", "127.0.0.2");
    QCOMPARE(DeployValue("SmtpHost"), QStringLiteral("127.0.0.2"));
    qputenv("VORLA_SMTPHOST", "");
    QCOMPARE(DeployValue("SmtpHost"), QString()); // set but empty still overrides
    qunsetenv("VORLA_SMTPHOST");
}

void TestDeploySettings::positiveWholeNumbers_data()
{
    QTest::addColumn<QByteArray>("setting"); // empty: not set
    QTest::addColumn<int>("expected");
    QTest::newRow("not set") << QByteArray() << 77;
    QTest::newRow("a number") << QByteArray("250") << 250;
    QTest::newRow("zero") << QByteArray("0") << 77;
    QTest::newRow("negative") << QByteArray("-5") << 77;
    QTest::newRow("not a number") << QByteArray("soon") << 77;
}

void TestDeploySettings::positiveWholeNumbers()
{
    QFETCH(QByteArray, setting);
    QFETCH(int, expected);
    if (setting.isEmpty())
        qunsetenv("VORLA_CHECKTIMEOUTMS");
    else
        qputenv("VORLA_CHECKTIMEOUTMS", setting);
    QCOMPARE(DeployPositiveInt(DeploySetting::CheckTimeoutMs(), 77), expected);
    qunsetenv("VORLA_CHECKTIMEOUTMS");
}

void TestDeploySettings::startPagesLieUnderTheSite_data()
{
    QTest::addColumn<QString>("site");
    QTest::addColumn<QStringList>("pages");
    QTest::newRow("host") << "https://vorla.test/"
                          << QStringList{"https://vorla.test/start.php?wnd=1&v=3.0", "https://vorla.test/start/2"};
    QTest::newRow("base address with a path and a port")
        << "http://127.0.0.1:8080/vorla/"
        << QStringList{"http://127.0.0.1:8080/vorla/start.php?wnd=1&v=3.0", "http://127.0.0.1:8080/vorla/start/2"};
    QTest::newRow("no site") << "" << QStringList{};
}

void TestDeploySettings::startPagesLieUnderTheSite()
{
    QFETCH(QString, site);
    QFETCH(QStringList, pages);
    QStringList urls;
    for (const QUrl &url : StartPageUrls(QUrl(site)))
        urls << url.toString();
    QCOMPARE(urls, pages);
}

QTEST_GUILESS_MAIN(TestDeploySettings)
#include "tst_deploysettings.moc"
