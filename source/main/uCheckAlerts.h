#pragma once

#include <QObject>
#include <QStringList>

#include <memory>

class TAlertMailer;

// The alert mails of every check window: one mailer for the program, made at the first alert
// from the deployment settings, and its failures shown in the error box. Failures that come
// in while a box is open are gathered into the next one instead of stacking boxes.
class TCheckAlerts : public QObject
{
    Q_OBJECT

public:
    explicit TCheckAlerts(QObject *parent = nullptr);
    ~TCheckAlerts() override;

    void Send(const QString &recipients, const QString &server);

private:
    void reportFailure(const QString &server, const QString &error);

    std::unique_ptr<TAlertMailer> FMailer;
    QStringList FFailures;
    bool FShowing = false;
};
