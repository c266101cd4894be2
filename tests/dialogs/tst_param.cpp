// The global settings dialog, driven as a user would: on its own over a PublicParam block, and
// through the main window's Setting command, which saves the document at once.

#include "../support/TModalDialog.h"
#include "TJsonNode.h"
#include "uDatabase.h"
#include "uDocKeys.h"
#include "uEncrypt.h"
#include "ufrmMain.h"
#include "ufrmParam.h"
#include "uMsgTools.h"
#include "uProbeMethod.h"
#include "uSessionOptions.h"

#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QHash>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QSize>
#include <QSpinBox>
#include <QTabBar>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace {

using TUser = std::function<void(QDialog *dialog)>;
using TRun = TDialogRun;

// Presses OK with a real mouse click, so the dialog's own accept path runs, range checks included,
// instead of a direct accept() call.
void ClickOK(QDialog *dialog) { QTest::mouseClick(Child<QPushButton>(dialog, "btnOK"), Qt::LeftButton); }

// The dialog's buttons of a radio group, in their order.
QList<QRadioButton *> Items(QWidget *dialog, const char *group)
{
    // Only direct children of the group box are taken. The positions in this list are the indexes
    // the tests click and compare, as in Items(dialog, "rgAudio")[2] and CheckedItem.
    return Child<QGroupBox>(dialog, group)->findChildren<QRadioButton *>(Qt::FindDirectChildrenOnly);
}

// Returns the position of the first checked button of the group, or -1 when none is checked. A
// block whose sound value matches no button, such as audioredirectionmode 7, would give -1 here.
int CheckedItem(QWidget *dialog, const char *group)
{
    // The list is built once, so the loop and the returned position refer to the same order of
    // buttons.
    const QList<QRadioButton *> items = Items(dialog, group);
    for (int i = 0; i < items.size(); ++i) {
        if (items[i]->isChecked())
            return i;
    }
    return -1;
}

// A click on the page's tab, as the user brings a page to the front.
void ShowPage(QDialog *dialog, const QString &caption)
{
    // Pages are found by their visible caption, not by index, so a reordered tab widget still
    // brings up the right page.
    auto *pages = Child<QTabWidget>(dialog, "pgcntrl1");
    QTabBar *bar = pages->tabBar();
    for (int i = 0; i < bar->count(); ++i) {
        if (bar->tabText(i) == caption) {
            // The click lands on the centre of the tab's rectangle, so the tab bar's own mouse
            // handling switches the page. The comparison then proves the switch took. As in every
            // helper here, a failed check returns from the helper only, and QtTest still records
            // the failure.
            QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
            QCOMPARE(pages->currentIndex(), i);
            return;
        }
    }
    // Reached only when no tab has the caption. The message names the caption that was asked for.
    QFAIL(qPrintable(QStringLiteral("no page %1").arg(caption)));
}

// Brings up the page that holds widget.
void ShowPageOf(QDialog *dialog, QWidget *widget)
{
    // Every page is checked, but a widget lies on at most one page, so at most one tab is clicked.
    // A widget outside the tab widget, such as btnCancel, brings up no page and is judged by the
    // visibility check alone.
    auto *pages = Child<QTabWidget>(dialog, "pgcntrl1");
    for (int i = 0; i < pages->count(); ++i) {
        if (pages->widget(i)->isAncestorOf(widget))
            ShowPage(dialog, pages->tabText(i));
    }
    // isVisible is false while any ancestor is hidden, so this fails when the widget's page could
    // not be brought to the front.
    QVERIFY(widget->isVisible());
}

// A click on a check box or radio button (on its mark), on whatever page it is.
void Click(QDialog *dialog, QWidget *widget)
{
    // The page comes to the front first, because a mouse click on a widget of a hidden page would
    // not reach it as a user's click would.
    ShowPageOf(dialog, widget);
    // The click lands 8 pixels from the left edge and halfway down, where the check mark or radio
    // circle is drawn, rather than on the caption.
    QTest::mouseClick(widget, Qt::LeftButton, {}, QPoint(8, widget->height() / 2));
}

// Opens the size list from the keyboard and clicks the entry, as a user picks one.
void ChooseSize(QDialog *dialog, int index)
{
    // The enabled check comes first: with full screen ticked the list is disabled, and a disabled
    // combo box ignores the key and the click. The helper would then fail at the popup check
    // instead of saying why.
    auto *cbbSize = Child<QComboBox>(dialog, "cbbSize");
    QVERIFY(cbbSize->isEnabled());
    cbbSize->setFocus();
    // F4 opens the popup from the keyboard. QTRY_VERIFY waits, because the popup may become
    // visible only after events are processed.
    QTest::keyClick(cbbSize, Qt::Key_F4);
    QAbstractItemView *view = cbbSize->view();
    QTRY_VERIFY(view->isVisible());
    // The target is the centre of the entry's rectangle in the popup's view, so the click picks
    // exactly that row.
    const QPoint at = view->visualRect(view->model()->index(index, 0)).center();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
    // Choosing an entry closes the popup. Waiting for that keeps the next step from acting while
    // the popup still has the mouse.
    QTRY_VERIFY(!view->isVisible());
    QCOMPARE(cbbSize->currentIndex(), index);
}

void TypeInto(QWidget *dialog, const char *name, const QString &text)
{
    // Child<QWidget> is used so that spin boxes and line edits both work. Keys sent to a spin box
    // reach its inner line edit through the spin box's own handling.
    QWidget *field = Child<QWidget>(dialog, name);
    field->setFocus();
    // Ctrl+A then Delete clears the field the way a user would, so the new text replaces the old
    // text rather than being added to it.
    QTest::keyClick(field, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_Delete);
    // Key by key, characters outside ASCII included.
    for (const QChar ch : text)
        QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(ch), Qt::NoModifier);
}

// Toggles a drive item's check mark the way the keyboard does: the item current, then Space.
void ToggleDrive(QDialog *dialog, int index)
{
    // The list's page is shown first, so the list can take the focus and the keyboard event.
    auto *list = Child<QListWidget>(dialog, "chkDrives");
    ShowPageOf(dialog, list);
    list->setFocus();
    // setCurrentRow moves the current item only. Space then toggles that item's check mark through
    // the list's keyboard handling, the same path a user takes.
    list->setCurrentRow(index);
    QTest::keyClick(list, Qt::Key_Space);
}

// Positions come out ascending because the loop walks the list from the top. The "shown" columns
// of diskDrivesFromCheckedItems_data are written ascending for that reason.
QList<int> CheckedDrives(QDialog *dialog)
{
    auto *list = Child<QListWidget>(dialog, "chkDrives");
    QList<int> checked;
    for (int i = 0; i < list->count(); ++i) {
        // Only fully checked items count; partially checked ones do not.
        if (list->item(i)->checkState() == Qt::Checked)
            checked << i;
    }
    return checked;
}

// The parsed node is returned with sole ownership, so each test's block lives exactly as long as
// its local pointer.
std::unique_ptr<TJsonNode> Json(const QByteArray &text) { return ParseJson(text); }

const QStringList &WriteOrder()
{
    // The keys the form owns, in the order it adds them to a block that lacks them.
    // writeOrderKeepsOtherMembers and missingBlockIsCreatedAtTheEnd both compare member order
    // against this list. The list is static, so it is split only once.
    static const QStringList order =
        QStringLiteral("diskdevices printers smardcards serialports serverconsol useadmin clipboard encryption width "
                       "height fullscreen fullscreenframe email intervaltime retrytimes audioredirectionmode "
                       "performanceflags diskdrives")
            .split(QLatin1Char(' '));
    // A reference to the static is returned, so repeated calls inside loops copy nothing.
    return order;
}

// Four drives as a machine might have them: two fixed without labels, two sticks with the same
// label (so the second one's name is made unique).
QList<TLocalDrive> SampleDrives()
{
    // Four entries make positions 0 to 3 valid for the diskdrives key. A stored "1,4,9" therefore
    // keeps only 1. Both removable entries carry the label 备份, which gives the item texts "备份
    // (/media/usb)" and "备份 (/media/usb2)".
    return {
        {QStringLiteral("root"), QStringLiteral("/"), TLocalDriveKind::Fixed, QString()},
        {QStringLiteral("home"), QStringLiteral("/home"), TLocalDriveKind::Fixed, QString()},
        {QStringLiteral("备份"), QStringLiteral("/media/usb"), TLocalDriveKind::Removable, QStringLiteral("备份")},
        {QStringLiteral("备份 (2)"), QStringLiteral("/media/usb2"), TLocalDriveKind::Removable, QStringLiteral("备份")},
    };
}

