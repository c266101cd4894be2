// Clipboard redirection against a real server: the control offers the local text when the
// session starts and puts the server's text on the local clipboard.

#include "TRdpClient.h"
#include "TRdpTestServer.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class tst_RdpClipboardLive : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void textCrossesBothWays_data();
    void textCrossesBothWays();

private:
    QTemporaryDir FAppDir;
};

void tst_RdpClipboardLive::initTestCase()
{
    QVERIFY(FAppDir.isValid());
    qputenv("VORLA_APPDIR", FAppDir.path().toLocal8Bit());
    TRdpClient::SetCertificateAsker([](const TRdpCertificateQuestion &) { return TRdpCertificateAnswer::AcceptOnce; });

    // The test needs a platform whose clipboard keeps what is set on it.
    QClipboard *clipboard = QGuiApplication::clipboard();
    QVERIFY(clipboard);
    clipboard->setText(QStringLiteral("probe"));
    QCOMPARE(clipboard->text(), QStringLiteral("probe"));
}

void tst_RdpClipboardLive::cleanupTestCase() { TRdpClient::SetCertificateAsker({}); }

void tst_RdpClipboardLive::textCrossesBothWays_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("remote");

    QTest::newRow("chinese") << QStringLiteral("本地 text") << QStringLiteral("远程 text");
    QTest::newRow("beyond the BMP") << QStringLiteral("local 𝄞") << QStringLiteral("remote 😀 x");
}

void tst_RdpClipboardLive::textCrossesBothWays()
{
    QFETCH(QString, local);
    QFETCH(QString, remote);

    TRdpTestServer server;
    server.setExtraArguments({QStringLiteral("--clipboard"), remote});
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    QGuiApplication::clipboard()->setText(local);
    // What the local clipboard held at each change it announced.
    QStringList announced;
    QObject watcher;
    QObject::connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, &watcher,
                     [&announced] { announced << QGuiApplication::clipboard()->text(); });

    TRdpClient client;
    client.Server = server.host();
    client.AdvancedSettings().RDPPort = server.port();
    client.AdvancedSettings().RedirectClipboard = true;
    client.DesktopWidth = 640;
    client.DesktopHeight = 480;
    QSignalSpy connected(&client, &TRdpClient::OnConnected);
    QSignalSpy disconnected(&client, &TRdpClient::OnDisconnected);
    client.Connect();
    QTRY_COMPARE_WITH_TIMEOUT(connected.count(), 1, 20000);

    QVERIFY2(server.waitForLine(QStringLiteral("CLIENT_CLIPBOARD ") + local),
             qPrintable(server.outputLines().join(QLatin1Char('\n')) + server.errorOutput()));
    QTRY_COMPARE_WITH_TIMEOUT(QGuiApplication::clipboard()->text(), remote, 5000);
    // The change the control made itself has been announced to it as well.
    QTRY_VERIFY_WITH_TIMEOUT(announced.contains(remote), 5000);
    QCOMPARE(disconnected.count(), 0);

    // Text that came from the server is not offered back to it: the next local text is the
    // next one the server hears of.
    const QString next = QStringLiteral("next ") + local;
    QGuiApplication::clipboard()->setText(next);
    QVERIFY2(server.waitForLine(QStringLiteral("CLIENT_CLIPBOARD ") + next),
             qPrintable(server.outputLines().join(QLatin1Char('\n')) + server.errorOutput()));
    const QStringList offered = server.outputLines().filter(QStringLiteral("CLIENT_CLIPBOARD "));
    const QStringList expected{QStringLiteral("CLIENT_CLIPBOARD ") + local, QStringLiteral("CLIENT_CLIPBOARD ") + next};
    QCOMPARE(offered, expected);

    client.Disconnect();
    QTRY_COMPARE_WITH_TIMEOUT(disconnected.count(), 1, 10000);
    QVERIFY(server.waitForLine(QStringLiteral("DISCONNECTED 1")));
    QVERIFY2(server.stop(), qPrintable(server.errorOutput())); // the channel thread ended cleanly
}

QTEST_MAIN(tst_RdpClipboardLive)
#include "tst_rdpclipboard_live.moc"
