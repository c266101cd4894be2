#pragma once

#include <QObject>
#include <QStringList>

#include <functional>
#include <memory>

class QWidget;
class TAlertMailer;
class TJsonNode;

// The check windows and their alert mails: a window per use over a folder, and one mailer for
// the program, made at the first alert from the deployment settings, whose failures are shown
// in the error box. Failures that come in while a box is open are gathered into the next one
// instead of stacking boxes.
class TCheckAlerts : public QObject
{
    Q_OBJECT

public:
    explicit TCheckAlerts(QObject *parent = nullptr);
    ~TCheckAlerts() override;

    // Opens a check window over the servers of a folder or the server root (item; anything else
    // opens nothing); a double click on one of its rows asks openServer for a floating session.
    void OpenCheckWindow(QWidget *owner, const TJsonNode *item, const TJsonNode *publicParam,
                         const std::function<void(const QString &key)> &openServer);
    void Send(const QString &recipients, const QString &server);

private:
    void reportFailure(const QString &server, const QString &error);

    std::unique_ptr<TAlertMailer> FMailer;
    QStringList FFailures;
    bool FShowing = false;
};
