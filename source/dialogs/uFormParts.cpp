/*
 * Builds and fills widgets that item dialogs share: named check boxes, line edits and spin boxes,
 * a group for choosing a session size, and password fields that cope with a stored password that
 * cannot be decoded. TKeptNumber and TFitWindowChoice each tie a widget to a document member and
 * decide, from the loaded item and the user's edits, whether Save writes that member. CheckNumbers
 * reports the first failing field check and brings that field into view.
 */
#include "uFormParts.h"

#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uEncrypt.h"
#include "uMsgTools.h"
#include "uRdpSettingsMap.h"
#include "uSessionOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSize>
#include <QSpinBox>
#include <QTabWidget>

#include <stdexcept>
#include <utility>

namespace {

// Marks the entry "适应窗口" of a size list.
constexpr int FitWindowRole = Qt::UserRole + 1;

} // namespace

QCheckBox *NewCheckBox(QWidget *parent, const char *name, const QString &text)
{
    auto *box = new QCheckBox(text, parent);
    box->setObjectName(QLatin1String(name));
    return box;
}

QLineEdit *NewLineEdit(QWidget *parent, const char *name, const QString &text)
{
    auto *edit = new QLineEdit(text, parent);
    edit->setObjectName(QLatin1String(name));
    return edit;
}

namespace {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(FormParts)
};

} // namespace

// On success the field shows the decoded password and nullopt is returned; on failure the field is
// left empty and the stored text is returned, for StoredPassword to write back as it was.
std::optional<QString> LoadPassword(QLineEdit *edit, const QString &stored)
{
    try {
        edit->setText(DecodePassword(stored));
        return std::nullopt;
    } catch (const std::runtime_error &e) {
        edit->clear();
        TMsgTools::ShowError(Tr::tr("保存的密码无法解码：%1。\n"
                                    "密码框是空的：不输入新密码，保存的密码就保持不变。")
                                 .arg(QString::fromUtf8(e.what())));
        return stored;
    }
}

QString StoredPassword(const QLineEdit *edit, const std::optional<QString> &kept)
{
    // setText in LoadPassword leaves the field unmodified, so only a user edit counts; once the
    // field is edited, even to empty, its text is encoded in place of the kept one.
    return kept && !edit->isModified() ? *kept : EncodePassword(edit->text());
}

QSpinBox *NewSpinBox(QWidget *parent, const char *name, int min, int max, int value)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QLatin1String(name));
    spin->setRange(min, max);
    spin->setValue(value);
    return spin;
}

void FillSizeList(QComboBox *list)
{
    // The custom entry carries an invalid QSize, which ApplySizeChoice takes to mean that the
    // sizes are typed by hand; index 2, 1024x768, is the default.
    const std::pair<QString, QSize> sizes[] = {
        {QStringLiteral("640x480"), QSize(640, 480)},     {QStringLiteral("800x600"), QSize(800, 600)},
        {QStringLiteral("1024x768"), QSize(1024, 768)},   {QStringLiteral("1280x800"), QSize(1280, 800)},
        {QStringLiteral("1280x1024"), QSize(1280, 1024)}, {Tr::tr("自定义尺寸"), QSize()},
    };
    for (const auto &[text, size] : sizes)
        list->addItem(text, size);
    list->setCurrentIndex(2);
}

void ApplySizeChoice(const QComboBox *list, int index, QSpinBox *width, QSpinBox *height)
{
    // Both boxes are disabled first, so fit-window, no selection and a preset all leave them
    // read-only; only the custom entry enables them. Example: choosing 800x600 writes 800 and 600,
    // while the custom entry keeps the last numbers and unlocks them.
    width->setEnabled(false);
    height->setEnabled(false);
    if (index < 0 || list->itemData(index, FitWindowRole).toBool())
        return;
    const QSize size = list->itemData(index).toSize();
    if (size.isValid()) {
        width->setValue(size.width());
        height->setValue(size.height());
    } else {
        width->setEnabled(true);
        height->setEnabled(true);
    }
}

