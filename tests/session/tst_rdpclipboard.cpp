// The clipboard channel's side of the conversation, played against a channel whose client
// calls are recorded and whose server messages the test sends.

#include "TRdpClipboard.h"

#include <QTest>

#include <freerdp/channels/cliprdr.h>
#include <freerdp/client/cliprdr.h>
#include <winpr/user.h>

#include <vector>

namespace {

// What the client sent, in order.
struct TSent
{
    QString Kind;
    UINT32 Value = 0;           // format count, requested format, or response flags
    QByteArray Data = {};       // data of a format data response
    QList<UINT32> Formats = {}; // formats of a format list
};

// The callbacks are plain function pointers that get no pointer to the test, so they reach the
// recording list through this global. init points it at FSent before the clipboard is built, and
// cleanup clears it only after the clipboard is gone, so every message is recorded while it is
// set.
std::vector<TSent> *gSent = nullptr;

// Only generalFlags of the first capability set is kept, read as a general capability set.
// monitorReadyAnnouncesLocalText checks that set for CB_USE_LONG_FORMAT_NAMES.
UINT clientCapabilities(CliprdrClientContext *, const CLIPRDR_CAPABILITIES *caps)
{
    const auto *general = reinterpret_cast<const CLIPRDR_GENERAL_CAPABILITY_SET *>(caps->capabilitySets);
    gSent->push_back({QStringLiteral("capabilities"), general->generalFlags});
    return CHANNEL_RC_OK;
}

// Value gets the count and Formats the ids in order. A list announcing local text gives Value 1
// and Formats {CF_UNICODETEXT}, and an empty list gives Value 0 and no Formats.
UINT clientFormatList(CliprdrClientContext *, const CLIPRDR_FORMAT_LIST *list)
{
    TSent s{QStringLiteral("format list"), list->numFormats};
    for (UINT32 i = 0; i < list->numFormats; ++i)
        s.Formats.append(list->formats[i].formatId);
    gSent->push_back(s);
    return CHANNEL_RC_OK;
}

// Only the flags matter here: they tell CB_RESPONSE_OK from CB_RESPONSE_FAIL.
UINT clientFormatListResponse(CliprdrClientContext *, const CLIPRDR_FORMAT_LIST_RESPONSE *response)
{
    gSent->push_back({QStringLiteral("format list response"), response->msgFlags});
    return CHANNEL_RC_OK;
}

// The id recorded is the format the clipboard picked from the server's list.
UINT clientFormatDataRequest(CliprdrClientContext *, const CLIPRDR_FORMAT_DATA_REQUEST *request)
{
    gSent->push_back({QStringLiteral("data request"), request->requestedFormatId});
    return CHANNEL_RC_OK;
}

UINT clientFormatDataResponse(CliprdrClientContext *, const CLIPRDR_FORMAT_DATA_RESPONSE *response)
{
    // The bytes are copied because the buffer belongs to the caller and is only read during this
    // call. dataLen sets the length, so "a\nb" gives 10 bytes.
    gSent->push_back(
        {QStringLiteral("data response"), response->msgFlags,
         QByteArray(reinterpret_cast<const char *>(response->requestedFormatData), int(response->dataLen))});
    return CHANNEL_RC_OK;
}

// Only the flags are kept, since filesAreDeclined expects a CB_RESPONSE_FAIL.
UINT clientFileContentsResponse(CliprdrClientContext *, const CLIPRDR_FILE_CONTENTS_RESPONSE *response)
{
    gSent->push_back({QStringLiteral("file contents response"), response->msgFlags});
    return CHANNEL_RC_OK;
}

} // namespace

// init and cleanup run around each slot and rebuild the channel table, the recording list and the
// clipboard, so no state carries from one test into the next.
class tst_RdpClipboard : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();
    void monitorReadyAnnouncesLocalText();
    void localTextBeforeMonitorReadyWaits();
    void serverTextIsFetchedAndHandedOver();
    void serverWithoutTextIsNotAsked();
    void serverAsksForLocalText();
    void filesAreDeclined();

private:
    void monitorReady();
    void serverFormatList(const QList<UINT32> &formats);

    // The test fills only the Client* entries. The Server* and MonitorReady entries that the tests
    // call must therefore be installed by the TRdpClipboard constructor.
    CliprdrClientContext FChannel{};
    std::vector<TSent> FSent;
    // Texts the clipboard hands over through the callback given to its constructor, in the order
    // they arrive.
    QStringList FRemoteTexts;
    std::unique_ptr<TRdpClipboard> FClipboard;
};

