#include "ufrmApply.h"

#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uDocument.h"

#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

void CopyLogin(const TJsonNode &card, TJsonNode &item)
{
    item.setStringOf(DocKey::User, card.stringOf(DocKey::User));
    item.setStringOf(DocKey::Password, card.stringOf(DocKey::Password));
    item.setStringOf(DocKey::Description, card.stringOf(DocKey::Description));
}

} // namespace

void ApplyIdCard(const TJsonNode &card, TJsonNode &target, bool subfolders)
{
    const TJsonNode *entries = target.find(DocKey::Data);
    if (!entries)
        return;
    for (const auto &entry : *entries) {
        if (IsItemType(*entry, ItemType::Server)) {
            CopyLogin(card, *entry);
        } else if (subfolders && IsItemType(*entry, ItemType::Folder)) {
            const TJsonNode *inner = entry->find(DocKey::Data);
            if (!inner)
                continue;
            for (const auto &item : *inner) {
                // Writing members into a stray scalar would turn it into an object.
                if (item->isObject())
                    CopyLogin(card, *item);
            }
        }
    }
}

TfrmApply::TfrmApply(QWidget *owner, const TJsonNode &idCardsRoot, const QString &targetTitle)
    : TOkCancelForm(owner)
{
    // The hint holds the fixed start of the caption; the target's title follows it.
    setToolTip(QStringLiteral("Apply ID Card to "));
    setWindowTitle(QStringLiteral("%1%2").arg(toolTip(), targetTitle));

    cbbCard = new QComboBox(this);
    cbbCard->setObjectName(QStringLiteral("cbbCard"));
    cbbCard->setEditable(true);
    // Typing picks among the cards; it never adds an entry.
    cbbCard->setInsertPolicy(QComboBox::NoInsert);
    cbbCard->setMinimumWidth(240);
    auto *lblCard = new QLabel(tr("选择用户"), this);
    lblCard->setBuddy(cbbCard);

    if (const TJsonNode *cards = idCardsRoot.find(DocKey::Data)) {
        for (const auto &card : *cards) {
            cbbCard->addItem(card->stringOf(DocKey::Title), int(FCards.size()));
            FCards.push_back(card.get());
        }
    }
    cbbCard->setCurrentIndex(FCards.empty() ? -1 : 0);

    chkSubfolders = new QCheckBox(tr("应用到文件夹"), this);
    chkSubfolders->setObjectName(QStringLiteral("chkSubfolders"));
    chkSubfolders->setChecked(false);

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(lblCard);
    layout->addWidget(cbbCard);
    layout->addWidget(chkSubfolders);
    layout->addSpacing(8);
    layout->addLayout(makeButtonRow());

    cbbCard->installEventFilter(this);
    cbbCard->lineEdit()->installEventFilter(this);
    connect(cbbCard, &QComboBox::currentTextChanged, this, &TfrmApply::updateOK);
    updateOK();
    cbbCard->setFocus();
}

const TJsonNode *TfrmApply::selectedCard() const
{
    const QString text = cbbCard->currentText();
    int row = cbbCard->currentIndex();
    // The current entry wins over an earlier one of the same title.
    if (row < 0 || cbbCard->itemText(row) != text)
        row = cbbCard->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (row < 0)
        return nullptr;
    bool ok = false;
    const int index = cbbCard->itemData(row).toInt(&ok);
    return ok && index >= 0 && index < int(FCards.size()) ? FCards[size_t(index)] : nullptr;
}

bool TfrmApply::eventFilter(QObject *watched, QEvent *event)
{
    // An editable combo may keep Enter for itself (as accepting an inline completion: seen with
    // the first entry shown as it was); here Enter means OK wherever the focus is.
    if (event->type() == QEvent::KeyPress) {
        auto *keyEvent = static_cast<QKeyEvent *>(event);
        if (keyEvent->key() == Qt::Key_Return || keyEvent->key() == Qt::Key_Enter) {
            keyPressEvent(keyEvent);
            return true;
        }
    }
    return TOkCancelForm::eventFilter(watched, event);
}

bool TfrmApply::subfolders() const { return chkSubfolders->isChecked(); }

void TfrmApply::updateOK() { btnOK->setEnabled(selectedCard() != nullptr); }

bool ShowApplyForm(QWidget *owner, const TJsonNode &idCardsRoot, TJsonNode &target)
{
    TfrmApply form(owner, idCardsRoot, target.stringOf(DocKey::Title));
    if (form.exec() != QDialog::Accepted)
        return false;
    const TJsonNode *card = form.selectedCard();
    if (!card)
        return false; // OK is disabled then; kept for safety
    ApplyIdCard(*card, target, form.subfolders());
    return true;
}
