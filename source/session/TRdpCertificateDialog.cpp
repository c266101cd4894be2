/*
 * Builds the modal question about an RDP server certificate that could not be verified, and maps
 * the user's choice to an answer. The constructor stacks an icon with the warning, the list from
 * Problems, the host, fingerprint, subject and issuer rows, a remember box and the connect and
 * refuse buttons. The question's Changed flag switches the title, icon, wording, default button
 * and the extra row for the old fingerprint. answer() reads the dialog's result and the box once
 * exec() has returned.
 */
#include "TRdpCertificateDialog.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Selectable so the user can copy a fingerprint or name to compare it. Word wrap keeps long
// subjects inside the dialog.
QLabel *selectable(const QString &text, QWidget *parent)
{
    auto *label = new QLabel(text.toHtmlEscaped(), parent);
    label->setTextInteractionFlags(Qt::TextSelectableByMouse);
    label->setWordWrap(true);
    return label;
}

} // namespace

TRdpCertificateDialog::TRdpCertificateDialog(const TRdpCertificateQuestion &q, QWidget *parent)
    : QDialog(parent)
{
    setWindowTitle(q.Changed ? tr("证书已更改") : tr("无法验证远程计算机的身份"));
    auto *layout = new QVBoxLayout(this);

    auto *header = new QHBoxLayout;
    auto *icon = new QLabel(this);
    const auto pixmap = q.Changed ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxWarning;
    icon->setPixmap(style()->standardIcon(pixmap).pixmap(32, 32));
    header->addWidget(icon, 0, Qt::AlignTop);
    // Host and port as "host:port", e.g. "srv:3389". It is escaped before going into the rich-text
    // messages below.
    const QString host = QStringLiteral("%1:%2").arg(q.Host).arg(q.Port);
    auto *message = new QLabel(this);
    message->setWordWrap(true);
    message->setObjectName(QStringLiteral("message"));
    if (q.Changed)
        message->setText(tr("<b>警告:远程计算机 %1 出示的证书与上次记住的证书不同。</b><br>"
                            "这可能表示有人正在冒充该服务器,以窃取您的密码或数据。"
                            "除非您确认该服务器的证书刚刚被更换,否则请不要连接。")
                             .arg(host.toHtmlEscaped()));
    else
        message->setText(tr("无法验证远程计算机 %1 的身份,它的证书不受信任。"
                            "请向服务器管理员核对下面的指纹,确认无误后再连接。")
                             .arg(host.toHtmlEscaped()));
    header->addWidget(message, 1);
    layout->addLayout(header);

    QStringList reasons;
    for (const QString &problem : Problems(q))
        reasons << QStringLiteral("<li>%1</li>").arg(problem.toHtmlEscaped());
    // Each problem is escaped inside its own list item. The zero-margin list keeps the reasons
    // close under the heading.
    auto *why = new QLabel(tr("原因:<ul style=\"margin: 0\">%1</ul>").arg(reasons.join(QString())), this);
    why->setObjectName(QStringLiteral("reasons"));
    why->setWordWrap(true);
    layout->addWidget(why);

    auto *details = new QFormLayout;
    details->addRow(tr("主机:"), selectable(host, this));
    details->addRow(tr("指纹:"), selectable(q.Fingerprint, this));
    if (q.Changed)
        details->addRow(tr("原来的指纹:"), selectable(q.OldFingerprint, this));
    details->addRow(tr("主题:"), selectable(q.Subject, this));
    details->addRow(tr("颁发者:"), selectable(q.Issuer, this));
    layout->addLayout(details);

    FRemember = new QCheckBox(q.Changed ? tr("用新证书替换记住的证书") : tr("记住此证书,以后不再询问"), this);
    FRemember->setObjectName(QStringLiteral("remember"));
    // Unticked in both cases, so accepting alone never stores the certificate.
    FRemember->setChecked(false);
    layout->addWidget(FRemember);

    auto *buttons = new QDialogButtonBox(this);
    QPushButton *connectButton = buttons->addButton(tr("仍然连接"), QDialogButtonBox::AcceptRole);
    connectButton->setObjectName(QStringLiteral("connect"));
    QPushButton *refuseButton = buttons->addButton(tr("不连接"), QDialogButtonBox::RejectRole);
    refuseButton->setObjectName(QStringLiteral("refuse"));
    (q.Changed ? refuseButton : connectButton)->setDefault(true);
    if (q.Changed)
        refuseButton->setFocus();
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    layout->addWidget(buttons);
}

QStringList TRdpCertificateDialog::Problems(const TRdpCertificateQuestion &q)
{
    QStringList problems;
    if (q.NameMismatch)
        problems << tr("证书上的名称与服务器地址 %1 不符。").arg(q.Host);
    // With a name mismatch, a self-signed certificate gives two lines, while any other issuer
    // gives only the mismatch line. An empty subject never counts as self-signed. Changed adds its
    // line in every case.
    if (!q.Subject.isEmpty() && q.Subject == q.Issuer)
        problems << tr("证书是自签名的:颁发者就是它自己,没有受信任的机构为它担保。");
    else if (!q.NameMismatch)
        problems << tr("证书的颁发者不受本机信任,或证书已过期、尚未生效。");
    if (q.Changed)
        problems << tr("它与上次记住的证书不同。");
    return problems;
}

TRdpCertificateAnswer TRdpCertificateDialog::answer() const
{
    // Any result but Accepted, closing the window included, is a rejection. The box only matters
    // after "仍然连接".
    if (result() != QDialog::Accepted)
        return TRdpCertificateAnswer::Reject;
    return FRemember->isChecked() ? TRdpCertificateAnswer::AcceptAndRemember : TRdpCertificateAnswer::AcceptOnce;
}
