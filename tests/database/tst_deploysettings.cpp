#include "uCodePage.h"
#include "uDeploySettings.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

#include <sys/stat.h>

class TestDeploySettings : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void codePageSetting_data();
    void codePageSetting();
    void environmentOverridesFile();
    void numbersInTheirRanges_data();
    void numbersInTheirRanges();
    void outOfRangeNumbersAreSaidTogether();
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

namespace {

// Writes Vorla.conf into a fresh application folder; the folder goes with the returned object.
std::unique_ptr<QTemporaryDir> AppDirWithConf(const QByteArray &conf)
{
    auto dir = std::make_unique<QTemporaryDir>();
    qputenv("VORLA_APPDIR", dir->path().toUtf8());
    QFile f(dir->filePath("Vorla.conf"));
    if (!f.open(QIODevice::WriteOnly) || f.write(conf) != conf.size())
        qFatal("cannot write Vorla.conf");
    return dir;
}

const TDeployNumber &NumberNamed(const QString &name)
{
    for (const TDeployNumber *setting : {&DeployNumber::CheckTimeoutMs(), &DeployNumber::UpdateTimeoutMs(),
                                         &DeployNumber::StartPageLifetimeMs(), &DeployNumber::SmtpPort()}) {
        if (setting->Name == name)
            return *setting;
    }
    qFatal("no number setting %s", qPrintable(name));
}

} // namespace

void TestDeploySettings::numbersInTheirRanges_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("env");  // VORLA_<NAME>; empty: not set
    QTest::addColumn<QByteArray>("conf"); // the setting's line in Vorla.conf; empty: none
    QTest::addColumn<int>("value");
    QTest::addColumn<QString>("problem"); // what the user is told; empty: nothing
    QTest::addColumn<bool>("usable");

    const QString check = QStringLiteral("CheckTimeoutMs");
    QTest::newRow("not set") << check << QByteArray() << QByteArray() << 1000 << QString() << true;
    QTest::newRow("set empty") << check << QByteArray(" ") << QByteArray() << 1000 << QString() << true;
    QTest::newRow("in range") << check << QByteArray("250") << QByteArray() << 250 << QString() << true;
    QTest::newRow("lowest") << check << QByteArray("10") << QByteArray() << 10 << QString() << true;
    QTest::newRow("highest, blanks and a sign")
        << check << QByteArray(" +30000 ") << QByteArray() << 30000 << QString() << true;
    QTest::newRow("largest int: the 27 s freeze")
        << check << QByteArray("2147483647") << QByteArray() << 30000
        << "设置 CheckTimeoutMs 的值 2147483647 超出范围 10 到 30000：按 30000 使用。" << true;
    QTest::newRow("zero") << check << QByteArray("0") << QByteArray() << 10
                          << "设置 CheckTimeoutMs 的值 0 超出范围 10 到 30000：按 10 使用。" << true;
    QTest::newRow("negative") << check << QByteArray("-5") << QByteArray() << 10
                              << "设置 CheckTimeoutMs 的值 -5 超出范围 10 到 30000：按 10 使用。" << true;
    QTest::newRow("beyond 64 bits")
        << check << QByteArray("99999999999999999999") << QByteArray() << 30000
        << "设置 CheckTimeoutMs 的值 99999999999999999999 超出范围 10 到 30000：按 30000 使用。" << true;
    QTest::newRow("below 64 bits")
        << check << QByteArray("-99999999999999999999") << QByteArray() << 10
        << "设置 CheckTimeoutMs 的值 -99999999999999999999 超出范围 10 到 30000：按 10 使用。" << true;
    QTest::newRow("not a number") << check << QByteArray("soon") << QByteArray() << 1000
                                  << "设置 CheckTimeoutMs 的值“soon”不是整数：按默认值 1000 使用（范围 10 到 30000）。"
                                  << true;
    QTest::newRow("a fraction") << check << QByteArray("1.5") << QByteArray() << 1000
                                << "设置 CheckTimeoutMs 的值“1.5”不是整数：按默认值 1000 使用（范围 10 到 30000）。"
                                << true;
    QTest::newRow("from the file") << check << QByteArray() << QByteArray("checktimeoutms = 100000") << 30000
                                   << "设置 CheckTimeoutMs 的值 100000 超出范围 10 到 30000：按 30000 使用。" << true;
    QTest::newRow("the environment over the file")
        << check << QByteArray("20") << QByteArray("CheckTimeoutMs=100000") << 20 << QString() << true;

    QTest::newRow("update check: default")
        << "UpdateTimeoutMs" << QByteArray() << QByteArray() << 5000 << QString() << true;
    QTest::newRow("update check: too long")
        << "UpdateTimeoutMs" << QByteArray("3600000") << QByteArray() << 120000
        << "设置 UpdateTimeoutMs 的值 3600000 超出范围 100 到 120000：按 120000 使用。" << true;
    QTest::newRow("start page: default") << "StartPageLifetimeMs" << QByteArray() << QByteArray() << 600000 << QString()
                                         << true;
    QTest::newRow("start page: a day") << "StartPageLifetimeMs" << QByteArray("86400000") << QByteArray() << 86400000
                                       << QString() << true;
    QTest::newRow("start page: a day and a bit")
        << "StartPageLifetimeMs" << QByteArray() << QByteArray("StartPageLifetimeMs=86400001") << 86400000
        << "设置 StartPageLifetimeMs 的值 86400001 超出范围 1000 到 86400000：按 86400000 使用。" << true;
    QTest::newRow("start page: too short")
        << "StartPageLifetimeMs" << QByteArray("1") << QByteArray() << 1000
        << "设置 StartPageLifetimeMs 的值 1 超出范围 1000 到 86400000：按 1000 使用。" << true;

    // A port is no amount: one out of range is refused, not moved to the nearest end.
    QTest::newRow("port: default") << "SmtpPort" << QByteArray() << QByteArray() << 25 << QString() << true;
    QTest::newRow("port: 587") << "SmtpPort" << QByteArray("587") << QByteArray() << 587 << QString() << true;
    QTest::newRow("port: 70000 refused") << "SmtpPort" << QByteArray("70000") << QByteArray() << 25
                                         << "设置 SmtpPort 的值“70000”无效：应是 1 到 65535 之间的整数。" << false;
    QTest::newRow("port: 0 refused") << "SmtpPort" << QByteArray() << QByteArray("SmtpPort=0") << 25
                                     << "设置 SmtpPort 的值“0”无效：应是 1 到 65535 之间的整数。" << false;
    QTest::newRow("port: a name refused") << "SmtpPort" << QByteArray("smtp") << QByteArray() << 25
                                          << "设置 SmtpPort 的值“smtp”无效：应是 1 到 65535 之间的整数。" << false;
}

