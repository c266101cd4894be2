#pragma once

#include "uUpdateControl.h"

#include <QObject>
#include <QString>
#include <QUrl>

#include <functional>

class QNetworkAccessManager;
class QNetworkReply;
class QTimer;

// The update check: fetches the control file without blocking the caller and, when it names a
// newer version than this one, says so through newerVersion; OfferToUser asks the user whether
// to open the version's page. It never downloads or runs anything else. What it does and why it stopped goes to
// AppDir/WUPDATE.LOG; a failure is for the log only.
class TUpdateCheck : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 5000;
    // However steadily the answer comes, the whole check ends after this many time-outs.
    static constexpr int DeadlineTimeouts = 4;
    // A larger answer is not read past this: the check stops as soon as more has come or the
    // answer announces more.
    static constexpr qint64 MaxControlFileBytes = 64 * 1024;

    explicit TUpdateCheck(QObject *parent = nullptr);
    ~TUpdateCheck() override;

    // Starts the check (once per object) and returns at once. timeoutMs is the longest silence;
    // the whole check ends after DeadlineTimeouts times that.
    void Start(const QUrl &site, const QString &currentVersion, int timeoutMs = DefaultTimeoutMs);
    bool isRunning() const { return FReply != nullptr; }

    static QUrl ControlFileUrl(const QUrl &site);

    // Asks whether to open the page of a newer version in the user's browser, and opens it;
    // says where to find it when no browser could be started.
    void OfferToUser(const QString &version, const QUrl &page);
    // Opens an address in the user's browser; false when none could be started (tests replace it).
    std::function<bool(const QUrl &)> openExternalUrl;

Q_SIGNALS:
    void newerVersion(const QString &version, const QUrl &page);
    // The check's end, whatever came of it; after newerVersion when there is one.
    void finished(bool ok);

private:
    void onFinished();
    // Ends the check before its answer is complete; cause goes to the log.
    void stop(const QString &cause);
    void log(const QString &line) const;

    QNetworkAccessManager *FNetwork = nullptr;
    QNetworkReply *FReply = nullptr;
    QTimer *FDeadline = nullptr;
    QString FStopCause;
    int FTimeoutMs = DefaultTimeoutMs;
    QUrl FSite;
    QString FCurrentVersion;
};
