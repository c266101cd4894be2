/*
 * Carries text both ways between the local and remote clipboards over FreeRDP's cliprdr channel.
 * The constructor stores itself in the channel context and installs the static callbacks, which
 * find it again through of() and run on the channel's thread. When the server sends Monitor Ready,
 * the capabilities go out, then the current local format list; after that each setLocalText
 * announces again. A server list offering CF_UNICODETEXT leads to a data request, whose answer is
 * decoded and passed to the sink. Server requests for data are answered from FLocalText, encoded.
 */
#include "TRdpClipboard.h"

#include <freerdp/channels/cliprdr.h>
#include <freerdp/client/cliprdr.h>
#include <winpr/user.h>

#include <utility>

namespace {
// Kept as unsigned so it compares directly with formatId and fits FRequestedFormat, where 0 means
// no request is open.
constexpr unsigned UnicodeText = CF_UNICODETEXT;
}

struct TRdpClipboardCallbacks
{
    // FReady is set and the messages are sent under one lock, so a setLocalText on the session
    // thread either comes before and is part of this list, or waits and sends its own list after
    // it. The format list goes only if the capabilities were sent; otherwise their error code is
    // returned.
    static UINT monitorReady(CliprdrClientContext *cliprdr, const CLIPRDR_MONITOR_READY *)
    {
        TRdpClipboard *self = TRdpClipboard::of(cliprdr);
        if (!self)
            return ERROR_INVALID_PARAMETER;
        std::lock_guard lock(self->FMutex);
        self->FReady = true;
        const UINT rc = self->sendCapabilities();
        return rc != CHANNEL_RC_OK ? rc : self->sendFormatList();
    }

    static UINT serverCapabilities(CliprdrClientContext *, const CLIPRDR_CAPABILITIES *) { return CHANNEL_RC_OK; }

    static UINT serverFormatList(CliprdrClientContext *cliprdr, const CLIPRDR_FORMAT_LIST *list)
    {
        TRdpClipboard *self = TRdpClipboard::of(cliprdr);
        if (!self || !list)
            return ERROR_INVALID_PARAMETER;
        // The server's list is acknowledged before anything is asked of it; a list without
        // CF_UNICODETEXT ends here with nothing requested.
        CLIPRDR_FORMAT_LIST_RESPONSE response{};
        response.msgType = CB_FORMAT_LIST_RESPONSE;
        response.msgFlags = CB_RESPONSE_OK;
        UINT rc = cliprdr->ClientFormatListResponse(cliprdr, &response);
        if (rc != CHANNEL_RC_OK)
            return rc;

        bool hasText = false;
        for (UINT32 i = 0; i < list->numFormats; ++i)
            hasText = hasText || list->formats[i].formatId == UnicodeText;
        if (!hasText)
            return CHANNEL_RC_OK;
        {
            // Set before the request is sent, so the matching response finds it.
            std::lock_guard lock(self->FMutex);
            self->FRequestedFormat = UnicodeText;
        }
        CLIPRDR_FORMAT_DATA_REQUEST request{};
        request.msgType = CB_FORMAT_DATA_REQUEST;
        request.requestedFormatId = UnicodeText;
        return cliprdr->ClientFormatDataRequest(cliprdr, &request);
    }

    static UINT serverFormatListResponse(CliprdrClientContext *, const CLIPRDR_FORMAT_LIST_RESPONSE *)
    {
        return CHANNEL_RC_OK;
    }

    static UINT serverLock(CliprdrClientContext *, const CLIPRDR_LOCK_CLIPBOARD_DATA *) { return CHANNEL_RC_OK; }
    static UINT serverUnlock(CliprdrClientContext *, const CLIPRDR_UNLOCK_CLIPBOARD_DATA *) { return CHANNEL_RC_OK; }

