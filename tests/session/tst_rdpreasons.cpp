// How a session's end is told: the reason OnDisconnected (or, for a failure of the client itself,
// OnFatalError) carries and the cause in words.

#include "uRdpReasons.h"
#include "uRdpTypes.h"

#include <QTest>

// Registers TRdpEndFacts with the meta-type system so it can be a QTest data column and be read
// with QFETCH.
Q_DECLARE_METATYPE(TRdpEndFacts)

namespace {

// Builds facts as a failed connect leaves them: the last error code, the stage reached and whether
// the session was ever connected. Every other field stays as TRdpEndFacts default-constructs it.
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
    void fatalReasons_data();
    void fatalReasons();
    void logonErrorCode_data();
    void logonErrorCode();
    void logonRefused_data();
    void logonRefused();
    void connectionDropped_data();
    void connectionDropped();
};

// Each row gives the facts, the reason RdpEndOf must choose, and whether a worded cause comes with
// it. Server reasons and the reason 1 of our own disconnect carry no cause; the client reasons in
// these rows all do.
void tst_RdpReasons::endOf_data()
{
    QTest::addColumn<TRdpEndFacts>("facts");
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("hasCause");

    using namespace RdpClientReason;
    // A connection lost after connecting whose reconnect failed stays ConnectionLost, and
    // cancelling the reconnect does not change that.
    TRdpEndFacts notRestored = lastError(0x2000D, TRdpConnectStage::Setup, true);
    notRestored.ReconnectFailed = true;
    QTest::newRow("lost, not restored") << notRestored << ConnectionLost << true;
    TRdpEndFacts givenUp = notRestored;
    givenUp.ReconnectCancelled = true;
    QTest::newRow("lost, connecting again given up") << givenUp << ConnectionLost << true;
    TRdpEndFacts cancelled = lastError(0x2000B, TRdpConnectStage::Authentication);
    // The LogonCancelled flag decides the reason here, whatever the error code.
    cancelled.LogonCancelled = true;
    QTest::newRow("credentials not given") << cancelled << LogonCancelled << true;
    TRdpEndFacts ours = lastError(0x2000B);
    // Our disconnect comes first: it gives reason 1 without a cause, even when a time limit or a
    // server reason is also set.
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
    // A rejected certificate wins over the TlsFailed that the same code gives on its own in the
    // TLS failed row.
    rejected.CertificateRejected = true;
    QTest::newRow("certificate rejected, TLS failed") << rejected << CertificateRejected << true;

    // A server's ErrorInfo becomes the reason unchanged and carries no cause, so 3, 0x102 and
    // 0x10C9 come back as they are.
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
    // Here the server reason is the low part of the last error: 0x10007 gives 7. The licensing row
    // below gets 0x102 from 0x10102 the same way.
    QTest::newRow("server reason from a failed connect") << lastError(0x10007) << 7 << false;

    // The code 0x2000D reads differently by stage and by whether the session had been connected.
    // It means lost after connecting, a failed connect in negotiation or setup, and an
    // authentication failure when closed during NLA.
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
    // With nothing known, only WasConnected decides: ConnectFailed before connecting,
    // ConnectionLost after.
    QTest::newRow("nothing known, never connected") << TRdpEndFacts() << ConnectFailed << true;
    QTest::newRow("nothing known, was connected")
        << lastError(0, TRdpConnectStage::Setup, true) << ConnectionLost << true;

    // Failures of the client itself: OnFatalError.
    TRdpEndFacts noSurface = lastError(0x20003, TRdpConnectStage::Setup);
    // OutOfMemory is a client failure and holds even when ProcessingFailed is also set. A
    // ChannelError of 12 counts the same.
    noSurface.OutOfMemory = true;
    QTest::newRow("no drawing surface: out of memory") << noSurface << OutOfMemory << true;
    TRdpEndFacts noResize = lastError(0, TRdpConnectStage::Setup, true);
    noResize.OutOfMemory = true;
    noResize.ProcessingFailed = true;
    QTest::newRow("no resized surface: out of memory") << noResize << OutOfMemory << true;
    TRdpEndFacts channelMemory = lastError(0, TRdpConnectStage::Setup, true);
    channelMemory.ChannelError = 12; // CHANNEL_RC_NO_MEMORY
    QTest::newRow("a channel out of memory") << channelMemory << OutOfMemory << true;
    // Once the server gave an ErrorInfo, its reason is kept over our own OutOfMemory flag.
    TRdpEndFacts serverMemory;
    serverMemory.ErrorInfo = 6;
    serverMemory.OutOfMemory = true;
    QTest::newRow("the server's out of memory stays its reason") << serverMemory << 6 << false;
    QTest::newRow("channels not set up") << lastError(0x20001) << ChannelFailed << true;
    QTest::newRow("channels not started after logon")
        << lastError(0x20003, TRdpConnectStage::Setup) << ChannelFailed << true;
    // Any other ChannelError, here 5, gives ChannelFailed, unless the connection was lost, which
    // wins.
    TRdpEndFacts channelFailed = lastError(0, TRdpConnectStage::Setup, true);
    channelFailed.ChannelError = 5;
    QTest::newRow("a channel failed in the session") << channelFailed << ChannelFailed << true;
    TRdpEndFacts lostWithChannel = lastError(0x2000D, TRdpConnectStage::Setup, true);
    lostWithChannel.ChannelError = 5;
    QTest::newRow("a lost connection wins over its channel's failure") << lostWithChannel << ConnectionLost << true;
    QTest::newRow("connect request not made") << lastError(0x20007, TRdpConnectStage::Setup) << ProtocolError << true;
    QTest::newRow("undefined connect error") << lastError(0x20002) << ProtocolError << true;
    // ProcessingFailed alone gives ProtocolError. A lost connection, a server reason or our
    // disconnect each takes precedence over it.
    TRdpEndFacts unprocessed = lastError(0, TRdpConnectStage::Setup, true);
    unprocessed.ProcessingFailed = true;
    QTest::newRow("data that could not be processed") << unprocessed << ProtocolError << true;
    TRdpEndFacts lostWhileProcessing = lastError(0x2000D, TRdpConnectStage::Setup, true);
    lostWhileProcessing.ProcessingFailed = true;
    QTest::newRow("a lost connection is no protocol error") << lostWhileProcessing << ConnectionLost << true;
    TRdpEndFacts serverEndedUnprocessed = unprocessed;
    serverEndedUnprocessed.ErrorInfo = 3;
    QTest::newRow("a server reason wins over a protocol error") << serverEndedUnprocessed << 3 << false;
    TRdpEndFacts ourUnprocessed = unprocessed;
    ourUnprocessed.OurDisconnect = true;
    QTest::newRow("our disconnect wins over a protocol error") << ourUnprocessed << 1 << false;
    // Closing during the Licensing stage is the client reason LicensingFailed. The server's own
    // licensing reason in the next row passes through as 0x102.
    QTest::newRow("closed during licensing")
        << lastError(0x2000D, TRdpConnectStage::Licensing) << LicensingFailed << true;
    QTest::newRow("server licensing reason during licensing")
        << lastError(0x10102, TRdpConnectStage::Licensing) << 0x102 << false;
}