void tst_RdpClipboard::init()
{
    // The table is reset to all null so that entries installed by the previous test's clipboard
    // are gone before the new one installs its own.
    FChannel = CliprdrClientContext{};
    FChannel.ClientCapabilities = clientCapabilities;
    FChannel.ClientFormatList = clientFormatList;
    FChannel.ClientFormatListResponse = clientFormatListResponse;
    FChannel.ClientFormatDataRequest = clientFormatDataRequest;
    FChannel.ClientFormatDataResponse = clientFormatDataResponse;
    FChannel.ClientFileContentsResponse = clientFileContentsResponse;
    FSent.clear();
    gSent = &FSent;
    FRemoteTexts.clear();
    // The lambda captures this, and cleanup destroys the clipboard before the test object can go.
    FClipboard = std::make_unique<TRdpClipboard>(&FChannel, [this](const QString &text) { FRemoteTexts << text; });
}

void tst_RdpClipboard::cleanup()
{
    // Reset comes first, while gSent still points at FSent, so anything sent during destruction is
    // still recorded.
    FClipboard.reset();
    gSent = nullptr;
}

void tst_RdpClipboard::monitorReady()
{
    // Monitor ready opens the exchange, and the clipboard answers it with its capabilities and
    // then its format list.
    CLIPRDR_MONITOR_READY ready{};
    ready.msgType = CB_MONITOR_READY;
    QCOMPARE(FChannel.MonitorReady(&FChannel, &ready), UINT(CHANNEL_RC_OK));
}

void tst_RdpClipboard::serverFormatList(const QList<UINT32> &formats)
{
    // The vector owns the format entries that message.formats points into, so it must outlive the
    // ServerFormatList call. Only formatId is set, and the names stay zeroed.
    std::vector<CLIPRDR_FORMAT> list(formats.size());
    for (qsizetype i = 0; i < formats.size(); ++i)
        list[size_t(i)].formatId = formats[i];
    CLIPRDR_FORMAT_LIST message{};
    message.msgType = CB_FORMAT_LIST;
    message.numFormats = UINT32(formats.size());
    message.formats = list.data();
    QCOMPARE(FChannel.ServerFormatList(&FChannel, &message), UINT(CHANNEL_RC_OK));
}

void tst_RdpClipboard::monitorReadyAnnouncesLocalText()
{
    // Nothing on the local clipboard: capabilities, then an empty format list.
    monitorReady();
    QCOMPARE(FSent.size(), size_t(2));
    QCOMPARE(FSent[0].Kind, QStringLiteral("capabilities"));
    QVERIFY(FSent[0].Value & CB_USE_LONG_FORMAT_NAMES);
    QCOMPARE(FSent[1].Kind, QStringLiteral("format list"));
    // Value is numFormats, so 0 means the clipboard announced no formats because nothing was
    // copied locally.
    QCOMPARE(FSent[1].Value, 0u);

    // Text copied locally is announced as Unicode text at once.
    FClipboard->setLocalText(QStringLiteral("hello"));
    QCOMPARE(FSent.size(), size_t(3));
    QCOMPARE(FSent[2].Kind, QStringLiteral("format list"));
    QCOMPARE(FSent[2].Formats, QList<UINT32>{CF_UNICODETEXT});
}

void tst_RdpClipboard::localTextBeforeMonitorReadyWaits()
{
    FClipboard->setLocalText(QStringLiteral("early"));
    QCOMPARE(FSent.size(), size_t(0)); // the channel is not ready for a format list yet
    monitorReady();
    // back() is used because the capabilities come first and the format list is the last message
    // sent.
    QCOMPARE(FSent.back().Kind, QStringLiteral("format list"));
    QCOMPARE(FSent.back().Formats, QList<UINT32>{CF_UNICODETEXT});
}

