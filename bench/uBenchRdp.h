#pragma once

#include "TRdpClient.h"

#include <QString>

// Sessions of a benchmark accept only the certificate they were told about, and only for the run.
inline void AcceptOnlyCertificate(const QString &fingerprint)
{
    TRdpClient::SetCertificateAsker([fingerprint](const TRdpCertificateQuestion &question) {
        return question.Fingerprint.compare(fingerprint, Qt::CaseInsensitive) == 0 ? TRdpCertificateAnswer::AcceptOnce
                                                                                   : TRdpCertificateAnswer::Reject;
    });
}
