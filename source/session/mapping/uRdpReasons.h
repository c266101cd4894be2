#pragma once

#include <QString>

// How a session ended, in the words of the RDP client control: one mapping from what the
// session thread saw to the reason OnDisconnected carries (OnFatalError for a failure of the
// client itself: out of memory, a protocol error, a channel, licensing) and the cause shown to
// the user.

// How far a failed connect got: security negotiation (TCP, TLS), authentication (NLA), the
// licensing exchange, or the rest of the setup.
enum class TRdpConnectStage { Negotiation, Authentication, Licensing, Setup };

struct TRdpEndFacts
{
    bool OurDisconnect = false;       // Disconnect() (or destruction) ended it
    bool TimedOut = false;            // our connect time limit ended it
    bool LogonCancelled = false;      // the user gave no credentials when asked
    bool ReconnectFailed = false;     // the connection was lost and connecting again failed
    bool ReconnectCancelled = false;  // the connection was lost and the user stopped connecting again
    bool CertificateRejected = false; // the user or the changed-certificate rule refused it
    bool WasConnected = false;        // the session had become active
    TRdpConnectStage Stage = TRdpConnectStage::Negotiation; // the furthest stage reached
    quint32 ErrorInfo = 0;                                  // freerdp_error_info(), read before freerdp_disconnect
    quint32 LastError = 0;                                  // freerdp_get_last_error()
    quint32 ChannelError = 0;                               // getChannelError(): a channel's CHANNEL_RC_* failure
    bool OutOfMemory = false;                               // the drawing surface could not be made or resized
    bool ProcessingFailed = false; // the session loop ended because what arrived could not be processed
};

struct TRdpEnd
{
    int Reason = 0; // the OnDisconnected reason, or a fatal one (RdpClientReason::IsFatal)
    QString Cause;  // plain words for a client-side failure; empty otherwise
};

TRdpEnd RdpEndOf(const TRdpEndFacts &facts);

// Whether an established session lost its connection without the server ending it on purpose
// (no error info: not a log-off, an administrator's disconnect, another logon or a time-out):
// such a session connects again in place.
bool RdpConnectionDropped(const TRdpEndFacts &facts);

// Whether a failed connect means the server refused the user name or password (worth asking the
// user again), as opposed to an account that cannot log on whatever is typed.
bool RdpLogonRefused(const TRdpEndFacts &facts);

// The OnLogonError value for FreeRDP's LogonErrorInfo callback (notification data, type):
// a LOGON_FAILED_* / LOGON_WARNING code when the server reports one with "session
// continues", otherwise the (negative) LOGON_MSG_* type.
int RdpLogonErrorCode(quint32 data, quint32 type);
