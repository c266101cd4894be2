/*
 * Settings dialog for the public parameters: five tabs built by the Create*Page methods, whose
 * widgets become members that LoadFrom fills from a TJsonNode and SaveTo writes back.
 * ShowParamForm runs the whole cycle: construct, LoadFrom, modal exec, and SaveTo only on OK,
 * after accept has checked the size and Ping numbers. Values the dialog cannot show, such as a
 * radio choice out of range or an unchanged probe method, are written back as they were stored.
 * The master password section works apart from OK and Cancel: each of its buttons opens
 * TfrmMasterPassword and calls TMasterPasswordAccess::change at once.
 */
#include "ufrmParam.h"

#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uFormParts.h"
#include "uMsgTools.h"
#include "uPingCheck.h"
#include "uProbeMethod.h"
#include "uSessionOptions.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QSize>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

#include <tuple>
#include <utility>

namespace {

// Fallback session size when Width or Height is not stored.
constexpr int DefaultWidth = 1024;
constexpr int DefaultHeight = 768;
// Smallest size the dialog takes; setFixedSize widens it to the size hint where that is larger.
const QSize DesignedClientSize(370, 309);

// A framed choice of one item out of several (no title: the items say it); ids are positions.
QButtonGroup *NewRadioGroup(QWidget *parent, QVBoxLayout *layout, const char *name, const QStringList &items)
{
    auto *box = new QGroupBox(parent);
    box->setObjectName(QLatin1String(name));
    auto *group = new QButtonGroup(box);
    auto *column = new QVBoxLayout(box);
    for (const QString &text : items) {
        auto *button = new QRadioButton(text, box);
        // The id is the count of buttons before this one, so the items get ids 0, 1, 2 in order,
        // and these ids are what SaveTo stores.
        group->addButton(button, group->buttons().size());
        column->addWidget(button);
    }
    layout->addWidget(box);
    return group;
}

// Text that is not a whole number gives def (blanks around a number are allowed).
int TextToIntDef(const QString &text, int def)
{
    bool ok = false;
    // Example: "abc", or "99999999999" past the int range, fails to convert and gives def; "15"
    // gives 15.
    const int value = text.toInt(&ok);
    return ok ? value : def;
}

// Whether text is a whole number in decimal (blanks around it allowed), however large: such a
// text outside its field's range is refused rather than replaced by the default.
bool IsIntegerText(const QString &text)
{
    // Built once; it matches " +15 " and a run of 30 digits, but not "1.5", "1e3" or an empty
    // text.
    static const QRegularExpression integer(QStringLiteral("^\\s*[+-]?[0-9]+\\s*$"));
    return integer.match(text).hasMatch();
}

bool InRange(const QString &text, int min, int max)
{
    bool ok = false;
    // A value past 64 bits fails conversion and counts as out of range, as does any value outside
    // min to max.
    const qlonglong value = text.toLongLong(&ok);
    return ok && value >= min && value <= max;
}

// A drive as its user knows it: by its label where it has one, always with the mount point,
// which tells drives apart and is what the user sees in the file manager.
QString DriveCaption(const TLocalDrive &drive)
{
    // Example: label "Data" with path "D:\" gives "Data (D:\)"; with no label the caption is just
    // "D:\".
    return drive.Label.isEmpty() ? drive.Path : QStringLiteral("%1 (%2)").arg(drive.Label, drive.Path);
}

} // namespace

