#pragma once

#include "uCheckJobs.h"
#include "uPingCheck.h"

#include <QWidget>

#include <functional>
#include <memory>

class QAction;
class QMenu;
class QTimer;
class QTreeWidget;
class TJsonNode;

// The online check window of one folder: a row per server, a check of every row 1 s after the
// window shows and then every FInterval minutes (and on F5), each server probed by the shared
// probe engine up to RetryTimes times. Results come back through the jobs' queues and a posted
// event; a server that failed every attempt also goes to the alert mail. Closing cancels the
// checks under way and ignores late results; it waits for no probe.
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
    int retryTimes() const { return FJobs->RetryTimes; }
    int attemptTimeoutMs() const { return FJobs->AttemptTimeoutMs; }
    void setAttemptTimeoutMs(int ms) { FJobs->AttemptTimeoutMs = ms; }
    const QTimer *schedule() const { return FSchedule; }
    // What the window's jobs share; it lives as long as the window or a job of it.
    std::shared_ptr<const TCheckJobs> jobs() const { return FJobs; }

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
    void WMPingResult();
    void WMPingAlert();
    void actRefreshExecute();
    void actConnectExecute();

    bool FCanClose = false;
    std::shared_ptr<TCheckJobs> FJobs;
    int FInterval = kDefaultIntervalMinutes;
    QString FEMail;
    QTimer *FSchedule = nullptr;
    bool FScheduled = false;
};

// Opens a check window over a folder's (or the server root's) data array; publicParam may be
// null. The window frees itself when closed. Throws when no ICMP probe is possible.
TfrmPing *ShowPingForm(QWidget *owner, const TJsonNode &folderData, const TJsonNode *publicParam);
