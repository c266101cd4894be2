#include "uCheckAlerts.h"

#include "uAlertMailer.h"
#include "uMsgTools.h"

#include <QDateTime>
#include <QScopedValueRollback>

TCheckAlerts::TCheckAlerts(QObject *parent)
    : QObject(parent)
{}

TCheckAlerts::~TCheckAlerts() = default;

void TCheckAlerts::Send(const QString &recipients, const QString &server)
{
    if (!FMailer) {
        FMailer = std::make_unique<TAlertMailer>(SmtpAccountFromDeploySettings());
        connect(FMailer.get(), &TAlertMailer::mailFailed, this, &TCheckAlerts::reportFailure);
    }
    FMailer->Send({recipients, server, QDateTime::currentDateTime()});
}

void TCheckAlerts::reportFailure(const QString &server, const QString &error)
{
    FFailures << tr("关于服务器 %1 的提醒邮件没有发出：%2").arg(server, error);
    if (FShowing)
        return;
    const QScopedValueRollback showing(FShowing, true);
    while (!FFailures.isEmpty()) {
        const QStringList batch = std::exchange(FFailures, {});
        TMsgTools::ShowError(batch.join(QStringLiteral("\n\n")));
    }
}
