/*
 * Builds the ID-card form and carries one card item through it. ShowCardForm makes the form, fills
 * it from the item only in edit mode, runs it modally and writes the fields back only after OK.
 * loadFrom and saveTo meet in FUndecodablePassword: loadFrom keeps a stored password that
 * LoadPassword could not decode, and saveTo passes it to StoredPassword so that it survives.
 * accept stands between the two and holds the form open while the login name is blank.
 */
#include "ufrmCard.h"

#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uDocument.h"
#include "uFormParts.h"
#include "uMsgTools.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

namespace {

// Places the caption in column 0 and the edit in column 1 of the grid's next row, so fields stack
// in the order of the calls; the label becomes the edit's buddy.
QLineEdit *AddField(QGroupBox *group, QGridLayout *grid, const QString &caption, const QString &objectName)
{
    auto *edit = new QLineEdit(group);
    edit->setObjectName(objectName);
    edit->setMinimumWidth(220);
    auto *label = new QLabel(caption, group);
    label->setBuddy(edit);
    const int row = grid->rowCount();
    grid->addWidget(label, row, 0);
    grid->addWidget(edit, row, 1);
    return edit;
}

} // namespace

TfrmCard::TfrmCard(QWidget *owner, TFormMode mode)
    : TOkCancelForm(owner)
    , FMode(mode)
{
    setWindowTitle(mode == TFormMode::New ? tr("新建用户") : tr("修改"));

    auto *grpCard = new QGroupBox(tr("用户信息"), this);
    auto *cardGrid = new QGridLayout(grpCard);
    edtName = AddField(grpCard, cardGrid, tr("用户名"), QStringLiteral("edtName"));
    edtDesc = AddField(grpCard, cardGrid, tr("备   注"), QStringLiteral("edtDesc"));

    auto *grpLogin = new QGroupBox(tr("登录服务器信息"), this);
    auto *loginGrid = new QGridLayout(grpLogin);
    edtUser = AddField(grpLogin, loginGrid, tr("登录名"), QStringLiteral("edtUser"));
    edtPassword = AddField(grpLogin, loginGrid, tr("密   码"), QStringLiteral("edtPassword"));
    edtPassword->setEchoMode(QLineEdit::Password);

    auto *lblNote = new QLabel(tr("*批量给多个服务器添加同一用户名和密码"), this);
    lblNote->setObjectName(QStringLiteral("lblNote"));

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(grpCard);
    layout->addWidget(grpLogin);
    layout->addWidget(lblNote);
    layout->addSpacing(8);
    layout->addLayout(makeButtonRow());

    edtName->setFocus();
}

void TfrmCard::loadFrom(const TJsonNode &item)
{
    edtName->setText(item.stringOf(DocKey::Title));
    // Selected so that typing into the focused name replaces it.
    edtName->selectAll();
    edtDesc->setText(item.stringOf(DocKey::Description));
    edtUser->setText(item.stringOf(DocKey::User));
    FUndecodablePassword = LoadPassword(edtPassword, item.stringOf(DocKey::Password));
}

void TfrmCard::saveTo(TJsonNode &item) const
{
    // Only a new card gets a key; an edited card keeps the one it has.
    if (FMode == TFormMode::New)
        item.setStringOf(DocKey::Key, NewGuid());
    item.setStringOf(DocKey::Title, edtName->text());
    item.setStringOf(DocKey::Description, edtDesc->text());
    item.setStringOf(DocKey::User, edtUser->text());
    // Until the user types a password, the kept undecodable text goes back as it was stored.
    item.setStringOf(DocKey::Password, StoredPassword(edtPassword, FUndecodablePassword));
}

void TfrmCard::accept()
{
    // The login name is what the card gives the servers; the card's own name may stay empty.
    if (edtUser->text().trimmed().isEmpty()) {
        // The name is trimmed first, so spaces alone count as blank; the dialog stays open with
        // the focus on the login field.
        TMsgTools::ShowINfo(tr("请输入用户名"));
        edtUser->setFocus();
        return;
    }
    TOkCancelForm::accept();
}

bool ShowCardForm(QWidget *owner, TJsonNode &item, TFormMode mode)
{
    TfrmCard form(owner, mode);
    if (mode == TFormMode::Edit)
        form.loadFrom(item);
    if (form.exec() != QDialog::Accepted)
        return false;
    form.saveTo(item);
    return true;
}
