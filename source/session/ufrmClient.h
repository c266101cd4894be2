#pragma once

#include <QTimer>
#include <QWidget>

class TJsonNode;
class TRdpClient;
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
    static constexpr int DefaultTimeOutMs = 10000;

    // pvControl: the tab page the window will be docked into (accepted, not used here).
    TfrmClient(QWidget *AOwner, TSessionRegistry *registry, TJsonNode *pvJson, const TJsonNode *pvParam,
               QWidget *pvControl, int timeOutMs = DefaultTimeOutMs);
    ~TfrmClient() override;

    void CloseForm();
    TJsonNode *serverItem() const { return FQJson; }
    TRdpClient *client() const { return rdpClient; }

    // Moves and, if need be, shrinks a floating window so that all of it is on its screen.
    void KeepInsideScreen();

Q_SIGNALS:
    // Something the user must be told: a box titled `title` showing `text`.
    void errorRaised(const QString &title, const QString &text);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void configure(const TJsonNode *pvParam);
    void rdpClientConnected();
    void rdpClientDisconnected(int discReason);
    void rdpClientFatalError(int errorCode);
    void tmrTimeOutTimer();
    // Whether the user is told why the session ended: the window's own visible flag is set.
    bool shown() const;
    void pauseTimeOut();
    void resumeTimeOut();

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
};

// Makes a session window for a server item: docked into page when given, floating otherwise;
// shows it and registers it. Failures are swallowed, as the caller expects. Returns the
// window, or nullptr when it could not be made.
TfrmClient *OpenClientForm(QWidget *owner, TSessionRegistry *registry, QWidget *page, TJsonNode *server,
                           const TJsonNode *publicParam, int timeOutMs = TfrmClient::DefaultTimeOutMs);