void TestDeploySettings::numbersInTheirRanges()
{
    QFETCH(QString, name);
    QFETCH(QByteArray, env);
    QFETCH(QByteArray, conf);
    QFETCH(int, value);
    QFETCH(QString, problem);
    QFETCH(bool, usable);

    const auto dir = AppDirWithConf(conf.isEmpty() ? QByteArray() : "[Vorla]\n" + conf + "\n");
    const QByteArray envName = "VORLA_" + name.toUpper().toLatin1();
    if (env.isEmpty())
        qunsetenv(envName);
    else
        qputenv(envName, env);
    const TDeployNumberRead read = ReadDeployNumber(NumberNamed(name));
    const int shortcut = DeployNumberValue(NumberNamed(name));
    qunsetenv(envName);
    qunsetenv("VORLA_APPDIR");
    QCOMPARE(read.Value, value);
    QCOMPARE(read.Problem, problem);
    QCOMPARE(read.Usable, usable);
    QCOMPARE(shortcut, value);
}

// The start says every number that was not used as set, each once, in the order of the settings.
void TestDeploySettings::outOfRangeNumbersAreSaidTogether()
{
    const auto dir = AppDirWithConf("[Vorla]\nSmtpPort=99999\nCheckTimeoutMs=2147483647\nUpdateTimeoutMs=3000\n");
    QCOMPARE(DeployNumberProblems(),
             (QStringList{"设置 CheckTimeoutMs 的值 2147483647 超出范围 10 到 30000：按 30000 使用。",
                          "设置 SmtpPort 的值“99999”无效：应是 1 到 65535 之间的整数。"}));
    qputenv("VORLA_CHECKTIMEOUTMS", "500");
    qputenv("VORLA_SMTPPORT", "2525");
    QCOMPARE(DeployNumberProblems(), QStringList());
    qunsetenv("VORLA_CHECKTIMEOUTMS");
    qunsetenv("VORLA_SMTPPORT");
    qunsetenv("VORLA_APPDIR");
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