TfrmParam::TfrmParam(QWidget *owner, const QList<TLocalDrive> &drives, const TMasterPasswordAccess *masterPassword)
    : TOkCancelForm(owner)
    , FMasterPassword(masterPassword)
{
    setObjectName(QStringLiteral("frmParam"));
    setWindowTitle(tr("参数设置"));

    pgcntrl1 = new QTabWidget(this);
    pgcntrl1->setObjectName(QStringLiteral("pgcntrl1"));
    pgcntrl1->addTab(CreateConnectionPage(), tr("连接"));
    pgcntrl1->addTab(CreateDevicePage(drives), tr("本地设备"));
    pgcntrl1->addTab(CreateEncryptionPage(), tr("加密"));
    pgcntrl1->addTab(CreatePingPage(), QStringLiteral("Ping"));
    pgcntrl1->addTab(CreateSoundPage(), tr("声音和壁纸控制"));
    pgcntrl1->setCurrentIndex(0);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(pgcntrl1, 1);
    layout->addLayout(makeButtonRow());
    // The designed size, or more where this system's fonts need it, so no text is cut off.
    setFixedSize(sizeHint().expandedTo(DesignedClientSize));

    // Only the user's choice moves the numbers: the list opens on 1024x768 over the stored size.
    connect(cbbSize, &QComboBox::activated, this, &TfrmParam::cbbSizeChange);
    connect(chkFullScr, &QCheckBox::toggled, this, &TfrmParam::chkFullScrClick);
    // Called once by hand so that the size list's enabled state matches the box before any toggle;
    // later toggles, including LoadFrom's, go through the connection.
    chkFullScrClick(chkFullScr->isChecked());
}

QWidget *TfrmParam::CreateConnectionPage()
{
    auto *page = new QWidget;
    chkAdmin = NewCheckBox(page, "chkAdmin", tr("强制连接: admin方式"));
    chkServerConsol = NewCheckBox(page, "chkServerConsol", tr("强制连接: console方式"));
    chkClipboard = NewCheckBox(page, "chkClipboard", tr("剪贴板"));

    const TSizeGroup size = NewSizeGroup(page);
    cbbSize = size.cbbSize;
    spnWidth = size.spnWidth;
    spnHeight = size.spnHeight;
    chkFullScr = size.chkFullScr;
    // Kept for LoadFrom and SaveTo, which load and save through it; it works on the same size list
    // as the numbers.
    FFitWindow = std::make_unique<TFitWindowChoice>(cbbSize);
    // The full screen box joins the size group's grid in row 0, column 4, and columns 1 and 3 take
    // the spare width.
    size.grid->addWidget(chkFullScr, 0, 4);
    size.grid->setColumnStretch(1, 1);
    size.grid->setColumnStretch(3, 1);

    auto *grpFullScreen = new QGroupBox(tr("全屏设置"), page);
    rbFrame = new QRadioButton(tr("带框全屏"), grpFullScreen);
    rbFrame->setObjectName(QStringLiteral("rbFrame"));
    rbNoFrame = new QRadioButton(tr("不带框全屏"), grpFullScreen);
    rbNoFrame->setObjectName(QStringLiteral("rbNoFrame"));
    // Framed full screen is the default until LoadFrom reads the stored choice.
    rbFrame->setChecked(true);
    auto *frameRow = new QHBoxLayout(grpFullScreen);
    frameRow->addWidget(rbFrame);
    frameRow->addWidget(rbNoFrame);
    frameRow->addStretch(1);

    // The two ways of forcing a connection one under the other, the clipboard beside them: the
    // page fits the designed height.
    auto *switches = new QGridLayout;
    switches->addWidget(chkAdmin, 0, 0);
    switches->addWidget(chkServerConsol, 1, 0);
    switches->addWidget(chkClipboard, 0, 1);
    switches->setColumnStretch(1, 1);

    auto *layout = new QVBoxLayout(page);
    layout->setSpacing(4);
    layout->addLayout(switches);
    layout->addWidget(size.group);
    layout->addWidget(grpFullScreen);
    layout->addStretch(1);
    return page;
}

