/*
 * Dialog that asks for a group name, titled for a new group or a change by TFormMode, with one
 * line edit above the OK/Cancel row from TOkCancelForm. ShowGrpNameForm runs it modally, fills in
 * the current name only in Edit mode and hands back the typed text only when OK was chosen and the
 * text is not empty.
 */
#include "ufrmGrp.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

TfrmGrpName::TfrmGrpName(QWidget *owner, TFormMode mode)
    : TOkCancelForm(owner)
{
    setWindowTitle(mode == TFormMode::New ? tr("新建组") : tr("修改"));

    edtName = new QLineEdit(this);
    edtName->setObjectName(QStringLiteral("edtName"));
    edtName->setMinimumWidth(220);
    auto *lblName = new QLabel(tr("组  名"), this);
    lblName->setBuddy(edtName);

    auto *nameRow = new QHBoxLayout;
    nameRow->addWidget(lblName);
    nameRow->addWidget(edtName, 1);

    auto *layout = new QVBoxLayout(this);
    // SetFixedSize holds the dialog at its layout's size hint, so the user cannot resize it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addLayout(nameRow);
    layout->addSpacing(8);
    layout->addLayout(makeButtonRow());

    edtName->setFocus();
}

QString TfrmGrpName::name() const { return edtName->text(); }

void TfrmGrpName::setName(const QString &name)
{
    edtName->setText(name);
    edtName->selectAll();
}

bool ShowGrpNameForm(QWidget *owner, QString &name, TFormMode mode)
{
    TfrmGrpName form(owner, mode);
    if (mode == TFormMode::Edit)
        form.setName(name);
    if (form.exec() != QDialog::Accepted)
        return false;

    const QString typed = form.name();
    if (typed.isEmpty())
        return false; // nothing to name the folder with: the same as Cancel, without a word
    name = typed;
    return true;
}