// The block is edited in place, so callers read the result from the same node after the run. The
// drive list defaults to the sample, so drive positions do not depend on the machine running the
// tests.
TRun RunParam(TJsonNode &block, const TUser &user, const QList<TLocalDrive> &drives = SampleDrives())
{
    return RunModal(user, [&] { return ShowParamForm(nullptr, block, drives); });
}

// An unreadable or missing file reads as an empty array. A comparison against a previously read
// file then fails instead of throwing.
QByteArray ReadFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The enciphered database: hex digits in blocks of eight bytes, one line.
bool IsEnciphered(const QByteArray &file)
{
    // The text must end in CRLF and hold at least one character before it. Its length without the
    // CRLF must be a multiple of 16, that is eight bytes at two hex digits each. For example, 32
    // digits plus CRLF is 34 bytes, and (34 - 2) % 16 == 0 passes. A plain file starting with the
    // UTF-8 byte order mark fails the digit test.
    if (!file.endsWith("\r\n") || file.size() <= 2 || (file.size() - 2) % 16 != 0)
        return false;
    for (char c : QByteArrayView(file).chopped(2)) {
        // Only uppercase hex digits are accepted, so lowercase digits or JSON punctuation make the
        // text count as not enciphered.
        if (!QByteArrayView("0123456789ABCDEF").contains(c))
            return false;
    }
    return true;
}

// A document whose servers are on loopback, as the main window probes every server it loads.
QByteArray SampleDocument(bool encryption)
{
    // The encryption flag is spliced into the raw string, so both file forms hold the same
    // document. The PublicParam block lacks several form keys, such as width, email and
    // diskdrives, so a saved block shows the form adding them. The first server's title, 机房一, is
    // checked after reloading.
    return QByteArray(R"({"Connections": {"key": "{F31F8350-2C9B-4C22-92DB-2738BEA6FC93}", "type": 4, "title": "服务器",
        "data": [{"key": "{A0000000-0000-0000-0000-000000000001}", "type": 2, "title": "机房一",
                  "server": "127.0.0.21", "user": "u"},
                 {"key": "{A0000000-0000-0000-0000-000000000002}", "type": 2, "title": "db",
                  "server": "127.0.0.22", "user": "u"}]},
      "ID Cards": {"key": "{4803A91A-49D0-4D2B-B6E1-EB7ECC43CB4C}", "type": 5, "title": "用户", "data": []},
      "PublicParam": {"diskdevices": false, "printers": false, "smardcards": false, "serialports": false,
        "serverconsol": false, "useadmin": false, "encryption": )")
           + (encryption ? "true" : "false") + R"(, "audioredirectionmode": 0, "performanceflags": 1}})";
}

} // namespace

// Each private slot is a QtTest function, and each *_data slot supplies the rows of the slot with
// the same name. FBoxes collects the message boxes the code under test raises. FDir is the
// temporary program directory used only by the main-window tests.
class TestParam : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void opensAsDesigned();
    void missingFullScreenShownTickedAndSaved_data();
    void missingFullScreenShownTickedAndSaved();
    void unchangedBlockIsWrittenBackAsItWas_data();
    void unchangedBlockIsWrittenBackAsItWas();
    void editedControlsReachTheirKeys();
    void probeMethodRoundTrip_data();
    void probeMethodRoundTrip();
    void sizeListOpensOn1024x768OverTheStoredSize();
    void storedSizeShownAsSessionsUseIt_data();
    void storedSizeShownAsSessionsUseIt();
    void choosingASize_data();
    void choosingASize();
    void fitWindowStored_data();
    void fitWindowStored();
    void sizeListOnlyWithoutFullScreen();
    void driveListIsTheSessionsDrives();
    void diskDrivesFromCheckedItems_data();
    void diskDrivesFromCheckedItems();
    void numberFallbacks_data();
    void numberFallbacks();
    void numbersOutOfRangeRefused_data();
    void numbersOutOfRangeRefused();
    void writeOrderKeepsOtherMembers_data();
    void writeOrderKeepsOtherMembers();
    void enterIsOkEscIsCancel_data();
    void enterIsOkEscIsCancel();

    void cancelSavesNothing_data();
    void cancelSavesNothing();
    void encryptionSwitchesTheFileForm();
    void missingBlockIsCreatedAtTheEnd();

private:
    // Builds a main window over a fresh temporary directory that holds a database file in the form
    // asked for. Returns null when the directory or file cannot be prepared.
    std::unique_ptr<TfrmMain> startMain(bool encryption);
    // Opens the settings dialog through the main window's menu and drives it with the given
    // callback.
    TRun runSetting(TfrmMain &w, const TUser &user);

    // Reset in cleanup, so each main-window test starts from a new directory and leaves none
    // behind.
    std::unique_ptr<QTemporaryDir> FDir;
    // Cleared before each test function. Tests compare its size to show how many boxes, if any,
    // were raised.
    QList<TMsgBox> FBoxes;
};

// QtTest calls this before every test function, and before each data row, so box counts never
// carry over from an earlier test or row.
void TestParam::init()
{
    FBoxes.clear();
    // Every box is recorded and answered with Ok at once, so no modal message box blocks the run,
    // and a refusal can be checked by its kind and text.
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return int(QMessageBox::Ok);
    });
}

// The hook is removed so later code shows real boxes again. Resetting FDir removes the temporary
// directory and the database file written into it.
void TestParam::cleanup()
{
    TMsgTools::SetHook({});
    FDir.reset();
}

// ---- the dialog on its own

void TestParam::opensAsDesigned()
{
    // The owner is shown at a known geometry, so the dialog's centring over it can be measured.
    QWidget owner;
    owner.setGeometry(100, 80, 900, 700);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));
    auto block = Json("{}");
    const TRun run = RunModal(
        [&](QDialog *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("全局参数设置"));
            QVERIFY(dialog->isModal());
            // A minimum size and a maximum size both equal to the current size mean the dialog
            // cannot be resized.
            QCOMPARE(dialog->minimumSize(), dialog->size());
            QCOMPARE(dialog->maximumSize(), dialog->size());
            QVERIFY(dialog->width() >= 370 && dialog->height() >= 309);
            // The frame centres may differ by at most 4 pixels in total, summed over both axes,
            // which allows for rounding by the window system.
            const QPoint offCentre = dialog->frameGeometry().center() - owner.frameGeometry().center();
            QVERIFY(offCentre.manhattanLength() <= 4);

            auto *pages = Child<QTabWidget>(dialog, "pgcntrl1");
            QCOMPARE(pages->currentIndex(), 0);
            QStringList captions;
            for (int i = 0; i < pages->count(); ++i)
                captions << pages->tabText(i);
            QCOMPARE(captions, (QStringList{"连接", "本地设备", "加密", "Ping", "声音和壁纸控制"}));
            QCOMPARE(Child<QPushButton>(dialog, "btnOK")->text(), QStringLiteral("确定"));
            QCOMPARE(Child<QPushButton>(dialog, "btnCancel")->text(), QStringLiteral("取消"));
            QVERIFY(Child<QPushButton>(dialog, "btnOK")->isDefault());

            // Each pair is an object name and the caption that control must show.
            const std::pair<const char *, const char *> buttons[] = {
                {"chkAdmin", "强制连接: admin方式"},
                {"chkServerConsol", "强制连接: console方式"},
                {"chkClipboard", "剪贴板"},
                {"chkFullScr", "全屏"},
                {"rbFrame", "带框全屏"},
                {"rbNoFrame", "不带框全屏"},
                {"chkPrinters", "打印机"},
                {"chkSerialPorts", "端口"},
                {"chkDiskDevices", "驱动器"},
                {"chkSmartCards", "智能卡"},
                {"chkEncryption", "加密保存数据"},
            };
            for (const auto &[name, text] : buttons)
                QCOMPARE(Child<QAbstractButton>(dialog, name)->text(), QString::fromUtf8(text));
            QStringList audio;
            for (QRadioButton *item : Items(dialog, "rgAudio"))
                audio << item->text();
            QCOMPARE(audio, (QStringList{"播放远程声音到客户端", "播放声音在远程计算机",
                                         "禁用播放声音客到户端;不播放声音在远程计算机"}));
            QStringList wallpaper;
            for (QRadioButton *item : Items(dialog, "rgwallpaper"))
                wallpaper << item->text();
            QCOMPARE(wallpaper, (QStringList{"启用壁纸", "关闭壁纸"}));
            auto *cbbSize = Child<QComboBox>(dialog, "cbbSize");
            QVERIFY(!cbbSize->isEditable());
            QStringList sizes;
            for (int i = 0; i < cbbSize->count(); ++i)
                sizes << cbbSize->itemText(i);
            QCOMPARE(sizes, (QStringList{"640x480", "800x600", "1024x768", "1280x800", "1280x1024", "自定义尺寸",
                                         "适应窗口"}));

            // Every page in turn: no caption is cut off with this system's fonts.
            for (int i = 0; i < pages->count(); ++i) {
                ShowPage(dialog, pages->tabText(i));
                for (QWidget *widget : pages->widget(i)->findChildren<QWidget *>()) {
                    const bool hasText = qobject_cast<QAbstractButton *>(widget) || qobject_cast<QLabel *>(widget);
                    if (!hasText || !widget->isVisible())
                        continue;
                    // Each visible button or label must be at least as wide as its size hint and
                    // as tall as its minimum size hint, so its caption is not clipped. It must
                    // also lie wholly inside its page's rectangle.
                    QVERIFY2(widget->width() >= widget->sizeHint().width()
                                 && widget->height() >= widget->minimumSizeHint().height(),
                             qPrintable(widget->objectName() + widget->property("text").toString()));
                    QVERIFY(pages->widget(i)->rect().contains(
                        QRect(widget->mapTo(pages->widget(i), QPoint()), widget->size())));
                }
            }
        },
        [&] { return ShowParamForm(&owner, *block, SampleDrives()); });
    // The callback never presses OK, so the run ends unconfirmed, and the empty block must still
    // format as "{}": without OK the form writes nothing.
    QVERIFY(run.shown);
    QVERIFY(!run.confirmed);
    QCOMPARE(FormatJson(*block), QByteArray("{}"));
}