QWidget *TfrmParam::CreateDevicePage(const QList<TLocalDrive> &drives)
{
    auto *page = new QWidget;
    chkPrinters = NewCheckBox(page, "chkPrinters", tr("打印机"));
    chkSerialPorts = NewCheckBox(page, "chkSerialPorts", tr("端口"));
    chkDiskDevices = NewCheckBox(page, "chkDiskDevices", tr("驱动器"));
    chkSmartCards = NewCheckBox(page, "chkSmartCards", tr("智能卡"));
    auto *devices = new QHBoxLayout;
    for (QCheckBox *box : {chkPrinters, chkSerialPorts, chkDiskDevices, chkSmartCards})
        devices->addWidget(box);
    devices->addStretch(1);

    auto *grpDrives = new QGroupBox(tr("请选择需要共享的磁盘"), page);
    chkDrives = new QListWidget(grpDrives);
    chkDrives->setObjectName(QStringLiteral("chkDrives"));
    // The list takes the height the page leaves and scrolls; it does not set the dialog's height.
    chkDrives->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Ignored);
    // The list is always at least three text lines high, however few drives there are.
    chkDrives->setMinimumHeight(3 * chkDrives->fontMetrics().height());
    for (const TLocalDrive &drive : drives) {
        // Items follow the order of drives, and the stored DiskDrives value names items by this
        // position, not by path, so the same choice needs the same order of drives.
        auto *item = new QListWidgetItem(DriveCaption(drive), chkDrives);
        item->setToolTip(drive.Path);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(Qt::Unchecked);
    }
    auto *driveColumn = new QVBoxLayout(grpDrives);
    driveColumn->addWidget(chkDrives);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(new QLabel(tr("勾选以自动连接到本地设备"), page));
    layout->addLayout(devices);
    layout->addWidget(grpDrives, 1);
    return page;
}

QWidget *TfrmParam::CreateEncryptionPage()
{
    auto *page = new QWidget;
    chkEncryption = NewCheckBox(page, "chkEncryption", tr("加密保存数据"));
    auto *layout = new QVBoxLayout(page);
    layout->addWidget(chkEncryption);
    // Without an access object the section is not built and its label and buttons stay null, so
    // showMasterPasswordState and changeMasterPassword are reached only when the object is given.
    if (FMasterPassword) {
        auto *grpMasterPassword = new QGroupBox(tr("主密码"), page);
        grpMasterPassword->setObjectName(QStringLiteral("grpMasterPassword"));
        lblMasterPassword = new QLabel(grpMasterPassword);
        lblMasterPassword->setObjectName(QStringLiteral("lblMasterPassword"));
        auto *lblWarning = new QLabel(MasterPasswordWarning(), grpMasterPassword);
        lblWarning->setWordWrap(true);
        const auto button = [grpMasterPassword](const char *name, const QString &text) {
            auto *b = new QPushButton(text, grpMasterPassword);
            b->setObjectName(QLatin1String(name));
            // Without this, a push button in a dialog becomes the default while it has focus and
            // takes the Enter meant for OK.
            b->setAutoDefault(false);
            return b;
        };
        btnSetMasterPassword = button("btnSetMasterPassword", tr("设置主密码…"));
        btnChangeMasterPassword = button("btnChangeMasterPassword", tr("更改主密码…"));
        btnRemoveMasterPassword = button("btnRemoveMasterPassword", tr("取消主密码…"));
        auto *buttons = new QHBoxLayout;
        for (QPushButton *b : {btnSetMasterPassword, btnChangeMasterPassword, btnRemoveMasterPassword})
            buttons->addWidget(b);
        buttons->addStretch(1);
        auto *column = new QVBoxLayout(grpMasterPassword);
        column->addWidget(lblMasterPassword);
        column->addWidget(lblWarning);
        column->addLayout(buttons);
        layout->addWidget(grpMasterPassword);
        using TMode = TfrmMasterPassword::TMode;
        connect(btnSetMasterPassword, &QPushButton::clicked, this, [this] { changeMasterPassword(TMode::Set); });
        connect(btnChangeMasterPassword, &QPushButton::clicked, this, [this] { changeMasterPassword(TMode::Change); });
        connect(btnRemoveMasterPassword, &QPushButton::clicked, this, [this] { changeMasterPassword(TMode::Remove); });
        showMasterPasswordState();
    }
    layout->addStretch(1);
    return page;
}

void TfrmParam::showMasterPasswordState()
{
    // Asks the access object each time, so the label follows a change made through the buttons.
    const bool on = FMasterPassword->isProtected();
    lblMasterPassword->setText(on ? tr("数据库文件受主密码保护。") : tr("未设置主密码（数据库文件不受主密码保护）。"));
    // Set is offered only when there is no password; Change and Remove only when there is one.
    btnSetMasterPassword->setVisible(!on);
    btnChangeMasterPassword->setVisible(on);
    btnRemoveMasterPassword->setVisible(on);
}

