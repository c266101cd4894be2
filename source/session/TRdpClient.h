#pragma once

#include <QList>
#include <QString>
#include <QWidget>

#include <functional>
#include <memory>

// The RDP client control: one remote session drawn in a widget, over the FreeRDP client
// library. Configure the properties and settings, call Connect (returns at once), and follow
// the outcome through Connected() and the signals. Everything here is used on the GUI thread;
// the FreeRDP connection runs on a session thread of its own that never touches widgets.
//
// Connected(): 0 not connected, 2 from Connect until the session is active, then 1; back to 0
// once the session thread has ended.

// Settings written before Connect (the control's advanced and secured settings).
struct TRdpAdvancedSettings
{
    int RDPPort = 3389;
    QString ClearTextPassword;
    bool RedirectDrives = false;
    bool RedirectPrinters = false;
    bool RedirectPorts = false;      // serial ports
    bool RedirectSmartCards = false;
    int PerformanceFlags = 0;        // 1: no remote wallpaper
    bool ConnectToServerConsole = false;
    bool RedirectClipboard = false;
    int AudioRedirectionMode = 0;    // 0 play here, 1 play on the remote computer, 2 no sound
    bool ConnectToAdministerServer = false;
    int KeyboardHookMode = 0;        // 1: key combinations go to the remote computer while focused
};

// One local drive the session may offer; the collection lists the mounted local file systems
// in the order of LocalDrives() (uLocalDrives.h), so drive i is entry i of that list.
struct TRdpDrive
{
    QString Name;
    QString Path;
    bool RedirectionState = true;    // false withholds this drive
};

class TRdpDriveCollection
{
public:
    int DriveCount() const { return int(FDrives.size()); }
    TRdpDrive *DriveByIndex(int index) { return index >= 0 && index < FDrives.size() ? &FDrives[index] : nullptr; }
    QList<TRdpDrive> &drives() { return FDrives; }

private:
    QList<TRdpDrive> FDrives;
};

// Disconnect reasons of our own for failures on the client side; outside the server's table,
// so the session window shows its generic text with DisconnectCause() on a second line.
namespace RdpClientReason {
constexpr int ConnectFailed = 0x10000;        // refused, unreachable, name not found
constexpr int AuthenticationFailed = 0x10001;
constexpr int CertificateRejected = 0x10002;  // by the user, or changed since last time
constexpr int TlsFailed = 0x10003;
constexpr int TimedOut = 0x10004;
constexpr int ConnectionLost = 0x10005;        // transport closed without a server reason
} // namespace RdpClientReason

// What the user is asked about a server certificate that is not yet trusted.
struct TRdpCertificateQuestion
{
    QString Host;
    quint16 Port = 0;
    QString Subject;
    QString Issuer;
    QString Fingerprint;         // "sha256:AA:BB:..."
    bool Changed = false;        // a different certificate than the one remembered
    QString OldFingerprint;      // when Changed
};

enum class TRdpCertificateAnswer { Reject, AcceptAndRemember, AcceptOnce };

class TRdpClient : public QWidget
{
    Q_OBJECT

public:
    explicit TRdpClient(QWidget *parent = nullptr);
    ~TRdpClient() override; // ends the session; never blocks for long

    // ---- properties
    QString ConnectingText;
    QString Server;
    QString Domain;
    QString UserName;
    int DesktopWidth = 0;        // 0: the widget's size
    int DesktopHeight = 0;
    QString FullScreenTitle;
    bool FullScreen() const;
    void setFullScreen(bool on); // before Connect: start in full screen; later: enter or leave
    int Connected() const;

    TRdpAdvancedSettings &AdvancedSettings() { return FSettings; }
    TRdpDriveCollection &DriveCollection() { return FDrives; }
    bool RedirectDynamicDrives = false;

    // Starts connecting and returns at once.
    void Connect();
    // Ends the session; OnDisconnected follows with reason 1.
    void Disconnect();

    // The cause of the last client-side failure in plain words ("" when none).
    QString DisconnectCause() const;

    // Certificates: by default an unknown certificate is asked about in a dialog; a changed
    // one is refused unless the user explicitly accepts it. Tests replace the question.
    using TCertificateAsker = std::function<TRdpCertificateAnswer(const TRdpCertificateQuestion &)>;
    static void SetCertificateAsker(TCertificateAsker asker); // empty: the dialog again

Q_SIGNALS:
    void OnConnected();
    void OnDisconnected(int discReason);
    void OnEnterFullScreenMode();
    void OnLeaveFullScreenMode();
    void OnFatalError(int errorCode);
    void OnWarning(int warningCode);
    void OnLogonError(int lError);
    void OnUserNameAcquired(const QString &bstrUserName);
    // A certificate question is open / answered (the session window pauses its time-out).
    void certificateQuestionStarted();
    void certificateQuestionFinished();

private:
    class TPrivate;
    std::unique_ptr<TPrivate> d;
    TRdpAdvancedSettings FSettings;
    TRdpDriveCollection FDrives;
};