    static UINT serverFormatDataRequest(CliprdrClientContext *cliprdr, const CLIPRDR_FORMAT_DATA_REQUEST *request)
    {
        TRdpClipboard *self = TRdpClipboard::of(cliprdr);
        if (!self || !request)
            return ERROR_INVALID_PARAMETER;
        QByteArray data;
        // Only CF_UNICODETEXT is served; any other format, or empty local text, leaves data empty
        // and answers CB_RESPONSE_FAIL with dataLen 0.
        if (request->requestedFormatId == UnicodeText) {
            std::lock_guard lock(self->FMutex);
            if (!self->FLocalText.isEmpty())
                data = TRdpClipboard::encodeUnicodeText(self->FLocalText);
        }
        CLIPRDR_FORMAT_DATA_RESPONSE response{};
        response.msgType = CB_FORMAT_DATA_RESPONSE;
        response.msgFlags = data.isEmpty() ? CB_RESPONSE_FAIL : CB_RESPONSE_OK;
        response.dataLen = UINT32(data.size());
        response.requestedFormatData = reinterpret_cast<const BYTE *>(data.constData());
        return cliprdr->ClientFormatDataResponse(cliprdr, &response);
    }

    static UINT serverFormatDataResponse(CliprdrClientContext *cliprdr, const CLIPRDR_FORMAT_DATA_RESPONSE *response)
    {
        TRdpClipboard *self = TRdpClipboard::of(cliprdr);
        if (!self || !response)
            return ERROR_INVALID_PARAMETER;
        // Exchanging with 0 uses up the record: a response when no text request is open, or a
        // second one, is ignored.
        unsigned requested = 0;
        {
            std::lock_guard lock(self->FMutex);
            requested = std::exchange(self->FRequestedFormat, 0u);
        }
        if (requested != UnicodeText || !(response->msgFlags & CB_RESPONSE_OK) || !response->requestedFormatData)
            return CHANNEL_RC_OK;
        const QByteArray bytes(reinterpret_cast<const char *>(response->requestedFormatData), int(response->dataLen));
        // Called after FMutex is released, so the sink does not run with the clipboard's state
        // locked.
        self->FRemoteText(TRdpClipboard::decodeUnicodeText(bytes));
        return CHANNEL_RC_OK;
    }

    static UINT serverFileContentsRequest(CliprdrClientContext *cliprdr, const CLIPRDR_FILE_CONTENTS_REQUEST *request)
    {
        // Files are not offered; say so rather than leave the server waiting.
        CLIPRDR_FILE_CONTENTS_RESPONSE response{};
        response.msgType = CB_FILECONTENTS_RESPONSE;
        response.msgFlags = CB_RESPONSE_FAIL;
        response.streamId = request ? request->streamId : 0;
        return cliprdr->ClientFileContentsResponse(cliprdr, &response);
    }

    static UINT serverFileContentsResponse(CliprdrClientContext *, const CLIPRDR_FILE_CONTENTS_RESPONSE *)
    {
        return CHANNEL_RC_OK;
    }
};

TRdpClipboard::TRdpClipboard(_cliprdr_client_context *cliprdr, TTextSink remoteText)
    : FCliprdr(cliprdr)
    , FRemoteText(std::move(remoteText))
{
    // of() reads this pointer back in the callbacks; it is set before any callback is installed.
    cliprdr->custom = this;
    cliprdr->MonitorReady = &TRdpClipboardCallbacks::monitorReady;
    cliprdr->ServerCapabilities = &TRdpClipboardCallbacks::serverCapabilities;
    cliprdr->ServerFormatList = &TRdpClipboardCallbacks::serverFormatList;
    cliprdr->ServerFormatListResponse = &TRdpClipboardCallbacks::serverFormatListResponse;
    cliprdr->ServerLockClipboardData = &TRdpClipboardCallbacks::serverLock;
    cliprdr->ServerUnlockClipboardData = &TRdpClipboardCallbacks::serverUnlock;
    cliprdr->ServerFormatDataRequest = &TRdpClipboardCallbacks::serverFormatDataRequest;
    cliprdr->ServerFormatDataResponse = &TRdpClipboardCallbacks::serverFormatDataResponse;
    cliprdr->ServerFileContentsRequest = &TRdpClipboardCallbacks::serverFileContentsRequest;
    cliprdr->ServerFileContentsResponse = &TRdpClipboardCallbacks::serverFileContentsResponse;
}

