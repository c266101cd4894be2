/*
 * Drives the connection editor dialog (ShowEditForm) through QtTest with simulated keys and
 * clicks, checking what the dialog shows and what it writes into a JSON item. Each test builds an
 * item, hands it to RunEditor with a lambda that acts on the open dialog, and afterwards inspects
 * the TDialogRun flags and the item's members, their order and their formatted bytes. A TBoxes
 * hook catches message boxes instead of showing them, so refusals and errors can be counted and
 * read. Data-driven slots are paired with a _data function whose rows QtTest feeds in through
 * QFETCH.
 */
#include "ufrmEdit.h"

#include "../support/TModalDialog.h"
#include "uDocKeys.h"
#include "uEncrypt.h"
#include "uMsgTools.h"
#include "uSessionOptions.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QSpinBox>
#include <QTabWidget>
#include <QTest>

#include <functional>

using TUser = std::function<void(QDialog *)>;

namespace {

using TRun = TDialogRun;

// Runs ShowEditForm on item while user acts on the dialog.
TRun RunEditor(TJsonNode &item, TFormMode mode, const TUser &user, QWidget *owner = nullptr)
{
    // Item is taken by reference, so whatever the form writes lands in the caller's node, which
    // each test inspects after the run together with the returned shown and confirmed flags.
    return RunModal(user, [&] { return ShowEditForm(owner, item, mode); });
}

void TypeInto(QLineEdit *edit, const QString &text)
{
    // Selecting everything first makes the typed text replace the field's content instead of being
    // inserted at the cursor.
    edit->selectAll();
    QTest::keyClicks(edit, text);
}

void TypeInto(QSpinBox *spin, const QString &text)
{
    // Same for a spin box: typing 13389 over a selected 3389 gives 13389, not the digits appended
    // to the old value.
    spin->selectAll();
    QTest::keyClicks(spin, text);
}

// Records every message box and answers OK.
struct TBoxes
{
    // Boxes in the order the hook saw them; tests use size() as the count and index 0 or first()
    // as the earliest.
    QList<TMsgBox> boxes;
    // Declared after boxes, so it is built after the list its lambda appends to and destroyed
    // before it. Answering Ok to every box keeps an info or error box from blocking the dialog
    // under test.
    TMsgTools::TScopedHook hook{[this](const TMsgBox &box) {
        boxes << box;
        return int(QMessageBox::Ok);
    }};
};

// Shorthand for parsing a literal; every call here passes an object text such as {}.
std::unique_ptr<TJsonNode> Json(const char *text) { return ParseJson(QByteArray(text)); }

// The text of the label whose buddy is field.
QString LabelOf(QDialog *dialog, QWidget *field)
{
    // Walks every QLabel in the dialog and returns the first whose buddy is field; a field with no
    // label gives an empty string, which then shows up as a mismatch in the label list layout
    // compares.
    for (QLabel *label : dialog->findChildren<QLabel *>()) {
        if (label->buddy() == field)
            return label->text();
    }
    return QString();
}

// A server item with every member the editor writes, in the order it writes them, plus two it
// never touches.
std::unique_ptr<TJsonNode> CompleteItem()
{
    // Member order and exact bytes matter: tests compare MemberNames and FormatJson before and
    // after an edit. The size 1600x900 matches no fixed entry of the size list, so a stored size
    // can be told from any entry the list would write.
    auto item = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    item->setIntOf(DocKey::Type, 2);
    item->setStringOf(DocKey::Key, QStringLiteral("{11111111-2222-3333-4444-555555555555}"));
    item->setStringOf(DocKey::Title, QStringLiteral("数据库主机"));
    item->setStringOf(DocKey::Server, QStringLiteral("db.example.test"));
    item->setIntOf(DocKey::Port, 3390);
    item->setStringOf(DocKey::User, QStringLiteral("admin"));
    // Stored through EncodePassword, the form the editor decodes on opening;
    // undecodablePasswordKept overwrites it with text that does not decode.
    item->setStringOf(DocKey::Password, EncodePassword(QStringLiteral("s3cret!")));
    item->setIntOf(DocKey::Width, 1600);
    item->setIntOf(DocKey::Height, 900);
    item->setBoolOf(DocKey::FullScreen, false);
    item->setIntOf(DocKey::ColorDepth, 16);
    item->setStringOf(DocKey::Description, QStringLiteral("机房 A"));
    item->setBoolOf(DocKey::DiskDevices, true);
    item->setBoolOf(DocKey::Printers, false);
    item->setBoolOf(DocKey::SmartCards, true);
    item->setBoolOf(DocKey::SerialPorts, true);
    item->setStringOf(DocKey::Domain, QStringLiteral("CORP"));
    item->setBoolOf(DocKey::Connected, true);
    return item;
}

} // namespace

// QtTest runs each private slot as a test function; a slot named X_data fills the rows that X then
// reads with QFETCH, once per row.
class TestConnectionEditor : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void layout_data();
    void layout();
    void centredOnOwner();
    void sizeList_data();
    void sizeList();
    void fullScreenClickTogglesSizeList();
    void newDefaults_data();
    void newDefaults();
    void editLoads_data();
    void editLoads();
    void editUnchangedKeepsItem();
    void storedNumbersKept_data();
    void storedNumbersKept();
    void numbersOutOfRangeRefused_data();
    void numbersOutOfRangeRefused();
    void undecodablePasswordKept_data();
    void undecodablePasswordKept();
    void typedFieldsWritten();
    void domainField_data();
    void domainField();
    void clearedTitleTakesAddress();
    void sizeChoiceWritten_data();
    void sizeChoiceWritten();
    void fitWindowStored_data();
    void fitWindowStored();
    void blankServerRefused_data();
    void blankServerRefused();
    void hiddenDeviceFlagsSurvive();
    void colourDepth_data();
    void colourDepth();
    void enterActsAsOk_data();
    void enterActsAsOk();
    void closingWritesNothing_data();
    void closingWritesNothing();
};

// Rows for layout: mode, expected window title, whether full screen opens ticked and which colour
// entry opens selected.
void TestConnectionEditor::layout_data()
{
    QTest::addColumn<TFormMode>("mode");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("fullScreenTicked");
    QTest::addColumn<int>("colorSelected");
    // Edit mode reads the empty item: full screen when absent, and depth 0 selects no entry.
    QTest::newRow("new") << TFormMode::New << QStringLiteral("添加新服务器") << false << 3;
    QTest::newRow("edit") << TFormMode::Edit << QStringLiteral("修改") << true << -1;
}

