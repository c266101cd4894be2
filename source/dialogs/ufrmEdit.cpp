/*
 * Builds the server editor and moves one server item through it. The constructor builds four
 * pages, fills the lists, wraps the port and size fields in TKeptNumber and, in edit mode, loads
 * the item. ShowEditForm runs the form modally and calls SaveTo only after accept has passed its
 * checks. The kept numbers, the fit-window entry and FUndecodablePassword each remember what the
 * item held, so SaveTo writes a port, size or password back only when the user changed it or the
 * item had none. The size list's signal marks both sides edited, except for the fit-window entry.
 */
#include "ufrmEdit.h"

#include "uDocKeys.h"
#include "uDocument.h"
#include "uFormParts.h"
#include "uMsgTools.h"
#include "uSessionOptions.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSize>
#include <QSpinBox>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

constexpr int DefaultPort = 3389; // also what ServerRdpPort gives an item without a port
// These are the sizes LoadFrom passes to intOf, so an item without a width or height shows 1024 x
// 768.
constexpr int DefaultWidth = 1024;
constexpr int DefaultHeight = 768;
// Written when no colour entry is selected and the item had no depth of its own.
constexpr int FallbackColorDepth = 24;

// This is the fourth entry of the colour list FillLists builds (8, 15, 16, 24, 32), which new
// items start on.
constexpr int InitialColorIndex = 3; // 24 bit

// Parents the caption to the field's own parent, so a row in the login group keeps its label
// inside that group.
QLabel *AddRow(QFormLayout *form, const QString &text, QWidget *field)
{
    auto *label = new QLabel(text, field->parentWidget());
    label->setBuddy(field);
    form->addRow(label, field);
    return label;
}

} // namespace

TfrmEdit::TfrmEdit(QWidget *owner, const TJsonNode &item, TFormMode mode)
    : TOkCancelForm(owner)
    , FMode(mode)
{
    setObjectName(QStringLiteral("frmEdit"));
    setWindowTitle(mode == TFormMode::New ? tr("添加新服务器") : tr("修改"));

    pgcntrl1 = new QTabWidget(this);
    pgcntrl1->setObjectName(QStringLiteral("pgcntrl1"));
    pgcntrl1->addTab(CreateGeneralPage(), tr("常规设置"));
    pgcntrl1->addTab(CreateDisplayPage(), tr("显示设置"));
    // Neither page is offered to the user; the device switches on the first still go to and
    // from the item.
    pgcntrl1->setTabVisible(pgcntrl1->addTab(CreateLocalResourcePage(), QStringLiteral("Local Resourse")), false);
    pgcntrl1->setTabVisible(pgcntrl1->addTab(CreatePingPage(), QStringLiteral("Ping")), false);
    pgcntrl1->setCurrentIndex(0);

    // Made after the pages, so OK and Cancel come last in the tab order.
    QHBoxLayout *buttons = makeButtonRow();

    auto *layout = new QVBoxLayout(this);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    layout->addWidget(pgcntrl1);
    layout->addLayout(buttons);

    // Adds the global-settings and fit-window entries to the list NewSizeGroup filled, and picks
    // 24 bit.
    FillLists();
    FPort = std::make_unique<TKeptNumber>(spnPort, DocKey::Port);
    FWidth = std::make_unique<TKeptNumber>(spnWidth, DocKey::Width);
    FHeight = std::make_unique<TKeptNumber>(spnHeight, DocKey::Height);
    // Connected only after FillLists and the three kept numbers exist. cbbSizeChange dereferences
    // FWidth, FHeight and FFitWindow, so an earlier connection would reach them while still null
    // as the list fills.
    connect(cbbSize, &QComboBox::currentIndexChanged, this, &TfrmEdit::cbbSizeChange);
    connect(chkFullScr, &QCheckBox::clicked, this, &TfrmEdit::chkFullScrClick);

    // LoadFrom changes the size list only through FFitWindow, which blocks the list's signals, so
    // loading does not mark the sizes edited.
    if (mode == TFormMode::Edit)
        LoadFrom(item);

    edtTitle->setFocus();
}