TSizeGroup NewSizeGroup(QWidget *parent)
{
    TSizeGroup g;
    g.group = new QGroupBox(Tr::tr("分辨率设置"), parent);
    g.cbbSize = new QComboBox(g.group);
    g.cbbSize->setObjectName(QStringLiteral("cbbSize"));
    FillSizeList(g.cbbSize);
    const QSize shown = g.cbbSize->currentData().toSize();
    g.spnWidth = NewSpinBox(g.group, "spnWidth", 0, 65535, shown.width());
    g.spnHeight = NewSpinBox(g.group, "spnHeight", 0, 65535, shown.height());
    g.spnWidth->setEnabled(false);
    g.spnHeight->setEnabled(false);
    g.chkFullScr = NewCheckBox(g.group, "chkFullScr", Tr::tr("全屏"));
    auto *lblSize = new QLabel(Tr::tr("选择尺寸"), g.group);
    lblSize->setBuddy(g.cbbSize);
    g.grid = new QGridLayout(g.group);
    g.grid->addWidget(lblSize, 0, 0);
    g.grid->addWidget(g.cbbSize, 0, 1, 1, 3);
    g.grid->addWidget(g.spnWidth, 1, 1);
    g.grid->addWidget(new QLabel(QStringLiteral("x"), g.group), 1, 2, Qt::AlignCenter);
    g.grid->addWidget(g.spnHeight, 1, 3);
    return g;
}

TKeptNumber::TKeptNumber(QSpinBox *field, QString key)
    : FField(field)
    , FKey(std::move(key))
{
    // Load sets FLoading around its own change, so only changes made by the user mark the number
    // as edited.
    QObject::connect(field, &QSpinBox::valueChanged, field, [this] {
        if (!FLoading)
            FEdited = true;
    });
}

void TKeptNumber::Load(const TJsonNode &item, int shown)
{
    FLoading = true;
    FField->setValue(shown);
    FLoading = false;
    FStored = item.find(FKey) != nullptr;
}

void TKeptNumber::Save(TJsonNode &item) const
{
    // An unedited number is written only when the member is absent, so a stored value stays as it
    // was, even one the spin box clamped when showing it.
    if (FEdited || !FStored)
        item.setIntOf(FKey, FField->value());
}

TFitWindowChoice::TFitWindowChoice(QComboBox *list)
    : FList(list)
    , FIndex(list->count())
{
    list->addItem(Tr::tr("适应窗口"));
    list->setItemData(FIndex, true, FitWindowRole);
}

void TFitWindowChoice::Load(const TJsonNode &item)
{
    if (!item.boolOf(DocKey::FitWindow))
        return;
    // The list's signals are blocked so that handlers of its current index do not run for this
    // change.
    const QSignalBlocker quiet(FList);
    FList->setCurrentIndex(FIndex);
}

void TFitWindowChoice::Save(TJsonNode &item) const
{
    const bool chosen = FList->currentIndex() == FIndex;
    // A member that was never stored is not added just to say false.
    if (chosen || item.find(DocKey::FitWindow))
        item.setBoolOf(DocKey::FitWindow, chosen);
}

QList<TNumberCheck> SizeChecks(QSpinBox *width, QSpinBox *height)
{
    // Ok is taken from the boxes' values at the time of the call, so the list must be built when
    // the dialog checks, not earlier.
    return {
        {width, IsSessionSide(width->value()),
         Tr::tr("宽度须为 0 或 %1 到 %2 像素。").arg(RdpMinDesktopSize).arg(RdpMaxDesktopSize)},
        {height, IsSessionSide(height->value()),
         Tr::tr("高度须为 0 或 %1 到 %2 像素。").arg(RdpMinDesktopSize).arg(RdpMaxDesktopSize)},
    };
}

bool CheckNumbers(QTabWidget *pages, const QList<TNumberCheck> &checks)
{
    // Only the first failing check is reported: its message is shown, the page holding its field
    // becomes current, and the field gets focus with its text selected.
    for (const TNumberCheck &check : checks) {
        if (check.Ok)
            continue;
        TMsgTools::ShowINfo(check.Refusal);
        for (int i = 0; i < pages->count(); ++i) {
            if (pages->widget(i)->isAncestorOf(check.Field))
                pages->setCurrentIndex(i);
        }
        check.Field->setFocus();
        if (auto *edit = qobject_cast<QLineEdit *>(check.Field))
            edit->selectAll();
        else if (auto *spin = qobject_cast<QAbstractSpinBox *>(check.Field))
            spin->selectAll();
        return false;
    }
    return true;
}
