/*
 * Turns what a session saw when it ended into the reason code and cause text the control reports,
 * and answers two follow-up questions about the same facts: whether an established session should
 * reconnect in place, and whether a failed connect is worth asking the user for credentials again.
 * RdpEndOf tests the facts in a fixed priority order, and the first match decides. It splits
 * LastError into a class in the high 16 bits and a code in the low 16 bits, and hands
 * connect-class codes to connectError. RdpLogonErrorCode separately maps the logon-error
 * notification to a single signed value.
 */
#include "uRdpReasons.h"

#include "uRdpTypes.h"

namespace {

// FreeRDP's last-error classes and the connect errors of the client side (freerdp/error.h).
constexpr quint32 ErrInfoClass = 1;
constexpr quint32 ConnectClass = 2;

// CHANNEL_RC_NO_MEMORY of a channel's failure.
constexpr quint32 ChannelNoMemory = 12;

// Low 16-bit codes of ConnectClass errors. Codes not named in connectError's switch get its
// generic text with the hex number.
enum : quint32 {
    PreConnectFailed = 0x01,
    ConnectUndefined = 0x02,
    PostConnectFailed = 0x03,
    DnsError = 0x04,
    DnsNameNotFound = 0x05,
    ConnectFailedCode = 0x06,
    McsConnectInitialError = 0x07,
    TlsConnectFailed = 0x08,
    AuthenticationFailedCode = 0x09,
    InsufficientPrivileges = 0x0A,
    ConnectCancelled = 0x0B,
    SecurityNegoConnectFailed = 0x0C,
    ConnectTransportFailed = 0x0D,
    PasswordExpired = 0x0E,
    PasswordCertainlyExpired = 0x0F,
    ClientRevoked = 0x10,
    KdcUnreachable = 0x11,
    AccountDisabled = 0x12,
    PasswordMustChange = 0x13,
    LogonFailure = 0x14,
    WrongPassword = 0x15,
    AccessDenied = 0x16,
    AccountRestriction = 0x17,
    AccountLockedOut = 0x18,
    AccountExpired = 0x19,
    LogonTypeNotGranted = 0x1A,
    NoOrMissingCredentials = 0x1B,
};

// Every cause passed here is plain ASCII text, so reading it as Latin-1 keeps it unchanged.
TRdpEnd clientSide(int reason, const char *cause) { return {reason, QString::fromLatin1(cause)}; }

// Maps a ConnectClass code to a client reason and cause. Several codes share one text, and only
// ConnectTransportFailed also looks at the facts.
TRdpEnd connectError(quint32 code, const TRdpEndFacts &facts)
{
    using namespace RdpClientReason;
    switch (code) {
    case DnsError:
    case DnsNameNotFound:
        return clientSide(ConnectFailed, "The server name could not be found.");
    case ConnectFailedCode:
        return clientSide(ConnectFailed, "The server could not be reached: the connection was refused, "
                                         "or the computer is switched off or unreachable.");
    case TlsConnectFailed:
        return clientSide(TlsFailed, "The secure (TLS) connection to the server could not be established.");
    case SecurityNegoConnectFailed:
        return clientSide(TlsFailed, "The server and this computer have no security protocol in common.");
    case AuthenticationFailedCode:
    case LogonFailure:
    case WrongPassword:
        return clientSide(AuthenticationFailed, "The user name or password is not correct.");
    case NoOrMissingCredentials:
        return clientSide(AuthenticationFailed, "The server requires a user name and password.");
    case PasswordExpired:
    case PasswordCertainlyExpired:
    case PasswordMustChange:
        return clientSide(AuthenticationFailed, "The password has expired and must be changed.");
    case AccountDisabled:
    case AccountLockedOut:
    case AccountExpired:
    case AccountRestriction:
    case ClientRevoked:
        return clientSide(AuthenticationFailed, "The user account is disabled, locked out or restricted.");
    case AccessDenied:
    case LogonTypeNotGranted:
    case InsufficientPrivileges:
        return clientSide(AuthenticationFailed, "The user is not allowed to log on to this server remotely.");
    case KdcUnreachable:
        return clientSide(AuthenticationFailed, "The authentication server (Kerberos) could not be reached.");
    case ConnectTransportFailed:
        // Once the session was active, a closed transport means the connection was lost, whatever
        // stage was recorded.
        if (facts.WasConnected)
            return clientSide(ConnectionLost, "The connection to the server was lost.");
        switch (facts.Stage) {
        case TRdpConnectStage::Negotiation:
            // FreeRDP 2 reports a refused TCP connection this way too.
            return clientSide(ConnectFailed, "The server could not be reached, refused the connection, "
                                             "or is not a remote desktop server.");
        case TRdpConnectStage::Authentication:
            return clientSide(AuthenticationFailed, "The server closed the connection during logon: "
                                                    "the user name or password is probably not correct.");
        case TRdpConnectStage::Licensing:
            // FreeRDP 2 also reports a licensing message it could not accept this way.
            return clientSide(LicensingFailed, "The licensing exchange with the server failed.");
        // Setup leaves the switch and takes the generic set-up text below it.
        case TRdpConnectStage::Setup:
            break;
        }
        return clientSide(ConnectFailed, "The server closed the connection while it was being set up.");
    case ConnectCancelled:
        return clientSide(ConnectFailed, "The connection attempt was cancelled.");
    case PreConnectFailed:
        return clientSide(ChannelFailed, "The session's channels (clipboard, drives, devices, sound) "
                                         "could not be set up on this computer.");
    case PostConnectFailed:
        return clientSide(ChannelFailed, "The session's channels could not be started after the logon.");
    case ConnectUndefined:
    case McsConnectInitialError:
        return clientSide(ProtocolError, "The connection request could not be made: the RDP protocol "
                                         "exchange with this server failed.");
    // Rebuilds the full 32-bit error as eight lowercase hex digits: code 0x1C gives "error
    // 0x0002001c".
    default:
        return {ConnectFailed, QStringLiteral("The connection failed (error 0x%1).")
                                   .arg(((ConnectClass << 16) | code), 8, 16, QLatin1Char('0'))};
    }
}

} // namespace

