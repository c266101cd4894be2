#pragma once

#include "uOkCancelForm.h"

#include <QString>

#include <vector>

class QCheckBox;
class QComboBox;
class TJsonNode;

// Gives the login of one ID card to the servers of a folder: for each server directly in
// target's data, its user, password (as stored, encoded) and description become the card's.
// With subfolders, every item one level inside a folder of target's data gets them too.
// Anything else is left alone.
void ApplyIdCard(const TJsonNode &card, TJsonNode &target, bool subfolders);

// The form that picks the ID card: its hint "Apply ID Card to " and the caption made of it and
// the target's title, the cards in document order with the first selected, and the choice to
// reach into folders (off when shown). OK is enabled only while the combo names an ID card.
class TfrmApply : public TOkCancelForm
{
    Q_OBJECT

public:
    TfrmApply(QWidget *owner, const TJsonNode &idCardsRoot, const QString &targetTitle);

    // The card the combo names, or nullptr when its text names none.
    const TJsonNode *selectedCard() const;
    bool subfolders() const;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void updateOK();

    std::vector<const TJsonNode *> FCards; // index = item data of cbbCard's entries
    QComboBox *cbbCard = nullptr;
    QCheckBox *chkSubfolders = nullptr;
};

// Lets the user pick an ID card from idCardsRoot and applies it to target (ApplyIdCard).
// True for OK; on Cancel nothing changes and the result is false.
bool ShowApplyForm(QWidget *owner, const TJsonNode &idCardsRoot, TJsonNode &target);
