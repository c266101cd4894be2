// The RDP test server and the class that runs it: it listens where it says, presents the
// certificate whose fingerprint it reports, serves connections one after another, ends cleanly,
// and a real client (xfreerdp, when present) sees the disconnect reason it sends.

#include "TRdpTestServer.h"

#include <QCryptographicHash>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

namespace {

// SHA-256 of the certificate's DER bytes, worked out here rather than by openssl.
QString fingerprintOfPem(const QString &path)
{
    // If the file cannot be opened the result is empty, and a comparison with the server's
    // fingerprint then fails.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QByteArray base64;
    bool inside = false;
    // Only the first certificate block is read: the loop ends at its END line, and lines before
    // BEGIN are ignored.
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.startsWith("-----BEGIN CERTIFICATE-----"))
            inside = true;
        else if (line.startsWith("-----END CERTIFICATE-----"))
            break;
        else if (inside)
            base64 += line.trimmed();
    }
    // Decoding the base64 gives the DER bytes. Their 32-byte SHA-256 is printed as colon-separated
    // upper-case pairs after "sha256:", the same form TRdpTestServer::fingerprint() uses.
    const QByteArray digest = QCryptographicHash::hash(QByteArray::fromBase64(base64), QCryptographicHash::Sha256);
    return QStringLiteral("sha256:") + QString::fromLatin1(digest.toHex(':').toUpper());
}

// Why xfreerdp cannot run here, or empty when it can.
const char *xfreerdpMissing()
{
    // The binary is checked before DISPLAY. Returning nullptr when both are present lets callers
    // write the call as a condition.
    if (QStandardPaths::findExecutable(QStringLiteral("xfreerdp")).isEmpty())
        return "xfreerdp is not installed";
    if (qEnvironmentVariableIsEmpty("DISPLAY"))
        return "xfreerdp needs an X display (run the suite under xvfb-run)";
    return nullptr;
}

bool tcpConnects(quint16 port)
{
    QTcpSocket socket;
    socket.connectToHost(QStringLiteral("127.0.0.1"), port);
    // False when nothing accepts the connection within 5 s. The tests use this both to show a
    // server is listening and, after stop(), to show the listener is gone.
    return socket.waitForConnected(5000);
}

// Runs xfreerdp against the server with the given pin; its HOME is a fresh folder so nothing
// is remembered between runs.
class TXfreerdp
{
public:
    void start(const TRdpTestServer &server, const QString &pin, const QStringList &extra = {})
    {
        // A fresh HOME and XDG_CONFIG_HOME for each client object, so xfreerdp finds no settings
        // or known hosts from an earlier run.
        auto environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), FHome.path());
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), FHome.filePath(QStringLiteral("config")));
        FProcess.setProcessEnvironment(environment);
        // Merged channels, so output() holds both standard output and standard error for failure
        // messages.
        FProcess.setProcessChannelMode(QProcess::MergedChannels);
        // The certificate is pinned by fingerprint with deny, so the wrong-pin row fails at TLS
        // instead of waiting for a prompt.
        QStringList arguments = {QStringLiteral("/v:%1:%2").arg(server.host()).arg(server.port()),
                                 QStringLiteral("/cert:deny,fingerprint:") + pin, QStringLiteral("/u:tester"),
                                 QStringLiteral("/p:anything")};
        FProcess.start(QStringLiteral("xfreerdp"), arguments + extra);
    }

    // The exit code, or -1 when it did not end normally within the time.
    int finish(int timeoutMs = 60000)
    {
        // After a timeout the process is killed and reaped before returning -1, so no xfreerdp
        // outlives the test.
        if (!FProcess.waitForFinished(timeoutMs)) {
            FProcess.kill();
            FProcess.waitForFinished();
            return -1;
        }
        // A crash also gives -1, because exitCode() only counts after a normal exit.
        return FProcess.exitStatus() == QProcess::NormalExit ? FProcess.exitCode() : -1;
    }

    QProcess &process() { return FProcess; }
    // readAll() drains the merged channel, so a second call returns only what arrived since the
    // first.
    QString output() { return QString::fromLocal8Bit(FProcess.readAll()); }

private:
    QTemporaryDir FHome;
    QProcess FProcess;
};

} // namespace