QWidget *TfrmEdit::CreateGeneralPage()
{
    auto *page = new QWidget;
    edtTitle = NewLineEdit(page, "edtTitle");
    edtDesc = NewLineEdit(page, "edtDesc");
    auto *form = new QFormLayout;
    AddRow(form, tr("连接名称"), edtTitle);
    AddRow(form, tr("备      注"), edtDesc);

    auto *grpLogin = new QGroupBox(tr("登录设置"), page);
    edtSvr = NewLineEdit(grpLogin, "edtSvr");
    edtUser = NewLineEdit(grpLogin, "edtUser");
    edtDomain = NewLineEdit(grpLogin, "edtDomain");
    edtPwd = NewLineEdit(grpLogin, "edtPwd");
    edtPwd->setEchoMode(QLineEdit::Password);
    // 0 can be typed, so that OK says the range instead of keeping the last port without a word.
    spnPort = NewSpinBox(grpLogin, "spnPort", 0, 65535, DefaultPort);
    auto *loginForm = new QFormLayout(grpLogin);
    AddRow(loginForm, tr("域名/IP"), edtSvr);
    AddRow(loginForm, tr("用 户 名"), edtUser);
    AddRow(loginForm, tr("域"), edtDomain);
    AddRow(loginForm, tr("密     码"), edtPwd);
    AddRow(loginForm, tr("端     口"), spnPort);

    auto *layout = new QVBoxLayout(page);
    layout->addLayout(form);
    layout->addWidget(grpLogin);
    layout->addStretch(1);
    return page;
}

QWidget *TfrmEdit::CreateDisplayPage()
{
    auto *page = new QWidget;

    const TSizeGroup size = NewSizeGroup(page);
    cbbSize = size.cbbSize;
    spnWidth = size.spnWidth;
    spnHeight = size.spnHeight;
    chkFullScr = size.chkFullScr;
    // NewSizeGroup leaves the full-screen box unplaced; it goes in row 2 under the number fields,
    // spanning three columns from column 1.
    size.grid->addWidget(chkFullScr, 2, 1, 1, 3, Qt::AlignLeft);

    auto *grpColors = new QGroupBox(tr("颜色设置"), page);
    cbbColors = new QComboBox(grpColors);
    cbbColors->setObjectName(QStringLiteral("cbbColors"));
    auto *colorLayout = new QVBoxLayout(grpColors);
    colorLayout->addWidget(cbbColors);
    colorLayout->addWidget(new QLabel(tr("*远程服务器有可能覆盖此项设置"), grpColors));

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(size.group);
    layout->addWidget(grpColors);
    layout->addStretch(1);
    return page;
}

QWidget *TfrmEdit::CreateLocalResourcePage()
{
    auto *page = new QWidget;
    auto *grpDevices = new QGroupBox(QStringLiteral("Local Devices"), page);
    chkDiskDevices = NewCheckBox(grpDevices, "chkDiskDevices", QStringLiteral("Disk Devices"));
    chkPrinters = NewCheckBox(grpDevices, "chkPrinters", QStringLiteral("Printers"));
    chkSerialPorts = NewCheckBox(grpDevices, "chkSerialPorts", QStringLiteral("Serial Ports"));
    chkSmartCards = NewCheckBox(grpDevices, "chkSmartCards", QStringLiteral("Smart Cards"));
    chkDynamicDrives = NewCheckBox(grpDevices, "chkDynamicDrives", QStringLiteral("Dynamic Drives"));
    auto *devices = new QVBoxLayout(grpDevices);
    devices->addWidget(new QLabel(QStringLiteral("Connect automatically to this local devices"), grpDevices));
    for (QCheckBox *box : {chkDiskDevices, chkPrinters, chkSerialPorts, chkSmartCards, chkDynamicDrives})
        devices->addWidget(box);

    auto *layout = new QVBoxLayout(page);
    layout->addWidget(grpDevices);
    layout->addStretch(1);
    return page;
}