void TfrmParam::changeMasterPassword(TfrmMasterPassword::TMode mode)
{
    using TMode = TfrmMasterPassword::TMode;
    // No question is passed: the file name and the wrong-password flag matter only to Unlock.
    TfrmMasterPassword form(this, mode);
    if (form.exec() != QDialog::Accepted)
        return;
    // Set gives no old password and Remove no new one; these reach change as nullptr, and a null
    // new password means removing it.
    const std::optional<TSecretBytes> oldPassword = form.takeOldPassword();
    const std::optional<TSecretBytes> newPassword = form.takeNewPassword();
    try {
        FMasterPassword->change(oldPassword ? &*oldPassword : nullptr, newPassword ? &*newPassword : nullptr);
    } catch (const EAbort &) {
        return;
    } catch (const std::exception &e) {
        // Any other failure is shown with its message, and the label keeps its state.
        TMsgTools::ShowError(QString::fromUtf8(e.what()));
        return;
    }
    // The file has already been rewritten by change, whatever the settings dialog's OK or Cancel
    // does later.
    showMasterPasswordState();
    TMsgTools::ShowINfo(mode == TMode::Set ? tr("主密码已设置，数据库文件已用它加密保存。")
                        : mode == TMode::Change ? tr("主密码已更改，数据库文件已用新的主密码加密保存。"
                                                     "以前写的备份仍然需要当时的主密码。")
                                                : tr("主密码已取消，数据库文件已不受主密码保护地保存。"));
}

QWidget *TfrmParam::CreatePingPage()
{
    auto *page = new QWidget;
    edtEmail = NewLineEdit(page, "edtEmail");
    // Prefilled with the defaults until LoadFrom puts in the stored values.
    edtIntervalTime = NewLineEdit(page, "edtIntervalTime", QString::number(kDefaultIntervalMinutes));
    edtRetryTimes = NewLineEdit(page, "edtRetryTimes", QString::number(kDefaultRetryTimes));

    auto *form = new QFormLayout(page);
    // Each row holds caption, field and unit; an empty unit puts the field straight into the form
    // row, while the others sit at 80 pixels wide with their unit after them.
    const std::tuple<QString, QLineEdit *, QString> rows[] = {
        {tr("接收邮件地址"), edtEmail, QString()},
        {tr("循环时间"), edtIntervalTime, tr("分")},
        {tr("重试次数"), edtRetryTimes, tr("次")},
    };
    for (const auto &[caption, edit, unit] : rows) {
        auto *label = new QLabel(caption, page);
        label->setBuddy(edit);
        if (unit.isEmpty()) {
            form->addRow(label, edit);
            continue;
        }
        edit->setMaximumWidth(80);
        auto *row = new QHBoxLayout;
        row->addWidget(edit);
        row->addWidget(new QLabel(unit, page));
        row->addStretch(1);
        form->addRow(label, row);
    }
    cbbProbeMethod = new QComboBox(page);
    cbbProbeMethod->setObjectName(QStringLiteral("cbbProbeMethod"));
    // The list's positions are used as TProbeMethod values in LoadFrom and SaveTo, so
    // ProbeMethodNames must list the methods in enum order.
    cbbProbeMethod->addItems(ProbeMethodNames());
    cbbProbeMethod->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    auto *methodLabel = new QLabel(tr("检测方式"), page);
    methodLabel->setBuddy(cbbProbeMethod);
    auto *methodRow = new QHBoxLayout;
    methodRow->addWidget(cbbProbeMethod);
    methodRow->addStretch(1);
    form->addRow(methodLabel, methodRow);
    return page;
}

QWidget *TfrmParam::CreateSoundPage()
{
    auto *page = new QWidget;
    auto *layout = new QVBoxLayout(page);
    rgAudio = NewRadioGroup(
        page, layout, "rgAudio",
        {tr("播放远程声音到客户端"), tr("播放声音在远程计算机"), tr("禁用播放声音客到户端;不播放声音在远程计算机")});
    // The checked position in each group is what LoadFrom and SaveTo exchange with
    // AudioRedirectionMode and PerformanceFlags.
    rgwallpaper = NewRadioGroup(page, layout, "rgwallpaper", {tr("启用壁纸"), tr("关闭壁纸")});
    layout->addStretch(1);
    return page;
}

