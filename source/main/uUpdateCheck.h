#pragma once

#include "uUpdateControl.h"

#include <QObject>
#include <QString>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// The update check: fetches the control file without blocking the caller and, when it names a
// newer version than this one, says so through newerVersion. It never downloads or runs
// anything else. What it does and why it stopped goes to AppDir/WUPDATE.LOG; a failure is for
// the log only.
class TUpdateCheck : public QObject
{
    Q_OBJECT

public:
    static constexpr int DefaultTimeoutMs = 5000;
    static constexpr qint64 MaxControlFileBytes = 64 * 1024;

    explicit TUpdateCheck(QObject *parent = nullptr);
    ~TUpdateCheck() override;

    // Starts the check (once per object) and returns at once.
    void Start(const QUrl &site, const QString &currentVersion, int timeoutMs = DefaultTimeoutMs);
    bool isRunning() const { return FReply != nullptr; }

    static QUrl ControlFileUrl(const QUrl &site);

Q_SIGNALS:
    void newerVersion(const QString &version, const QUrl &page);
    // The check's end, whatever came of it; after newerVersion when there is one.
    void finished(bool ok);

private:
    void onFinished();
    void log(const QString &line) const;

    QNetworkAccessManager *FNetwork = nullptr;
    QNetworkReply *FReply = nullptr;
    QUrl FSite;
    QString FCurrentVersion;
};