// What the user sees when the dialog opens on an empty item.
void TestConnectionEditor::layout()
{
    QFETCH(TFormMode, mode);
    QFETCH(QString, caption);
    QFETCH(bool, fullScreenTicked);
    QFETCH(int, colorSelected);
    auto item = Json("{}");

    // The callback copies what it sees into these locals; the comparisons run after the dialog has
    // closed.
    QString title;
    Qt::WindowFlags flags;
    bool fixed = false;
    QStringList tabs;
    QList<bool> tabVisible;
    int page = -1;
    QStringList labels;
    QStringList texts;
    bool pwdMasked = false;
    int port = 0, portMin = 0, portMax = 0, width = 0, height = 0;
    // Most start values are the opposite of what is expected, so a callback that never ran cannot
    // pass by accident.
    bool sizeFieldsEnabled = true, fullScreen = true, sizeListEditable = true, colorListEditable = true;
    QStringList sizeTexts, colorTexts;
    QList<int> depths;
    int sizeIndex = -1, colorIndex = -1;
    QString okText, cancelText, timeOut;
    bool okDefault = false;
    const TRun run = RunEditor(*item, mode, [&](QDialog *dialog) {
        title = dialog->windowTitle();
        flags = dialog->windowFlags();
        // Equal minimum and maximum sizes mean the user cannot resize the dialog.
        fixed = dialog->minimumSize() == dialog->maximumSize();
        auto *pages = Child<QTabWidget>(dialog, "pgcntrl1");
        // Text and visibility are recorded per tab, because the last two tabs exist but must stay
        // hidden.
        for (int i = 0; i < pages->count(); ++i) {
            tabs << pages->tabText(i);
            tabVisible << pages->isTabVisible(i);
        }
        // The dialog must open on the first page, index 0.
        page = pages->currentIndex();
        for (const char *name :
             {"edtTitle", "edtDesc", "edtSvr", "edtUser", "edtDomain", "edtPwd", "spnPort", "cbbSize"})
            labels << LabelOf(dialog, Child<QWidget>(dialog, name));
        // The domain is the row right below the user name.
        QVERIFY(Child<QWidget>(dialog, "edtDomain")->y() > Child<QWidget>(dialog, "edtUser")->y());
        // Together with the check before it, the domain row must sit strictly between the user and
        // password rows by y coordinate, whatever the row spacing.
        QVERIFY(Child<QWidget>(dialog, "edtDomain")->y() < Child<QWidget>(dialog, "edtPwd")->y());
        // edtEmail is absent from the label list but must also open empty, making seven texts.
        for (const char *name : {"edtTitle", "edtDesc", "edtSvr", "edtUser", "edtDomain", "edtPwd", "edtEmail"})
            texts << Child<QLineEdit>(dialog, name)->text();
        pwdMasked = Child<QLineEdit>(dialog, "edtPwd")->echoMode() == QLineEdit::Password;
        auto *spnPort = Child<QSpinBox>(dialog, "spnPort");
        port = spnPort->value();
        portMin = spnPort->minimum();
        portMax = spnPort->maximum();
        auto *spnWidth = Child<QSpinBox>(dialog, "spnWidth");
        auto *spnHeight = Child<QSpinBox>(dialog, "spnHeight");
        width = spnWidth->value();
        height = spnHeight->value();
        // True if either spin box is enabled, so the single expected false proves both are
        // disabled.
        sizeFieldsEnabled = spnWidth->isEnabled() || spnHeight->isEnabled();
        fullScreen = Child<QCheckBox>(dialog, "chkFullScr")->isChecked();
        auto *cbbSize = Child<QComboBox>(dialog, "cbbSize");
        auto *cbbColors = Child<QComboBox>(dialog, "cbbColors");
        sizeListEditable = cbbSize->isEditable();
        colorListEditable = cbbColors->isEditable();
        for (int i = 0; i < cbbSize->count(); ++i)
            sizeTexts << cbbSize->itemText(i);
        // Each colour entry carries its bit depth as item data; text and data are collected side
        // by side so index i of one matches index i of the other.
        for (int i = 0; i < cbbColors->count(); ++i) {
            colorTexts << cbbColors->itemText(i);
            depths << cbbColors->itemData(i).toInt();
        }
        sizeIndex = cbbSize->currentIndex();
        colorIndex = cbbColors->currentIndex();
        auto *btnOK = Child<QPushButton>(dialog, "btnOK");
        okText = btnOK->text();
        okDefault = btnOK->isDefault();
        cancelText = Child<QPushButton>(dialog, "btnCancel")->text();
        timeOut = Child<QLineEdit>(dialog, "edtTimeOut")->text();
        // Escape ends the run without confirming, so the empty item must come back as {}.
        QTest::keyClick(dialog, Qt::Key_Escape);
    });

    QVERIFY(run.shown);
    QVERIFY(!run.confirmed);
    QCOMPARE(title, caption);
    QVERIFY(fixed);
    QVERIFY(flags.testFlag(Qt::WindowSystemMenuHint));
    QVERIFY(!flags.testFlag(Qt::WindowMinimizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowMaximizeButtonHint));
    QVERIFY(!flags.testFlag(Qt::WindowContextHelpButtonHint));
    QCOMPARE(tabs, (QStringList{"常规设置", "显示设置", "Local Resourse", "Ping"}));
    QCOMPARE(tabVisible, (QList<bool>{true, true, false, false}));
    QCOMPARE(page, 0);
    QCOMPARE(labels, (QStringList{"连接名称", "备      注", "域名/IP", "用 户 名", "域", "密     码", "端     口",
                                  "选择尺寸"}));
    // Seven empty strings, one per field read in the callback, in the same order.
    QCOMPARE(texts, QStringList(7, QString()));
    QVERIFY(pwdMasked);
    QCOMPARE(port, 3389);
    QCOMPARE(portMin, 0); // typed, 0 is refused with the range, not dropped without a word
    QCOMPARE(portMax, 65535);
    // A fresh dialog shows 1024x768 with the size list on its third entry, index 2, and both
    // number fields disabled.
    QCOMPARE(width, 1024);
    QCOMPARE(height, 768);
    QVERIFY(!sizeFieldsEnabled);
    QCOMPARE(fullScreen, fullScreenTicked);
    QVERIFY(!sizeListEditable);
    QVERIFY(!colorListEditable);
    QCOMPARE(sizeTexts, (QStringList{"640x480", "800x600", "1024x768", "1280x800", "1280x1024", "自定义尺寸",
                                     "使用全局设置", "适应窗口"}));
    QCOMPARE(sizeIndex, 2);
    QCOMPARE(colorTexts,
             (QStringList{"256 色", "高彩色 (15 bit)", "高彩色 (16 bit)", "真彩 (24 bit)", "最高色彩 (32 bit)"}));
    QCOMPARE(depths, (QList<int>{8, 15, 16, 24, 32}));
    QCOMPARE(colorIndex, colorSelected);
    QCOMPARE(okText, QStringLiteral("确定"));
    QVERIFY(okDefault);
    QCOMPARE(cancelText, QStringLiteral("取消"));
    QCOMPARE(timeOut, QStringLiteral("30"));
    // Escape left the item byte for byte as it was given.
    QCOMPARE(FormatJson(*item), QByteArray("{}"));
}

// Opens the editor with a visible owner and compares the dialog's frame centre with the owner's.
void TestConnectionEditor::centredOnOwner()
{
    QWidget owner;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // The owner is offset from the screen's corner and smaller than a typical screen, so a dialog
    // centred on the screen instead of on the owner would land elsewhere.
    owner.setGeometry(screen.left() + 40, screen.top() + 30, 900, 700);
    owner.show();
    // Waits until the owner is exposed on screen, so its frame geometry is known before the dialog
    // opens over it.
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    auto item = Json("{}");
    QPoint centre;
    const TRun run = RunEditor(
        *item, TFormMode::New,
        [&](QDialog *dialog) {
            // frameGeometry includes the window decoration, the same measure used for the owner's
            // centre.
            centre = dialog->frameGeometry().center();
            QTest::keyClick(dialog, Qt::Key_Escape);
        },
        &owner);
    QVERIFY(run.shown);
    const QPoint ownerCentre = owner.frameGeometry().center();
    // Summed x and y distance of at most 2 pixels: a dialog off by 1 in x and 1 in y passes, one
    // off by 3 in x alone fails. On failure the message prints both centres.
    QVERIFY2((centre - ownerCentre).manhattanLength() <= 2,
             qPrintable(QStringLiteral("dialog centre %1,%2, owner centre %3,%4")
                            .arg(centre.x())
                            .arg(centre.y())
                            .arg(ownerCentre.x())
                            .arg(ownerCentre.y())));
}

// Rows for sizeList: list rows chosen in turn after the custom entry, then the numbers and enabled
// state both fields must end with.
void TestConnectionEditor::sizeList_data()
{
    QTest::addColumn<QList<int>>("choices"); // rows chosen in turn
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("enabled");
    // Every row starts from "自定义尺寸" with 1111x999 typed into the enabled fields.
    QTest::newRow("640x480") << QList<int>{0} << 640 << 480 << false;
    QTest::newRow("800x600") << QList<int>{1} << 800 << 600 << false;
    QTest::newRow("1024x768") << QList<int>{2} << 1024 << 768 << false;
    QTest::newRow("1280x800") << QList<int>{3} << 1280 << 800 << false;
    QTest::newRow("1280x1024") << QList<int>{4} << 1280 << 1024 << false;
    // Global settings sets both fields to 0 and leaves them disabled.
    QTest::newRow("global settings") << QList<int>{6} << 0 << 0 << false;
    QTest::newRow("custom keeps typed values") << QList<int>{} << 1111 << 999 << true;
    // Row 3 puts 1280x800 into the fields; switching on to row 5 enables them and keeps those
    // numbers rather than the typed 1111x999.
    QTest::newRow("custom keeps the last row's values") << QList<int>{3, 5} << 1280 << 800 << true;
    QTest::newRow("custom after global settings") << QList<int>{6, 5} << 0 << 0 << true;
    // Row 7 disables the fields without resetting them, so the typed 1111x999 remain.
    QTest::newRow("fit window keeps the typed values, closed") << QList<int>{7} << 1111 << 999 << false;
}

