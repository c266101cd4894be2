/*
 * Builds the master password dialog for four modes, and the constructor decides which password
 * fields exist. Unlock, Set and Change use edtNewPassword, Change and Remove use edtOldPassword,
 * and Set and Change also use edtRepeatPassword. accept validates whichever fields exist, then
 * moves their text into TSecretBytes that stay until takeOldPassword and takeNewPassword are
 * called, and done clears every field on any close. AskMasterPassword runs the Unlock form and
 * returns the password typed there.
 */
#include "ufrmMasterPassword.h"

#include "uFormParts.h"

#include <QDir>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

QLineEdit *NewPasswordEdit(QWidget *parent, const char *name)
{
    QLineEdit *edit = NewLineEdit(parent, name);
    edit->setEchoMode(QLineEdit::Password);
    // Not offered to input methods, which may keep what was typed.
    edit->setInputMethodHints(Qt::ImhHiddenText | Qt::ImhSensitiveData | Qt::ImhNoPredictiveText);
    edit->setMinimumWidth(260);
    return edit;
}

// The field's text in guarded memory; the field is emptied.
TSecretBytes TakePassword(QLineEdit *edit)
{
    QString text = edit->text();
    edit->clear();
    return TSecretBytes::TakeText(text);
}

} // namespace

QString MasterPasswordWarning()
{
    return QObject::tr("设置主密码后，数据库文件和本程序写的每个备份都用它加密保存。"
                       "没有主密码就无法读取这些文件，忘记它就无法找回其中的数据；"
                       "旧版本的程序也无法读取受主密码保护的文件。");
}

TfrmMasterPassword::TfrmMasterPassword(QWidget *owner, TMode mode, const TPasswordQuestion &question)
    : TOkCancelForm(owner)
    , FMode(mode)
{
    setObjectName(QStringLiteral("frmMasterPassword"));
    auto *layout = new QVBoxLayout(this);
    auto *form = new QFormLayout;
    switch (mode) {
    case TMode::Unlock: {
        setWindowTitle(tr("输入主密码"));
        auto *lblFile = new QLabel(
            tr("文件 %1 受主密码保护，请输入它的主密码：").arg(QDir::toNativeSeparators(question.File)), this);
        lblFile->setObjectName(QStringLiteral("lblFile"));
        lblFile->setWordWrap(true);
        layout->addWidget(lblFile);
        // Unlock's only field is stored as the new password, so AskMasterPassword gets it from
        // takeNewPassword and accept checks it as a required field.
        edtNewPassword = NewPasswordEdit(this, "edtPassword");
        form->addRow(tr("主密码"), edtNewPassword);
        break;
    }
    case TMode::Set:
        setWindowTitle(tr("设置主密码"));
        break;
    case TMode::Change:
        setWindowTitle(tr("更改主密码"));
        break;
    case TMode::Remove:
        setWindowTitle(tr("取消主密码"));
        break;
    }
    if (mode != TMode::Unlock) {
        lblWarning = new QLabel(mode == TMode::Remove
                                    ? tr("取消主密码后，数据库文件恢复为不受主密码保护的形式；已经写好的备份仍然需要"
                                         "当时的主密码。")
                                    : MasterPasswordWarning(),
                                this);
        lblWarning->setObjectName(QStringLiteral("lblWarning"));
        lblWarning->setWordWrap(true);
        layout->addWidget(lblWarning);
    }
    if (mode == TMode::Change || mode == TMode::Remove) {
        edtOldPassword = NewPasswordEdit(this, "edtOldPassword");
        form->addRow(tr("当前主密码"), edtOldPassword);
    }
    if (mode == TMode::Set || mode == TMode::Change) {
        edtNewPassword = NewPasswordEdit(this, "edtNewPassword");
        edtRepeatPassword = NewPasswordEdit(this, "edtRepeatPassword");
        form->addRow(tr("新主密码"), edtNewPassword);
        form->addRow(tr("再输入一次"), edtRepeatPassword);
    }
    layout->addLayout(form);
    lblProblem = new QLabel(this);
    lblProblem->setObjectName(QStringLiteral("lblProblem"));
    lblProblem->setStyleSheet(QStringLiteral("color: #b00000;"));
    lblProblem->setWordWrap(true);
    // WrongBefore opens the form with the error already shown, as after a refused attempt.
    if (question.WrongBefore)
        lblProblem->setText(tr("主密码不正确，请重新输入。"));
    // The problem label takes no space until there is something to say.
    lblProblem->setVisible(!lblProblem->text().isEmpty());
    layout->addWidget(lblProblem);
    layout->addLayout(makeButtonRow());
    // The form is at least 420 pixels wide, and wider where the content needs it.
    setFixedWidth(qMax(sizeHint().width(), 420));
}

void TfrmMasterPassword::accept()
{
    const auto refuse = [this](QLineEdit *field, const QString &problem) {
        lblProblem->setText(problem);
        lblProblem->setVisible(true);
        field->setFocus();
    };
    // Checks run in field order and stop at the first failure; a null field is absent in this mode
    // and is skipped. The form stays open with the message, and focus goes to the field at fault.
    if (edtOldPassword && edtOldPassword->text().isEmpty())
        return refuse(edtOldPassword, tr("请输入当前的主密码。"));
    if (edtNewPassword && edtNewPassword->text().isEmpty())
        return refuse(edtNewPassword, tr("主密码不能为空。"));
    if (edtRepeatPassword && edtRepeatPassword->text() != edtNewPassword->text()) {
        // Only the repetition is cleared on a mismatch, so the new password need not be typed
        // again.
        edtRepeatPassword->clear();
        return refuse(edtRepeatPassword, tr("两次输入的新主密码不一致，请再输入一次。"));
    }
    // The passwords are taken only once every check passes, so a refused form keeps what was
    // typed.
    if (edtOldPassword)
        FOld = TakePassword(edtOldPassword);
    if (edtNewPassword)
        FNew = TakePassword(edtNewPassword);
    if (edtRepeatPassword)
        edtRepeatPassword->clear();
    TOkCancelForm::accept();
}

void TfrmMasterPassword::done(int result)
{
    // Whichever way the form closes, nothing typed stays in it.
    for (QLineEdit *field : {edtOldPassword, edtNewPassword, edtRepeatPassword}) {
        // On OK the old and new fields are already empty from TakePassword; this loop also covers
        // Cancel and the close button, which reach done through reject.
        if (field)
            field->clear();
    }
    TOkCancelForm::done(result);
}

std::optional<TSecretBytes> AskMasterPassword(QWidget *owner, const TPasswordQuestion &question)
{
    TfrmMasterPassword form(owner, TfrmMasterPassword::TMode::Unlock, question);
    if (form.exec() != QDialog::Accepted)
        return std::nullopt;
    return form.takeNewPassword();
}
