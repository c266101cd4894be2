#pragma once

#include "uRdpTypes.h"

#include <QImage>
#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

// The RDP client control: one remote session drawn in a widget, over the FreeRDP client
// library. Configure the properties and settings, call Connect (returns at once), and follow
// the outcome through Connected() and the signals. Everything here is used on the GUI thread;
// the FreeRDP connection runs on a session thread of its own that never touches widgets.
//
// Connected(): 0 not connected, 2 from Connect until the session is active, then 1; back to 0
// once the connection is closed. Between Connect and the connect proper a session may wait its
// turn (TRdpConnectQueue: only a few connect at the same moment); Waiting() says so, and the
// control shows WaitingText meanwhile.
//
// The settings and value types (TRdpAdvancedSettings, TRdpDrive, TRdpDriveCollection,
// RdpClientReason, TRdpCertificateQuestion, TRdpCertificateAnswer) are in uRdpTypes.h.
class TRdpClient : public QWidget
{
    Q_OBJECT

public:
    explicit TRdpClient(QWidget *parent = nullptr);
    ~TRdpClient() override; // ends the session without waiting for its thread

    // ---- properties
    QString ConnectingText;
    QString WaitingText;
    QString Server;
    QString Domain;
    QString UserName;
    QString ServerCaption; // how the credential question names the server, beside its address
    int DesktopWidth = 0;  // 0: the widget's size (the screen's in full screen)
    int DesktopHeight = 0;
    // The desktop starts at the size of the area the session is shown in (the widget, or the
    // screen in full screen; DesktopWidth and DesktopHeight are not used) and follows it: a new
    // size is asked for through the Display Control channel once a resize is over. A server
    // without the channel keeps the start size, scaled into the area.
    bool DesktopFollowsView = false;
    int ColorDepth = 32;          // 8, 15, 16, 24 or 32 bits per pixel
    int ConnectTimeLimit = 60000; // ms to become active (certificate questions excluded); 0: none
    QString FullScreenTitle;
    // A connection lost without the server ending the session is connected again in place, up
    // to five times, after pauses that double from this one.
    int ReconnectFirstPauseMs = 1000;
    bool FullScreen() const;
    void setFullScreen(bool on); // before Connect: start in full screen; later: enter or leave
    int Connected() const;
    bool Waiting() const;
    // Connected() is 1, but the connection was lost and is being made again.
    bool Reconnecting() const;
    // Gives up connecting again; OnDisconnected follows with RdpClientReason::ConnectionLost.
    void CancelReconnect();

    TRdpAdvancedSettings &AdvancedSettings() { return FSettings; }
    TRdpDriveCollection &DriveCollection() { return FDrives; }
    bool RedirectDynamicDrives = false;

    // Starts connecting and returns at once.
    void Connect();
    // Ends the session; OnDisconnected follows with reason 1.
    void Disconnect();

    // The cause of the last client-side failure in plain words ("" when none), fatal ones
    // included.
    QString DisconnectCause() const;

    // The remote desktop as last drawn (a copy; null before the first frame).
    QImage FrameImage() const;
    // How the session's frames were drawn so far (diagnostics, tests, benchmarks).
    TRdpDrawingStatistics DrawingStatistics() const;

    // Certificates: by default an unknown certificate is asked about in a dialog; a changed
    // one is refused unless the user explicitly accepts it. Tests replace the question.
    using TCertificateAsker = std::function<TRdpCertificateAnswer(const TRdpCertificateQuestion &)>;
    static void SetCertificateAsker(TCertificateAsker asker); // empty: the dialog again

    // Credentials: a session without a user name or password, or whose logon the server
    // refused, asks in a dialog (at most three times in a row); no value declines, which ends
    // the session with RdpClientReason::LogonCancelled. Tests replace the question.
    using TCredentialAsker = std::function<std::optional<TRdpCredentials>(const TRdpCredentialQuestion &)>;
    static void SetCredentialAsker(TCredentialAsker asker); // empty: the dialog again

Q_SIGNALS:
    void OnConnected();
    // Every session ends in exactly one of these two: OnFatalError when the client itself
    // failed (errorCode: an RdpClientReason for which IsFatal holds), OnDisconnected otherwise.
    void OnDisconnected(int discReason);
    void OnFatalError(int errorCode);
    void OnEnterFullScreenMode();
    void OnLeaveFullScreenMode();
    void OnLogonError(int lError);
    // A certificate question is open / answered (the session window pauses its time-out).
    void certificateQuestionStarted();
    void certificateQuestionFinished();
    // A credential question is open / answered (the session window pauses its time-out).
    void credentialQuestionStarted();
    void credentialQuestionFinished();
    // The logon with credentials the user typed and asked to remember has succeeded.
    void credentialsAccepted(const TRdpCredentials &credentials);
    // The session waits for its turn to connect / its turn has come (or it ended meanwhile).
    void waitingStarted();
    void waitingFinished();
    // The connection was lost: attempt `attempt` of `attempts` to connect again / it is back.
    void reconnectingStarted(int attempt, int attempts);
    void reconnected();

protected:
    void showEvent(QShowEvent *event) override;

private:
    class TPrivate;
    std::unique_ptr<TPrivate> d;
    TRdpAdvancedSettings FSettings;
    TRdpDriveCollection FDrives;
};
