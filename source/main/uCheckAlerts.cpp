/*
 * Opens check windows over a folder's servers and mails their alerts through one mailer made on
 * first use, whose failures are shown in batches.
 */
#include "uCheckAlerts.h"

#include "TJsonNode.h"
#include "uAlertMailer.h"
#include "uDocument.h"
#include "ufrmPing.h"
#include "uMsgTools.h"

#include <QDateTime>
#include <QScopedValueRollback>

TCheckAlerts::TCheckAlerts(QObject *parent)
    : QObject(parent)
{}

TCheckAlerts::~TCheckAlerts() = default;

void TCheckAlerts::OpenCheckWindow(QWidget *owner, const TJsonNode *item, const TJsonNode *publicParam,
                                   const std::function<void(const QString &key)> &openServer)
{
    // Items that are neither a folder nor the server root, or that have no Data member, open no
    // window.
    if (!item || !(IsItemType(*item, ItemType::Folder) || IsItemType(*item, ItemType::ServerRoot)))
        return;
    const TJsonNode *data = item->find(DocKey::Data);
    if (!data)
        return;
    TfrmPing *form = ShowPingForm(owner, *data, publicParam);
    form->openClientFormKey = [openServer](const QString &key) { TMsgTools::RunGuarded([&] { openServer(key); }); };
    form->sendAlert = [this](const QString &recipients, const QString &server) { Send(recipients, server); };
}

void TCheckAlerts::Send(const QString &recipients, const QString &server)
{
    // Made and connected only once, so every later alert reuses it.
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
    // The rollback clears FShowing on leaving, and the exchange empties the list before each box,
    // so failures added while a box is open form the next batch.
    const QScopedValueRollback showing(FShowing, true);
    while (!FFailures.isEmpty()) {
        const QStringList batch = std::exchange(FFailures, {});
        TMsgTools::ShowError(batch.join(QStringLiteral("\n\n")));
    }
}
