#include "uOkCancelForm.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>

TOkCancelForm::TOkCancelForm(QWidget *owner)
    : QDialog(owner)
{
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

QHBoxLayout *TOkCancelForm::makeButtonRow()
{
    btnOK = new QPushButton(QStringLiteral("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(QStringLiteral("取消"), this);
    btnCancel->setObjectName(QStringLiteral("btnCancel"));

    // Not auto-default: with the focus on btnCancel, Enter must still mean OK.
    btnOK->setAutoDefault(false);
    btnCancel->setAutoDefault(false);
    btnOK->setDefault(true);

    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);

    auto *row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(btnOK);
    row->addWidget(btnCancel);
    return row;
}

void TOkCancelForm::keyPressEvent(QKeyEvent *event)
{
    if (btnCancel && event->matches(QKeySequence::Cancel)) {
        btnCancel->click();
        return;
    }
    QDialog::keyPressEvent(event);
}
