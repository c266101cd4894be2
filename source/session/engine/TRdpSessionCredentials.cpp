// Credentials and the server's logon notices. A session without a user name or password, or
// whose logon the server refused, asks the user on the GUI thread the way certificate
// questions do: the session thread waits for the answer, and a stop answers "cancel".

#include "TRdpSessionCore_p.h"

#include "uRdpReasons.h"

#include <winpr/string.h>

#include <cstdlib>

namespace {

void replaceString(char **target, const QString &value)
{
    free(*target);
    *target = value.isEmpty() ? nullptr : _strdup(value.toUtf8().constData());
}

} // namespace

// GUI thread.
void TRdpSessionCore::answerCredentials(const std::optional<TRdpCredentials> &credentials)
{
    std::lock_guard lock(FQuestionMutex);
    FCredentialAnswer = credentials;
    FQuestionCond.notify_all();
}

// Session thread: true when the user gave credentials, which the next connect uses.
bool TRdpSessionCore::askCredentials(bool refused)
{
    if (stopping() || FLogonCancelled || FCredentialAsks >= MaxCredentialAsks)
        return false;
    ++FCredentialAsks;
    TRdpCredentialQuestion question;
    question.Host = FOptions.Server.trimmed();
    const int port = FOptions.Advanced.RDPPort;
    question.Port = quint16(port > 0 && port <= 65535 ? port : 3389);
    question.UserName = FCredentials ? FCredentials->UserName : FOptions.UserName.trimmed();
    question.Domain = FCredentials ? FCredentials->Domain : FOptions.Domain.trimmed();
    question.Refused = refused;
    {
        std::lock_guard lock(FQuestionMutex);
        FCredentialAnswer.reset();
    }
    if (!post([question](TRdpSessionEvents *s) { s->sessionCredentialQuestion(question); }))
        return false;
    std::optional<TRdpCredentials> answer;
    {
        std::unique_lock lock(FQuestionMutex);
        FQuestionCond.wait(lock, [this] { return FCredentialAnswer.has_value() || stopping(); });
        if (FCredentialAnswer && !stopping())
            answer = *FCredentialAnswer;
        else
            post([](TRdpSessionEvents *s) { s->sessionQuestionCancelled(); });
        FCredentialAnswer.reset();
    }
    if (!answer) {
        FLogonCancelled = !stopping();
        return false;
    }
    FCredentials = std::move(answer);
    return true;
}

// The options of the next connect: the item's, with what the user typed instead of its
// credentials.
TRdpConnectionOptions TRdpSessionCore::connectOptions() const
{
    TRdpConnectionOptions options = FOptions;
    if (FCredentials) {
        options.UserName = FCredentials->UserName;
        options.Domain = FCredentials->Domain;
        options.Advanced.ClearTextPassword = FCredentials->Password;
    }
    return options;
}

// After a failed connect: whether to try again with credentials the user was just asked for.
bool TRdpSessionCore::retryLogon(const TRdpEndFacts &facts)
{
    return !stopping() && !FLogonCancelled && RdpLogonRefused(facts) && askCredentials(true);
}

void TRdpSessionCore::rememberCredentials()
{
    if (!FCredentials || !FCredentials->Remember)
        return;
    post([credentials = *FCredentials](TRdpSessionEvents *s) { s->sessionCredentialsAccepted(credentials); });
}

// FreeRDP asks when NLA starts without a user name or password.
BOOL TRdpSessionCore::authenticate(freerdp *instance, char **username, char **password, char **domain)
{
    TRdpSessionCore *core = of(instance);
    if (!core->askCredentials(false))
        return FALSE;
    const TRdpConnectionOptions options = core->connectOptions();
    const TRdpSettingsPlan plan = MapRdpSettings(options);
    replaceString(username, plan.value(QStringLiteral("Username")).toString());
    replaceString(domain, plan.value(QStringLiteral("Domain")).toString());
    replaceString(password, plan.value(QStringLiteral("Password")).toString());
    return TRUE;
}

int TRdpSessionCore::logonErrorInfo(freerdp *instance, UINT32 data, UINT32 type)
{
    const int code = RdpLogonErrorCode(data, type);
    of(instance)->post([code](TRdpSessionEvents *s) { s->sessionLogonError(code); });
    return 1;
}