void tst_RdpReasons::endOf()
{
    QFETCH(TRdpEndFacts, facts);
    QFETCH(int, reason);
    QFETCH(bool, hasCause);

    const TRdpEnd end = RdpEndOf(facts);
    QCOMPARE(end.Reason, reason);
    QCOMPARE(!end.Cause.isEmpty(), hasCause);
    // A cause must be a sentence ending in a full stop and must not show FreeRDP's ERRCONNECT
    // error names.
    if (hasCause) {
        QVERIFY(end.Cause.endsWith(QLatin1Char('.')));
        QVERIFY(!end.Cause.contains(QStringLiteral("ERRCONNECT")));
    }
}

// Exactly OutOfMemory, ProtocolError, ChannelFailed and LicensingFailed are fatal, and the values
// just below and above them are not. Server reasons up to 0x7FFF and the other client reasons are
// not fatal.
void tst_RdpReasons::fatalReasons_data()
{
    QTest::addColumn<int>("reason");
    QTest::addColumn<bool>("fatal");

    using namespace RdpClientReason;
    QTest::newRow("server reason 1") << 1 << false;
    QTest::newRow("server out of memory") << 6 << false;
    QTest::newRow("server licensing") << 0x102 << false;
    QTest::newRow("server protocol range end") << 0x7FFF << false;
    for (int reason : {ConnectFailed, AuthenticationFailed, CertificateRejected, TlsFailed, TimedOut, ConnectionLost})
        QTest::addRow("client reason 0x%x", reason) << reason << false;
    QTest::newRow("just before") << OutOfMemory - 1 << false;
    for (int reason : {OutOfMemory, ProtocolError, ChannelFailed, LicensingFailed})
        QTest::addRow("fatal 0x%x", reason) << reason << true;
    QTest::newRow("just after") << LicensingFailed + 1 << false;
}

