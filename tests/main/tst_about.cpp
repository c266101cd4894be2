/*
 * Tests the About box's product-site link and its dialog. The site comes from VORLA_PRODUCTSITE,
 * and ProductSiteUrl either turns it into an http or https address ending in a slash or gives an
 * empty URL. init gives each test function a fresh temporary program folder, and cleanup unsets
 * both variables so no setting reaches the next row. siteLinks checks the URL and then the dialog
 * built from it. The last test checks that an unreadable configuration gives no site.
 */
#include "ufrmAbout.h"

#include <QDir>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>

class TestAbout : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void siteLinks_data();
    void siteLinks();
    void unreadableConfigurationMeansNoSite();

private:
    // Made in init and dropped in cleanup, so each row starts with an empty program folder.
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestAbout::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    qputenv("VORLA_APPDIR", FDir->path().toUtf8()); // no Vorla.conf unless a test makes one
    // Unset here as well as in cleanup, so a value from the environment the tests started in
    // cannot decide the "not configured" row.
    qunsetenv("VORLA_PRODUCTSITE");
}

void TestAbout::cleanup()
{
    qunsetenv("VORLA_PRODUCTSITE");
    qunsetenv("VORLA_APPDIR");
    FDir.reset();
}

void TestAbout::siteLinks_data()
{
    QTest::addColumn<QByteArray>("setting"); // empty: not set at all
    QTest::addColumn<QString>("url");        // empty: no link

    // Made-up hosts under the reserved .test domain; nothing is ever opened.
    QTest::newRow("not configured") << QByteArray() << QString();
    QTest::newRow("host") << QByteArray("vorla.test") << "https://vorla.test/";
    QTest::newRow("blanks around the host") << QByteArray("  vorla.test ") << "https://vorla.test/";
    QTest::newRow("upper case host") << QByteArray("Vorla.TEST") << "https://vorla.test/";
    QTest::newRow("path is not a host") << QByteArray("vorla.test/x") << QString();
    QTest::newRow("scheme is not a host") << QByteArray("javascript:alert(1)") << QString();
    QTest::newRow("markup is not a host") << QByteArray("<b>x</b>") << QString();
    QTest::newRow("user part is not a host") << QByteArray("me@vorla.test") << QString();
    QTest::newRow("blank") << QByteArray("   ") << QString();
    QTest::newRow("base address") << QByteArray("http://127.0.0.1:8080") << "http://127.0.0.1:8080/";
    QTest::newRow("base address with a path") << QByteArray("https://vorla.test/sub") << "https://vorla.test/sub/";
    QTest::newRow("other scheme") << QByteArray("ftp://vorla.test/") << QString();
    QTest::newRow("user part in an address") << QByteArray("https://me@vorla.test/") << QString();
    QTest::newRow("query in an address") << QByteArray("https://vorla.test/?a=1") << QString();
}

void TestAbout::siteLinks()
{
    QFETCH(QByteArray, setting);
    QFETCH(QString, url);
    // An empty setting leaves the variable unset, since init cleared it.
    if (!setting.isEmpty())
        qputenv("VORLA_PRODUCTSITE", setting);

    QCOMPARE(TfrmAboutBox::ProductSiteUrl().toString(), url);

    TfrmAboutBox box;
    QCOMPARE(box.windowTitle(), QStringLiteral("About"));
    QCOMPARE(box.minimumSize(), QSize(409, 229));
    QCOMPARE(box.maximumSize(), QSize(409, 229));
    auto *icon = box.findChild<QLabel *>(QStringLiteral("imgProgram"));
    QVERIFY(icon);
    QCOMPARE(icon->size(), QSize(85, 85));
    QVERIFY(!icon->pixmap().isNull());

    auto *info = box.findChild<QLabel *>(QStringLiteral("lblInfo"));
    QVERIFY(info);
    const QString html = info->text();
    for (const char *part : {"Vorla远程桌面连接", "批量管理浏览器", "Version 3.0", "官网:"})
        QVERIFY2(html.contains(QString::fromUtf8(part)), part);
    QVERIFY(html.contains(QStringLiteral("font-weight:bold")));
    QVERIFY(!info->openExternalLinks()); // links go through the handler that checks them

    if (url.isEmpty()) {
        QVERIFY2(!html.contains(QStringLiteral("<a ")), qPrintable(html));
        QVERIFY2(!html.contains(QStringLiteral("vorla.test"), Qt::CaseInsensitive), qPrintable(html));
    } else {
        // A valid site appears as exactly two links to the normalised URL. Counting "<a " as two
        // rules out any other link.
        QCOMPARE(html.count(QStringLiteral("href=\"%1\"").arg(url)), 2);
        QCOMPARE(html.count(QStringLiteral("<a ")), 2);
    }
}

void TestAbout::unreadableConfigurationMeansNoSite()
{
    // A Vorla.conf that exists but cannot be read makes the setting unreadable.
    QVERIFY(QDir(FDir->path()).mkdir(QStringLiteral("Vorla.conf")));
    QVERIFY(TfrmAboutBox::ProductSiteUrl().isEmpty());
    TfrmAboutBox box; // must not throw
    auto *info = box.findChild<QLabel *>(QStringLiteral("lblInfo"));
    QVERIFY(info);
    QVERIFY(!info->text().contains(QStringLiteral("<a ")));
}

QTEST_MAIN(TestAbout)
#include "tst_about.moc"
