#pragma once

#include <QString>

// How a session ended, in the words of the RDP client control: one mapping from what the
// session thread saw to the reason OnDisconnected carries and the cause shown to the user.

// How far a failed connect got: security negotiation (TCP, TLS), authentication (NLA), or
// the setup after it.
enum class TRdpConnectStage { Negotiation, Authentication, Setup };

struct TRdpEndFacts
{
    bool OurDisconnect = false;                             // Disconnect() (or destruction) ended it
    bool TimedOut = false;                                  // our connect time limit ended it
    bool CertificateRejected = false;                       // the user or the changed-certificate rule refused it
    bool WasConnected = false;                              // the session had become active
    TRdpConnectStage Stage = TRdpConnectStage::Negotiation; // the furthest stage reached
    quint32 ErrorInfo = 0;                                  // freerdp_error_info(), read before freerdp_disconnect
    quint32 LastError = 0;                                  // freerdp_get_last_error()
};

struct TRdpEnd
{
    int Reason = 0; // the OnDisconnected reason
    QString Cause;  // plain words for a client-side failure; empty otherwise
};

TRdpEnd RdpEndOf(const TRdpEndFacts &facts);

// The OnLogonError value for FreeRDP's LogonErrorInfo callback (notification data, type):
// a LOGON_FAILED_* / LOGON_WARNING code when the server reports one with "session
// continues", otherwise the (negative) LOGON_MSG_* type.
int RdpLogonErrorCode(quint32 data, quint32 type);