// A missing, null or non-Boolean value shows as ticked, while a stored false shows as false. The
// frame value picks exactly one of rbFrame and rbNoFrame.
void TestParam::missingFullScreenShownTickedAndSaved_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<bool>("frame");

    QTest::newRow("both missing") << QByteArray("{}") << true << true;
    QTest::newRow("both null") << QByteArray(R"({"fullscreen": null, "fullscreenframe": null})") << true << true;
    QTest::newRow("texts are not Booleans")
        << QByteArray(R"({"fullscreen": "false", "fullscreenframe": "0"})") << true << true;
    QTest::newRow("frame missing, window") << QByteArray(R"({"fullscreen": false})") << false << true;
    QTest::newRow("full screen missing, no frame") << QByteArray(R"({"fullscreenframe": false})") << true << false;
    QTest::newRow("both stored false") << QByteArray(R"({"fullscreen": false, "fullscreenframe": false})") << false
                                       << false;
}

void TestParam::missingFullScreenShownTickedAndSaved()
{
    QFETCH(QByteArray, block);
    QFETCH(bool, fullScreen);
    QFETCH(bool, frame);

    auto item = Json(block);
    const TRun run = RunParam(*item, [&](QDialog *dialog) {
        QCOMPARE(Child<QCheckBox>(dialog, "chkFullScr")->isChecked(), fullScreen);
        // The size list is enabled exactly when full screen is not ticked.
        QCOMPARE(Child<QComboBox>(dialog, "cbbSize")->isEnabled(), !fullScreen);
        QCOMPARE(Child<QRadioButton>(dialog, "rbFrame")->isChecked(), frame);
        QCOMPARE(Child<QRadioButton>(dialog, "rbNoFrame")->isChecked(), !frame);
        ClickOK(dialog);
    });
    QVERIFY(run.shown);
    QVERIFY(run.confirmed);
    // After OK both keys are real Booleans, even in rows that stored texts or nulls.
    QCOMPARE(item->find(DocKey::FullScreen)->type(), TJsonNode::Type::Bool);
    QCOMPARE(item->boolOf(DocKey::FullScreen), fullScreen);
    QCOMPARE(item->find(DocKey::FullScreenFrame)->type(), TJsonNode::Type::Bool);
    QCOMPARE(item->boolOf(DocKey::FullScreenFrame), frame);
}

// Each row holds every key the form owns, in its write order, with values it can show. The
// formatted text after OK must match byte for byte. The last row stores sound values that no radio
// button matches (7 and -1), and those must survive unchanged.
void TestParam::unchangedBlockIsWrittenBackAsItWas_data()
{
    QTest::addColumn<QByteArray>("block");

    // Every key of the form, in the order it writes them: OK must give the same text back.
    QTest::newRow("empty block's defaults")
        << QByteArray(R"({"diskdevices": false, "printers": false, "smardcards": false, "serialports": false,
            "serverconsol": false, "useadmin": false, "clipboard": false, "encryption": false, "width": 1024,
            "height": 768, "fullscreen": true, "fullscreenframe": true, "email": "", "intervaltime": 5,
            "retrytimes": 3, "audioredirectionmode": 0, "performanceflags": 0, "diskdrives": ""})");
    QTest::newRow("everything switched on")
        << QByteArray(R"({"diskdevices": true, "printers": true, "smardcards": true, "serialports": true,
            "serverconsol": true, "useadmin": true, "clipboard": true, "encryption": true, "width": 1600,
            "height": 900, "fullscreen": false, "fullscreenframe": false, "email": "ops@example.com",
            "intervaltime": 15, "retrytimes": 10, "audioredirectionmode": 2, "performanceflags": 1,
            "diskdrives": "0,1,2,3"})");
    QTest::newRow("mixed, custom size of zero")
        << QByteArray(R"({"diskdevices": true, "printers": false, "smardcards": true, "serialports": false,
            "serverconsol": false, "useadmin": true, "clipboard": true, "encryption": false, "width": 0,
            "height": 0, "fullscreen": false, "fullscreenframe": true, "email": "管理员@例子.cn",
            "intervaltime": 1440, "retrytimes": 1, "audioredirectionmode": 1, "performanceflags": 0,
            "diskdrives": "1,3"})");
    QTest::newRow("sound values outside the lists kept")
        << QByteArray(R"({"diskdevices": false, "printers": false, "smardcards": false, "serialports": false,
            "serverconsol": false, "useadmin": false, "clipboard": false, "encryption": false, "width": 800,
            "height": 600, "fullscreen": true, "fullscreenframe": true, "email": "", "intervaltime": 5,
            "retrytimes": 3, "audioredirectionmode": 7, "performanceflags": -1, "diskdrives": ""})");
}

void TestParam::unchangedBlockIsWrittenBackAsItWas()
{
    QFETCH(QByteArray, block);
    auto item = Json(block);
    const QByteArray before = FormatJson(*item);
    // Only OK is pressed, so any difference in the text comes from how the form reads and writes
    // values, not from user edits.
    const TRun run = RunParam(*item, [](QDialog *dialog) { ClickOK(dialog); });
    QVERIFY(run.confirmed);
    QCOMPARE(FormatJson(*item), before);
}

// An untouched missing key stays missing. Unknown numbers and texts show as ICMP but are written
// back unchanged unless the user picks a method. Picking one writes the entry's position.
void TestParam::probeMethodRoundTrip_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<int>("chosen");     // -1: left as shown
    QTest::addColumn<QString>("stored"); // the key's value after OK, empty when missing

    QTest::newRow("missing means ICMP and stays missing")
        << QByteArray("{}") << QStringLiteral("ICMP") << -1 << QString();
    QTest::newRow("missing, port chosen") << QByteArray("{}") << QStringLiteral("ICMP") << 1 << QStringLiteral("1");
    QTest::newRow("missing, both chosen") << QByteArray("{}") << QStringLiteral("ICMP") << 2 << QStringLiteral("2");
    QTest::newRow("port kept") << QByteArray(R"({"probemethod": 1})") << QStringLiteral("远程桌面端口") << -1
                               << QStringLiteral("1");
    QTest::newRow("both kept") << QByteArray(R"({"probemethod": 2})") << QStringLiteral("两者") << -1
                               << QStringLiteral("2");
    QTest::newRow("port back to ICMP") << QByteArray(R"({"probemethod": 1})") << QStringLiteral("远程桌面端口") << 0
                                       << QStringLiteral("0");
    QTest::newRow("unknown value shown as ICMP, kept")
        << QByteArray(R"({"probemethod": 7})") << QStringLiteral("ICMP") << -1 << QStringLiteral("7");
    QTest::newRow("text value shown as ICMP, kept")
        << QByteArray(R"({"probemethod": "1"})") << QStringLiteral("ICMP") << -1 << QStringLiteral("\"1\"");
    QTest::newRow("unknown value, port chosen")
        << QByteArray(R"({"probemethod": -3})") << QStringLiteral("ICMP") << 1 << QStringLiteral("1");
}

