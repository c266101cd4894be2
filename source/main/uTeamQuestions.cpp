#include "uTeamQuestions.h"

#include <QCoreApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>

namespace {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(TeamQuestions)
};

using TChoice = TTeamDesk::TConflictChoice;

} // namespace

namespace TeamQuestions {

std::optional<QString> AskPassword(QWidget *parent, const QString &server)
{
    bool ok = false;
    const QString password =
        QInputDialog::getText(parent, Tr::tr("团队数据库"), Tr::tr("团队数据库 %1 要求密码：").arg(server),
                              QLineEdit::Password, QString(), &ok);
    if (!ok)
        return std::nullopt;
    return password;
}

TChoice AskConflict(QWidget *parent, const TTeamConflict &conflict, const QString &title)
{
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("teamConflict"));
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(Tr::tr("别人也改了这一项"));
    const QString who = conflict.TheirUser.isEmpty() ? Tr::tr("另一台电脑") : conflict.TheirUser;
    if (conflict.NewChildren) {
        box.setText(Tr::tr("您删除了“%1”，而 %2 刚往里面放了新的项目。").arg(title, who));
        QPushButton *keep = box.addButton(Tr::tr("留下它和新项目"), QMessageBox::AcceptRole);
        keep->setObjectName(QStringLiteral("theirs"));
        QPushButton *remove = box.addButton(Tr::tr("连同新项目一起删除"), QMessageBox::RejectRole);
        remove->setObjectName(QStringLiteral("mine"));
        box.setDefaultButton(keep);
        box.exec();
        return box.clickedButton() == remove ? TChoice::Mine : TChoice::Theirs;
    }
    if (conflict.Deleted()) {
        box.setText(Tr::tr("“%1”已被 %2 从团队的树中删除，而您这里修改了它。").arg(title, who));
        QPushButton *theirs = box.addButton(Tr::tr("删除它"), QMessageBox::AcceptRole);
        theirs->setObjectName(QStringLiteral("theirs"));
        QPushButton *mine = box.addButton(Tr::tr("留下我的"), QMessageBox::RejectRole);
        mine->setObjectName(QStringLiteral("mine"));
        box.setDefaultButton(mine);
        box.exec();
        return box.clickedButton() == theirs ? TChoice::Theirs : TChoice::Mine;
    }
    box.setText(Tr::tr("“%1”刚被 %2 修改过，您这里也修改了它。要留下哪个版本？").arg(title, who));
    box.setInformativeText(Tr::tr("选“两个都留”时，您的版本作为一个新项目放在它旁边。"));
    QPushButton *theirs = box.addButton(Tr::tr("用他们的"), QMessageBox::AcceptRole);
    theirs->setObjectName(QStringLiteral("theirs"));
    QPushButton *mine = box.addButton(Tr::tr("用我的"), QMessageBox::AcceptRole);
    mine->setObjectName(QStringLiteral("mine"));
    QPushButton *both = box.addButton(Tr::tr("两个都留"), QMessageBox::RejectRole);
    both->setObjectName(QStringLiteral("both"));
    box.setDefaultButton(both);
    box.exec();
    if (box.clickedButton() == theirs)
        return TChoice::Theirs;
    if (box.clickedButton() == mine)
        return TChoice::Mine;
    return TChoice::Both;
}

} // namespace TeamQuestions
