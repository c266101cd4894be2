#pragma once

#include <QTimer>
#include <QWidget>

class TJsonNode;
class TRdpClient;
class TfrmClient;

// What a session window needs of the window that owns it (the main window).
class TSessionHost
{
public:
    virtual ~TSessionHost() = default;
    virtual void AddOpenClnt(TfrmClient *aFrmClnt) = 0;
    virtual void RemoveOpenClnt(TfrmClient *aFrmClnt) = 0;
};

// One Remote Desktop session to one server item, docked in a tab page or floating. It
// configures its RDP control from the server item and PublicParam, connects, turns the
// control's events into messages, gives up after ten seconds without a connection, and on
// closing ends the session and tells its host.
class TfrmClient : public QWidget
{
    Q_OBJECT

public:
    static constexpr int kTimeOutMs = 10000;

    // pvControl: the tab page the window will be docked into (accepted, not used here).
    TfrmClient(QWidget *AOwner, TSessionHost *host, TJsonNode *pvJson, const TJsonNode *pvParam, QWidget *pvControl);
    ~TfrmClient() override;

    void CloseForm();
    TJsonNode *serverItem() const { return FQJson; }
    TRdpClient *client() const { return rdpClient; }
    bool disconnected() const { return LDisconnected; }
    bool fullScreen() const { return FFullSCreen; }
    bool timeOutRunning() const { return tmrTimeOut.isActive(); }

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void configure(const TJsonNode *pvParam);
    void rdpClientConnected();
    void rdpClientDisconnected(int discReason);
    void tmrTimeOutTimer();
    void pauseTimeOut();
    void resumeTimeOut();

    QTimer tmrTimeOut;
    TRdpClient *rdpClient = nullptr;
    QWidget *LOwner = nullptr;
    TSessionHost *FHost = nullptr;
    bool LDisconnected = false;
    int FWidth_Old = 0;
    int FHeight_Old = 0;
    bool FFullSCreen = false;
    TJsonNode *FQJson = nullptr;
    int FTimeOutLeft = kTimeOutMs;   // while a certificate question holds the time-out
    bool FTimeOutPaused = false;
};

// Makes a session window for a server item: docked into page when given, floating otherwise;
// shows it and registers it with the host. Failures are swallowed, as the caller expects.
// Returns the window, or nullptr when it could not be made.
TfrmClient *OpenClientForm(QWidget *owner, TSessionHost *host, QWidget *page, TJsonNode *server,
                           const TJsonNode *publicParam);