void tst_RdpReasons::fatalReasons()
{
    QFETCH(int, reason);
    QFETCH(bool, fatal);
    QCOMPARE(RdpClientReason::IsFatal(reason), fatal);
}

// The logon code is the data when the type is 0xFFFFFFFE and the data is 0 to 3. Otherwise it is
// the type read as a signed 32-bit number, so 0xFFFFFFFD gives -3, and data 7 under 0xFFFFFFFE
// gives -2.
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

// Refused means the credentials were turned down: a bad password, a failed logon or
// authentication, missing credentials, or a close during NLA. Locked accounts, expired passwords,
// closes outside NLA, server reasons and our own stop are not refusals.
void tst_RdpReasons::logonRefused_data()
{
    QTest::addColumn<TRdpEndFacts>("facts");
    QTest::addColumn<bool>("refused");

    QTest::newRow("wrong password") << lastError(0x20015) << true;
    QTest::newRow("logon failure") << lastError(0x20014) << true;
    QTest::newRow("authentication failed") << lastError(0x20009) << true;
    QTest::newRow("missing credentials") << lastError(0x2001B) << true;
    QTest::newRow("closed during NLA") << lastError(0x2000D, TRdpConnectStage::Authentication) << true;
    QTest::newRow("closed before NLA") << lastError(0x2000D, TRdpConnectStage::Negotiation) << false;
    QTest::newRow("closed after logon") << lastError(0x2000D, TRdpConnectStage::Setup, true) << false;
    QTest::newRow("account locked out") << lastError(0x20018) << false;
    QTest::newRow("password expired") << lastError(0x2000E) << false;
    QTest::newRow("server reason") << lastError(0x10009) << false;
    TRdpEndFacts ours = lastError(0x20015);
    ours.OurDisconnect = true;
    QTest::newRow("stopped by us") << ours << false;
}

void tst_RdpReasons::logonRefused()
{
    QFETCH(TRdpEndFacts, facts);
    QFETCH(bool, refused);
    QCOMPARE(RdpLogonRefused(facts), refused);
}

// Dropped means the transport failed after the session was connected and nothing else explains the
// end.
void tst_RdpReasons::connectionDropped_data()
{
    QTest::addColumn<TRdpEndFacts>("facts");
    QTest::addColumn<bool>("dropped");

    QTest::newRow("transport failed while connected") << lastError(0x2000D, TRdpConnectStage::Setup, true) << true;
    QTest::newRow("transport failed while connecting") << lastError(0x2000D, TRdpConnectStage::Setup) << false;
    QTest::newRow("closed without a reason") << lastError(0, TRdpConnectStage::Setup, true) << false;
    // Each of these server reasons, even alongside the transport failure code, keeps the end from
    // counting as a drop.
    for (quint32 code : {1u, 2u, 3u, 4u, 5u, 0xCu}) {
        TRdpEndFacts meant = lastError(0x2000D, TRdpConnectStage::Setup, true);
        meant.ErrorInfo = code;
        QTest::addRow("server reason %u", code) << meant << false;
    }
    // Our own disconnect, and in the next row the OutOfMemory flag, likewise rule out a drop.
    TRdpEndFacts ours = lastError(0x2000D, TRdpConnectStage::Setup, true);
    ours.OurDisconnect = true;
    QTest::newRow("our disconnect") << ours << false;
    TRdpEndFacts memory = lastError(0x2000D, TRdpConnectStage::Setup, true);
    memory.OutOfMemory = true;
    QTest::newRow("out of memory") << memory << false;
}

void tst_RdpReasons::connectionDropped()
{
    QFETCH(TRdpEndFacts, facts);
    QFETCH(bool, dropped);
    QCOMPARE(RdpConnectionDropped(facts), dropped);
}

// No widgets or windows are used, so a GUI-less application is enough.
QTEST_GUILESS_MAIN(tst_RdpReasons)
#include "tst_rdpreasons.moc"
