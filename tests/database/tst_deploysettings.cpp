#include "uCodePage.h"
#include "uDeploySettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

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
    void refusedProductSiteIsExplainedWithoutItsLogin_data();
    void refusedProductSiteIsExplainedWithoutItsLogin();
    void addressesAreShownWithoutUserInfo_data();
    void addressesAreShownWithoutUserInfo();
    void mailPasswordInAFileOthersMayReadIsTold_data();
    void mailPasswordInAFileOthersMayReadIsTold();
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

void TestDeploySettings::refusedProductSiteIsExplainedWithoutItsLogin_data()
{
    QTest::addColumn<QByteArray>("setting"); // empty: not set
    QTest::addColumn<QString>("url");        // empty: refused or not set
    QTest::addColumn<QString>("mentions");   // empty: nothing to tell
    QTest::addColumn<QString>("secret");     // never in any text
    QTest::newRow("not set") << QByteArray() << ""
                             << ""
                             << "";
    QTest::newRow("base address") << QByteArray("http://127.0.0.1:8080/vorla") << "http://127.0.0.1:8080/vorla/"
                                  << ""
                                  << "";
    QTest::newRow("host") << QByteArray("vorla.test") << "https://vorla.test/"
                          << ""
                          << "";
    QTest::newRow("user and password") << QByteArray("http://alert:Hunter2-secret@127.0.0.1:9/x") << ""
                                       << "http://127.0.0.1:9/x"
                                       << "Hunter2";
    QTest::newRow("password with @ and /") << QByteArray("http://me:p@ss/w0rd@127.0.0.1/") << ""
                                           << "http://127.0.0.1/"
                                           << "w0rd";
    QTest::newRow("user name only") << QByteArray("https://alert-user@vorla.test/") << ""
                                    << "https://vorla.test/"
                                    << "alert-user";
    QTest::newRow("host with a login") << QByteArray("me:Hunter2@vorla.test") << ""
                                       << "vorla.test"
                                       << "Hunter2";
    QTest::newRow("other scheme") << QByteArray("ftp://vorla.test/") << ""
                                  << "http"
                                  << "";
    QTest::newRow("query") << QByteArray("https://vorla.test/?a=1") << ""
                           << "https://vorla.test/?a=1"
                           << "";
    QTest::newRow("not a host") << QByteArray("<b>x</b>") << ""
                                << "<b>x</b>"
                                << "";
}

void TestDeploySettings::refusedProductSiteIsExplainedWithoutItsLogin()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, url);
    QFETCH(QString, mentions);
    QFETCH(QString, secret);
    QTemporaryDir dir;
    qputenv("VORLA_APPDIR", dir.path().toUtf8());
    if (setting.isEmpty())
        qunsetenv("VORLA_PRODUCTSITE");
    else
        qputenv("VORLA_PRODUCTSITE", setting);

    const TProductSite site = ReadProductSite();
    const QUrl siteUrl = ProductSiteUrl();
    const QStringList warnings = DeploySettingsWarnings();
    qunsetenv("VORLA_PRODUCTSITE");
    QCOMPARE(site.Url.toString(), url);
    QCOMPARE(siteUrl, site.Url);
    QCOMPARE(site.Refusal.isEmpty(), mentions.isEmpty());
    QCOMPARE(warnings, mentions.isEmpty() ? QStringList() : QStringList{site.Refusal});
    if (!mentions.isEmpty()) {
        QVERIFY2(site.Refusal.contains(mentions), qPrintable(site.Refusal));
        QVERIFY2(site.Refusal.contains("ProductSite"), qPrintable(site.Refusal));
    }
    if (!secret.isEmpty()) {
        QVERIFY2(!site.Refusal.contains(secret), qPrintable(site.Refusal));
        QVERIFY2(!site.Shown.contains(secret), qPrintable(site.Shown));
    }
}

void TestDeploySettings::addressesAreShownWithoutUserInfo_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("shown");
    QTest::newRow("none") << "https://vorla.test/a?b=c#d"
                          << "https://vorla.test/a?b=c#d";
    QTest::newRow("user and password") << "http://u:pw@127.0.0.1:9/x"
                                       << "http://127.0.0.1:9/x";
    QTest::newRow("@ in the password") << "http://u:p@w@host/"
                                       << "http://host/";
    QTest::newRow("/ in the password") << "http://u:p/w@host/"
                                       << "http://host/";
    QTest::newRow("no scheme") << "u:pw@host"
                               << "host";
    QTest::newRow("empty") << ""
                           << "";
}

void TestDeploySettings::addressesAreShownWithoutUserInfo()
{
    QFETCH(QString, address);
    QFETCH(QString, shown);
    QCOMPARE(AddressWithoutUserInfo(address), shown);
}

void TestDeploySettings::mailPasswordInAFileOthersMayReadIsTold_data()
{
    QTest::addColumn<QByteArray>("conf");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("told");
    const QByteArray withPassword("[Vorla]\nSmtpUser=alert\nSmtpPassword=Hunter2-secret\n");
    QTest::newRow("others may read") << withPassword << 0644 << true;
    QTest::newRow("group may read") << withPassword << 0640 << true;
    QTest::newRow("others may write") << withPassword << 0602 << true;
    QTest::newRow("owner only") << withPassword << 0600 << false;
    QTest::newRow("owner may only read") << withPassword << 0400 << false;
    QTest::newRow("no password") << QByteArray("[Vorla]\nSmtpUser=alert\n") << 0644 << false;
    QTest::newRow("empty password") << QByteArray("[Vorla]\nSmtpPassword=\n") << 0644 << false;
    QTest::newRow("password of another section") << QByteArray("[Other]\nSmtpPassword=x\n") << 0644 << false;
}

void TestDeploySettings::mailPasswordInAFileOthersMayReadIsTold()
{
    QFETCH(QByteArray, conf);
    QFETCH(int, mode);
    QFETCH(bool, told);
    QTemporaryDir dir;
    qputenv("VORLA_APPDIR", dir.path().toUtf8());
    const QString path = dir.filePath("Vorla.conf");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(conf);
    f.close();
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);
    // The file holds the password even where the environment gives another one.
    qputenv("VORLA_SMTPPASSWORD", "from-the-environment");

    const QStringList warnings = DeploySettingsWarnings();
    qunsetenv("VORLA_SMTPPASSWORD");
    QCOMPARE(warnings.size(), told ? 1 : 0);
    if (told) {
        QVERIFY2(warnings.first().contains(path), qPrintable(warnings.first()));
        QVERIFY2(warnings.first().contains("chmod 600"), qPrintable(warnings.first()));
        QVERIFY2(!warnings.first().contains("Hunter2"), qPrintable(warnings.first()));
    }
}

QTEST_GUILESS_MAIN(TestDeploySettings)
#include "tst_deploysettings.moc"
