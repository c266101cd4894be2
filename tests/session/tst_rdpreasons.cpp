// How a session's end is told: the reason OnDisconnected carries and the cause in words.

#include "uRdpReasons.h"
#include "uRdpTypes.h"

#include <QTest>

Q_DECLARE_METATYPE(TRdpEndFacts)

namespace {

TRdpEndFacts lastError(quint32 code, TRdpConnectStage stage = TRdpConnectStage::Negotiation, bool connected = false)
{
    TRdpEndFacts f;
    f.LastError = code;
    f.Stage = stage;
    f.WasConnected = connected;
    return f;
}

} // namespace

class tst_RdpReasons : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void endOf_data();
    void endOf();
    void logonErrorCode_data();
    void logonErrorCode();
};

void tst_RdpReasons::endOf_data()
{
    QTest::addColumn<TRdpEndFacts>("facts");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("hasCause");

    using namespace RdpClientReason;
    TRdpEndFacts ours = lastError(0x2000B);
    ours.OurDisconnect = true;
    QTest::newRow("our disconnect") << ours << 1 << false;
    TRdpEndFacts oursOverTimeout = ours;
    oursOverTimeout.TimedOut = true;
    QTest::newRow("our disconnect wins over the time limit") << oursOverTimeout << 1 << false;
    TRdpEndFacts oursWhileServerSaid = ours;
    oursWhileServerSaid.ErrorInfo = 3;
    QTest::newRow("our disconnect wins over a server reason") << oursWhileServerSaid << 1 << false;

    TRdpEndFacts timedOut = lastError(0x2000B);
    timedOut.TimedOut = true;
    QTest::newRow("time limit") << timedOut << TimedOut << true;

    TRdpEndFacts rejected = lastError(0x20008);
    rejected.CertificateRejected = true;
    QTest::newRow("certificate rejected, TLS failed") << rejected << CertificateRejected << true;

    TRdpEndFacts serverIdle = lastError(0x2000D, TRdpConnectStage::Setup, true);
    serverIdle.ErrorInfo = 3;
    QTest::newRow("server reason: idle time-out") << serverIdle << 3 << false;
    TRdpEndFacts serverLicense;
    serverLicense.ErrorInfo = 0x102;
    serverLicense.WasConnected = true;
    QTest::newRow("server reason: no license") << serverLicense << 0x102 << false;
    TRdpEndFacts protocol;
    protocol.ErrorInfo = 0x10C9;
    QTest::newRow("server reason: protocol range") << protocol << 0x10C9 << false;
    QTest::newRow("server reason from a failed connect") << lastError(0x10007) << 7 << false;

    QTest::newRow("transport lost after connecting")
        << lastError(0x2000D, TRdpConnectStage::Setup, true) << ConnectionLost << true;
    QTest::newRow("refused or unreachable")
        << lastError(0x2000D, TRdpConnectStage::Negotiation) << ConnectFailed << true;
    QTest::newRow("closed during NLA: wrong password")
        << lastError(0x2000D, TRdpConnectStage::Authentication) << AuthenticationFailed << true;
    QTest::newRow("closed during setup") << lastError(0x2000D, TRdpConnectStage::Setup) << ConnectFailed << true;
    QTest::newRow("connect failed") << lastError(0x20006) << ConnectFailed << true;
    QTest::newRow("name not found") << lastError(0x20005) << ConnectFailed << true;
    QTest::newRow("DNS error") << lastError(0x20004) << ConnectFailed << true;
    QTest::newRow("TLS failed") << lastError(0x20008) << TlsFailed << true;
    QTest::newRow("no common security protocol") << lastError(0x2000C) << TlsFailed << true;
    QTest::newRow("authentication failed") << lastError(0x20009) << AuthenticationFailed << true;
    QTest::newRow("logon failure") << lastError(0x20014) << AuthenticationFailed << true;
    QTest::newRow("wrong password") << lastError(0x20015) << AuthenticationFailed << true;
    QTest::newRow("no credentials") << lastError(0x2001B) << AuthenticationFailed << true;
    QTest::newRow("password expired") << lastError(0x2000E) << AuthenticationFailed << true;
    QTest::newRow("account locked out") << lastError(0x20018) << AuthenticationFailed << true;
    QTest::newRow("access denied") << lastError(0x20016) << AuthenticationFailed << true;
    QTest::newRow("cancelled by someone else") << lastError(0x2000B) << ConnectFailed << true;
    QTest::newRow("unknown connect error") << lastError(0x2007F) << ConnectFailed << true;
    QTest::newRow("nothing known, never connected") << TRdpEndFacts() << ConnectFailed << true;
    QTest::newRow("nothing known, was connected")
        << lastError(0, TRdpConnectStage::Setup, true) << ConnectionLost << true;
}

void tst_RdpReasons::endOf()
{
    QFETCH(TRdpEndFacts, facts);
    QFETCH(int, reason);
    QFETCH(bool, hasCause);

    const TRdpEnd end = RdpEndOf(facts);
    QCOMPARE(end.Reason, reason);
    QCOMPARE(!end.Cause.isEmpty(), hasCause);
    if (hasCause) {
        QVERIFY(end.Cause.endsWith(QLatin1Char('.')));
        QVERIFY(!end.Cause.contains(QStringLiteral("ERRCONNECT")));
    }
}

void tst_RdpReasons::logonErrorCode_data()
{
    QTest::addColumn<quint32>("data");
    QTest::addColumn<quint32>("type");
    QTest::addColumn<int>("code");

    QTest::newRow("bad password, session continues") << 0u << 0xFFFFFFFEu << 0;
    QTest::newRow("update password") << 1u << 0xFFFFFFFEu << 1;
    QTest::newRow("other failure") << 2u << 0xFFFFFFFEu << 2;
    QTest::newRow("warning") << 3u << 0xFFFFFFFEu << 3;
    QTest::newRow("session id with continue") << 7u << 0xFFFFFFFEu << -2;
    QTest::newRow("session terminates") << 0u << 0xFFFFFFFDu << -3;
    QTest::newRow("reconnect options") << 5u << 0xFFFFFFFCu << -4;
    QTest::newRow("bump options") << 0u << 0xFFFFFFFBu << -5;
    QTest::newRow("no permission") << 0u << 0xFFFFFFFAu << -6;
    QTest::newRow("disconnect refused") << 0u << 0xFFFFFFF9u << -7;
}

void tst_RdpReasons::logonErrorCode()
{
    QFETCH(quint32, data);
    QFETCH(quint32, type);
    QFETCH(int, code);
    QCOMPARE(RdpLogonErrorCode(data, type), code);
}

QTEST_GUILESS_MAIN(tst_RdpReasons)
#include "tst_rdpreasons.moc"