// The channel is stopped, or already gone, when this goes: FCliprdr is not touched again.
TRdpClipboard::~TRdpClipboard() = default;

TRdpClipboard *TRdpClipboard::of(_cliprdr_client_context *cliprdr)
{
    // A null context gives null, which the callbacks that use it turn into
    // ERROR_INVALID_PARAMETER.
    return cliprdr ? static_cast<TRdpClipboard *>(cliprdr->custom) : nullptr;
}

void TRdpClipboard::setLocalText(const QString &text)
{
    // Before Monitor Ready the text is only stored, and monitorReady announces it later. Empty
    // text sends a list with no formats, which withdraws an earlier offer.
    std::lock_guard lock(FMutex);
    FLocalText = text;
    if (FReady)
        sendFormatList();
}

unsigned TRdpClipboard::sendCapabilities()
{
    CLIPRDR_GENERAL_CAPABILITY_SET general{};
    general.capabilitySetType = CB_CAPSTYPE_GENERAL;
    general.capabilitySetLength = CB_CAPSTYPE_GENERAL_LEN;
    general.version = CB_CAPS_VERSION_2;
    general.generalFlags = CB_USE_LONG_FORMAT_NAMES;
    CLIPRDR_CAPABILITIES caps{};
    caps.cCapabilitiesSets = 1;
    // The general set is passed through the generic capability-set pointer the message takes;
    // cCapabilitiesSets says there is just one.
    caps.capabilitySets = reinterpret_cast<CLIPRDR_CAPABILITY_SET *>(&general);
    return FCliprdr->ClientCapabilities(FCliprdr, &caps);
}

unsigned TRdpClipboard::sendFormatList()
{
    // The caller holds FMutex. The list points at a format on the stack, so it is valid only
    // during this call.
    const bool hasText = !FLocalText.isEmpty();
    CLIPRDR_FORMAT format{};
    format.formatId = UnicodeText;
    CLIPRDR_FORMAT_LIST list{};
    list.msgType = CB_FORMAT_LIST;
    list.numFormats = hasText ? 1 : 0;
    list.formats = hasText ? &format : nullptr;
    return FCliprdr->ClientFormatList(FCliprdr, &list);
}

QString TRdpClipboard::decodeUnicodeText(const QByteArray &bytes)
{
    // An odd trailing byte is dropped. Decoding stops at the first NUL unit, then CR LF becomes
    // LF: bytes 41 00 0D 00 0A 00 00 00 give the units A, CR, LF, then stop at 0, so n = 3 and the
    // result is "A\n".
    const qsizetype units = bytes.size() / 2;
    QString text(units, Qt::Uninitialized);
    qsizetype n = 0;
    for (; n < units; ++n) {
        const char16_t unit = char16_t(uchar(bytes[2 * n]) | (uchar(bytes[2 * n + 1]) << 8));
        if (unit == 0)
            break;
        text[n] = QChar(unit);
    }
    text.truncate(n);
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    return text;
}

QByteArray TRdpClipboard::encodeUnicodeText(const QString &plain)
{
    // Line ends are first collapsed to LF, then all widened to CR LF, so text that already has CR
    // LF is not doubled: "a\r\nb\n" becomes "a\nb\n", then "a\r\nb\r\n".
    QString text = plain;
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    QByteArray bytes;
    bytes.reserve((text.size() + 1) * 2);
    // Each UTF-16 code unit is written low byte first; a surrogate pair goes out as two units. The
    // reserve covers the text plus the two-byte closing NUL.
    for (const QChar c : text) {
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    bytes.append('\0');
    bytes.append('\0');
    return bytes;
}
