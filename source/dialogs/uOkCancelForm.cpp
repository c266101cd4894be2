#include "uOkCancelForm.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPushButton>
#include <QScreen>

TOkCancelForm::TOkCancelForm(QWidget *owner)
    : QDialog(owner)
{
    setModal(true);
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                   | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
}

QHBoxLayout *TOkCancelForm::makeButtonRow()
{
    btnOK = new QPushButton(tr("确定"), this);
    btnOK->setObjectName(QStringLiteral("btnOK"));
    btnCancel = new QPushButton(tr("取消"), this);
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

void TOkCancelForm::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (!event->spontaneous())
        centreOnOwner();
}

void TOkCancelForm::centreOnOwner()
{
    // Qt's own placement guesses a frame of 10 by 40 pixels when the owner has none (no window
    // manager), which puts the form visibly off centre; the owner's frame is the better guess.
    const QWidget *ownerWindow = parentWidget() ? parentWidget()->window() : nullptr;
    const QScreen *screen = ownerWindow ? ownerWindow->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    QRect frame(QPoint(), size());
    if (ownerWindow) {
        frame.setSize(size() + ownerWindow->frameGeometry().size() - ownerWindow->geometry().size());
        frame.moveCenter(ownerWindow->frameGeometry().center());
    } else {
        frame.moveCenter(available.center());
    }
    // Keep the title bar on the screen when the owner hangs over an edge.
    frame.moveRight(qMin(frame.right(), available.right()));
    frame.moveBottom(qMin(frame.bottom(), available.bottom()));
    frame.moveLeft(qMax(frame.left(), available.left()));
    frame.moveTop(qMax(frame.top(), available.top()));
    move(frame.topLeft());
}
