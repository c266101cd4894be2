// Credentials and the server's logon notices.

#include "TRdpSessionCore_p.h"

#include "uRdpReasons.h"

BOOL TRdpSessionCore::authenticate(freerdp *, char **, char **, char **)
{
    // The control asks for no credentials of its own: what it was given is all there is.
    return FALSE;
}

int TRdpSessionCore::logonErrorInfo(freerdp *instance, UINT32 data, UINT32 type)
{
    const int code = RdpLogonErrorCode(data, type);
    of(instance)->post([code](TRdpSessionEvents *s) { s->sessionLogonError(code); });
    return 1;
}
