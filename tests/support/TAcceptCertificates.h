#pragma once

#include "TRdpClient.h"

// While it lives, the RDP client accepts every server certificate once without asking (the
// test servers' certificates are self-signed).
class TAcceptCertificates
{
public:
    TAcceptCertificates()
    {
        TRdpClient::SetCertificateAsker(
            [](const TRdpCertificateQuestion &) { return TRdpCertificateAnswer::AcceptOnce; });
    }
    ~TAcceptCertificates() { TRdpClient::SetCertificateAsker({}); }
    TAcceptCertificates(const TAcceptCertificates &) = delete;
    TAcceptCertificates &operator=(const TAcceptCertificates &) = delete;
};