void TfrmParam::LoadFrom(const TJsonNode &publicParam)
{
    const std::pair<QCheckBox *, const QString &> switches[] = {
        {chkServerConsol, DocKey::ServerConsole}, {chkAdmin, DocKey::UseAdmin},
        {chkClipboard, DocKey::Clipboard},        {chkDiskDevices, DocKey::DiskDevices},
        {chkPrinters, DocKey::Printers},          {chkSmartCards, DocKey::SmartCards},
        {chkSerialPorts, DocKey::SerialPorts},    {chkEncryption, DocKey::Encryption},
    };
    for (const auto &[box, key] : switches)
        box->setChecked(publicParam.boolOf(key));

    // The size list keeps its entry; only the numbers show the stored size, as sessions use it
    // (so OK writes a size out of the range as what it always meant).
    spnWidth->setValue(SessionSide(publicParam.intOf(DocKey::Width, DefaultWidth)));
    spnHeight->setValue(SessionSide(publicParam.intOf(DocKey::Height, DefaultHeight)));
    FFitWindow->Load(publicParam);
    // Full screen and the frame are on when their keys are absent, since true is passed as the
    // fallback.
    chkFullScr->setChecked(publicParam.boolOf(DocKey::FullScreen, true));
    (publicParam.boolOf(DocKey::FullScreenFrame, true) ? rbFrame : rbNoFrame)->setChecked(true);

    edtEmail->setText(publicParam.stringOf(DocKey::Email));
    edtIntervalTime->setText(QString::number(publicParam.intOf(DocKey::IntervalTime, kDefaultIntervalMinutes)));
    edtRetryTimes->setText(QString::number(publicParam.intOf(DocKey::RetryTimes, kDefaultRetryTimes)));
    // Remembered so that SaveTo calls SetProbeMethod only when the user picked another method.
    FLoadedProbeMethod = int(ProbeMethodOf(publicParam));
    cbbProbeMethod->setCurrentIndex(FLoadedProbeMethod);

    // A value outside a group's items checks none; OK then writes the value back as it was.
    for (const auto &[group, key] :
         {std::pair{rgAudio, DocKey::AudioRedirectionMode}, std::pair{rgwallpaper, DocKey::PerformanceFlags}}) {
        // Example: a stored 5 for the audio group, which has three buttons with ids 0 to 2, checks
        // no button; so does a negative value.
        const qint64 index = publicParam.intOf(key);
        if (QAbstractButton *button =
                index >= 0 && index < group->buttons().size() ? group->button(int(index)) : nullptr)
            button->setChecked(true);
    }

    // A stored "0,2" checks the first and third drives; an empty value splits into one empty
    // string and checks none, and positions past the list are ignored.
    const QStringList kept = publicParam.stringOf(DocKey::DiskDrives).split(QLatin1Char(','));
    for (int i = 0; i < chkDrives->count(); ++i)
        chkDrives->item(i)->setCheckState(kept.contains(QString::number(i)) ? Qt::Checked : Qt::Unchecked);
}

