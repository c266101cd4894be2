#pragma once

#include "uFormMode.h"
#include "uOkCancelForm.h"

#include <optional>

class QLineEdit;
class TJsonNode;

// The ID-card form: a shared login (name and password) that can be given to many servers.
// "新建用户" for a new card, "修改" to edit one.
class TfrmCard : public TOkCancelForm
{
    Q_OBJECT

public:
    TfrmCard(QWidget *owner, TFormMode mode);

    // Fills the fields from a card: title (selected), description, user and the decoded password.
    // A password that cannot be decoded is reported, shown empty and kept (see saveTo).
    void loadFrom(const TJsonNode &item);
    // Writes the fields into a card as typed; the password encoded, or an undecodable stored one
    // kept as it was unless a new one was typed. New mode gives the card a fresh key first.
    // Members present are overwritten in place, missing ones appended.
    void saveTo(TJsonNode &item) const;

public Q_SLOTS:
    // Refuses to close while the login name is blank.
    void accept() override;

private:
    TFormMode FMode;
    QLineEdit *edtName = nullptr;
    QLineEdit *edtDesc = nullptr;
    QLineEdit *edtUser = nullptr;
    QLineEdit *edtPassword = nullptr;
    std::optional<QString> FUndecodablePassword;
};

// Shows the ID-card form over owner. Edit mode starts from item; on OK the fields are written
// into item and the result is true. On Cancel item is left as it was.
bool ShowCardForm(QWidget *owner, TJsonNode &item, TFormMode mode);