class tst_rdptestserver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void listensOnLoopbackAndStopsCleanly();
    void servesConnectionsOneAfterAnother();
    void keepsCertificateAcrossRestartsUntilRenewed();
    void refusesBadMode_data();
    void refusesBadMode();
    void xfreerdpSeesServerReason_data();
    void xfreerdpSeesServerReason();
    void holdKeepsSessionOpen();
};

void tst_rdptestserver::listensOnLoopbackAndStopsCleanly()
{
    TRdpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(server.isRunning());
    QCOMPARE(server.host(), QStringLiteral("127.0.0.1"));
    QVERIFY(server.port() > 0);
    // The LISTENING line must name the same port that start() parsed from it.
    QVERIFY(server.outputLines().contains(QStringLiteral("LISTENING %1").arg(server.port())));

    QVERIFY(QRegularExpression(QStringLiteral("^sha256:([0-9A-F]{2}:){31}[0-9A-F]{2}$"))
                .match(server.fingerprint())
                .hasMatch());
    // Checks the openssl-derived fingerprint against the independent computation above, which
    // catches a wrong regex capture or a wrong format.
    QCOMPARE(server.fingerprint(), fingerprintOfPem(server.certificateFile()));

    QVERIFY(tcpConnects(server.port()));

    // Kept so the check after stop() uses the port the server had.
    const quint16 port = server.port();
    QVERIFY2(server.stop(), qPrintable(server.errorOutput())); // exit code 0 after SIGTERM
    QVERIFY(!server.isRunning());
    // A refused connection shows the program itself is gone, not only the class's view of it.
    QVERIFY(!tcpConnects(port));
}

void tst_rdptestserver::servesConnectionsOneAfterAnother()
{
    TRdpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // Each pass connects, waits for CONNECTION n, sends bytes that are not RDP and then closes
    // when the socket leaves the scope; n = 2 shows a second connection is served after the first
    // ends.
    for (int n = 1; n <= 2; ++n) {
        {
            QTcpSocket socket;
            socket.connectToHost(server.host(), server.port());
            QVERIFY(socket.waitForConnected(5000));
            QVERIFY(server.waitForLine(QStringLiteral("CONNECTION %1").arg(n)));
            socket.write("not RDP at all\r\n\r\n");
            socket.waitForBytesWritten(5000);
        } // a client that gives up; the server must go back to listening
        QVERIFY2(server.waitForLine(QStringLiteral("DISCONNECTED %1").arg(n)),
                 qPrintable(server.outputLines().join(QLatin1Char('\n'))));
    }
    QVERIFY(server.isRunning());
    QVERIFY(server.stop());
}

void tst_rdptestserver::keepsCertificateAcrossRestartsUntilRenewed()
{
    TRdpTestServer server;
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    const QString first = server.fingerprint();
    QVERIFY(server.stop());

    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QCOMPARE(server.fingerprint(), first);
    QVERIFY(tcpConnects(server.port()));

    // Called while the server is still running; the next start() stops it and launches the program
    // with the new files.
    QVERIFY(server.renewCertificate());
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    QVERIFY(server.fingerprint() != first);
    // The new fingerprint must also match the file that certificateFile() now names, so the
    // generation number and the fingerprint stay in step.
    QCOMPARE(server.fingerprint(), fingerprintOfPem(server.certificateFile()));
}

void tst_rdptestserver::refusesBadMode_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("unknown") << QStringLiteral("sleep");
    QTest::newRow("reason without code") << QStringLiteral("reason:");
    QTest::newRow("reason with junk") << QStringLiteral("reason:3x");
    QTest::newRow("negative reason") << QStringLiteral("reason:-1");
}

void tst_rdptestserver::refusesBadMode()
{
    QFETCH(QString, mode);
    TRdpTestServer server(mode);
    // Each of these modes must be refused by the program itself before it listens, and start()
    // must report that it ended with code 2.
    QVERIFY(!server.start());
    QVERIFY2(server.errorString().contains(QStringLiteral("ended with code 2")), qPrintable(server.errorString()));
    QVERIFY(!server.isRunning());
}