// The order of the tests is the priority. An ending of our own beats every error, and a time-out
// or a user's choice beats whatever FreeRDP reported after it.
TRdpEnd RdpEndOf(const TRdpEndFacts &facts)
{
    using namespace RdpClientReason;
    // Reason 1 with no cause; DisconnectMessage maps 1 to an empty message.
    if (facts.OurDisconnect)
        return {1, {}};
    if (facts.TimedOut)
        return clientSide(TimedOut, "The server did not complete the connection in time.");
    if (facts.ReconnectCancelled)
        return clientSide(ConnectionLost, "The connection to the server was lost; connecting again was cancelled.");
    if (facts.ReconnectFailed)
        return clientSide(ConnectionLost, "The connection to the server was lost and could not be restored.");
    if (facts.LogonCancelled)
        return clientSide(LogonCancelled, "The logon was cancelled: no user name and password were given.");
    if (facts.CertificateRejected)
        return clientSide(CertificateRejected, "The server's certificate was not accepted.");
    // The server's own error info is passed through as the reason with no cause, so
    // DisconnectMessage looks it up in its table.
    if (facts.ErrorInfo != 0)
        return {int(facts.ErrorInfo), {}};

    const quint32 cls = facts.LastError >> 16;
    const quint32 code = facts.LastError & 0xFFFF;
    // An error-info-class last error is likewise a server reason, passed through unchanged.
    if (cls == ErrInfoClass && code != 0)
        return {int(code), {}};
    // Tested before connect errors, so a channel's out-of-memory failure outranks any connect code
    // reported with it.
    if (facts.OutOfMemory || facts.ChannelError == ChannelNoMemory)
        return clientSide(OutOfMemory, "This computer does not have enough free memory for the session.");
    if (cls == ConnectClass && code != 0)
        return connectError(code, facts);
    // Any other channel failure comes only after connect errors, and its text carries the
    // CHANNEL_RC_* number.
    if (facts.ChannelError != 0)
        return {ChannelFailed, QStringLiteral("A channel of the session (clipboard, drives, devices, sound) "
                                              "failed (error %1).")
                                   .arg(facts.ChannelError)};
    if (facts.ProcessingFailed)
        return clientSide(ProtocolError, "The server sent data that could not be processed (a protocol error).");
    // With no error at all, an active session was ended by the server, and an inactive one never
    // got set up.
    if (facts.WasConnected)
        return clientSide(ConnectionLost, "The server ended the connection without giving a reason.");
    return clientSide(ConnectFailed, "The connection could not be set up with this server.");
}

// True only for an active session with none of our own endings and no error info, whose last error
// is exactly ConnectClass with ConnectTransportFailed (0x0002000D). Any other last error, even of
// the connect class, returns false.
bool RdpConnectionDropped(const TRdpEndFacts &facts)
{
    return facts.WasConnected && !facts.OurDisconnect && !facts.TimedOut && !facts.OutOfMemory && facts.ErrorInfo == 0
           && facts.LastError == ((ConnectClass << 16) | ConnectTransportFailed);
}

// Only a connect that never became active and was not ended by us, a time-out or a certificate
// refusal can count. Account-state codes such as AccountLockedOut return false, because retyping
// cannot help.
bool RdpLogonRefused(const TRdpEndFacts &facts)
{
    if (facts.WasConnected || facts.OurDisconnect || facts.TimedOut || facts.CertificateRejected)
        return false;
    // Error-info and other classes are never a refused logon.
    if (facts.LastError >> 16 != ConnectClass)
        return false;
    switch (facts.LastError & 0xFFFF) {
    case AuthenticationFailedCode:
    case LogonFailure:
    case WrongPassword:
    case NoOrMissingCredentials:
        return true;
    case ConnectTransportFailed:
        // NLA servers that refuse a password often just close the connection.
        return facts.Stage == TRdpConnectStage::Authentication;
    default:
        return false;
    }
}

// With type "session continues" (0xFFFFFFFE) and data 0 to 3, returns data itself. Otherwise it
// returns the type read as a signed 32-bit value.
int RdpLogonErrorCode(quint32 data, quint32 type)
{
    constexpr quint32 sessionContinue = 0xFFFFFFFE;
    constexpr quint32 logonWarning = 3;
    if (type == sessionContinue && data <= logonWarning)
        return int(data);
    // The signed cast makes high types negative: 0xFFFFFFFE with data 7 gives -2.
    return int(qint32(type));
}