void TestParam::probeMethodRoundTrip()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, shown);
    QFETCH(int, chosen);
    QFETCH(QString, stored);
    auto item = Json(block);
    QString seen;
    const TRun run = RunParam(*item, [&](QDialog *dialog) {
        auto *methods = Child<QComboBox>(dialog, "cbbProbeMethod");
        // The text is read before any change, so it shows what the dialog opened on.
        seen = methods->currentText();
        if (chosen >= 0)
            methods->setCurrentIndex(chosen);
        ClickOK(dialog);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(seen, shown);
    const TJsonNode *value = item->find(DocKey::ProbeMethod);
    // Produces a missing key as an empty text, a string value in quotes and anything else as its
    // integer digits. For example, {"probemethod": "1"} gives "\"1\"", so a text value cannot pass
    // as the number 1.
    const QString text = !value ? QString()
                         : value->type() == TJsonNode::Type::String
                             ? QLatin1Char('"') + value->toString() + QLatin1Char('"')
                             : QString::number(value->toInt());
    QCOMPARE(text, stored);
    // When a method was chosen, ProbeMethodOf reads the stored value back as the enumerator with
    // the same number as the list position: 0 ICMP, 1 远程桌面端口, 2 两者.
    if (!stored.isEmpty() && chosen >= 0)
        QCOMPARE(ProbeMethodOf(*item), TProbeMethod(chosen));
}

// Starting from an empty block, clicking chkFullScr turns the default tick off, so fullscreen is
// saved false. The third audio button saves audioredirectionmode 2, and the second wallpaper
// button saves performanceflags 1. Untouched size fields keep their 1024x768 default.
void TestParam::editedControlsReachTheirKeys()
{
    auto item = Json("{}");
    const TRun run = RunParam(*item, [](QDialog *dialog) {
        for (const char *name :
             {"chkAdmin", "chkClipboard", "chkFullScr", "rbNoFrame", "chkPrinters", "chkSmartCards", "chkEncryption"})
            Click(dialog, Child<QWidget>(dialog, name));
        Click(dialog, Items(dialog, "rgAudio")[2]);
        Click(dialog, Items(dialog, "rgwallpaper")[1]);
        TypeInto(dialog, "edtEmail", QStringLiteral("值班@example.com"));
        TypeInto(dialog, "edtIntervalTime", QStringLiteral("30"));
        TypeInto(dialog, "edtRetryTimes", QStringLiteral("4"));
        ClickOK(dialog);
    });
    QVERIFY(run.confirmed);
    const auto expected = Json(R"({"diskdevices": false, "printers": true, "smardcards": true, "serialports": false,
        "serverconsol": false, "useadmin": true, "clipboard": true, "encryption": true, "width": 1024,
        "height": 768, "fullscreen": false, "fullscreenframe": false, "email": "值班@example.com",
        "intervaltime": 30, "retrytimes": 4, "audioredirectionmode": 2, "performanceflags": 1,
        "diskdrives": ""})");
    // Both sides are formatted, so the comparison also checks the form's key order against the
    // expected text.
    QCOMPARE(FormatJson(*item), FormatJson(*expected));

    // Opened again, the form shows what it wrote; then what was on goes off and the other way.
    const TRun back = RunParam(*item, [](QDialog *dialog) {
        QCOMPARE(CheckedItem(dialog, "rgAudio"), 2);
        QCOMPARE(CheckedItem(dialog, "rgwallpaper"), 1);
        QCOMPARE(Child<QLineEdit>(dialog, "edtEmail")->text(), QStringLiteral("值班@example.com"));
        QCOMPARE(Child<QLineEdit>(dialog, "edtIntervalTime")->text(), QStringLiteral("30"));
        QCOMPARE(Child<QLineEdit>(dialog, "edtRetryTimes")->text(), QStringLiteral("4"));
        QVERIFY(Child<QRadioButton>(dialog, "rbNoFrame")->isChecked());
        for (const char *name : {"chkAdmin", "chkClipboard", "chkPrinters", "chkSmartCards", "chkEncryption"})
            QVERIFY2(Child<QCheckBox>(dialog, name)->isChecked(), name);
        for (const char *name : {"chkFullScr", "chkDiskDevices", "chkSerialPorts", "chkServerConsol"})
            QVERIFY2(!Child<QCheckBox>(dialog, name)->isChecked(), name);
        for (const char *name : {"chkAdmin", "chkClipboard", "chkFullScr", "rbFrame", "chkPrinters", "chkSmartCards",
                                 "chkEncryption", "chkDiskDevices", "chkSerialPorts", "chkServerConsol"})
            Click(dialog, Child<QWidget>(dialog, name));
        Click(dialog, Items(dialog, "rgAudio")[1]);
        Click(dialog, Items(dialog, "rgwallpaper")[0]);
        ClickOK(dialog);
    });
    QVERIFY(back.confirmed);
    for (const QString &key :
         {DocKey::Printers, DocKey::SmartCards, DocKey::UseAdmin, DocKey::Clipboard, DocKey::Encryption})
        QVERIFY2(!item->boolOf(key, true), qPrintable(key));
    for (const QString &key :
         {DocKey::DiskDevices, DocKey::SerialPorts, DocKey::ServerConsole, DocKey::FullScreen, DocKey::FullScreenFrame})
        QVERIFY2(item->boolOf(key), qPrintable(key));
    QCOMPARE(item->intOf(DocKey::AudioRedirectionMode), 1);
    // The default of -1 makes a missing key fail, since the first wallpaper button must store 0.
    QCOMPARE(item->intOf(DocKey::PerformanceFlags, -1), 0);
}