void TfrmParam::SaveTo(TJsonNode &publicParam) const
{
    const std::pair<const QString &, QCheckBox *> switches[] = {
        {DocKey::DiskDevices, chkDiskDevices},    {DocKey::Printers, chkPrinters},
        {DocKey::SmartCards, chkSmartCards},      {DocKey::SerialPorts, chkSerialPorts},
        {DocKey::ServerConsole, chkServerConsol}, {DocKey::UseAdmin, chkAdmin},
        {DocKey::Clipboard, chkClipboard},        {DocKey::Encryption, chkEncryption},
    };
    for (const auto &[key, box] : switches)
        publicParam.setBoolOf(key, box->isChecked());
    // The spin values are written as shown, after accept's size checks.
    publicParam.setIntOf(DocKey::Width, spnWidth->value());
    publicParam.setIntOf(DocKey::Height, spnHeight->value());
    FFitWindow->Save(publicParam);
    publicParam.setBoolOf(DocKey::FullScreen, chkFullScr->isChecked());
    publicParam.setBoolOf(DocKey::FullScreenFrame, rbFrame->isChecked());
    publicParam.setStringOf(DocKey::Email, edtEmail->text());
    // A number field that is not an integer was let through by accept and is stored as the default
    // here; an in-range integer is stored as typed.
    publicParam.setIntOf(DocKey::IntervalTime, TextToIntDef(edtIntervalTime->text(), kDefaultIntervalMinutes));
    publicParam.setIntOf(DocKey::RetryTimes, TextToIntDef(edtRetryTimes->text(), kDefaultRetryTimes));
    if (cbbProbeMethod->currentIndex() != FLoadedProbeMethod)
        SetProbeMethod(publicParam, TProbeMethod(cbbProbeMethod->currentIndex()));
    for (const auto &[key, group] :
         {std::pair{DocKey::AudioRedirectionMode, rgAudio}, std::pair{DocKey::PerformanceFlags, rgwallpaper}}) {
        const int checked = group->checkedId();
        // checkedId is -1 when no button is checked, as after an out-of-range value in LoadFrom;
        // the stored value, read with intOf, is then written back unchanged.
        publicParam.setIntOf(key, checked >= 0 ? checked : publicParam.intOf(key));
    }
    publicParam.setStringOf(DocKey::DiskDrives, CheckedDrives());
}

// Example: with items 0 and 2 checked the result is "0,2"; with none checked it is empty, which
// LoadFrom reads back as no drives.
QString TfrmParam::CheckedDrives() const
{
    QStringList positions;
    for (int i = 0; i < chkDrives->count(); ++i) {
        if (chkDrives->item(i)->checkState() == Qt::Checked)
            positions << QString::number(i);
    }
    return positions.join(QLatin1Char(','));
}

void TfrmParam::accept()
{
    // Text that is no number still stands for the default (SaveTo).
    const auto inRange = [](const QLineEdit *edit, int min, int max) {
        // Example: "abc" passes and is stored as the default, "5" is checked against the range,
        // and "99999999999999999999" fails because it is integer text that InRange cannot convert.
        return !IsIntegerText(edit->text()) || InRange(edit->text(), min, max);
    };
    QList<TNumberCheck> checks = SizeChecks(spnWidth, spnHeight);
    checks << TNumberCheck{edtIntervalTime, inRange(edtIntervalTime, kMinIntervalMinutes, kMaxIntervalMinutes),
                           tr("循环时间须为 %1 到 %2 分钟。").arg(kMinIntervalMinutes).arg(kMaxIntervalMinutes)}
           << TNumberCheck{edtRetryTimes, inRange(edtRetryTimes, kMinRetryTimes, kMaxRetryTimes),
                           tr("重试次数须为 %1 到 %2 次。").arg(kMinRetryTimes).arg(kMaxRetryTimes)};
    // The dialog closes only when CheckNumbers returns true; otherwise it stays open.
    if (CheckNumbers(pgcntrl1, checks))
        TOkCancelForm::accept();
}

void TfrmParam::cbbSizeChange(int index) { ApplySizeChoice(cbbSize, index, spnWidth, spnHeight); }

// While full screen is checked the size list is disabled; the spin boxes stay enabled.
void TfrmParam::chkFullScrClick(bool checked) { cbbSize->setEnabled(!checked); }

bool ShowParamForm(QWidget *owner, TJsonNode &publicParam, const QList<TLocalDrive> &drives,
                   const TMasterPasswordAccess *masterPassword)
{
    TfrmParam form(owner, drives, masterPassword);
    // Replaces the title set in the constructor.
    form.setWindowTitle(TfrmParam::tr("全局参数设置"));
    form.LoadFrom(publicParam);
    // On Cancel publicParam is untouched, though a master password change made meanwhile stays in
    // effect.
    if (form.exec() != QDialog::Accepted)
        return false;
    form.SaveTo(publicParam);
    return true;
}
