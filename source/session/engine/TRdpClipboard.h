#pragma once

#include <QString>

#include <functional>
#include <mutex>

struct _cliprdr_client_context;

// The clipboard channel of one session: text (CF_UNICODETEXT) both ways. It lives on the
// FreeRDP side and never touches Qt's clipboard: remote text leaves through the sink (the
// session posts it to the GUI thread), local text comes in through setLocalText. The channel
// calls back on its own thread, so the state is guarded. Destroy it only once the channel has
// stopped (its disconnect event, or after freerdp_disconnect).
class TRdpClipboard
{
public:
    using TTextSink = std::function<void(const QString &)>;

    TRdpClipboard(_cliprdr_client_context *cliprdr, TTextSink remoteText);
    ~TRdpClipboard();
    TRdpClipboard(const TRdpClipboard &) = delete;
    TRdpClipboard &operator=(const TRdpClipboard &) = delete;

    // The local clipboard now holds text (empty: nothing we can offer); tells the server.
    void setLocalText(const QString &text);

    // CF_UNICODETEXT bytes (UTF-16LE, CR LF line ends, up to the first NUL) to text with
    // LF line ends, and back (with the NUL).
    static QString decodeUnicodeText(const QByteArray &bytes);
    static QByteArray encodeUnicodeText(const QString &text);

private:
    static TRdpClipboard *of(_cliprdr_client_context *cliprdr);
    // Both under FMutex: the channel thread (Monitor Ready) and the session thread (new local
    // text) decide and send as one step, or both would announce the same text. Sending only
    // queues the message, so nothing calls back while the lock is held.
    unsigned sendFormatList();
    unsigned sendCapabilities();

    _cliprdr_client_context *FCliprdr;
    TTextSink FRemoteText;
    std::mutex FMutex;
    QString FLocalText;
    bool FReady = false; // the server's Monitor Ready came
    unsigned FRequestedFormat = 0;

    friend struct TRdpClipboardCallbacks;
};