void tst_RdpClipboard::serverTextIsFetchedAndHandedOver()
{
    monitorReady();
    // The list is cleared so that indices count from the server's format list.
    FSent.clear();
    // CF_TEXT comes first in this list, yet the request that follows must be for CF_UNICODETEXT.
    serverFormatList({CF_TEXT, CF_UNICODETEXT, 0xC004});
    QCOMPARE(FSent.size(), size_t(2));
    QCOMPARE(FSent[0].Kind, QStringLiteral("format list response"));
    QCOMPARE(FSent[0].Value, UINT32(CB_RESPONSE_OK));
    QCOMPARE(FSent[1].Kind, QStringLiteral("data request"));
    QCOMPARE(FSent[1].Value, UINT32(CF_UNICODETEXT));

    // The server's payload is built with the clipboard's own encoder. The response points into
    // bytes, which lives until the end of the test.
    const QByteArray bytes = TRdpClipboard::encodeUnicodeText(QStringLiteral("远程\nline"));
    CLIPRDR_FORMAT_DATA_RESPONSE response{};
    response.msgType = CB_FORMAT_DATA_RESPONSE;
    response.msgFlags = CB_RESPONSE_OK;
    response.dataLen = UINT32(bytes.size());
    response.requestedFormatData = reinterpret_cast<const BYTE *>(bytes.constData());
    QCOMPARE(FChannel.ServerFormatDataResponse(&FChannel, &response), UINT(CHANNEL_RC_OK));
    // The text comes back exactly as it was, "\n" included, even though encoding turns "\n" into
    // CR LF (see serverAsksForLocalText).
    QCOMPARE(FRemoteTexts, QStringList{QStringLiteral("远程\nline")});

    // A response nobody asked for, or a failed one, hands nothing over.
    QCOMPARE(FChannel.ServerFormatDataResponse(&FChannel, &response), UINT(CHANNEL_RC_OK));
    // A new list triggers a fresh request, so the failed response that follows is one that was
    // asked for.
    serverFormatList({CF_UNICODETEXT});
    response.msgFlags = CB_RESPONSE_FAIL;
    QCOMPARE(FChannel.ServerFormatDataResponse(&FChannel, &response), UINT(CHANNEL_RC_OK));
    // Only the first, successful response was handed over; the unasked and failed ones left the
    // list unchanged.
    QCOMPARE(FRemoteTexts.size(), 1);
}

void tst_RdpClipboard::serverWithoutTextIsNotAsked()
{
    monitorReady();
    FSent.clear();
    // This list holds no text format, so the clipboard only acknowledges it and sends no data
    // request.
    serverFormatList({CF_DIB, 0xC0FF});
    QCOMPARE(FSent.size(), size_t(1));
    QCOMPARE(FSent[0].Kind, QStringLiteral("format list response"));
}

void tst_RdpClipboard::serverAsksForLocalText()
{
    monitorReady();
    // Setting local text after monitor ready sends a format list at once, and the clear keeps that
    // list out of the count.
    FClipboard->setLocalText(QStringLiteral("a\nb"));
    FSent.clear();
    CLIPRDR_FORMAT_DATA_REQUEST request{};
    request.msgType = CB_FORMAT_DATA_REQUEST;
    request.requestedFormatId = CF_UNICODETEXT;
    QCOMPARE(FChannel.ServerFormatDataRequest(&FChannel, &request), UINT(CHANNEL_RC_OK));
    QCOMPARE(FSent.size(), size_t(1));
    QCOMPARE(FSent[0].Kind, QStringLiteral("data response"));
    QCOMPARE(FSent[0].Value, UINT32(CB_RESPONSE_OK));
    // "a\nb" becomes UTF-16LE with "\n" turned into CR LF and a two-byte terminator: a, CR, LF, b,
    // NUL is 5 code units, which is 10 bytes.
    QCOMPARE(FSent[0].Data, QByteArray("a\0\r\0\n\0b\0\0\0", 10));

    // Another format, or no local text: a failure response, never silence.
    request.requestedFormatId = CF_DIB;
    QCOMPARE(FChannel.ServerFormatDataRequest(&FChannel, &request), UINT(CHANNEL_RC_OK));
    QCOMPARE(FSent.back().Value, UINT32(CB_RESPONSE_FAIL));
    // An empty string clears the local text, and the clipboard announces that as an empty format
    // list.
    FClipboard->setLocalText(QString());
    QCOMPARE(FSent.back().Kind, QStringLiteral("format list"));
    QCOMPARE(FSent.back().Value, 0u);
    request.requestedFormatId = CF_UNICODETEXT;
    QCOMPARE(FChannel.ServerFormatDataRequest(&FChannel, &request), UINT(CHANNEL_RC_OK));
    QCOMPARE(FSent.back().Value, UINT32(CB_RESPONSE_FAIL));
}

void tst_RdpClipboard::filesAreDeclined()
{
    // No monitor ready is sent first, so a file request is answered even before the exchange has
    // started.
    CLIPRDR_FILE_CONTENTS_REQUEST request{};
    request.msgType = CB_FILECONTENTS_REQUEST;
    request.streamId = 7;
    QCOMPARE(FChannel.ServerFileContentsRequest(&FChannel, &request), UINT(CHANNEL_RC_OK));
    QCOMPARE(FSent.back().Kind, QStringLiteral("file contents response"));
    QCOMPARE(FSent.back().Value, UINT32(CB_RESPONSE_FAIL));
}

QTEST_GUILESS_MAIN(tst_RdpClipboard)
#include "tst_rdpclipboard.moc"
