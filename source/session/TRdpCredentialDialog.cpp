/*
 * Shows a form built from a credential question and returns what was typed. The constructor
 * pre-fills the user name and domain from the question and leaves the password empty and
 * "remember" unticked. It picks its message by whether the server refused the last logon.
 * credentials() reads the fields, but only once the dialog has been accepted.
 */
#include "TRdpCredentialDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

TRdpCredentialDialog::TRdpCredentialDialog(const TRdpCredentialQuestion &q, const QString &serverCaption,
                                           QWidget *parent)
    : QDialog(parent)
{
    // Host and port are joined as "host:port", e.g. host srv and port 3389 give "srv:3389". The
    // address is shown alone when the caption is empty, otherwise in parentheses after the
    // caption.
    const QString address = QStringLiteral("%1:%2").arg(q.Host).arg(q.Port);
    const QString server = serverCaption.isEmpty() ? address : tr("%1 (%2)").arg(serverCaption, address);
    setWindowTitle(tr("登录到 %1").arg(server));
    auto *layout = new QVBoxLayout(this);

    auto *message = new QLabel(this);
    message->setObjectName(QStringLiteral("message"));
    message->setWordWrap(true);
    // After a refusal the message asks the user to type again; otherwise it only asks for the
    // credentials of the server.
    message->setText(q.Refused ? tr("服务器 %1 拒绝了上次的登录:用户名或密码不正确。请重新输入。").arg(server)
                               : tr("请输入登录服务器 %1 的凭据。").arg(server));
    layout->addWidget(message);

    auto *form = new QFormLayout;
    FUserName = new QLineEdit(q.UserName, this);
    FUserName->setObjectName(QStringLiteral("userName"));
    FDomain = new QLineEdit(q.Domain, this);
    FDomain->setObjectName(QStringLiteral("domain"));
    FPassword = new QLineEdit(this);
    FPassword->setObjectName(QStringLiteral("password"));
    FPassword->setEchoMode(QLineEdit::Password);
    form->addRow(tr("用户名:"), FUserName);
    form->addRow(tr("域:"), FDomain);
    form->addRow(tr("密码:"), FPassword);
    layout->addLayout(form);

    FRemember = new QCheckBox(tr("记住密码"), this);
    FRemember->setObjectName(QStringLiteral("remember"));
    layout->addWidget(FRemember);

    auto *buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setText(tr("确定"));
    buttons->button(QDialogButtonBox::Ok)->setDefault(true);
    buttons->button(QDialogButtonBox::Cancel)->setText(tr("取消"));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);

    (q.UserName.trimmed().isEmpty() ? FUserName : FPassword)->setFocus();
    setMinimumWidth(380);
}

std::optional<TRdpCredentials> TRdpCredentialDialog::credentials() const
{
    // Any result other than Accepted gives no value, and this includes a dialog that was never
    // run, since its result is Rejected.
    if (result() != QDialog::Accepted)
        return std::nullopt;
    // User name and domain are trimmed, but the password is kept exactly as typed, spaces
    // included.
    return TRdpCredentials{FUserName->text().trimmed(), FDomain->text().trimmed(), FPassword->text(),
                           FRemember->isChecked()};
}
