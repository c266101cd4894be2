#pragma once

#include <QDialog>

class QHBoxLayout;
class QPushButton;

// Base of the small modal forms: a fixed dialog closed by btnOK "确定" or btnCancel "取消".
// Enter clicks btnOK wherever the focus is, Esc clicks btnCancel. Shown centred on its owner's
// window (on the screen without an owner).
class TOkCancelForm : public QDialog
{
    Q_OBJECT

public:
    explicit TOkCancelForm(QWidget *owner);

protected:
    // Makes btnOK and btnCancel and returns the row that holds them, for the form's layout.
    // Called last, so the buttons come last in the tab order.
    QHBoxLayout *makeButtonRow();

    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void centreOnOwner();
};
