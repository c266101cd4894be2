// Certificate questions: FreeRDP asks on the session thread, which waits for the GUI thread's
// answer; a stop answers "reject" in the user's stead.

#include "TRdpSessionCore_p.h"

namespace {

QString fingerprintText(const char *raw)
{
    // FreeRDP hands out "aa:bb:..." of a SHA-256 hash (SHA-1 for very old known_hosts lines).
    QString text = QString::fromLatin1(raw ? raw : "").trimmed().toUpper();
    if (text.isEmpty() || text.contains(QLatin1Char(':')) == false)
        return text;
    const qsizetype bytes = (text.size() + 1) / 3;
    return (bytes == 20 ? QStringLiteral("sha1:") : QStringLiteral("sha256:")) + text;
}

QString utf8(const char *s) { return QString::fromUtf8(s ? s : ""); }

TRdpCertificateQuestion certificateQuestion(const char *host, UINT16 port, const char *subject, const char *issuer,
                                            const char *fingerprint, DWORD flags)
{
    TRdpCertificateQuestion q;
    q.Host = utf8(host);
    q.Port = port;
    q.Subject = utf8(subject);
    q.Issuer = utf8(issuer);
    q.Fingerprint = fingerprintText(fingerprint);
    q.NameMismatch = (flags & VERIFY_CERT_FLAG_MISMATCH) != 0;
    return q;
}

} // namespace

// GUI thread.
void TRdpSessionCore::answer(TRdpCertificateAnswer answer)
{
    std::lock_guard lock(FQuestionMutex);
    FAnswer = answer;
    FQuestionCond.notify_all();
}

// Session thread: FreeRDP's answer (0 reject, 1 accept and remember, 2 accept this once).
DWORD TRdpSessionCore::ask(TRdpCertificateQuestion question)
{
    if (stopping())
        return 0;
    // Connecting again after a dropped connection asks nothing new about the same certificate.
    if (!question.Changed && !FAcceptedFingerprint.isEmpty() && question.Fingerprint == FAcceptedFingerprint)
        return 2;
    {
        std::lock_guard lock(FQuestionMutex);
        FAnswer.reset();
    }
    if (!post([question](TRdpSessionEvents *s) { s->sessionQuestion(question); }))
        return 0;
    TRdpCertificateAnswer answer = TRdpCertificateAnswer::Reject;
    {
        std::unique_lock lock(FQuestionMutex);
        FQuestionCond.wait(lock, [this] { return FAnswer.has_value() || stopping(); });
        if (FAnswer && !stopping())
            answer = *FAnswer;
        else
            post([](TRdpSessionEvents *s) { s->sessionQuestionCancelled(); });
    }
    if (answer == TRdpCertificateAnswer::Reject)
        FCertificateRejected = true;
    else
        FAcceptedFingerprint = question.Fingerprint;
    return answer == TRdpCertificateAnswer::AcceptAndRemember ? 1 : answer == TRdpCertificateAnswer::AcceptOnce ? 2 : 0;
}

DWORD TRdpSessionCore::verifyCertificate(freerdp *instance, const char *host, UINT16 port, const char *,
                                         const char *subject, const char *issuer, const char *fingerprint, DWORD flags)
{
    return of(instance)->ask(certificateQuestion(host, port, subject, issuer, fingerprint, flags));
}

DWORD TRdpSessionCore::verifyChangedCertificate(freerdp *instance, const char *host, UINT16 port, const char *,
                                                const char *subject, const char *issuer, const char *fingerprint,
                                                const char *, const char *, const char *oldFingerprint, DWORD flags)
{
    TRdpCertificateQuestion q = certificateQuestion(host, port, subject, issuer, fingerprint, flags);
    q.Changed = true;
    q.OldFingerprint = fingerprintText(oldFingerprint);
    return of(instance)->ask(q);
}