// A stored 1600x900 matches no preset, yet the list opens on 1024x768. The spin boxes show the
// stored numbers but stay disabled, and OK without a choice keeps the stored size.
void TestParam::sizeListOpensOn1024x768OverTheStoredSize()
{
    auto item = Json(R"({"width": 1600, "height": 900, "fullscreen": false})");
    const TRun run = RunParam(*item, [](QDialog *dialog) {
        auto *cbbSize = Child<QComboBox>(dialog, "cbbSize");
        QCOMPARE(cbbSize->currentText(), QStringLiteral("1024x768"));
        QVERIFY(cbbSize->isEnabled());
        QCOMPARE(Child<QSpinBox>(dialog, "spnWidth")->value(), 1600);
        QCOMPARE(Child<QSpinBox>(dialog, "spnHeight")->value(), 900);
        QVERIFY(!Child<QSpinBox>(dialog, "spnWidth")->isEnabled());
        QVERIFY(!Child<QSpinBox>(dialog, "spnHeight")->isEnabled());
        ClickOK(dialog);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(item->intOf(DocKey::Width), 1600);
    QCOMPARE(item->intOf(DocKey::Height), 900);
}

// Stored values are clamped as sessions use them: above 8192 becomes 8192, 1 to 199 becomes 200,
// and negatives become 0. For example, 4294967297 gives 8192 and -4294967296 gives 0. Texts fall
// back to 1024x768.
void TestParam::storedSizeShownAsSessionsUseIt_data()
{
    QTest::addColumn<QByteArray>("stored"); // width and height as JSON
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::newRow("beyond the range") << QByteArray(R"("width": 99999, "height": 8193)") << 8192 << 8192;
    QTest::newRow("below the range") << QByteArray(R"("width": 1, "height": 199)") << 200 << 200;
    QTest::newRow("negative: none") << QByteArray(R"("width": -1, "height": -768)") << 0 << 0;
    QTest::newRow("beyond 32 bits") << QByteArray(R"("width": 4294967297, "height": -4294967296)") << 8192 << 0;
    QTest::newRow("texts: the defaults") << QByteArray(R"("width": "1280", "height": "800")") << 1024 << 768;
    QTest::newRow("in range") << QByteArray(R"("width": 2560, "height": 0)") << 2560 << 0;
}

// A stored size shows as what sessions use, and OK writes that (the same size to a session).
void TestParam::storedSizeShownAsSessionsUseIt()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, width);
    QFETCH(int, height);
    // The stored bytes are two JSON members, pasted into an object that also turns full screen
    // off, so the size fields apply.
    auto item = Json("{\"fullscreen\": false, " + stored + "}");
    QSize shown;
    const TRun run = RunParam(*item, [&](QDialog *dialog) {
        shown = QSize(Child<QSpinBox>(dialog, "spnWidth")->value(), Child<QSpinBox>(dialog, "spnHeight")->value());
        ClickOK(dialog);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(shown, QSize(width, height));
    // No box may appear: the clamped numbers already lie in the allowed range, so OK accepts them
    // at once.
    QCOMPARE(FBoxes.size(), 0);
    QCOMPARE(item->intOf(DocKey::Width, -1), width);
    QCOMPARE(item->intOf(DocKey::Height, -1), height);
}

// Entries 0 to 4 set fixed numbers and leave the fields disabled. Entry 5 (custom) keeps 1600x900
// and enables typing. Entry 6 (fit window) keeps the numbers but leaves the fields disabled.
void TestParam::choosingASize_data()
{
    QTest::addColumn<int>("entry");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("typing");      // the number fields take keys
    QTest::addColumn<bool>("customFirst"); // "自定义尺寸" chosen before, to see the choice close the fields

    // From a stored 1600 x 900.
    for (const bool customFirst : {false, true}) {
        // Each entry is tried twice, the second time after choosing custom first. This shows that
        // a later choice disables the fields custom had enabled.
        const char *after = customFirst ? ", after custom" : "";
        QTest::addRow("640x480%s", after) << 0 << 640 << 480 << false << customFirst;
        QTest::addRow("800x600%s", after) << 1 << 800 << 600 << false << customFirst;
        QTest::addRow("1024x768%s", after) << 2 << 1024 << 768 << false << customFirst;
        QTest::addRow("1280x800%s", after) << 3 << 1280 << 800 << false << customFirst;
        QTest::addRow("1280x1024%s", after) << 4 << 1280 << 1024 << false << customFirst;
        QTest::addRow("custom keeps the numbers%s", after) << 5 << 1600 << 900 << true << customFirst;
        QTest::addRow("fit window keeps the numbers%s", after) << 6 << 1600 << 900 << false << customFirst;
    }
}

void TestParam::choosingASize()
{
    QFETCH(int, entry);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, typing);
    QFETCH(bool, customFirst);

    // The stored size matches no preset, so the list opens on 1024x768 with 1600x900 in the
    // fields.
    auto item = Json(R"({"width": 1600, "height": 900, "fullscreen": false})");
    const TRun run = RunParam(*item, [&](QDialog *dialog) {
        auto *spnWidth = Child<QSpinBox>(dialog, "spnWidth");
        auto *spnHeight = Child<QSpinBox>(dialog, "spnHeight");
        if (customFirst) {
            ChooseSize(dialog, 5);
            QVERIFY(spnWidth->isEnabled() && spnHeight->isEnabled());
        }
        // Picking the entry the list opens on (1024x768) is a choice too.
        ChooseSize(dialog, entry);
        QCOMPARE(spnWidth->value(), width);
        QCOMPARE(spnHeight->value(), height);
        QCOMPARE(spnWidth->isEnabled(), typing);
        QCOMPARE(spnHeight->isEnabled(), typing);
        ClickOK(dialog);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(item->intOf(DocKey::Width), width);
    QCOMPARE(item->intOf(DocKey::Height), height);
}

// Each row gives the block, the entry chosen, the entry the dialog opens on, the fitwindow text
// after OK, the saved width, and whether a session then follows the window.
void TestParam::fitWindowStored_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<int>("choice");         // the size entry chosen; -1: none
    QTest::addColumn<int>("shown");          // the size entry the dialog opens on
    QTest::addColumn<QByteArray>("written"); // "fitwindow" after OK; empty: none
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("follows"); // what a session then makes of a server under the block
    const QByteArray before = R"({"width": 1600, "height": 900, "fullscreen": false})";
    const QByteArray fit = R"({"width": 1600, "height": 900, "fullscreen": false, "fitwindow": true})";
    // A block without the key gains no fitwindow member unless fit window is chosen. A stored true
    // that is changed to another size is written false, not removed.
    QTest::newRow("block from before, unchanged") << before << -1 << 2 << QByteArray() << 1600 << false;
    QTest::newRow("block from before, another size") << before << 3 << 2 << QByteArray() << 1280 << false;
    QTest::newRow("fit window chosen") << before << 6 << 2 << QByteArray("true") << 1600 << true;
    QTest::newRow("stored fit window, unchanged") << fit << -1 << 6 << QByteArray("true") << 1600 << true;
    QTest::newRow("stored fit window, another size") << fit << 3 << 6 << QByteArray("false") << 1280 << false;
}

// The size entry "适应窗口" through the settings dialog, the document text and a session's options.
void TestParam::fitWindowStored()
{
    QFETCH(QByteArray, block);
    QFETCH(int, choice);
    QFETCH(int, shown);
    QFETCH(QByteArray, written);
    QFETCH(int, width);
    QFETCH(bool, follows);
    auto item = Json(block);
    int opensOn = -1;
    const TRun run = RunParam(*item, [&](QDialog *dialog) {
        opensOn = Child<QComboBox>(dialog, "cbbSize")->currentIndex();
        if (choice >= 0)
            ChooseSize(dialog, choice);
        // The fields are disabled in every row, fit window included, since none of them chooses
        // custom.
        QVERIFY(!Child<QSpinBox>(dialog, "spnWidth")->isEnabled());
        ClickOK(dialog);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(opensOn, shown);
    const TJsonNode *member = item->find(DocKey::FitWindow);
    // The member is formatted as JSON text, so "true" and "false" are compared exactly, and a
    // missing member compares as empty.
    QCOMPARE(member ? FormatJson(*member) : QByteArray(), written);
    QCOMPARE(item->intOf(DocKey::Width), width);

    // Formatting and parsing again gives a session the block exactly as the file would hold it.
    // The server item's own 800x600 then shows whether the block's fitwindow still decides
    // followsWindow.
    const auto reread = Json(FormatJson(*item));
    const auto server = Json(R"({"width": 800, "height": 600, "fullscreen": false})");
    QCOMPARE(MapSessionOptions(*server, *reread, QSize(1920, 1080)).layout.followsWindow, follows);
}

// While full screen is ticked, the size list is disabled. Ticking it again after typing custom
// numbers must not lose them: with full screen off at OK, the typed 0 and 1050 are saved.
void TestParam::sizeListOnlyWithoutFullScreen()
{
    auto item = Json(R"({"fullscreen": true, "width": 800, "height": 600})");
    const TRun run = RunParam(*item, [](QDialog *dialog) {
        auto *chkFullScr = Child<QCheckBox>(dialog, "chkFullScr");
        auto *cbbSize = Child<QComboBox>(dialog, "cbbSize");
        QVERIFY(!cbbSize->isEnabled());
        Click(dialog, chkFullScr);
        QVERIFY(!chkFullScr->isChecked());
        QVERIFY(cbbSize->isEnabled());
        ChooseSize(dialog, 5);
        // Zero is typed as a width the form accepts, so OK succeeds without a refusal box.
        TypeInto(dialog, "spnWidth", QStringLiteral("0"));
        TypeInto(dialog, "spnHeight", QStringLiteral("1050"));
        Click(dialog, chkFullScr);
        QVERIFY(!cbbSize->isEnabled());
        Click(dialog, chkFullScr);
        QVERIFY(cbbSize->isEnabled());
        ClickOK(dialog);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(item->boolOf(DocKey::FullScreen, true), false);
    // A width of 0 leaves the size to each server item.
    QCOMPARE(item->intOf(DocKey::Width, -1), 0);
    QCOMPARE(item->intOf(DocKey::Height), 1050);
}

// The first run passes no drive list, so the form lists the machine's drives as LocalDrives
// reports them, in the same order. Each item's tooltip must be that drive's path.
void TestParam::driveListIsTheSessionsDrives()
{
    auto item = Json("{}");
    const QList<TLocalDrive> local = LocalDrives();
    QStringList tips;
    QStringList texts;
    const TRun run = RunModal(
        [&](QDialog *dialog) {
            auto *list = Child<QListWidget>(dialog, "chkDrives");
            for (int i = 0; i < list->count(); ++i)
                tips << list->item(i)->toolTip();
            // The count is checked after the page is shown, so the list is compared as a user
            // would see it.
            ShowPage(dialog, QStringLiteral("本地设备"));
            QCOMPARE(list->count(), local.size());
        },
        [&] { return ShowParamForm(nullptr, *item); });
    QVERIFY(run.shown);
    QStringList paths;
    for (const TLocalDrive &drive : local)
        paths << drive.Path;
    QCOMPARE(tips, paths);

    // Item texts: the mount point, after the label where the drive has one.
    const TRun sample = RunParam(*item, [&](QDialog *dialog) {
        auto *list = Child<QListWidget>(dialog, "chkDrives");
        for (int i = 0; i < list->count(); ++i)
            texts << list->item(i)->text();
    });
    QVERIFY(sample.shown);
    QCOMPARE(texts, (QStringList{"/", "/home", "备份 (/media/usb)", "备份 (/media/usb2)"}));
}

// The stored text is a comma-separated list of positions. Toggles are applied in the order given,
// and the saved text lists positions ascending. For example, "0,2" with 0 and 3 toggled leaves {2,
// 3} checked and saves "2,3". Entries that are not positions in the list are dropped.
void TestParam::diskDrivesFromCheckedItems_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QList<int>>("shown");
    QTest::addColumn<QList<int>>("toggled");
    QTest::addColumn<QString>("saved");

    QTest::newRow("none, the second checked") << "" << QList<int>{} << QList<int>{1} << "1";
    QTest::newRow("0,2 shown and kept") << "0,2" << QList<int>{0, 2} << QList<int>{} << "0,2";
    QTest::newRow("stored out of order, saved ascending") << "3,0" << QList<int>{0, 3} << QList<int>{} << "0,3";
    QTest::newRow("one off, one on") << "0,2" << QList<int>{0, 2} << QList<int>{0, 3} << "2,3";
    QTest::newRow("all off") << "0,1,2,3" << QList<int>{0, 1, 2, 3} << QList<int>{3, 1, 0, 2} << "";
    QTest::newRow("positions past the list dropped") << "1,4,9" << QList<int>{1} << QList<int>{} << "1";
    QTest::newRow("not positions") << "a,-1,,C" << QList<int>{} << QList<int>{2} << "2";
}

void TestParam::diskDrivesFromCheckedItems()
{
    QFETCH(QString, stored);
    QFETCH(QList<int>, shown);
    QFETCH(QList<int>, toggled);
    QFETCH(QString, saved);

    auto item = Json("{}");
    // The key is set even for the empty row, so "none" means a stored empty text, not a missing
    // key.
    item->setStringOf(DocKey::DiskDrives, stored);
    const TRun run = RunParam(*item, [&](QDialog *dialog) {
        QCOMPARE(CheckedDrives(dialog), shown);
        for (int index : toggled)
            ToggleDrive(dialog, index);
        ClickOK(dialog);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(item->stringOf(DocKey::DiskDrives), saved);
}

// Text that is not a whole number falls back to 5 and 3, not to the stored 20 and 6. Surrounding
// blanks and a plus sign are accepted. Decimals, exponents and trailing text are not whole numbers
// and fall back too.
void TestParam::numberFallbacks_data()
{
    QTest::addColumn<QString>("interval");
    QTest::addColumn<QString>("retries");
    QTest::addColumn<int>("savedInterval");
    QTest::addColumn<int>("savedRetries");

    QTest::newRow("numbers") << "12"
                             << "7" << 12 << 7;
    QTest::newRow("not numeric, empty") << "abc"
                                        << "" << 5 << 3;
    QTest::newRow("empty, not numeric") << ""
                                        << "x" << 5 << 3;
    QTest::newRow("blanks around numbers") << " 8 "
                                           << " 2" << 8 << 2;
    QTest::newRow("decimals and exponents") << "1.5"
                                            << "3e2" << 5 << 3;
    QTest::newRow("number and text") << "10分"
                                     << "2次" << 5 << 3;
    QTest::newRow("lowest allowed") << "5"
                                    << "1" << 5 << 1;
    QTest::newRow("highest allowed") << "1440"
                                     << "10" << 1440 << 10;
    QTest::newRow("plus sign") << "+30"
                               << "+2" << 30 << 2;
}

// Each row types an out-of-range value, or leaves an out-of-range stored value showing. It then
// expects one refusal, types the fix and saves it. Unlike width and height, a stored interval of 1
// or retries of 0 is not clamped on opening, so it is refused on OK.
void TestParam::numbersOutOfRangeRefused_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed"); // empty: the stored value is left as shown
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<QString>("fix"); // typed next, accepted
    QTest::addColumn<int>("saved");

    // Both stored values are in range, so only the typed value can cause the refusal.
    const QByteArray inRange = R"({"intervaltime": 20, "retrytimes": 6})";
    const QString interval = QStringLiteral("循环时间须为 5 到 1440 分钟。");
    const QString retries = QStringLiteral("重试次数须为 1 到 10 次。");
    QTest::newRow("interval 0") << inRange << "edtIntervalTime"
                                << "0" << interval << "5" << 5;
    QTest::newRow("interval 4") << inRange << "edtIntervalTime"
                                << "4" << interval << "6" << 6;
    QTest::newRow("interval negative") << inRange << "edtIntervalTime"
                                       << "-5" << interval << "60" << 60;
    QTest::newRow("interval 1441") << inRange << "edtIntervalTime"
                                   << "1441" << interval << "1440" << 1440;
    QTest::newRow("interval whose milliseconds overflow") << inRange << "edtIntervalTime"
                                                          << "40000" << interval << "30" << 30;
    QTest::newRow("interval beyond 32 bits") << inRange << "edtIntervalTime"
                                             << "99999999999" << interval << "10" << 10;
    QTest::newRow("interval beyond 64 bits") << inRange << "edtIntervalTime"
                                             << "99999999999999999999" << interval << "10" << 10;
    QTest::newRow("retries 0") << inRange << "edtRetryTimes"
                               << "0" << retries << "1" << 1;
    QTest::newRow("retries negative") << inRange << "edtRetryTimes"
                                      << " -1 " << retries << "2" << 2;
    QTest::newRow("retries 11") << inRange << "edtRetryTimes"
                                << "11" << retries << "10" << 10;
    QTest::newRow("retries beyond 32 bits") << inRange << "edtRetryTimes"
                                            << "4294967296" << retries << "3" << 3;
    QTest::newRow("stored interval 1") << QByteArray(R"({"intervaltime": 1, "retrytimes": 3})") << "edtIntervalTime"
                                       << "" << interval << "5" << 5;
    QTest::newRow("stored retries 0") << QByteArray(R"({"intervaltime": 5, "retrytimes": 0})") << "edtRetryTimes"
                                      << "" << retries << "3" << 3;

    // Typed after choosing "自定义尺寸"; 0 hands the size back to the servers.
    const QByteArray window = R"({"fullscreen": false, "width": 1600, "height": 900})";
    const QString width = QStringLiteral("宽度须为 0 或 200 到 8192 像素。");
    const QString height = QStringLiteral("高度须为 0 或 200 到 8192 像素。");
    QTest::newRow("width 199") << window << "spnWidth"
                               << "199" << width << "200" << 200;
    QTest::newRow("width 8193") << window << "spnWidth"
                                << "8193" << width << "0" << 0;
    QTest::newRow("height 1") << window << "spnHeight"
                              << "1" << height << "8192" << 8192;
    QTest::newRow("height 65535") << window << "spnHeight"
                                  << "65535" << height << "1080" << 1080;
}

// A number outside its range is refused with the range, on the field's page with the focus in
// the field and its text selected; nothing is written until the user corrects it.
void TestParam::numbersOutOfRangeRefused()
{
    QFETCH(QByteArray, block);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(QString, fix);
    QFETCH(int, saved);

    auto item = Json(block);
    const QByteArray before = FormatJson(*item);
    // The field name as Latin-1 bytes serves both for lookup by object name and as a key in the
    // final map.
    const QByteArray name = field.toLatin1();
    const bool sizeField = field.startsWith(QLatin1String("spn"));
    // The field's own page is where the refusal must bring the user back to.
    const QString page = sizeField ? QStringLiteral("连接") : QStringLiteral("Ping");
    bool refused = false;
    const TRun run = RunParam(*item, [&](QDialog *dialog) {
        if (!typed.isEmpty()) {
            ShowPage(dialog, page);
            if (sizeField)
                ChooseSize(dialog, 5);
            TypeInto(dialog, name.constData(), typed);
        }
        // Another page is brought up before OK, so the check proves that the refusal switches back
        // to the field's page.
        ShowPage(dialog, sizeField ? QStringLiteral("Ping") : QStringLiteral("连接"));
        ClickOK(dialog);
        // The dialog stays open after a refusal, so the same callback can go on to correct the
        // value.
        QVERIFY(dialog->isVisible());
        QCOMPARE(FBoxes.size(), 1);
        QCOMPARE(FBoxes[0].kind, TMsgBox::Kind::Info);
        QCOMPARE(FBoxes[0].text, refusal);
        QCOMPARE(Child<QTabWidget>(dialog, "pgcntrl1")->tabText(Child<QTabWidget>(dialog, "pgcntrl1")->currentIndex()),
                 page);
        auto *widget = Child<QWidget>(dialog, name.constData());
        // A spin box keeps its text in an inner line edit, so selection is read from that child. A
        // line edit is checked directly.
        auto *edit = sizeField ? widget->findChild<QLineEdit *>() : qobject_cast<QLineEdit *>(widget);
        QVERIFY(edit);
        // QTRY_VERIFY waits, because the focus may move only after the box's handler returns and
        // events are processed.
        QTRY_VERIFY(widget->hasFocus());
        QCOMPARE(edit->selectedText(), edit->text());
        // The block is unchanged while the dialog refuses, so a refused OK writes no partial
        // values.
        QCOMPARE(FormatJson(*item), before);
        refused = true;
        TypeInto(dialog, name.constData(), fix);
        ClickOK(dialog);
    });
    QVERIFY(refused);
    QVERIFY(run.confirmed);
    // Still one box, so the corrected value is accepted without a second refusal.
    QCOMPARE(FBoxes.size(), 1);
    // Maps each field's object name to the document key it saves into, so the saved value can be
    // read back from the block.
    const QHash<QString, QString> keys = {{"edtIntervalTime", DocKey::IntervalTime},
                                          {"edtRetryTimes", DocKey::RetryTimes},
                                          {"spnWidth", DocKey::Width},
                                          {"spnHeight", DocKey::Height}};
    QCOMPARE(item->intOf(keys.value(field)), saved);
}

// The stored 20 and 6 must show first. The typed text must appear unfiltered in the field, so the
// fallback comes from the form's save step, not from input filtering.
void TestParam::numberFallbacks()
{
    QFETCH(QString, interval);
    QFETCH(QString, retries);
    QFETCH(int, savedInterval);
    QFETCH(int, savedRetries);

    auto item = Json(R"({"intervaltime": 20, "retrytimes": 6})");
    const TRun run = RunParam(*item, [&](QDialog *dialog) {
        QCOMPARE(Child<QLineEdit>(dialog, "edtIntervalTime")->text(), QStringLiteral("20"));
        QCOMPARE(Child<QLineEdit>(dialog, "edtRetryTimes")->text(), QStringLiteral("6"));
        ShowPage(dialog, QStringLiteral("Ping"));
        TypeInto(dialog, "edtIntervalTime", interval);
        TypeInto(dialog, "edtRetryTimes", retries);
        QCOMPARE(Child<QLineEdit>(dialog, "edtIntervalTime")->text(), interval);
        ClickOK(dialog);
    });
    QVERIFY(run.confirmed);
    // Both keys are stored as JSON integers, never as the typed text.
    QCOMPARE(item->find(DocKey::IntervalTime)->type(), TJsonNode::Type::Integer);
    QCOMPARE(item->intOf(DocKey::IntervalTime), savedInterval);
    QCOMPARE(item->find(DocKey::RetryTimes)->type(), TJsonNode::Type::Integer);
    QCOMPARE(item->intOf(DocKey::RetryTimes), savedRetries);
}

void TestParam::writeOrderKeepsOtherMembers_data()
{
    QTest::addColumn<QByteArray>("block");
    QTest::addColumn<QStringList>("order");

    QTest::newRow("empty block: the form's order") << QByteArray("{}") << WriteOrder();
    // "Printers" differs in case from the form's "printers", so it counts as a foreign member and
    // "printers" is appended. Keys the block already holds keep their place, and missing form keys
    // are added after them in write order.
    QStringList mixed = {"zzz", "retrytimes", "Printers", "width", "other"};
    for (const QString &key : WriteOrder()) {
        if (!mixed.contains(key))
            mixed << key;
    }
    QTest::newRow("present keys in place, missing ones appended")
        << QByteArray(R"({"zzz": 1, "retrytimes": 9, "Printers": "x", "width": 1280, "other": {"a": [1, 2]}})")
        << mixed;
    // Every form key is present as null in reverse order, followed by a foreign "last". After OK
    // the order must be unchanged and every null replaced.
    QStringList reversed = WriteOrder();
    std::reverse(reversed.begin(), reversed.end());
    QByteArray reversedBlock = "{";
    for (const QString &key : reversed)
        reversedBlock += "\"" + key.toUtf8() + "\": null, ";
    reversedBlock += "\"last\": true}";
    QTest::newRow("all present, in another order") << reversedBlock << (reversed << "last");
}

void TestParam::writeOrderKeepsOtherMembers()
{
    QFETCH(QByteArray, block);
    QFETCH(QStringList, order);

    auto item = Json(block);
    // Foreign members are captured as formatted text, so any change to their values is caught, not
    // just to their names.
    QList<QByteArray> others; // members the form does not own, as they were
    for (const auto &member : *item) {
        if (!WriteOrder().contains(member->name()))
            others << FormatJson(*member);
    }
    const TRun run = RunParam(*item, [](QDialog *dialog) { ClickOK(dialog); });
    QVERIFY(run.confirmed);
    QCOMPARE(MemberNames(*item), order);
    QList<QByteArray> othersAfter;
    for (const auto &member : *item) {
        if (!WriteOrder().contains(member->name()))
            othersAfter << FormatJson(*member);
    }
    QCOMPARE(othersAfter, others);
    // No form key may remain null after OK, including those that were stored as null.
    for (const QString &key : WriteOrder())
        QVERIFY2(!item->find(key)->isNull(), qPrintable(key));
}

void TestParam::enterIsOkEscIsCancel_data()
{
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("confirmed");

    // Enter and keypad Enter must confirm and Esc must cancel, whatever holds the focus, the 取消
    // button included.
    for (const char *focus : {"chkAdmin", "cbbSize", "spnWidth", "chkDrives", "chkEncryption", "edtEmail",
                              "edtIntervalTime", "rgAudio", "btnCancel"}) {
        QTest::addRow("Enter in %s", focus) << focus << int(Qt::Key_Return) << true;
        QTest::addRow("keypad Enter in %s", focus) << focus << int(Qt::Key_Enter) << true;
        QTest::addRow("Esc in %s", focus) << focus << int(Qt::Key_Escape) << false;
    }
}

void TestParam::enterIsOkEscIsCancel()
{
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, confirmed);

    // printers starts false, so a confirmed run shows true after the click on chkPrinters, while a
    // cancelled run must leave the text identical.
    auto item = Json(R"({"printers": false, "fullscreen": false, "diskdrives": "0"})");
    const QByteArray before = FormatJson(*item);
    const TRun run = RunParam(*item, [&](QDialog *dialog) {
        Click(dialog, Child<QCheckBox>(dialog, "chkPrinters"));
        ChooseSize(dialog, 5); // the number fields take the focus
        QWidget *target = Child<QWidget>(dialog, focus.toLatin1().constData());
        // A group box name stands for its first radio button, since the group itself takes no
        // keyboard focus.
        if (auto *group = qobject_cast<QGroupBox *>(target))
            target = group->findChildren<QRadioButton *>().first();
        ShowPageOf(dialog, target);
        target->setFocus();
        QVERIFY(target->hasFocus());
        // The key goes to whatever actually holds the focus, which inside a spin box may be its
        // inner line edit.
        QTest::keyClick(dialog->focusWidget(), Qt::Key(key));
        QVERIFY(!dialog->isVisible());
    });
    QVERIFY(run.shown);
    QCOMPARE(run.confirmed, confirmed);
    if (confirmed)
        QVERIFY(item->boolOf(DocKey::Printers));
    else
        QCOMPARE(FormatJson(*item), before);
}

// ---- through the main window: Setting... and the save that follows

std::unique_ptr<TfrmMain> TestParam::startMain(bool encryption)
{
    // A new directory on every call. The environment variable set next points the program's data
    // directory at it, so the main window loads and saves SvrDB.json there, and the window must be
    // built after that.
    FDir = std::make_unique<QTemporaryDir>();
    if (!FDir->isValid())
        return nullptr;
    qputenv("VORLA_APPDIR", FDir->path().toUtf8());
    QFile f(FDir->filePath("SvrDB.json"));
    if (!f.open(QIODevice::WriteOnly))
        return nullptr;
    // The plain form is the formatted document behind a UTF-8 byte order mark, the form
    // encryptionSwitchesTheFileForm expects at the start of the file.
    const QByteArray plain = "\xEF\xBB\xBF" + FormatJson(*Json(SampleDocument(encryption)));
    // The enciphered form is EncryptText over the formatted document with encryption true, written
    // as Latin-1 with a trailing CRLF. IsEnciphered checks for exactly that shape.
    f.write(encryption ? EncryptText(QString::fromUtf8(FormatJson(*Json(SampleDocument(true))))).toLatin1() + "\r\n"
                       : plain);
    f.close();
    // Private, as the program makes it (a file others may read is tightened, and that told).
    if (!f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        return nullptr;
    // The window is shown and returned to the caller, which owns it for the rest of the test.
    auto w = std::make_unique<TfrmMain>();
    w->show();
    return w;
}

// Setting... as the user reaches it: the toolbar's first drop-down, entry "设置".
TRun TestParam::runSetting(TfrmMain &w, const TUser &user)
{
    // The loop keeps the last action captioned 设置 and does not stop at the first. A missing menu
    // or entry returns a default run whose shown flag the test then checks.
    auto *menu = w.findChild<QMenu *>(QStringLiteral("mainMenu"));
    QAction *entry = nullptr;
    for (QAction *a : menu ? menu->actions() : QList<QAction *>{}) {
        if (a->text() == QStringLiteral("设置"))
            entry = a;
    }
    if (!entry)
        return {};
    return RunModal(user, [&] {
        // Triggering the action runs the same slot as the menu entry, so the main window opens the
        // dialog and saves afterwards as it would for a user.
        entry->trigger();
        return true;
    });
}

// Three ways of leaving without OK, each over a plain and an enciphered file.
void TestParam::cancelSavesNothing_data()
{
    QTest::addColumn<bool>("encrypted");
    QTest::addColumn<QString>("how");

    for (const bool encrypted : {false, true}) {
        const char *form = encrypted ? "enciphered" : "plain";
        QTest::addRow("%s, 取消", form) << encrypted << "btnCancel";
        QTest::addRow("%s, Esc", form) << encrypted << "Esc";
        QTest::addRow("%s, window closed", form) << encrypted << "close";
    }
}

void TestParam::cancelSavesNothing()
{
    QFETCH(bool, encrypted);
    QFETCH(QString, how);

    auto w = startMain(encrypted);
    QVERIFY(w);
    const QString path = FDir->filePath("SvrDB.json");
    const QByteArray file = ReadFile(path);
    QCOMPARE(IsEnciphered(file), encrypted);
    // A snapshot of the document in memory, compared after the dialog to prove that nothing was
    // merged into it.
    const QByteArray inMemory = FormatJson(w->database().document());

    const TRun run = runSetting(*w, [&](QDialog *dialog) {
        QCOMPARE(Child<QCheckBox>(dialog, "chkEncryption")->isChecked(), encrypted);
        // Encryption is toggled too, so any save that happened would change the file's form and
        // the byte comparison would catch it.
        for (const char *name : {"chkEncryption", "chkAdmin", "chkDiskDevices"})
            Click(dialog, Child<QWidget>(dialog, name));
        TypeInto(dialog, "edtEmail", QStringLiteral("a@example.com"));
        if (how == QLatin1String("btnCancel"))
            QTest::mouseClick(Child<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
        else if (how == QLatin1String("Esc"))
            QTest::keyClick(dialog->focusWidget(), Qt::Key_Escape);
        else
            dialog->close();
        QVERIFY(!dialog->isVisible());
    });
    QVERIFY(run.shown);
    // The file bytes, the document in memory and the box list must all be untouched.
    QCOMPARE(ReadFile(path), file);
    QCOMPARE(FormatJson(w->database().document()), inMemory);
    QVERIFY(FBoxes.isEmpty());
}

void TestParam::encryptionSwitchesTheFileForm()
{
    auto w = startMain(false);
    QVERIFY(w);
    const QString path = FDir->filePath("SvrDB.json");
    QVERIFY(ReadFile(path).startsWith("\xEF\xBB\xBF{"));

    // Ticking encryption and pressing OK must rewrite the file at once as one enciphered line.
    TRun run = runSetting(*w, [](QDialog *dialog) {
        QVERIFY(!Child<QCheckBox>(dialog, "chkEncryption")->isChecked());
        Click(dialog, Child<QWidget>(dialog, "chkEncryption"));
        ClickOK(dialog);
    });
    QVERIFY(run.shown);
    const QByteArray cipher = ReadFile(path);
    QVERIFY2(IsEnciphered(cipher), cipher.left(40).constData());
    QVERIFY(!TryParseJson(cipher));
    // The enciphered file is the whole document, and loads back as it is in memory.
    auto deciphered = ParseJson(DecryptText(QString::fromLatin1(cipher.trimmed())).toUtf8());
    QCOMPARE(FormatJson(*deciphered), FormatJson(w->database().document()));
    QVERIFY(deciphered->boolAt(QStringLiteral("PublicParam.encryption")));
    {
        // A fresh database object loads the file from the same temporary directory. An empty list
        // of messages means the enciphered file loaded without complaint.
        TConnectionDatabase reread;
        QCOMPARE(reread.LoadDatabase(), QStringList());
        QCOMPARE(FormatJson(reread.document()), FormatJson(w->database().document()));
        QCOMPARE(reread.document().findPath(QStringLiteral("Connections.data"))->child(0)->stringOf(DocKey::Title),
                 QStringLiteral("机房一"));
    }
    QCOMPARE(ReadFile(path), cipher); // the load had nothing to write

    run = runSetting(*w, [](QDialog *dialog) {
        QVERIFY(Child<QCheckBox>(dialog, "chkEncryption")->isChecked());
        Click(dialog, Child<QWidget>(dialog, "chkEncryption"));
        ClickOK(dialog);
    });
    QVERIFY(run.shown);
    const QByteArray plain = ReadFile(path);
    // Unticking writes plain text again, with the byte order mark and CRLF line ends after the
    // opening brace.
    QVERIFY(plain.startsWith("\xEF\xBB\xBF{\r\n"));
    const auto saved = ParseJson(plain);
    QCOMPARE(FormatJson(*saved), FormatJson(w->database().document()));
    // The default of true makes a missing key fail.
    QCOMPARE(saved->boolAt(QStringLiteral("PublicParam.encryption"), true), false);
    QVERIFY(FBoxes.isEmpty());
}

void TestParam::missingBlockIsCreatedAtTheEnd()
{
    auto w = startMain(false);
    QVERIFY(w);
    TJsonNode &doc = w->database().document();
    // Only the block in memory is removed, not the one in the file. The dialog then opens on
    // defaults, with full screen ticked.
    doc.removeChild(doc.find(DocKey::PublicParam));
    const QStringList roots = MemberNames(doc);
    const TRun run = runSetting(*w, [](QDialog *dialog) {
        QVERIFY(Child<QCheckBox>(dialog, "chkFullScr")->isChecked());
        ClickOK(dialog);
    });
    QVERIFY(run.shown);
    const auto saved = ParseJson(ReadFile(FDir->filePath("SvrDB.json")));
    // The saved file keeps the other root members in their order and appends PublicParam last,
    // with its members in write order.
    QCOMPARE(MemberNames(*saved), roots + QStringList{"PublicParam"});
    QCOMPARE(MemberNames(*saved->find(DocKey::PublicParam)), WriteOrder());
    QVERIFY(saved->boolAt(QStringLiteral("PublicParam.fullscreen")));
}

// QTEST_MAIN creates the application object and runs every private slot. The moc include is needed
// because a Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestParam)
#include "tst_param.moc"
