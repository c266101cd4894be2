#pragma once

#include <QMargins>
#include <QRect>
#include <QTimer>
#include <QWidget>

class TJsonNode;
class TRdpClient;
struct TRdpCredentials;
class TfrmClient;

// Keeps the list of open session windows: every session window registers once it is shown and
// unregisters from its close handler.
class TSessionRegistry
{
public:
    virtual ~TSessionRegistry() = default;
    virtual void AddOpenClnt(TfrmClient *aFrmClnt) = 0;
    virtual void RemoveOpenClnt(TfrmClient *aFrmClnt) = 0;
};

// One Remote Desktop session to one server item, docked in a tab page or floating. It
// configures its RDP control from the server item and PublicParam, connects, gives up after a
// time-out without a connection, and on closing ends the session and tells its registry.
// Errors for the user leave through errorRaised; whoever hosts the window shows them.
class TfrmClient : public QWidget
{
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 10000;

    // pvControl: the tab page the window will be docked into (accepted, not used here).
    TfrmClient(QWidget *AOwner, TSessionRegistry *registry, TJsonNode *pvJson, const TJsonNode *pvParam,
               QWidget *pvControl, int timeoutMs = DefaultTimeoutMs);
    ~TfrmClient() override;

    void CloseForm();
    // Ends a live session and connects again in the same place (what users do when the remote
    // side hangs); false when the session is not live.
    bool Reconnect();
    TJsonNode *serverItem() const { return FQJson; }
    TRdpClient *client() const { return rdpClient; }

    // Puts the frame of this floating window (title bar and borders included) at `frame`: the
    // client area is the frame less the window manager's margins, or less `expectedMargins`
    // while the window manager has not framed the window yet (then, once it has, the window is
    // placed again by the real ones).
    void PlaceFrame(const QRect &frame, const QMargins &expectedMargins);
    // The margins of this window's frame; none while no window manager has framed it.
    QMargins FrameMargins() const;

Q_SIGNALS:
    // Something the user must be told: a box titled `title` showing `text`.
    void errorRaised(const QString &title, const QString &text);
    // The server item now holds credentials the user typed and asked to remember, after a
    // logon with them succeeded: the document is to be saved.
    void credentialsStored();

protected:
    bool event(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void configure(const TJsonNode *pvParam);
    void rdpClientConnected();
    void rdpClientDisconnected(int discReason);
    void rdpClientFatalError(int errorCode);
    void storeCredentials(const TRdpCredentials &credentials);
    void tmrTimeOutTimer();
    // Whether the user is told why the session ended: the window's own visible flag is set.
    bool shown() const;
    void pauseTimeOut();
    void resumeTimeOut();
    void placeByKnownMargins();

    QTimer tmrTimeOut;
    TRdpClient *rdpClient = nullptr;
    TSessionRegistry *FRegistry = nullptr;
    bool LDisconnected = false;
    int FWidth_Old = 0;
    int FHeight_Old = 0;
    bool FFullSCreen = false;
    TJsonNode *FQJson = nullptr;
    int FTimeOutLeft = 0; // while a certificate question holds the time-out
    bool FTimeOutPaused = false;
    const int FTimeOutMs;
    bool FReconnectRequested = false;
    QRect FPlacedFrame; // until the window manager's margins are known
    QMargins FAssumedMargins;
};

// Where a floating session window opens: centred on its screen, or as window `index` of a
// cascade of `count` windows opened together. Either way its frame lies inside the available
// geometry of the screen, the window shrunk where it would not fit.
struct TFloatingPlace
{
    int index = 0;
    int count = 1;
};

// Makes a session window for a server item: docked into page when given, floating otherwise
// (placed by `place` on the screen of the owner's window, with the owner's frame margins as the
// expected ones); shows it and registers it. Failures are swallowed, as the caller expects.
// Returns the window, or nullptr when it could not be made.
TfrmClient *OpenClientForm(QWidget *owner, TSessionRegistry *registry, QWidget *page, TJsonNode *server,
                           const TJsonNode *publicParam, int timeoutMs = TfrmClient::DefaultTimeoutMs,
                           TFloatingPlace place = {});