QWidget *TfrmEdit::CreatePingPage()
{
    auto *page = new QWidget;
    edtEmail = NewLineEdit(page, "edtEmail");
    edtTimeOut = NewLineEdit(page, "edtTimeOut");
    edtTimeOut->setText(QStringLiteral("30"));
    auto *timeOut = new QHBoxLayout;
    timeOut->addWidget(edtTimeOut);
    timeOut->addWidget(new QLabel(tr("秒"), page));

    auto *form = new QFormLayout(page);
    AddRow(form, tr("邮件地址"), edtEmail);
    auto *lblTimeOut = new QLabel(tr("超时时间"), page);
    lblTimeOut->setBuddy(edtTimeOut);
    form->addRow(lblTimeOut, timeOut);
    return page;
}

void TfrmEdit::FillLists()
{
    // A size of 0 x 0 hands the choice to the global settings.
    cbbSize->addItem(tr("使用全局设置"), QSize(0, 0));
    // Made after the global-settings entry, so the fit-window entry lands last, after the custom
    // one. Choosing global settings makes ApplySizeChoice fill both fields with 0 and disable
    // them, and SizeChecks accepts 0.
    FFitWindow = std::make_unique<TFitWindowChoice>(cbbSize);

    // Each entry's data is its colour depth in bits, which LoadFrom matches and SaveTo writes.
    const QList<std::pair<QString, int>> colors = {
        {tr("256 色"), 8},         {tr("高彩色 (15 bit)"), 15},   {tr("高彩色 (16 bit)"), 16},
        {tr("真彩 (24 bit)"), 24}, {tr("最高色彩 (32 bit)"), 32},
    };
    for (const auto &[text, depth] : colors)
        cbbColors->addItem(text, depth);
    cbbColors->setCurrentIndex(InitialColorIndex);
}

void TfrmEdit::LoadFrom(const TJsonNode &item)
{
    edtTitle->setText(item.stringOf(DocKey::Title));
    edtSvr->setText(item.stringOf(DocKey::Server));
    // A port or size out of range shows what sessions use for it; the item keeps its own unless
    // the user changes the field.
    FPort->Load(item, ServerRdpPort(item));
    edtUser->setText(item.stringOf(DocKey::User));
    edtDomain->setText(item.stringOf(DocKey::Domain));
    // With a decodable password the optional stays empty; otherwise the field stays empty and the
    // stored text waits here for SaveTo.
    FUndecodablePassword = LoadPassword(edtPwd, item.stringOf(DocKey::Password));
    // The size list stays as it is; only the numbers show the item's size.
    FWidth->Load(item, SessionSide(item.intOf(DocKey::Width, DefaultWidth)));
    // A missing side loads as 1024 or 768, and SessionSide turns it into what a session would use.
    // The item keeps its own stored value unless the field is changed.
    FHeight->Load(item, SessionSide(item.intOf(DocKey::Height, DefaultHeight)));
    FFitWindow->Load(item);
    chkFullScr->setChecked(item.boolOf(DocKey::FullScreen, true));

    // A missing depth reads as 0, which no entry carries.
    const qint64 depth = item.intOf(DocKey::ColorDepth, 0);
    int colorIndex = -1;
    for (int i = 0; i < cbbColors->count(); ++i) {
        if (cbbColors->itemData(i).toInt() == depth)
            colorIndex = i;
    }
    // An unmatched depth, such as 30 or a missing one, leaves -1 and no entry selected. SaveTo
    // then keeps the stored depth, or writes 24 when there is none.
    cbbColors->setCurrentIndex(colorIndex);

    edtDesc->setText(item.stringOf(DocKey::Description));
    chkDiskDevices->setChecked(item.boolOf(DocKey::DiskDevices));
    chkPrinters->setChecked(item.boolOf(DocKey::Printers));
    chkSmartCards->setChecked(item.boolOf(DocKey::SmartCards));
    chkSerialPorts->setChecked(item.boolOf(DocKey::SerialPorts));
}

