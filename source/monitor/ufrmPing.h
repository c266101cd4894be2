#pragma once

#include "BaseQueue.h"
#include "uPingCheck.h"

#include <QThreadPool>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QTimer;
class QTreeWidget;
class TJsonNode;
class TPing;

// The online check window of one folder: a row per server, a check of every row 1 s after the
// window shows and then every FInterval minutes (and on F5), each server probed on a worker of
// the window's own pool up to FRetryTimes times. Results come back through FQueueData and a
// posted event; a server that failed every attempt also goes through FQueueDataMail to the
// alert mail. Closing stops new probes, ignores late results and waits for running jobs.
class TfrmPing : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmPing(QWidget *owner);
    ~TfrmPing() override;

    // Opens a session for a server key (the main window's OpenClientFormKey).
    std::function<void(const QString &key)> openClientFormKey;
    // Sends the alert mail about server to the recipients text (the mailer's job).
    std::function<void(const QString &recipients, const QString &server)> sendAlert;

    // Reads the check settings from PublicParam (intervaltime, retrytimes, email); interval and
    // attempts are brought into their ranges (CheckIntervalMinutes, CheckRetryTimes).
    void ReadSettings(const TJsonNode &publicParam);
    // One row per server of rows, replacing none: called once before the window shows.
    void FillRows(const QList<TCheckRow> &rows);
    // Posts one job per row.
    void CheckAll();

    int interval() const { return FInterval; }
    int retryTimes() const { return FRetryTimes; }
    int attemptTimeoutMs() const { return FAttemptTimeoutMs; }
    void setAttemptTimeoutMs(int ms) { FAttemptTimeoutMs = ms; }
    const QTimer *schedule() const { return FSchedule; }
    const QThreadPool &workers() const { return FPool; }

    // Row colours: (text, background); an invalid background means the list's own.
    static std::pair<QColor, QColor> CellColors(const QString &status, bool selected);

    QTreeWidget *lstSvr = nullptr;
    QAction *actRefresh = nullptr;
    QAction *actConnect = nullptr;
    QMenu *pmLv = nullptr;

protected:
    bool event(QEvent *event) override;
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void PingJob(TPingRecord *record);
    void WMPingResult();
    void WMPingAlert();
    void actRefreshExecute();
    void actConnectExecute();
    void postToSelf(int type);

    std::atomic<bool> FStopPing{false};
    std::atomic<bool> FCanClose{false};
    std::unique_ptr<TPing> FPing;
    TBaseQueue FQueueData;
    TBaseQueue FQueueDataMail;
    int FInterval = kDefaultIntervalMinutes;
    std::atomic<int> FRetryTimes{kDefaultRetryTimes};
    QString FEMail;
    std::atomic<int> FAttemptTimeoutMs;
    QTimer *FSchedule = nullptr;
    bool FScheduled = false;
    QThreadPool FPool;
};

// Opens a check window over a folder's (or the server root's) data array; publicParam may be
// null. The window frees itself when closed. Throws when no ICMP probe is possible.
TfrmPing *ShowPingForm(QWidget *owner, const TJsonNode &folderData, const TJsonNode *publicParam);