void tst_rdptestserver::xfreerdpSeesServerReason_data()
{
    QTest::addColumn<quint32>("reason");
    QTest::addColumn<bool>("pinRight");
    QTest::addColumn<int>("exitCode");
    // reachesReason is whether the server logs its REASON line for the connection; with a wrong
    // pin the session ends at TLS before that.
    QTest::addColumn<bool>("reachesReason");

    // xfreerdp exits with the server's error info for 2..0xC (1 becomes 2, "logoff"),
    // with 32 for the protocol-error range, and with 143 when TLS fails (certificate refused).
    QTest::newRow("idle timeout") << quint32(3) << true << 3 << true;
    QTest::newRow("server denied") << quint32(7) << true << 7 << true;
    QTest::newRow("protocol error") << quint32(0x10C9) << true << 32 << true;
    QTest::newRow("other certificate") << quint32(3) << false << 143 << false;
}

void tst_rdptestserver::xfreerdpSeesServerReason()
{
    if (const char *why = xfreerdpMissing())
        QSKIP(why);
    QFETCH(quint32, reason);
    QFETCH(bool, pinRight);
    QFETCH(int, exitCode);
    QFETCH(bool, reachesReason);

    TRdpTestServer server(TRdpTestServer::reasonMode(reason));
    QVERIFY2(server.start(), qPrintable(server.errorString()));
    // other is never started: renewCertificate() alone makes a certificate and fingerprint, so the
    // pin belongs to a certificate this server never presents.
    TRdpTestServer other;
    QString pin = server.fingerprint();
    if (!pinRight) {
        QVERIFY(other.renewCertificate());
        pin = other.fingerprint();
        QVERIFY(pin != server.fingerprint());
    }

    TXfreerdp client;
    client.start(server, pin);
    const int code = client.finish();
    const QString log = client.output();
    QVERIFY2(code == exitCode, qPrintable(QStringLiteral("xfreerdp exit code %1\n%2").arg(code).arg(log)));
    // Awaited in every row, so the server has seen its single connection end whether TLS failed or
    // the reason was sent.
    QVERIFY(server.waitForLine(QStringLiteral("DISCONNECTED 1")));
    // Compared with reachesReason, so a REASON line that appears when it should not also fails.
    QCOMPARE(server.outputLines().contains(QStringLiteral("REASON 1 %1").arg(reason)), reachesReason);
}

void tst_rdptestserver::holdKeepsSessionOpen()
{
    if (const char *why = xfreerdpMissing())
        QSKIP(why);
    TRdpTestServer server;
    // A short repaint interval, so the five repaints awaited below can arrive within waitForLine's
    // default 10 s.
    server.setExtraArguments({QStringLiteral("--repaint-ms"), QStringLiteral("200")});
    QVERIFY2(server.start(), qPrintable(server.errorString()));

    TXfreerdp client;
    // The window size is given because the test waits for the exact ACTIVATED line that carries
    // it.
    client.start(server, server.fingerprint(), {QStringLiteral("/size:800x600")});
    // 30 s rather than the default, because activation needs xfreerdp to start and finish TLS and
    // the RDP handshake.
    QVERIFY2(server.waitForLine(QStringLiteral("ACTIVATED 1 800x600"), 30000),
             qPrintable(server.outputLines().join(QLatin1Char('\n')) + client.output()));

    // Still there several repaints later, on both sides.
    QVERIFY2(server.waitForLine(QStringLiteral("REPAINTED 1 5")),
             qPrintable(server.outputLines().join(QLatin1Char('\n')) + client.output()));
    // The client is still running after the repaints, and the server has not logged the session's
    // end.
    QCOMPARE(client.process().state(), QProcess::Running);
    QVERIFY(!server.outputLines().contains(QStringLiteral("DISCONNECTED 1")));

    // Stopping the server ends the session it holds and still exits cleanly.
    QVERIFY2(server.stop(), qPrintable(server.errorOutput()));
    // Stopping the server must log the held session's end before the program exits.
    QVERIFY(server.outputLines().contains(QStringLiteral("DISCONNECTED 1")));
    // Any exit code counts; -1 would mean xfreerdp hung past the timeout or crashed after the
    // server went away.
    QVERIFY(client.finish() >= 0);
}

// A GUI-less main is enough here, because the tests use only QProcess and QTcpSocket with blocking
// waits.
QTEST_GUILESS_MAIN(tst_rdptestserver)
#include "tst_rdptestserver.moc"