void TfrmEdit::SaveTo(TJsonNode &item) const
{
    // Since accept refuses a blank server address, the title is never empty after OK.
    item.setStringOf(DocKey::Title, edtTitle->text().isEmpty() ? edtSvr->text() : edtTitle->text());
    // Only a new item gets a key; an edited item keeps the one it has.
    if (FMode == TFormMode::New)
        item.setStringOf(DocKey::Key, NewGuid());
    item.setStringOf(DocKey::Server, edtSvr->text());
    FPort->Save(item);
    item.setStringOf(DocKey::User, edtUser->text().trimmed());
    item.setStringOf(DocKey::Password, StoredPassword(edtPwd, FUndecodablePassword));
    FWidth->Save(item);
    FHeight->Save(item);
    FFitWindow->Save(item);
    item.setBoolOf(DocKey::FullScreen, chkFullScr->isChecked());
    if (cbbColors->currentIndex() >= 0)
        item.setIntOf(DocKey::ColorDepth, cbbColors->currentData().toInt());
    else if (!item.find(DocKey::ColorDepth))
        item.setIntOf(DocKey::ColorDepth, FallbackColorDepth);
    // Otherwise the item keeps a depth the list does not offer.
    item.setStringOf(DocKey::Description, edtDesc->text());
    item.setBoolOf(DocKey::DiskDevices, chkDiskDevices->isChecked());
    item.setBoolOf(DocKey::Printers, chkPrinters->isChecked());
    item.setBoolOf(DocKey::SmartCards, chkSmartCards->isChecked());
    item.setBoolOf(DocKey::SerialPorts, chkSerialPorts->isChecked());
    // Most servers need no domain: an item gains the member only when one is typed.
    const QString domain = edtDomain->text().trimmed();
    // An item that already has a domain is overwritten even with empty text, so clearing the field
    // empties the member rather than removing it.
    if (item.find(DocKey::Domain) || !domain.isEmpty())
        item.setStringOf(DocKey::Domain, domain);
}

void TfrmEdit::accept()
{
    // Trimmed, so an address of spaces counts as blank. The general page comes up before the focus
    // moves, because another page may be showing.
    if (edtSvr->text().trimmed().isEmpty()) {
        TMsgTools::ShowINfo(tr("服务器空,请添加"));
        pgcntrl1->setCurrentIndex(0);
        edtSvr->setFocus();
        return;
    }
    // The spin box already stops at 65535, so only the lower bound needs checking; a typed 0 fails
    // here, and the user is told the range.
    QList<TNumberCheck> checks{{spnPort, spnPort->value() >= 1, tr("端口须为 1 到 65535。")}};
    checks << SizeChecks(spnWidth, spnHeight);
    // CheckNumbers reports only the first failing check, port before sizes, and brings up its
    // page.
    if (CheckNumbers(pgcntrl1, checks))
        QDialog::accept();
}

void TfrmEdit::cbbSizeChange(int index)
{
    ApplySizeChoice(cbbSize, index, spnWidth, spnHeight);
    // Following the window keeps the stored size, for a program that does not know the entry.
    if (FFitWindow->IsEntry(index))
        return;
    // Any other choice, even one that matches the stored size, has both sides written back on OK.
    FWidth->MarkEdited();
    FHeight->MarkEdited();
}

// Full screen makes the chosen size moot, so the size list is disabled while the box is ticked.
void TfrmEdit::chkFullScrClick(bool checked) { cbbSize->setEnabled(!checked); }

bool ShowEditForm(QWidget *owner, TJsonNode &item, TFormMode mode)
{
    TfrmEdit form(owner, item, mode);
    if (form.exec() != QDialog::Accepted)
        return false;
    form.SaveTo(item);
    return true;
}