// Opens a new item, moves the size list to the custom entry by keyboard, types 1111x999, applies
// the row's choices and records what the fields show.
void TestConnectionEditor::sizeList()
{
    QFETCH(QList<int>, choices);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, enabled);
    auto item = Json("{}");
    bool customEnabled = false;
    int shownWidth = -1, shownHeight = -1;
    // Start opposite to the expected state, so an unrun callback fails.
    bool widthEnabled = !enabled, heightEnabled = !enabled;
    const TRun run = RunEditor(*item, TFormMode::New, [&](QDialog *dialog) {
        auto *cbbSize = Child<QComboBox>(dialog, "cbbSize");
        auto *spnWidth = Child<QSpinBox>(dialog, "spnWidth");
        auto *spnHeight = Child<QSpinBox>(dialog, "spnHeight");
        // Shows the display page, where the size list and the number fields live, before the list
        // takes keyboard focus.
        Child<QTabWidget>(dialog, "pgcntrl1")->setCurrentIndex(1);
        cbbSize->setFocus();
        // Down three times from "1024x768".
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(cbbSize, Qt::Key_Down);
        // Three presses go 2 → 3 → 4 → 5, landing on "自定义尺寸", which must enable both fields before
        // anything is typed into them.
        customEnabled = cbbSize->currentIndex() == 5 && spnWidth->isEnabled() && spnHeight->isEnabled();
        TypeInto(spnWidth, QStringLiteral("1111"));
        TypeInto(spnHeight, QStringLiteral("999"));
        // Rows are applied in the listed order; an empty list leaves the custom entry selected
        // with the typed values.
        for (const int choice : choices)
            cbbSize->setCurrentIndex(choice);
        shownWidth = spnWidth->value();
        shownHeight = spnHeight->value();
        widthEnabled = spnWidth->isEnabled();
        heightEnabled = spnHeight->isEnabled();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QVERIFY(run.shown);
    QVERIFY(customEnabled);
    QCOMPARE(shownWidth, width);
    QCOMPARE(shownHeight, height);
    QCOMPARE(widthEnabled, enabled);
    QCOMPARE(heightEnabled, enabled);
}

// Clicks the full-screen box three times and records the size list's enabled state before and
// after each click.
void TestConnectionEditor::fullScreenClickTogglesSizeList()
{
    auto item = Json("{}");
    QList<bool> listEnabled;
    QList<bool> checked;
    const TRun run = RunEditor(*item, TFormMode::New, [&](QDialog *dialog) {
        auto *cbbSize = Child<QComboBox>(dialog, "cbbSize");
        auto *chkFullScr = Child<QCheckBox>(dialog, "chkFullScr");
        Child<QTabWidget>(dialog, "pgcntrl1")->setCurrentIndex(1);
        // An address is typed so the final Return is accepted and the item is written.
        TypeInto(Child<QLineEdit>(dialog, "edtSvr"), QStringLiteral("127.0.0.9"));
        // The first entry is the state before any click: new mode opens unticked with the list
        // enabled.
        listEnabled << cbbSize->isEnabled();
        for (int i = 0; i < 3; ++i) {
            // A mouse click takes the same path as a user's; after each one the tick and the list
            // state are recorded, which must always be opposite.
            QTest::mouseClick(chkFullScr, Qt::LeftButton);
            checked << chkFullScr->isChecked();
            listEnabled << cbbSize->isEnabled();
        }
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(checked, (QList<bool>{true, false, true}));
    QCOMPARE(listEnabled, (QList<bool>{true, false, true, false}));
    // Three clicks go false → true → false → true, so the confirmed item stores fullscreen true.
    QCOMPARE(item->boolOf(DocKey::FullScreen, false), true);
}

// Rows for newDefaults: the item handed to the editor and the member names expected after
// confirming.
void TestConnectionEditor::newDefaults_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QStringList>("members");
    // The member names in the order a new item gets them, starting from an empty object.
    const QStringList fresh{"title",       "key",         "server",   "port",       "user",
                            "password",    "width",       "height",   "fullscreen", "colordeepth",
                            "description", "diskdevices", "printers", "smardcards", "serialports"};
    QTest::newRow("empty item") << QByteArray("{}") << fresh;
    // For an item that already has type and key, removing key and prepending key then type gives
    // type, key, title, server, and so on: the caller's members keep their positions and the rest
    // follow in write order.
    QStringList typed = fresh;
    typed.removeOne(QStringLiteral("key"));
    typed.prepend(QStringLiteral("key"));
    typed.prepend(QStringLiteral("type"));
    QTest::newRow("caller's type and key") << QByteArray(R"({"type": 2, "key": "{OLD}"})") << typed;
}

// Only an address typed: everything else comes from the dialog's defaults.
void TestConnectionEditor::newDefaults()
{
    QFETCH(QByteArray, given);
    QFETCH(QStringList, members);
    auto item = ParseJson(given);
    const TRun run = RunEditor(*item, TFormMode::New, [&](QDialog *dialog) {
        QTest::keyClicks(Child<QLineEdit>(dialog, "edtSvr"), QStringLiteral("127.0.0.20"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(run.confirmed);
    // The exact name list checks both which members exist and their order.
    QCOMPARE(MemberNames(*item), members);
    QCOMPARE(item->stringOf(DocKey::Title), QStringLiteral("127.0.0.20"));
    // A fresh key is generated even when the caller supplied one, as the check against {OLD}
    // shows.
    const QString key = item->stringOf(DocKey::Key);
    // 38 characters: 36 for the hyphenated form plus two braces, the same shape as the key in
    // CompleteItem.
    QCOMPARE(key.size(), 38);
    QVERIFY(key.startsWith(u'{') && key.endsWith(u'}'));
    QVERIFY(key != QStringLiteral("{OLD}"));
    QCOMPARE(item->stringOf(DocKey::Server), QStringLiteral("127.0.0.20"));
    // The port must be stored as a JSON integer, not as text.
    QCOMPARE(item->find(DocKey::Port)->type(), TJsonNode::Type::Integer);
    QCOMPARE(item->intOf(DocKey::Port), 3389);
    QCOMPARE(item->stringOf(DocKey::User), QString());
    // Even an empty password is stored through EncodePassword.
    QCOMPARE(item->stringOf(DocKey::Password), EncodePassword(QString()));
    QCOMPARE(item->intOf(DocKey::Width), 1024);
    QCOMPARE(item->intOf(DocKey::Height), 768);
    QCOMPARE(item->find(DocKey::FullScreen)->type(), TJsonNode::Type::Bool);
    // Passing true as the fallback means a missing or non-bool member could not compare equal to
    // false.
    QCOMPARE(item->boolOf(DocKey::FullScreen, true), false);
    QCOMPARE(item->intOf(DocKey::ColorDepth), 24);
    QCOMPARE(item->stringOf(DocKey::Description), QString());
    for (const QString &flag : {DocKey::DiskDevices, DocKey::Printers, DocKey::SmartCards, DocKey::SerialPorts}) {
        QCOMPARE(item->find(flag)->type(), TJsonNode::Type::Bool);
        // Same fallback trick for each device flag: only a stored bool false passes.
        QCOMPARE(item->boolOf(flag, true), false);
    }

    // A second new item gets a key of its own.
    auto other = Json("{}");
    // The run result is not checked here; only the two keys are compared.
    RunEditor(*other, TFormMode::New, [&](QDialog *dialog) {
        QTest::keyClicks(Child<QLineEdit>(dialog, "edtSvr"), QStringLiteral("h2"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(other->stringOf(DocKey::Key) != key);
}

// Rows for editLoads: a stored item and the field contents, numbers, tick and selections the edit
// dialog must open with.
void TestConnectionEditor::editLoads_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QStringList>("texts"); // edtTitle, edtDesc, edtSvr, edtUser, edtPwd
    QTest::addColumn<int>("port");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<bool>("fullScreen");
    QTest::addColumn<int>("colorIndex");
    QTest::addColumn<QList<bool>>("devices"); // disk, printers, serial ports, smart cards

    // Encoded so the editor can decode it back to "pa55 word", which edtPwd must then show.
    const QString pwd = EncodePassword(QStringLiteral("pa55 word"));
    // colordeepth 15 selects index 1 of the depth list 8, 15, 16, 24, 32; devices are listed disk,
    // printers, serial ports, smart cards, so serialports false is the third entry.
    QTest::newRow("all members")
        << QStringLiteral(R"({"title": "t", "server": "s", "port": 3390, "user": "u", "password": "%1",)"
                          R"( "width": 800, "height": 600, "fullscreen": false, "colordeepth": 15,)"
                          R"( "description": "d", "diskdevices": true, "printers": true, "serialports": false,)"
                          R"( "smardcards": true})")
               .arg(pwd)
               .toUtf8()
        << QStringList{"t", "d", "s", "u", "pa55 word"} << 3390 << 800 << 600 << false << 1
        << QList<bool>{true, true, false, true};
    // Absent numbers fall back to 3389 and 1024x768, full screen opens ticked and no colour entry
    // is selected, -1.
    QTest::newRow("missing port, size, full screen, depth")
        << QByteArray(R"({"title": "t", "server": "s"})") << QStringList{"t", "", "s", "", ""} << 3389 << 1024 << 768
        << true << -1 << QList<bool>{false, false, false, false};
    // Text EncodePassword did not produce shows as an empty password field; colordeepth 32 selects
    // index 4.
    QTest::newRow("password not in the encoding")
        << QByteArray(R"({"server": "s", "password": "plain text", "colordeepth": 32})")
        << QStringList{"", "", "s", "", ""} << 3389 << 1024 << 768 << true << 4
        << QList<bool>{false, false, false, false};
    // Width and height 0 are shown as 0, not replaced by the defaults; depth 8 selects index 0.
    QTest::newRow("global size") << QByteArray(
        R"({"server": "s", "width": 0, "height": 0, "fullscreen": true, "colordeepth": 8})")
                                 << QStringList{"", "", "s", "", ""} << 3389 << 0 << 0 << true << 0
                                 << QList<bool>{false, false, false, false};
}

// Opens each row's item in edit mode, reads every field and leaves with Escape.
void TestConnectionEditor::editLoads()
{
    QFETCH(QByteArray, given);
    QFETCH(QStringList, texts);
    QFETCH(int, port);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(bool, fullScreen);
    QFETCH(int, colorIndex);
    QFETCH(QList<bool>, devices);
    auto item = ParseJson(given);
    TBoxes boxes; // the undecodable password is reported (see undecodablePasswordKept)
    QStringList shownTexts;
    // Sentinels no row expects, such as -2 for the colour index, whose expected values range from
    // -1 to 4.
    int shownPort = 0, shownWidth = -1, shownHeight = -1, shownColor = -2, sizeIndex = -1;
    bool shownFullScreen = !fullScreen, sizeFieldsEnabled = true;
    QList<bool> shownDevices;
    const TRun run = RunEditor(*item, TFormMode::Edit, [&](QDialog *dialog) {
        for (const char *name : {"edtTitle", "edtDesc", "edtSvr", "edtUser", "edtPwd"})
            shownTexts << Child<QLineEdit>(dialog, name)->text();
        shownPort = Child<QSpinBox>(dialog, "spnPort")->value();
        auto *spnWidth = Child<QSpinBox>(dialog, "spnWidth");
        auto *spnHeight = Child<QSpinBox>(dialog, "spnHeight");
        shownWidth = spnWidth->value();
        shownHeight = spnHeight->value();
        sizeFieldsEnabled = spnWidth->isEnabled() || spnHeight->isEnabled();
        sizeIndex = Child<QComboBox>(dialog, "cbbSize")->currentIndex();
        shownFullScreen = Child<QCheckBox>(dialog, "chkFullScr")->isChecked();
        shownColor = Child<QComboBox>(dialog, "cbbColors")->currentIndex();
        for (const char *name : {"chkDiskDevices", "chkPrinters", "chkSerialPorts", "chkSmartCards"})
            shownDevices << Child<QCheckBox>(dialog, name)->isChecked();
        QTest::keyClick(dialog, Qt::Key_Escape);
    });
    QVERIFY(run.shown);
    QCOMPARE(shownTexts, texts);
    QCOMPARE(shownPort, port);
    QCOMPARE(shownWidth, width);
    QCOMPARE(shownHeight, height);
    // Loading never enables the number fields, whatever size is stored.
    QVERIFY(!sizeFieldsEnabled);
    QCOMPARE(sizeIndex, 2); // the list is left as it is
    QCOMPARE(shownFullScreen, fullScreen);
    QCOMPARE(shownColor, colorIndex);
    QCOMPARE(shownDevices, devices);
}

// Confirming an edit without a change writes back what was there: same key, same bytes, and
// the members the editor does not know are kept in their places.
void TestConnectionEditor::editUnchangedKeepsItem()
{
    auto item = CompleteItem();
    const QByteArray before = FormatJson(*item);
    const TRun run = RunEditor(*item, TFormMode::Edit, [](QDialog *dialog) {
        // Return is sent to the OK button itself rather than to the dialog.
        QTest::keyClick(Child<QPushButton>(dialog, "btnOK"), Qt::Key_Return);
    });
    QVERIFY(run.confirmed);
    // Byte equality covers values, types and order at once, including the members the editor does
    // not write.
    QCOMPARE(FormatJson(*item), before);
}

// Rows for storedNumbersKept: member, stored JSON, value the field shows, value typed and JSON
// written back.
void TestConnectionEditor::storedNumbersKept_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("stored"); // the stored member's JSON; empty: none
    QTest::addColumn<int>("shown");
    QTest::addColumn<QString>("typed"); // into the field; empty: untouched
    QTest::addColumn<QByteArray>("written");
    // Out of range, sessions connect to 3389: the field shows that, and an unrelated edit keeps
    // the stored value instead of clamping it to 1 or 65535.
    QTest::newRow("0 kept") << "port" << QByteArray("0") << 3389 << QString() << QByteArray("0");
    QTest::newRow("70000 kept") << "port" << QByteArray("70000") << 3389 << QString() << QByteArray("70000");
    QTest::newRow("negative kept") << "port" << QByteArray("-1") << 3389 << QString() << QByteArray("-1");
    // 4294970685 does not fit in 32 bits; the field still shows 3389 and the digits come back
    // unchanged.
    QTest::newRow("beyond 32 bits kept") << "port" << QByteArray("4294970685") << 3389 << QString()
                                         << QByteArray("4294970685");
    // A port stored as a JSON string is not read as a number: the field shows 3389 and the quoted
    // string is written back.
    QTest::newRow("text kept") << "port" << QByteArray("\"3390\"") << 3389 << QString() << QByteArray("\"3390\"");
    QTest::newRow("null kept") << "port" << QByteArray("null") << 3389 << QString() << QByteArray("null");
    QTest::newRow("in range kept") << "port" << QByteArray("3390") << 3390 << QString() << QByteArray("3390");
    // With no stored port the shown 3389 is written, appended as a new member.
    QTest::newRow("missing: 3389 written") << "port" << QByteArray() << 3389 << QString() << QByteArray("3389");
    // Once the user types a value, the typed number replaces the stored one.
    QTest::newRow("0 changed by the user") << "port" << QByteArray("0") << 3389 << "13389" << QByteArray("13389");
    QTest::newRow("70000 changed by the user") << "port" << QByteArray("70000") << 3389 << "4000" << QByteArray("4000");
    // A size shows what sessions use (0 for none, else 200 to 8192 a side) and is kept the same way.
    QTest::newRow("width 99999 kept") << "width" << QByteArray("99999") << 8192 << QString() << QByteArray("99999");
    // The shown and written values can differ: a stored 100 shows as 200 yet stays 100 in the
    // item.
    QTest::newRow("width 100 kept") << "width" << QByteArray("100") << 200 << QString() << QByteArray("100");
    QTest::newRow("width beyond 32 bits kept")
        << "width" << QByteArray("4294967297") << 8192 << QString() << QByteArray("4294967297");
    QTest::newRow("width text kept") << "width" << QByteArray("\"1280\"") << 1024 << QString()
                                     << QByteArray("\"1280\"");
    QTest::newRow("width in range kept") << "width" << QByteArray("1280") << 1280 << QString() << QByteArray("1280");
    // A stored -5 shows as 0 and is still written back as -5.
    QTest::newRow("height negative kept") << "height" << QByteArray("-5") << 0 << QString() << QByteArray("-5");
    QTest::newRow("height 70000 kept") << "height" << QByteArray("70000") << 8192 << QString() << QByteArray("70000");
    QTest::newRow("width 99999 changed by the user")
        << "width" << QByteArray("99999") << 8192 << "1920" << QByteArray("1920");
    QTest::newRow("height -5 changed by the user") << "height" << QByteArray("-5") << 0 << "1080" << QByteArray("1080");
}

// A stored number the field cannot show as it is survives an edit of something else.
void TestConnectionEditor::storedNumbersKept()
{
    QFETCH(QString, key);
    QFETCH(QByteArray, stored);
    QFETCH(int, shown);
    QFETCH(QString, typed);
    QFETCH(QByteArray, written);
    TBoxes boxes;
    // Builds {"server": "s"}, or with a stored value the member under test written verbatim after
    // server, such as {"server": "s", "port": 70000}.
    auto item = ParseJson(stored.isEmpty() ? QByteArray(R"({"server": "s"})")
                                           : R"({"server": "s", ")" + key.toUtf8() + "\": " + stored + "}");
    // Maps the member to its spin box by object name.
    const QByteArray field = key == u"port" ? "spnPort" : key == u"width" ? "spnWidth" : "spnHeight";
    int shownValue = 0;
    const TRun run = RunEditor(*item, TFormMode::Edit, [&](QDialog *dialog) {
        auto *spin = Child<QSpinBox>(dialog, field.constData());
        shownValue = spin->value();
        // A title change makes the confirm write the item while the number under test is left
        // alone.
        TypeInto(Child<QLineEdit>(dialog, "edtTitle"), QStringLiteral("renamed"));
        if (!typed.isEmpty()) {
            if (key != u"port") {
                // Width and height live on the display page; the port is on the first page and
                // needs no switch.
                Child<QTabWidget>(dialog, "pgcntrl1")->setCurrentIndex(1);
                Child<QComboBox>(dialog, "cbbSize")->setCurrentIndex(5); // custom: the fields take keys
            }
            TypeInto(spin, typed);
        }
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(run.confirmed);
    // No message box appears: a stored value out of range is kept without a refusal, unlike a
    // typed one.
    QCOMPARE(boxes.boxes.size(), 0);
    QCOMPARE(shownValue, shown);
    QCOMPARE(item->stringOf(DocKey::Title), QStringLiteral("renamed"));
    const TJsonNode *member = item->find(key);
    QVERIFY(member);
    // Compared as formatted JSON so the type is checked too: 70000 as a number, "3390" as a
    // string, null as null. For the missing row the order is server 0, title 1, port 2.
    QCOMPARE(FormatJson(*member), written);
    QCOMPARE(item->indexOf(member), stored.isEmpty() ? 2 : 1); // kept in place, or appended after title
}

// Rows for numbersOutOfRangeRefused: field, bad text, expected refusal, page, corrected text,
// member and saved value.
void TestConnectionEditor::numbersOutOfRangeRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refusal");
    QTest::addColumn<int>("page");    // where the field is
    QTest::addColumn<QString>("fix"); // typed next, accepted
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("saved");
    // The exact refusal texts; each names the allowed range.
    const QString port = QStringLiteral("端口须为 1 到 65535。");
    const QString width = QStringLiteral("宽度须为 0 或 200 到 8192 像素。");
    const QString height = QStringLiteral("高度须为 0 或 200 到 8192 像素。");
    QTest::newRow("port 0") << "spnPort"
                            << "0" << port << 0 << "3390"
                            << "port" << 3390;
    QTest::newRow("width 199") << "spnWidth"
                               << "199" << width << 1 << "200"
                               << "width" << 200;
    QTest::newRow("width 8193") << "spnWidth"
                                << "8193" << width << 1 << "8192"
                                << "width" << 8192;
    // Height 1 is refused but 0 is allowed, so the correction types 0 and 0 is saved.
    QTest::newRow("height 1") << "spnHeight"
                              << "1" << height << 1 << "0"
                              << "height" << 0;
    // 65535 lies beyond 8192 and is refused; 1080 is then accepted.
    QTest::newRow("height 65535") << "spnHeight"
                                  << "65535" << height << 1 << "1080"
                                  << "height" << 1080;
}

// A number outside its range is refused with the range, on the field's page with the focus in
// the field and its text selected; nothing is written until the user corrects it.
void TestConnectionEditor::numbersOutOfRangeRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, refusal);
    QFETCH(int, page);
    QFETCH(QString, fix);
    QFETCH(QString, key);
    QFETCH(int, saved);
    TBoxes boxes;
    auto item = CompleteItem();
    const QByteArray before = FormatJson(*item);
    // Converted to bytes because Child is called with a const char * name.
    const QByteArray name = field.toLatin1();
    bool refused = false;
    const TRun run = RunEditor(*item, TFormMode::Edit, [&](QDialog *dialog) {
        auto *pages = Child<QTabWidget>(dialog, "pgcntrl1");
        auto *spin = Child<QSpinBox>(dialog, name.constData());
        pages->setCurrentIndex(page);
        if (page == 1)
            Child<QComboBox>(dialog, "cbbSize")->setCurrentIndex(5); // custom: the fields take keys
        TypeInto(spin, typed);
        // Moves to the other page before confirming (1 - 0 = 1, 1 - 1 = 0), so the refusal has to
        // bring the field's page back.
        pages->setCurrentIndex(1 - page);
        // The first Return meets the bad number: the dialog must stay open with exactly one info
        // box and the item unchanged.
        QTest::keyClick(dialog, Qt::Key_Return);
        QVERIFY(dialog->isVisible());
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].kind, TMsgBox::Kind::Info);
        QCOMPARE(boxes.boxes[0].text, refusal);
        QCOMPARE(pages->currentIndex(), page);
        // QTRY_VERIFY retries until focus arrives or its timeout runs out, since focus can be set
        // through the event loop.
        QTRY_VERIFY(spin->hasFocus());
        // The spin box shows its text in an inner line edit; selectedText equal to text means the
        // whole value is selected.
        QCOMPARE(spin->findChild<QLineEdit *>()->selectedText(), spin->text());
        QCOMPARE(FormatJson(*item), before);
        // Marks that the refusal checks were passed; a failed check before it returns from the
        // lambda first.
        refused = true;
        TypeInto(spin, fix);
        // The corrected value is accepted: the run ends confirmed with no second box.
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(refused);
    QVERIFY(run.confirmed);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(item->intOf(key), saved);
}

// Rows for undecodablePasswordKept: stored text, what is typed, whether it is erased, what must be
// written and how many error boxes appear.
void TestConnectionEditor::undecodablePasswordKept_data()
{
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("typed"); // into the password field; empty: untouched
    QTest::addColumn<bool>("cleared");  // the field emptied with Backspace after typing
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("errorBoxes");
    QTest::newRow("not hexadecimal, kept") << "plain text" << QString() << false << "plain text" << 1;
    QTest::newRow("partly hexadecimal, kept") << "5AZZ" << QString() << false << "5AZZ" << 1;
    QTest::newRow("odd length with a bad pair, kept") << "5A3CQ9F" << QString() << false << "5A3CQ9F" << 1;
    // Typing a new password replaces the undecodable text with an encoded one, yet the error box
    // still appears once.
    QTest::newRow("new password typed") << "ZZ"
                                        << "n3w" << false << EncodePassword(QStringLiteral("n3w")) << 1;
    // Typing x and erasing it leaves an empty field, which this row expects written as an empty
    // string rather than the stored text.
    QTest::newRow("typed and cleared: empty") << "ZZ"
                                              << "x" << true << QString() << 1;
    // A decodable password raises no box and shows its plain text, "pw".
    QTest::newRow("decodable, untouched")
        << EncodePassword(QStringLiteral("pw")) << QString() << false << EncodePassword(QStringLiteral("pw")) << 0;
}

// A stored password that cannot be decoded is reported, shown as an empty field and kept
// unless the user types a new one; neither the box nor the field shows the stored text.
void TestConnectionEditor::undecodablePasswordKept()
{
    QFETCH(QString, stored);
    QFETCH(QString, typed);
    QFETCH(bool, cleared);
    QFETCH(QString, written);
    QFETCH(int, errorBoxes);
    TBoxes boxes;
    auto item = CompleteItem();
    item->setStringOf(DocKey::Password, stored);
    // A sentinel, so an unrun callback cannot pass the check on the shown text.
    QString shown = QStringLiteral("unset");
    const TRun run = RunEditor(*item, TFormMode::Edit, [&](QDialog *dialog) {
        auto *edtPwd = Child<QLineEdit>(dialog, "edtPwd");
        shown = edtPwd->text();
        // An unrelated change, so the confirm writes the item even when the password is left
        // alone.
        TypeInto(Child<QLineEdit>(dialog, "edtDesc"), QStringLiteral("other change"));
        if (!typed.isEmpty())
            TypeInto(edtPwd, typed);
        if (cleared)
            QTest::keyClick(edtPwd, Qt::Key_Backspace);
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(run.confirmed);
    // Every error row expects an empty field; only the decodable row shows pw.
    QCOMPARE(shown, errorBoxes ? QString() : QStringLiteral("pw"));
    QCOMPARE(item->stringOf(DocKey::Password), written);
    QCOMPARE(item->stringOf(DocKey::Description), QStringLiteral("other change"));
    QCOMPARE(boxes.boxes.size(), errorBoxes);
    for (const TMsgBox &box : std::as_const(boxes.boxes)) {
        QCOMPARE(box.kind, TMsgBox::Kind::Error);
        QVERIFY2(box.text.contains(QStringLiteral("密码")), qPrintable(box.text));
        // The stored text must appear in neither the box text nor its caption.
        QVERIFY2(!box.text.contains(stored) && !box.caption.contains(stored), qPrintable(box.text));
    }
}

// The user name is written trimmed, the address exactly as typed; the password goes out encoded.
void TestConnectionEditor::typedFieldsWritten()
{
    auto item = CompleteItem();
    // Read before the edit to show that confirming never replaces the key.
    const QString key = item->stringOf(DocKey::Key);
    const TRun run = RunEditor(*item, TFormMode::Edit, [](QDialog *dialog) {
        TypeInto(Child<QLineEdit>(dialog, "edtTitle"), QStringLiteral("web 1"));
        TypeInto(Child<QLineEdit>(dialog, "edtDesc"), QStringLiteral("rack 4"));
        // Leading and trailing blanks are typed around both the address and the user name, so the
        // checks can tell trimmed from kept.
        TypeInto(Child<QLineEdit>(dialog, "edtSvr"), QStringLiteral(" web1.example.test "));
        TypeInto(Child<QLineEdit>(dialog, "edtUser"), QStringLiteral("  ops  "));
        TypeInto(Child<QLineEdit>(dialog, "edtPwd"), QStringLiteral("n3w pass"));
        // 13389 replaces 3389 because TypeInto selects the whole value first.
        TypeInto(Child<QSpinBox>(dialog, "spnPort"), QStringLiteral("13389"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(item->stringOf(DocKey::Title), QStringLiteral("web 1"));
    QCOMPARE(item->stringOf(DocKey::Description), QStringLiteral("rack 4"));
    QCOMPARE(item->stringOf(DocKey::Server), QStringLiteral(" web1.example.test "));
    QCOMPARE(item->stringOf(DocKey::User), QStringLiteral("ops"));
    QCOMPARE(item->stringOf(DocKey::Password), EncodePassword(QStringLiteral("n3w pass")));
    QCOMPARE(item->intOf(DocKey::Port), 13389);
    QCOMPARE(item->stringOf(DocKey::Key), key);
    // Overwritten in place: the order of members is the one the item had.
    QCOMPARE(MemberNames(*item), MemberNames(*CompleteItem()));
}

// Rows for domainField: mode, item, shown domain, typed domain, written domain and its member
// position.
void TestConnectionEditor::domainField_data()
{
    QTest::addColumn<TFormMode>("mode");
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");   // null: left as shown
    QTest::addColumn<QString>("written"); // null: no member
    QTest::addColumn<int>("position");    // of the member; -1: last

    const QByteArray withDomain = R"({"server": "s", "user": "u", "domain": "OLD", "password": ""})";
    const QByteArray without = R"({"server": "s", "user": "u", "password": ""})";
    // withDomain puts domain at index 2, after server and user, and it stays there whether kept,
    // changed or cleared.
    QTest::newRow("present, kept") << TFormMode::Edit << withDomain << "OLD" << QString() << "OLD" << 2;
    // " CORP " with blanks is written as CORP: the domain is trimmed.
    QTest::newRow("present, changed") << TFormMode::Edit << withDomain << "OLD"
                                      << " CORP "
                                      << "CORP" << 2;
    // Clearing an existing domain writes an empty string rather than removing the member.
    QTest::newRow("present, cleared") << TFormMode::Edit << withDomain << "OLD"
                                      << ""
                                      << "" << 2;
    // A domain typed into an item without one is appended as the last member.
    QTest::newRow("missing, typed") << TFormMode::Edit << without << ""
                                    << "CORP"
                                    << "CORP" << -1;
    // Left empty on an item without one, no member is added; position 0 is never read because the
    // test returns early.
    QTest::newRow("missing, left empty") << TFormMode::Edit << without << "" << QString() << QString() << 0;
    QTest::newRow("new, typed") << TFormMode::New << QByteArray("{}") << ""
                                << "CORP"
                                << "CORP" << -1;
    QTest::newRow("new, empty") << TFormMode::New << QByteArray("{}") << "" << QString() << QString() << 0;
}

// Opens the item, records the shown domain, applies the row's typing and confirms.
void TestConnectionEditor::domainField()
{
    QFETCH(TFormMode, mode);
    QFETCH(QByteArray, given);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QString, written);
    QFETCH(int, position);
    auto item = ParseJson(given);
    QString shownText;
    const TRun run = RunEditor(*item, mode, [&](QDialog *dialog) {
        auto *edit = Child<QLineEdit>(dialog, "edtDomain");
        shownText = edit->text();
        // A null typed leaves the field alone, an empty one clears it and anything else is typed
        // over the shown text; QString() and "" differ only in isNull.
        if (typed.isEmpty() && !typed.isNull())
            edit->clear();
        else if (!typed.isNull())
            TypeInto(edit, typed);
        // New mode needs an address, or the Return would be refused as in blankServerRefused.
        if (mode == TFormMode::New)
            TypeInto(Child<QLineEdit>(dialog, "edtSvr"), QStringLiteral("s"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(shownText, shown);
    const QStringList members = MemberNames(*item);
    // Rows expecting no domain member stop after checking it is absent.
    if (written.isNull()) {
        QVERIFY(!members.contains(DocKey::Domain));
        return;
    }
    QCOMPARE(item->stringOf(DocKey::Domain), written);
    // -1 stands for the last index: with six members it expects index 5.
    QCOMPARE(members.indexOf(DocKey::Domain), position < 0 ? members.size() - 1 : position);
}

// Clears the title, types an address with a trailing blank and confirms.
void TestConnectionEditor::clearedTitleTakesAddress()
{
    auto item = CompleteItem();
    const TRun run = RunEditor(*item, TFormMode::Edit, [](QDialog *dialog) {
        Child<QLineEdit>(dialog, "edtTitle")->clear();
        TypeInto(Child<QLineEdit>(dialog, "edtSvr"), QStringLiteral("127.1.2.3 "));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(run.confirmed);
    // The empty title is filled from the address on confirm, trailing blank included.
    QCOMPARE(item->stringOf(DocKey::Title), QStringLiteral("127.1.2.3 "));
    QCOMPARE(item->stringOf(DocKey::Server), QStringLiteral("127.1.2.3 "));
}

// Rows for sizeChoiceWritten: mode, size entry chosen, numbers typed and the width and height
// expected in the item.
void TestConnectionEditor::sizeChoiceWritten_data()
{
    QTest::addColumn<TFormMode>("mode");
    QTest::addColumn<int>("index");
    QTest::addColumn<QString>("typedWidth"); // empty: nothing typed
    QTest::addColumn<QString>("typedHeight");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    // Global settings writes 0 for both sides in either mode.
    QTest::newRow("new, global settings") << TFormMode::New << 6 << QString() << QString() << 0 << 0;
    QTest::newRow("new, custom") << TFormMode::New << 5 << "1366"
                                 << "705" << 1366 << 705;
    // In new mode the fields start from the dialog's 1024x768, not the item's 1600x900, so an
    // untouched custom choice writes those.
    QTest::newRow("new, custom untouched") << TFormMode::New << 5 << QString() << QString() << 1024 << 768;
    QTest::newRow("new, 1280x800") << TFormMode::New << 3 << QString() << QString() << 1280 << 800;
    QTest::newRow("edit, global settings") << TFormMode::Edit << 6 << QString() << QString() << 0 << 0;
    // In edit mode the fields start from the stored 1600x900, which an untouched custom choice
    // keeps.
    QTest::newRow("edit, custom keeps the stored size")
        << TFormMode::Edit << 5 << QString() << QString() << 1600 << 900;
    QTest::newRow("edit, custom") << TFormMode::Edit << 5 << "2560"
                                  << "1440" << 2560 << 1440;
    // A fixed entry writes its own size over the stored one.
    QTest::newRow("edit, 640x480") << TFormMode::Edit << 0 << QString() << QString() << 640 << 480;
}

// Picks the row's size entry on the display page, types any numbers and confirms; new mode also
// types an address so the confirm is accepted.
void TestConnectionEditor::sizeChoiceWritten()
{
    QFETCH(TFormMode, mode);
    QFETCH(int, index);
    QFETCH(QString, typedWidth);
    QFETCH(QString, typedHeight);
    QFETCH(int, width);
    QFETCH(int, height);
    auto item = CompleteItem(); // 1600x900
    const TRun run = RunEditor(*item, mode, [&](QDialog *dialog) {
        Child<QTabWidget>(dialog, "pgcntrl1")->setCurrentIndex(1);
        Child<QComboBox>(dialog, "cbbSize")->setCurrentIndex(index);
        if (!typedWidth.isEmpty())
            TypeInto(Child<QSpinBox>(dialog, "spnWidth"), typedWidth);
        if (!typedHeight.isEmpty())
            TypeInto(Child<QSpinBox>(dialog, "spnHeight"), typedHeight);
        if (mode == TFormMode::New)
            TypeInto(Child<QLineEdit>(dialog, "edtSvr"), QStringLiteral("h"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(item->intOf(DocKey::Width), width);
    QCOMPARE(item->intOf(DocKey::Height), height);
}

// Rows for fitWindowStored: stored fitwindow, entry chosen, entry the dialog opens on, member
// written, width written and the session's follow flag.
void TestConnectionEditor::fitWindowStored_data()
{
    QTest::addColumn<QByteArray>("stored");  // the item's "fitwindow"; empty: none
    QTest::addColumn<int>("choice");         // the size entry chosen; -1: none
    QTest::addColumn<int>("shown");          // the size entry the dialog opens on
    QTest::addColumn<QByteArray>("written"); // "fitwindow" after OK; empty: none
    QTest::addColumn<int>("width");
    QTest::addColumn<bool>("follows"); // what a session then makes of the item
    // An item with no fitwindow member opens on index 2 and gains none unless entry 7 is chosen.
    QTest::newRow("item from before, unchanged") << QByteArray() << -1 << 2 << QByteArray() << 1600 << false;
    QTest::newRow("item from before, another size") << QByteArray() << 3 << 2 << QByteArray() << 1280 << false;
    // Choosing entry 7 adds fitwindow true and keeps the stored width 1600.
    QTest::newRow("fit window chosen") << QByteArray() << 7 << 2 << QByteArray("true") << 1600 << true;
    // A stored true makes the dialog open on entry 7.
    QTest::newRow("stored fit window, unchanged")
        << QByteArray("true") << -1 << 7 << QByteArray("true") << 1600 << true;
    // Leaving entry 7 on such an item writes false rather than removing the member, plus the
    // chosen entry's width 1280.
    QTest::newRow("stored fit window, another size")
        << QByteArray("true") << 3 << 7 << QByteArray("false") << 1280 << false;
    QTest::newRow("stored false, unchanged") << QByteArray("false") << -1 << 2 << QByteArray("false") << 1600 << false;
}

// The size entry "适应窗口" through the editor, the document text and a session's options.
void TestConnectionEditor::fitWindowStored()
{
    QFETCH(QByteArray, stored);
    QFETCH(int, choice);
    QFETCH(int, shown);
    QFETCH(QByteArray, written);
    QFETCH(int, width);
    QFETCH(bool, follows);
    auto item = CompleteItem(); // 1600x900
    // stored holds the literal true or false; the member is set only when a row gives one.
    if (!stored.isEmpty())
        item->setBoolOf(DocKey::FitWindow, stored == "true");
    int opensOn = -1;
    bool numbersEnabled = true;
    const TRun run = RunEditor(*item, TFormMode::Edit, [&](QDialog *dialog) {
        auto *cbbSize = Child<QComboBox>(dialog, "cbbSize");
        opensOn = cbbSize->currentIndex();
        if (choice >= 0)
            cbbSize->setCurrentIndex(choice);
        // Read after the choice: every row, fit window included, leaves the number fields
        // disabled.
        numbersEnabled = Child<QSpinBox>(dialog, "spnWidth")->isEnabled();
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(opensOn, shown);
    QVERIFY(!numbersEnabled);
    const TJsonNode *member = item->find(DocKey::FitWindow);
    // A missing member maps to an empty byte array, matching the rows that expect none.
    QCOMPARE(member ? FormatJson(*member) : QByteArray(), written);
    QCOMPARE(item->intOf(DocKey::Width), width);

    // Round-trips through the formatted text before mapping, so the check sees what a saved
    // document would give.
    const auto reread = ParseJson(FormatJson(*item));
    const TJsonNode noParams(TJsonNode::Type::Object);
    // An empty parameter object and a 1920x1080 size; only the layout's followsWindow flag is
    // compared.
    QCOMPARE(MapSessionOptions(*reread, noParams, QSize(1920, 1080)).layout.followsWindow, follows);
}

// Rows for blankServerRefused: mode and the address held at the first OK.
void TestConnectionEditor::blankServerRefused_data()
{
    QTest::addColumn<TFormMode>("mode");
    QTest::addColumn<QString>("server"); // what the address field holds at the first OK
    QTest::newRow("new, empty") << TFormMode::New << QString();
    // Blanks alone count as no address.
    QTest::newRow("new, blanks") << TFormMode::New << "   ";
    // Edit mode starts from CompleteItem's address and clears it.
    QTest::newRow("edit, cleared") << TFormMode::Edit << QString();
}

// OK with a blank address says so, shows the first page with the focus in the address and
// keeps what was typed; the next OK with an address goes through.
void TestConnectionEditor::blankServerRefused()
{
    QFETCH(TFormMode, mode);
    QFETCH(QString, server);
    TBoxes boxes;
    auto item = CompleteItem();
    const QByteArray before = FormatJson(*item);
    bool openAfterOk = false, svrFocused = false;
    int page = -1;
    QString titleKept, pwdKept;
    int boxesBeforeRetry = -1;
    const TRun run = RunEditor(*item, mode, [&](QDialog *dialog) {
        auto *edtSvr = Child<QLineEdit>(dialog, "edtSvr");
        auto *pages = Child<QTabWidget>(dialog, "pgcntrl1");
        // Title and password are typed first so the test can check the refusal keeps them.
        TypeInto(Child<QLineEdit>(dialog, "edtTitle"), QStringLiteral("kept title"));
        TypeInto(Child<QLineEdit>(dialog, "edtPwd"), QStringLiteral("hidden"));
        // Cleared in every row, then refilled with the row's blanks if there are any.
        edtSvr->clear();
        if (!server.isEmpty())
            QTest::keyClicks(edtSvr, server);
        pages->setCurrentIndex(1);
        // Focus goes to the colour list on the second page, so the refusal has to move both the
        // page and the focus.
        Child<QComboBox>(dialog, "cbbColors")->setFocus();
        QTest::keyClick(dialog, Qt::Key_Return);
        openAfterOk = dialog->isVisible();
        page = pages->currentIndex();
        QTRY_VERIFY(edtSvr->hasFocus());
        svrFocused = true;
        titleKept = Child<QLineEdit>(dialog, "edtTitle")->text();
        pwdKept = Child<QLineEdit>(dialog, "edtPwd")->text();
        // Nothing is written while the address is refused.
        QCOMPARE(FormatJson(*item), before);
        boxesBeforeRetry = boxes.boxes.size();
        // keyClicks appends to the field, so for the blanks row the address becomes "   srv9",
        // which the final check builds as server + srv9.
        QTest::keyClicks(edtSvr, QStringLiteral("srv9"));
        // Return in the address field confirms this time.
        QTest::keyClick(edtSvr, Qt::Key_Return);
    });
    QVERIFY(run.shown);
    QVERIFY(openAfterOk);
    QCOMPARE(page, 0);
    QVERIFY(svrFocused);
    QCOMPARE(titleKept, QStringLiteral("kept title"));
    QCOMPARE(pwdKept, QStringLiteral("hidden"));
    // One box before the retry and one after it: the accepted OK raises none.
    QCOMPARE(boxesBeforeRetry, 1);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes.first().kind, TMsgBox::Kind::Info);
    QCOMPARE(boxes.boxes.first().text, QStringLiteral("服务器空,请添加"));
    QVERIFY(run.confirmed);
    QCOMPARE(item->stringOf(DocKey::Server), server + QStringLiteral("srv9"));
    QCOMPARE(item->stringOf(DocKey::Title), QStringLiteral("kept title"));
    QCOMPARE(item->stringOf(DocKey::Password), EncodePassword(QStringLiteral("hidden")));
}

// The device switches have no visible page, yet an edit writes back what the item had; the
// dynamic-drives box is never written.
void TestConnectionEditor::hiddenDeviceFlagsSurvive()
{
    auto item = CompleteItem(); // disk, smart cards and serial ports on, printers off
    // Set after CompleteItem, so diskdrives is the last member before the edit.
    item->setBoolOf(DocKey::DiskDrives, true);
    const TRun run = RunEditor(*item, TFormMode::Edit, [](QDialog *dialog) {
        TypeInto(Child<QLineEdit>(dialog, "edtTitle"), QStringLiteral("renamed"));
        QTest::keyClick(dialog, Qt::Key_Return);
    });
    QVERIFY(run.confirmed);
    QCOMPARE(item->stringOf(DocKey::Title), QStringLiteral("renamed"));
    QCOMPARE(item->boolOf(DocKey::DiskDevices), true);
    QCOMPARE(item->boolOf(DocKey::Printers, true), false);
    QCOMPARE(item->boolOf(DocKey::SmartCards), true);
    QCOMPARE(item->boolOf(DocKey::SerialPorts), true);
    QCOMPARE(item->boolOf(DocKey::DiskDrives), true);
    // It stays last with its value, so the confirmed edit left it where it was.
    QCOMPARE(MemberNames(*item).last(), DocKey::DiskDrives);
}

// Rows for colourDepth: an item with the given depth and the formatted depth expected after an
// untouched confirm.
void TestConnectionEditor::colourDepth_data()
{
    QTest::addColumn<QByteArray>("given");
    QTest::addColumn<QByteArray>("written"); // FormatJson of the colordeepth member
    // One row per listed depth, named after the number: row 16 gives {"server": "s",
    // "colordeepth": 16} and expects 16 back.
    for (const int depth : {8, 15, 16, 24, 32}) {
        const QByteArray value = QByteArray::number(depth);
        QTest::newRow(value.constData()) << R"({"server": "s", "colordeepth": )" + value + "}" << value;
    }
    // 12 matches no list entry and is still written back unchanged.
    QTest::newRow("unknown depth kept") << QByteArray(R"({"server": "s", "colordeepth": 12})") << QByteArray("12");
    QTest::newRow("text kept") << QByteArray(R"({"server": "s", "colordeepth": "deep"})") << QByteArray("\"deep\"");
    // Missing: the editor writes 24, the same default a new item gets.
    QTest::newRow("missing: 24") << QByteArray(R"({"server": "s"})") << QByteArray("24");
    QTest::newRow("null kept") << QByteArray(R"({"server": "s", "colordeepth": null})") << QByteArray("null");
}

// An edit confirmed without touching the colour list keeps the depth the item had.
void TestConnectionEditor::colourDepth()
{
    QFETCH(QByteArray, given);
    QFETCH(QByteArray, written);
    auto item = ParseJson(given);
    const TRun run =
        RunEditor(*item, TFormMode::Edit, [](QDialog *dialog) { QTest::keyClick(dialog, Qt::Key_Return); });
    QVERIFY(run.confirmed);
    const TJsonNode *depth = item->find(DocKey::ColorDepth);
    QVERIFY(depth);
    QCOMPARE(FormatJson(*depth), written);
    // A missing depth is appended where the write order puts it: after server and the seven
    // members the item did not have.
    QCOMPARE(item->indexOf(depth), given.contains("colordeepth") ? 1 : 8);
}

// Rows for enterActsAsOk: the page to show and the object name of the widget to focus.
void TestConnectionEditor::enterActsAsOk_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("focus");
    QTest::newRow("title") << 0 << "edtTitle";
    QTest::newRow("password") << 0 << "edtPwd";
    QTest::newRow("port") << 0 << "spnPort";
    QTest::newRow("size list") << 1 << "cbbSize";
    QTest::newRow("width") << 1 << "spnWidth";
    QTest::newRow("full screen") << 1 << "chkFullScr";
    QTest::newRow("colour list") << 1 << "cbbColors";
    // Even with the Cancel button focused, Return confirms.
    QTest::newRow("Cancel button") << 0 << "btnCancel";
}

// Enter on whatever holds the focus confirms the dialog.
void TestConnectionEditor::enterActsAsOk()
{
    QFETCH(int, page);
    QFETCH(QString, focus);
    auto item = Json("{}");
    bool focused = false;
    const TRun run = RunEditor(*item, TFormMode::New, [&](QDialog *dialog) {
        // An address first, since Return with an empty one is refused.
        QTest::keyClicks(Child<QLineEdit>(dialog, "edtSvr"), QStringLiteral("h"));
        Child<QTabWidget>(dialog, "pgcntrl1")->setCurrentIndex(page);
        auto *target = Child<QWidget>(dialog, qPrintable(focus));
        target->setEnabled(true); // the width field is enabled only for a custom size
        target->setFocus();
        QTRY_VERIFY(target->hasFocus());
        focused = true;
        // Return goes to the widget Qt reports as focused rather than to target, which is where a
        // real key press would arrive.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    });
    QVERIFY(focused);
    QVERIFY(run.confirmed);
    QCOMPARE(item->stringOf(DocKey::Server), QStringLiteral("h"));
}

// Rows for closingWritesNothing: mode and how the dialog is left.
void TestConnectionEditor::closingWritesNothing_data()
{
    QTest::addColumn<TFormMode>("mode");
    QTest::addColumn<int>("how"); // 0 Esc, 1 Cancel button, 2 window closed
    QTest::newRow("new, Esc") << TFormMode::New << 0;
    QTest::newRow("new, Cancel") << TFormMode::New << 1;
    QTest::newRow("new, closed") << TFormMode::New << 2;
    QTest::newRow("edit, Esc") << TFormMode::Edit << 0;
    QTest::newRow("edit, Cancel") << TFormMode::Edit << 1;
    QTest::newRow("edit, closed") << TFormMode::Edit << 2;
}

// Every field changed, then the dialog left without OK: the item keeps its bytes.
void TestConnectionEditor::closingWritesNothing()
{
    QFETCH(TFormMode, mode);
    QFETCH(int, how);
    auto item = CompleteItem();
    const QByteArray before = FormatJson(*item);
    bool closed = false;
    const TRun run = RunEditor(*item, mode, [&](QDialog *dialog) {
        for (const char *name : {"edtTitle", "edtDesc", "edtSvr", "edtUser", "edtPwd"})
            TypeInto(Child<QLineEdit>(dialog, name), QStringLiteral("changed"));
        TypeInto(Child<QSpinBox>(dialog, "spnPort"), QStringLiteral("4000"));
        // Global settings and the 8-bit entry, index 0, both differ from CompleteItem's 1600x900
        // and depth 16.
        Child<QComboBox>(dialog, "cbbSize")->setCurrentIndex(6);
        Child<QComboBox>(dialog, "cbbColors")->setCurrentIndex(0);
        Child<QTabWidget>(dialog, "pgcntrl1")->setCurrentIndex(1);
        QTest::mouseClick(Child<QCheckBox>(dialog, "chkFullScr"), Qt::LeftButton);
        // toggle flips each device box directly, without a click.
        for (const char *name : {"chkDiskDevices", "chkPrinters", "chkSerialPorts", "chkSmartCards"})
            Child<QCheckBox>(dialog, name)->toggle();
        if (how == 0)
            QTest::keyClick(dialog, Qt::Key_Escape);
        else if (how == 1)
            QTest::mouseClick(Child<QPushButton>(dialog, "btnCancel"), Qt::LeftButton);
        else
            dialog->close();
        // Checked before the callback returns, so a dialog still open after Esc, Cancel or close()
        // is reported.
        closed = !dialog->isVisible();
    });
    QVERIFY(run.shown);
    QVERIFY(closed);
    QVERIFY(!run.confirmed);
    // Byte equality: nothing typed, chosen or toggled reached the item.
    QCOMPARE(FormatJson(*item), before);
}

// QTEST_MAIN creates the application object the widget tests need and runs every test slot of the
// class.
QTEST_MAIN(TestConnectionEditor)
#include "tst_connectioneditor.moc"
