/*
 * Asks the team desk's two questions in modal dialogs. The password prompt maps Cancel to nullopt.
 * The conflict box picks its wording and buttons by conflict kind, maps the clicked button back to
 * a TConflictChoice through a hash, and falls back to the last answer when the box is closed
 * without a click.
 */
#include "uTeamQuestions.h"

#include <QCoreApplication>
#include <QHash>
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
    // Only Cancel gives nullopt; an empty password accepted with OK comes back as an empty string.
    if (!ok)
        return std::nullopt;
    return password;
}

TChoice AskConflict(QWidget *parent, const TTeamConflict &conflict, const QString &title)
{
    struct TAnswer
    {
        QString Text;
        // This becomes the button's object name ("mine", "theirs", "both"), so a button can be
        // found by name whatever its translated text.
        const char *Name;
        TChoice Choice;
    };
    const QString who = conflict.TheirUser.isEmpty() ? Tr::tr("另一台电脑") : conflict.TheirUser;
    QString question;
    QString note;
    QList<TAnswer> answers; // the last one is the default
    // NewChildren is checked before Deleted(), so a deletion that also got new children gets this
    // question. Its default is Theirs (keep the folder), while a plain deletion defaults to Mine
    // and a plain change defaults to Both.
    if (conflict.NewChildren) {
        question = Tr::tr("您删除了“%1”，而 %2 刚往里面放了新的项目。").arg(title, who);
        answers = {{Tr::tr("连同新项目一起删除"), "mine", TChoice::Mine},
                   {Tr::tr("留下它和新项目"), "theirs", TChoice::Theirs}};
    } else if (conflict.Deleted()) {
        question = Tr::tr("“%1”已被 %2 从团队的树中删除，而您这里修改了它。").arg(title, who);
        answers = {{Tr::tr("删除它"), "theirs", TChoice::Theirs}, {Tr::tr("留下我的"), "mine", TChoice::Mine}};
    } else {
        question = Tr::tr("“%1”刚被 %2 修改过，您这里也修改了它。要留下哪个版本？").arg(title, who);
        note = Tr::tr("选“两个都留”时，您的版本作为一个新项目放在它旁边。");
        answers = {{Tr::tr("用他们的"), "theirs", TChoice::Theirs},
                   {Tr::tr("用我的"), "mine", TChoice::Mine},
                   {Tr::tr("两个都留"), "both", TChoice::Both}};
    }
    QMessageBox box(parent);
    box.setObjectName(QStringLiteral("teamConflict"));
    box.setIcon(QMessageBox::Question);
    box.setWindowTitle(Tr::tr("别人也改了这一项"));
    box.setText(question);
    box.setInformativeText(note);
    QHash<QAbstractButton *, TChoice> choices;
    for (const TAnswer &answer : std::as_const(answers)) {
        // Every button has AcceptRole; the answer comes from the choices hash, not from the role.
        QPushButton *button = box.addButton(answer.Text, QMessageBox::AcceptRole);
        button->setObjectName(QLatin1String(answer.Name));
        choices.insert(button, answer.Choice);
        // Each pass makes the newest button the default, so after the loop it is the last answer's
        // button, matching the fallback below.
        box.setDefaultButton(button);
    }
    box.exec();
    // Closed without a button: the default.
    return choices.value(box.clickedButton(), answers.last().Choice);
}

} // namespace TeamQuestions
