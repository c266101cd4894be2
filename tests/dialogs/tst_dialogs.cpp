/*
 * Drives the folder-name, ID-card and apply-card forms the way a user would, then checks what the
 * caller's string or JSON holds once each form closes. Each test opens a form through WithForm
 * with a callback that inspects the open dialog, types into it and closes it by key or click. A
 * hook installed in init records every message box in FBoxes and answers Ok, so a test can count
 * boxes without any appearing. Most slots are data-driven and pair with a _data function.
 * applyRule calls ApplyIdCard directly, and applyForm reuses it to compute what the form should
 * produce.
 */
#include "../support/TModalDialog.h"
#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uDocument.h"
#include "uEncrypt.h"
#include "ufrmApply.h"
#include "ufrmCard.h"
#include "ufrmGrp.h"
#include "uMsgTools.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <functional>
#include <memory>

// Registers TFormMode so it can be a QTest data column and a QFETCH type.
Q_DECLARE_METATYPE(TFormMode)

// One form as a caller opens it, and the state the form may change.
struct TFormCase
{
    // Receives the widget to pass as the form's owner and returns the form function's result.
    std::function<bool(QWidget *owner)> open;
    // Serialises whatever the form was given, so a cancelled form can be compared byte for byte
    // with the state before it opened.
    std::function<QByteArray()> state;
};
// Lets a whole TFormCase travel through one data column.
Q_DECLARE_METATYPE(TFormCase)

namespace {

using TUser = std::function<void(QDialog *form)>;

// Runs open while user acts on the form (see RunModal); seen tells whether user got the form.
bool WithForm(const TUser &user, const std::function<bool()> &open, bool &seen)
{
    // The result is the form's confirmation. seen records whether the form was shown at all, so a
    // caller can tell a user callback that never ran apart from one that passed.
    const TDialogRun run = RunModal(user, open);
    seen = run.shown;
    return run.confirmed;
}

// A key pressed where the user's keys go: the form's focus widget.
void Press(QDialog *form, Qt::Key key)
{
    // Keys go to the focused widget, as real keystrokes would. If nothing has focus, the key goes
    // to the form itself, so keyClick never gets a null widget.
    QWidget *target = form->focusWidget();
    QTest::keyClick(target ? target : form, key);
}

// Parses a literal. The unique_ptr can later be turned into a shared_ptr when several lambdas must
// share the node.
std::unique_ptr<TJsonNode> Json(const char *text) { return ParseJson(QByteArray(text)); }

// Round-trips a literal through the parser and FormatJson, so expected texts compare equal to
// FormatJson output whatever the literal's spacing or line breaks.
QByteArray Formatted(const char *text) { return FormatJson(*Json(text)); }

// Matches a braced GUID of uppercase hex digits in 8-4-4-4-12 groups. A lowercase or unbraced key
// would fail.
const QRegularExpression &GuidPattern()
{
    // Static, so the expression is compiled once and shared by every call.
    static const QRegularExpression pattern(
        QStringLiteral("^\\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\\}$"));
    return pattern;
}

} // namespace

// QTest runs each private slot once per row of its _data function, with init before each row and
// cleanup after it.
class TestDialogs : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void formFrame_data();
    void formFrame();

    void grpName_data();
    void grpName();

    void cardNew_data();
    void cardNew();
    void cardEdit_data();
    void cardEdit();
    void cardBlankLogin_data();
    void cardBlankLogin();

    void applyRule_data();
    void applyRule();
    void applyForm_data();
    void applyForm();
    void applyWithoutCard_data();
    void applyWithoutCard();

private:
    // Every message box raised since the last init, in the order raised.
    QList<TMsgBox> FBoxes;
};

void TestDialogs::init()
{
    // Emptied first, so each row counts only its own boxes.
    FBoxes.clear();
    // Each box is captured instead of shown, and the hook answers as if the user pressed Ok.
    TMsgTools::SetHook([this](const TMsgBox &box) {
        FBoxes << box;
        return int(QMessageBox::Ok);
    });
}

// Replaces the hook with an empty function, so no later code calls a lambda that captures this
// test object.
void TestDialogs::cleanup() { TMsgTools::SetHook({}); }

// ---- what every form shares: caption, modal, fixed, centred on its owner, the two buttons,
// and a cancel (Esc or btnCancel) that changes nothing even after typing.

void TestDialogs::formFrame_data()
{
    QTest::addColumn<TFormCase>("form");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<bool>("escape"); // else a click on btnCancel

    // One shared string serves both folder cases and every row built from them. This works only
    // because each row's cancel must leave the string unchanged.
    auto name = std::make_shared<QString>(QStringLiteral("Servers"));
    const auto nameState = [name] { return name->toUtf8(); };
    const TFormCase newGroup{[name](QWidget *owner) { return ShowGrpNameForm(owner, *name, TFormMode::New); },
                             nameState};
    const TFormCase renameGroup{[name](QWidget *owner) { return ShowGrpNameForm(owner, *name, TFormMode::Edit); },
                                nameState};

    // The parsed node is moved into a shared_ptr, so the open and state lambdas and every row copy
    // point at the same card.
    std::shared_ptr<TJsonNode> card = Json(R"({"key":"{K}","type":1,"title":"Ops","user":"admin"})");
    const auto cardState = [card] { return FormatJson(*card); };
    const TFormCase newCard{[card](QWidget *owner) { return ShowCardForm(owner, *card, TFormMode::New); }, cardState};
    const TFormCase editCard{[card](QWidget *owner) { return ShowCardForm(owner, *card, TFormMode::Edit); }, cardState};

    // The cards root and the target live in one document, so the form gets two sub-nodes while the
    // state snapshot covers both.
    std::shared_ptr<TJsonNode> doc = Json(R"({"cards":{"data":[{"type":1,"title":"Ops","user":"admin"}]},
        "target":{"title":"机房","type":3,"data":[{"type":2,"title":"s","user":"old"}]}})");
    const auto docState = [doc] { return FormatJson(*doc); };
    const TFormCase apply{[doc](QWidget *owner) {
                              return ShowApplyForm(owner, *doc->find(QStringLiteral("cards")),
                                                   *doc->find(QStringLiteral("target")));
                          },
                          docState};

    // Each of the five forms appears twice, once closed with Esc and once with btnCancel, for ten
    // rows.
    for (const bool escape : {true, false}) {
        const char *how = escape ? "Esc" : "btnCancel";
        QTest::addRow("new folder, %s", how) << newGroup << QStringLiteral("新建组") << escape;
        QTest::addRow("rename folder, %s", how) << renameGroup << QStringLiteral("修改") << escape;
        QTest::addRow("new ID card, %s", how) << newCard << QStringLiteral("新建用户") << escape;
        QTest::addRow("edit ID card, %s", how) << editCard << QStringLiteral("修改") << escape;
        // This caption is the hint text followed by the target's title.
        QTest::addRow("apply ID card, %s", how) << apply << QStringLiteral("Apply ID Card to 机房") << escape;
    }
}

void TestDialogs::formFrame()
{
    QFETCH(TFormCase, form);
    QFETCH(QString, caption);
    QFETCH(bool, escape);

    // A visible owner with a known geometry lets the test measure whether the form is centred on
    // it. Waiting for exposure makes sure the owner is on screen before the form opens.
    QWidget owner;
    owner.setWindowTitle(QStringLiteral("owner"));
    owner.setGeometry(140, 90, 520, 400);
    owner.show();
    QVERIFY(QTest::qWaitForWindowExposed(&owner));

    // Taken before the form opens and compared after it closes.
    const QByteArray before = form.state();
    bool seen = false;
    const bool result = WithForm(
        [&](QDialog *dlg) {
            QCOMPARE(dlg->windowTitle(), caption);
            QVERIFY(dlg->isModal());
            QVERIFY(dlg->isActiveWindow());
            QCOMPARE(dlg->parentWidget(), &owner);
            QVERIFY(!dlg->size().isEmpty());
            // Equal minimum, maximum and current sizes mean the user cannot resize the form.
            QCOMPARE(dlg->minimumSize(), dlg->size());
            QCOMPARE(dlg->maximumSize(), dlg->size());
            // The offset between the two frame centres must be at most 4 in Manhattan distance.
            // For example, (3,1) sums to 4 and passes, while (3,2) fails and the message prints
            // "3,2".
            const QPoint offCentre = dlg->frameGeometry().center() - owner.frameGeometry().center();
            QVERIFY2(offCentre.manhattanLength() <= 4,
                     qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));

            auto *btnOK = dlg->findChild<QPushButton *>(QStringLiteral("btnOK"));
            auto *btnCancel = dlg->findChild<QPushButton *>(QStringLiteral("btnCancel"));
            QVERIFY(btnOK);
            QVERIFY(btnCancel);
            QCOMPARE(btnOK->text(), QStringLiteral("确定"));
            QCOMPARE(btnCancel->text(), QStringLiteral("取消"));
            // Being the default button is what lets Return accept the form in the other tests.
            QVERIFY(btnOK->isDefault());

            QVERIFY(dlg->focusWidget());
            // Typing before cancelling shows that cancel discards edits, not merely that an
            // untouched form writes nothing.
            QTest::keyClicks(dlg->focusWidget(), QStringLiteral("typed"));
            if (escape)
                Press(dlg, Qt::Key_Escape);
            else
                QTest::mouseClick(btnCancel, Qt::LeftButton);
            // The form must already be hidden right after the key or click, inside the callback.
            QVERIFY(!dlg->isVisible());
        },
        [&] { return form.open(&owner); }, seen);

    // The checks inside the callback return only from the lambda. If the form never appeared, none
    // of them ran, so this is what proves they did.
    QVERIFY(seen);
    QVERIFY(!result);
    // The given data must come back unchanged even though the user typed into the form.
    QCOMPARE(form.state(), before);
    // Cancelling raises no message of any kind.
    QVERIFY(FBoxes.isEmpty());
}

// ---- the folder-name form

void TestDialogs::grpName_data()
{
    QTest::addColumn<TFormMode>("mode");
    // Backspace runs before typing. In rename mode the name starts fully selected, so one
    // Backspace clears it.
    QTest::addColumn<bool>("clear"); // Backspace first (rename mode: over the selected name)
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("result");
    // The caller's string after the form closes. Rows that cancel expect "Servers" back.
    QTest::addColumn<QString>("name"); // given "Servers"

    const auto N = TFormMode::New;
    const auto E = TFormMode::Edit;
    const int enter = Qt::Key_Return;
    const int esc = Qt::Key_Escape;
    const QString given = QStringLiteral("Servers");

    QTest::newRow("new: typed name") << N << false << "Web" << enter << true << "Web";
    QTest::newRow("new: keypad Enter") << N << false << "Web" << int(Qt::Key_Enter) << true << "Web";
    // An empty name returns false like a cancel, leaves the string alone and raises no box.
    QTest::newRow("new: empty is a silent cancel") << N << false << "" << enter << false << given;
    // Blank-only names are neither rejected nor trimmed; "   " is stored as is.
    QTest::newRow("new: blanks only accepted") << N << false << "   " << enter << true << "   ";
    QTest::newRow("new: blanks kept around") << N << false << " a b " << enter << true << " a b ";
    QTest::newRow("new: Esc") << N << false << "Web" << esc << false << given;
    // Enter straight away keeps "Servers" and still counts as confirmed.
    QTest::newRow("rename: unchanged") << E << false << "" << enter << true << given;
    // The whole name is selected on open, so typing "DB" replaces it rather than producing
    // "ServersDB".
    QTest::newRow("rename: typing replaces the selection") << E << false << "DB" << enter << true << "DB";
    // Backspace over the selection empties the field, so Enter gives false and "Servers" is kept.
    QTest::newRow("rename: cleared is a silent cancel") << E << true << "" << enter << false << given;
    QTest::newRow("rename: Esc") << E << false << "DB" << esc << false << given;
}

void TestDialogs::grpName()
{
    QFETCH(TFormMode, mode);
    QFETCH(bool, clear);
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(bool, result);
    QFETCH(QString, name);

    const QString given = QStringLiteral("Servers");
    // Passed by reference; the form writes the name back into it only when confirmed.
    QString value = given;
    bool seen = false;
    const bool ok = WithForm(
        [&](QDialog *dlg) {
            // Checked by class name through the meta-object, since only QDialog is in view.
            QVERIFY(dlg->inherits("TfrmGrpName"));
            // No owner here: the form sits in the middle of the screen.
            const QPoint offCentre = dlg->frameGeometry().center() - dlg->screen()->availableGeometry().center();
            // The same 4-pixel Manhattan tolerance as formFrame, measured against the screen's
            // available area.
            QVERIFY2(offCentre.manhattanLength() <= 4,
                     qPrintable(QStringLiteral("%1,%2").arg(offCentre.x()).arg(offCentre.y())));
            QCOMPARE(dlg->windowTitle(), mode == TFormMode::New ? QStringLiteral("新建组") : QStringLiteral("修改"));
            auto *edtName = dlg->findChild<QLineEdit *>(QStringLiteral("edtName"));
            QVERIFY(edtName);
            QCOMPARE(dlg->focusWidget(), edtName);
            // Rename mode pre-fills the current name and selects all of it. New mode starts with
            // an empty field.
            if (mode == TFormMode::Edit) {
                QCOMPARE(edtName->text(), given);
                QCOMPARE(edtName->selectedText(), given);
            } else {
                QCOMPARE(edtName->text(), QString());
            }
            if (clear)
                QTest::keyClick(edtName, Qt::Key_Backspace);
            QTest::keyClicks(edtName, typed);
            // The int column is cast back to a key. Press sends it to edtName, which holds the
            // focus.
            Press(dlg, Qt::Key(key));
            QVERIFY(!dlg->isVisible());
        },
        [&] { return ShowGrpNameForm(nullptr, value, mode); }, seen);

    QVERIFY(seen);
    QCOMPARE(ok, result);
    // On the cancel rows this also shows that nothing was written back.
    QCOMPARE(value, name);
    QVERIFY(FBoxes.isEmpty());
}

// ---- the ID-card form

void TestDialogs::cardNew_data()
{
    // The card JSON as the caller hands it to the form, before any field is filled.
    QTest::addColumn<QByteArray>("item"); // as the caller passes it
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("desc");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // The card's member names in order after OK, which shows where new members go.
    QTest::addColumn<QStringList>("members");

    // Starting from "{}", the form adds members in this order.
    const QStringList fresh{"key", "title", "description", "user", "password"};
    QTest::newRow("empty item") << QByteArray("{}") << "Ops"
                                << "night shift"
                                << "admin"
                                << "s3cret!" << fresh;
    // The existing type and key members keep their places, the key's value is replaced, and the
    // four texts are appended after them.
    QTest::newRow("caller's key replaced in place")
        << QByteArray(R"({"type":1,"key":"{00000000-0000-0000-0000-000000000000}"})") << "Ops"
        << ""
        << "admin"
        << "pw" << QStringList{"type", "key", "title", "description", "user", "password"};
    // Leading and trailing spaces in every field, including the password, survive into the card.
    QTest::newRow("texts stored untrimmed") << QByteArray("{}") << " Ops "
                                            << "  "
                                            << " admin "
                                            << " p w " << fresh;
    // Only the login is required; cardBlankLogin shows that a blank login is refused.
    QTest::newRow("name and password may stay empty") << QByteArray("{}") << ""
                                                      << ""
                                                      << "root"
                                                      << "" << fresh;
}

void TestDialogs::cardNew()
{
    QFETCH(QByteArray, item);
    QFETCH(QString, name);
    QFETCH(QString, desc);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QStringList, members);

    const auto card = ParseJson(item);
    // Recorded so the test can show the form generated its own key rather than keeping the
    // caller's.
    const QString callerKey = card->stringOf(DocKey::Key);
    bool seen = false;
    const bool ok = WithForm(
        [&](QDialog *dlg) {
            QCOMPARE(dlg->windowTitle(), QStringLiteral("新建用户"));
            // Each edit is found by object name and must start empty in New mode before its text
            // is typed in.
            const QList<QPair<const char *, QString>> fields{
                {"edtName", name}, {"edtDesc", desc}, {"edtUser", user}, {"edtPassword", password}};
            for (const auto &[objectName, text] : fields) {
                auto *edit = dlg->findChild<QLineEdit *>(QLatin1String(objectName));
                QVERIFY2(edit, objectName);
                QVERIFY2(edit->text().isEmpty(), objectName);
                QTest::keyClicks(edit, text);
            }
            // The password field masks its text.
            QCOMPARE(dlg->findChild<QLineEdit *>(QStringLiteral("edtPassword"))->echoMode(), QLineEdit::Password);
            Press(dlg, Qt::Key_Return);
            QVERIFY(!dlg->isVisible());
        },
        [&] { return ShowCardForm(nullptr, *card, TFormMode::New); }, seen);

    QVERIFY(seen);
    QVERIFY(ok);
    // Compares order as well as names.
    QCOMPARE(MemberNames(*card), members);
    const QString key = card->stringOf(DocKey::Key);
    QVERIFY2(GuidPattern().match(key).hasMatch(), qPrintable(key));
    QVERIFY(key != callerKey);
    QCOMPARE(card->stringOf(DocKey::Title), name);
    QCOMPARE(card->stringOf(DocKey::Description), desc);
    QCOMPARE(card->stringOf(DocKey::User), user);
    const QString stored = card->stringOf(DocKey::Password);
    // The card holds the encoded password, and decoding it gives back what was typed.
    QCOMPARE(stored, EncodePassword(password));
    QCOMPARE(DecodePassword(stored), password);
    // Skipped for an empty password, since every string contains the empty string.
    if (!password.isEmpty())
        QVERIFY(!stored.contains(password));
    QVERIFY(FBoxes.isEmpty());
}

void TestDialogs::cardEdit_data()
{
    QTest::addColumn<QString>("stored");   // the card's stored password
    QTest::addColumn<QString>("shown");    // what edtPassword shows
    QTest::addColumn<QString>("title");    // typed over the selected title; empty keeps it
    QTest::addColumn<QString>("appended"); // typed at the end of description, user and password
    QTest::addColumn<QString>("written");  // the password stored on OK
    QTest::addColumn<int>("errorBoxes");

    // Enter with nothing typed rewrites every field with its old value; the password re-encodes to
    // the same stored text.
    QTest::newRow("unchanged") << EncodePassword("pw1") << "pw1"
                               << ""
                               << "" << EncodePassword("pw1") << 0;
    // " DBA " replaces the title, and " x" goes after the description, login and password. The
    // password written is therefore the encoding of "pw1 x".
    QTest::newRow("all changed") << EncodePassword("pw1") << "pw1"
                                 << " DBA "
                                 << " x" << EncodePassword("pw1 x") << 0;
    // Reported, shown empty, and kept as stored unless a new password is typed.
    QTest::newRow("undecodable password kept") << "ZZ"
                                               << ""
                                               << ""
                                               << ""
                                               << "ZZ" << 1;
    // Other fields may change while the undecodable stored password stays exactly as it was, with
    // one error box.
    QTest::newRow("undecodable password kept while others change") << "5AZZ"
                                                                   << ""
                                                                   << " DBA "
                                                                   << ""
                                                                   << "5AZZ" << 1;
    // The field shows empty, so typing "new" makes the stored password the encoding of "new"
    // alone; the error box still appears once.
    QTest::newRow("partly decodable password typed again") << "5AZZ"
                                                           << ""
                                                           << ""
                                                           << "new" << EncodePassword("new") << 1;
}

void TestDialogs::cardEdit()
{
    QFETCH(QString, stored);
    QFETCH(QString, shown);
    QFETCH(QString, title);
    QFETCH(QString, appended);
    QFETCH(QString, written);
    QFETCH(int, errorBoxes);

    const auto card = Json(R"({"key":"{K-1}","type":1,"title":"Ops","description":"night shift","user":"admin",
                              "password":"","extra":true})");
    // Set after parsing so each row supplies its own stored password. The "extra" member checks
    // that members the form does not know about survive.
    card->setStringOf(DocKey::Password, stored);
    const QStringList members = MemberNames(*card);
    bool seen = false;
    const bool ok = WithForm(
        [&](QDialog *dlg) {
            QCOMPARE(dlg->windowTitle(), QStringLiteral("修改"));
            auto *edtName = dlg->findChild<QLineEdit *>(QStringLiteral("edtName"));
            auto *edtDesc = dlg->findChild<QLineEdit *>(QStringLiteral("edtDesc"));
            auto *edtUser = dlg->findChild<QLineEdit *>(QStringLiteral("edtUser"));
            auto *edtPassword = dlg->findChild<QLineEdit *>(QStringLiteral("edtPassword"));
            QVERIFY(edtName && edtDesc && edtUser && edtPassword);
            QCOMPARE(edtName->text(), QStringLiteral("Ops"));
            // The title is selected and focused, so typed text replaces it. An empty title column
            // types nothing and leaves "Ops".
            QCOMPARE(edtName->selectedText(), QStringLiteral("Ops"));
            QCOMPARE(dlg->focusWidget(), edtName);
            QCOMPARE(edtDesc->text(), QStringLiteral("night shift"));
            QCOMPARE(edtUser->text(), QStringLiteral("admin"));
            QCOMPARE(edtPassword->text(), shown);
            QCOMPARE(edtPassword->echoMode(), QLineEdit::Password);

            QTest::keyClicks(edtName, title);
            // end(false) moves the cursor to the end without selecting, so appended text follows
            // the old text; for example "night shift" plus " x" gives "night shift x".
            for (QLineEdit *edit : {edtDesc, edtUser, edtPassword}) {
                edit->end(false);
                QTest::keyClicks(edit, appended);
            }
            Press(dlg, Qt::Key_Return);
            QVERIFY(!dlg->isVisible());
        },
        [&] { return ShowCardForm(nullptr, *card, TFormMode::Edit); }, seen);

    QVERIFY(seen);
    QVERIFY(ok);
    QCOMPARE(MemberNames(*card), members); // overwritten in place, nothing added
    QCOMPARE(card->stringOf(DocKey::Key), QStringLiteral("{K-1}"));
    QCOMPARE(card->stringOf(DocKey::Title), title.isEmpty() ? QStringLiteral("Ops") : title);
    QCOMPARE(card->stringOf(DocKey::Description), QStringLiteral("night shift") + appended);
    QCOMPARE(card->stringOf(DocKey::User), QStringLiteral("admin") + appended);
    QCOMPARE(card->stringOf(DocKey::Password), written);
    QCOMPARE(card->intOf(DocKey::Type), 1);
    QCOMPARE(FBoxes.size(), errorBoxes);
    // Every box counted must be an error, and neither its text nor its caption may contain the raw
    // stored password.
    for (const TMsgBox &box : std::as_const(FBoxes)) {
        QCOMPARE(box.kind, TMsgBox::Kind::Error);
        QVERIFY2(!box.text.contains(stored) && !box.caption.contains(stored), qPrintable(box.text));
    }
    // An unrelated member set in the input is still present and true after the form writes.
    QVERIFY(card->boolOf(QStringLiteral("extra")));
}

void TestDialogs::cardBlankLogin_data()
{
    QTest::addColumn<TFormMode>("mode");
    QTest::addColumn<QString>("login"); // stored (edit mode) or typed (new mode)

    QTest::newRow("new, empty") << TFormMode::New << "";
    QTest::newRow("new, blanks") << TFormMode::New << "   ";
    QTest::newRow("edit, empty") << TFormMode::Edit << "";
    QTest::newRow("edit, blanks") << TFormMode::Edit << "  ";
}

void TestDialogs::cardBlankLogin()
{
    QFETCH(TFormMode, mode);
    QFETCH(QString, login);

    // The login starts empty. Edit rows store the row's value here, while New rows type it into
    // the form.
    const auto card = Json(R"({"key":"{K-2}","type":1,"title":"Ops","description":"","user":"","password":""})");
    if (mode == TFormMode::Edit)
        card->setStringOf(DocKey::User, login);
    const QByteArray before = FormatJson(*card);
    // A known password is typed so the test can check it does not leak into the message.
    const QString password = QStringLiteral("Secret-123");
    bool seen = false;
    const bool ok = WithForm(
        [&](QDialog *dlg) {
            auto *edtName = dlg->findChild<QLineEdit *>(QStringLiteral("edtName"));
            auto *edtUser = dlg->findChild<QLineEdit *>(QStringLiteral("edtUser"));
            auto *edtPassword = dlg->findChild<QLineEdit *>(QStringLiteral("edtPassword"));
            QVERIFY(edtName && edtUser && edtPassword);
            if (mode == TFormMode::New)
                QTest::keyClicks(edtUser, login);
            QCOMPARE(edtUser->text(), login);
            QTest::keyClicks(edtPassword, password);
            edtName->setFocus();
            QCOMPARE(dlg->focusWidget(), edtName);

            // Return with a blank login keeps the form open, raises exactly one info box and
            // writes nothing to the card.
            Press(dlg, Qt::Key_Return);
            QVERIFY(dlg->isVisible());
            QCOMPARE(FBoxes.size(), 1);
            QCOMPARE(FBoxes[0].kind, TMsgBox::Kind::Info);
            QCOMPARE(FBoxes[0].text, QStringLiteral("请输入用户名"));
            QVERIFY(!FBoxes[0].text.contains(password) && !FBoxes[0].caption.contains(password));
            QCOMPARE(dlg->focusWidget(), edtUser);
            QCOMPARE(FormatJson(*card), before); // nothing written while the form stays open

            // The blanks are not cleared, so the login becomes the blanks followed by "admin"; for
            // example "   " gives "   admin". A blank-only login is refused, yet blanks are kept
            // once real text is added.
            QTest::keyClicks(edtUser, QStringLiteral("admin"));
            Press(dlg, Qt::Key_Return);
            QVERIFY(!dlg->isVisible());
        },
        [&] { return ShowCardForm(nullptr, *card, mode); }, seen);

    QVERIFY(seen);
    QVERIFY(ok);
    // Still one box, so the second, valid Return raised none.
    QCOMPARE(FBoxes.size(), 1);
    QCOMPARE(card->stringOf(DocKey::User), login + QStringLiteral("admin"));
    QCOMPARE(DecodePassword(card->stringOf(DocKey::Password)), password);
}

// ---- applying an ID card

void TestDialogs::applyRule_data()
{
    QTest::addColumn<QByteArray>("card");
    QTest::addColumn<QByteArray>("target");
    QTest::addColumn<bool>("subfolders");
    QTest::addColumn<QByteArray>("expected");

    const QByteArray card =
        Formatted(R"({"key":"{C}","type":1,"title":"Ops","description":"night","user":"admin","password":"3B5CF8"})");

    // Direct type-2 children take user, password and description from the card. Existing members
    // are overwritten in place and missing ones are appended in that order, as on "b". Other
    // members such as "server" stay.
    QTest::newRow("loose servers: in place or appended") << card << Formatted(R"({"type":4,"title":"服务器","data":[
               {"type":2,"title":"a","user":"old","password":"00","description":"d","server":"127.0.0.1"},
               {"type":2,"title":"b"}]})") << false << Formatted(R"({"type":4,"title":"服务器","data":[
               {"type":2,"title":"a","user":"admin","password":"3B5CF8","description":"night","server":"127.0.0.1"},
               {"type":2,"title":"b","user":"admin","password":"3B5CF8","description":"night"}]})");

    // Folder "f" holds a server, a nested folder "g" and a card, which tells apart one-level and
    // deeper application.
    const char *withFolder = R"({"type":3,"title":"t","data":[
        {"type":2,"title":"a"},
        {"type":3,"title":"f","data":[
            {"type":2,"title":"s","user":"u"},
            {"type":3,"title":"g","data":[{"type":2,"title":"deep","user":"u"}]},
            {"type":1,"title":"card"}]}]})";
    // Without subfolders only the direct type-2 child "a" changes, and folder "f" is untouched.
    QTest::newRow("folder left alone without subfolders")
        << card << Formatted(withFolder) << false << Formatted(R"({"type":3,"title":"t","data":[
               {"type":2,"title":"a","user":"admin","password":"3B5CF8","description":"night"},
               {"type":3,"title":"f","data":[
                   {"type":2,"title":"s","user":"u"},
                   {"type":3,"title":"g","data":[{"type":2,"title":"deep","user":"u"}]},
                   {"type":1,"title":"card"}]}]})");
    // With subfolders every direct child of "f" gets the three members whatever its type,
    // including folder "g" itself. "deep", inside "g", keeps its own login, so only one level is
    // entered.
    QTest::newRow("subfolders: one level down, any kind")
        << card << Formatted(withFolder) << true << Formatted(R"({"type":3,"title":"t","data":[
               {"type":2,"title":"a","user":"admin","password":"3B5CF8","description":"night"},
               {"type":3,"title":"f","data":[
                   {"type":2,"title":"s","user":"admin","password":"3B5CF8","description":"night"},
                   {"type":3,"title":"g","data":[{"type":2,"title":"deep","user":"u"}],
                    "user":"admin","password":"3B5CF8","description":"night"},
                   {"type":1,"title":"card","user":"admin","password":"3B5CF8","description":"night"}]}]})");

    // An empty card description overwrites the server's non-empty one rather than being skipped.
    QTest::newRow("empty card description empties the server's")
        << Formatted(R"({"type":1,"title":"Ops","description":"","user":"admin","password":"3B"})")
        << Formatted(R"({"data":[{"type":2,"user":"x","password":"00","description":"keep?"}]})") << false
        << Formatted(R"({"data":[{"type":2,"user":"admin","password":"3B","description":""}]})");
    // A card lacking login, password and description writes empty strings over the server's
    // values.
    QTest::newRow("card without members gives empty texts")
        << Formatted(R"({"type":1,"title":"Ops"})")
        << Formatted(R"({"data":[{"type":2,"user":"x","password":"00","description":"d"}]})") << false
        << Formatted(R"({"data":[{"type":2,"user":"","password":"","description":""}]})");

    // None of these is a numeric type 2 at the top level or a type-3 folder to enter: a card, a
    // type-4 container, a missing type, the string "2", bare scalars and a type 5. So the target
    // must come out identical even with subfolders on.
    const char *others = R"({"data":[{"type":1,"title":"c"},{"type":4,"data":[{"type":2}]},{"title":"no type"},
        {"type":"2"},5,"x",{"type":5,"data":[]}]})";
    QTest::newRow("other kinds skipped") << card << Formatted(others) << true << Formatted(others);
    // Scalars and null inside an entered folder are left where they are, and only the type-2
    // object changes.
    QTest::newRow("stray scalars in a folder stay")
        << card << Formatted(R"({"data":[{"type":3,"data":[1,"x",null,{"type":2}]}]})") << true
        << Formatted(R"({"data":[{"type":3,"data":[1,"x",null,
               {"type":2,"user":"admin","password":"3B5CF8","description":"night"}]}]})");
    // A target without data, or with an empty data array, passes through unchanged.
    QTest::newRow("no data") << card << Formatted(R"({"type":3,"title":"t"})") << true
                             << Formatted(R"({"type":3,"title":"t"})");
    QTest::newRow("empty data") << card << Formatted(R"({"type":3,"data":[]})") << true
                                << Formatted(R"({"type":3,"data":[]})");
}

void TestDialogs::applyRule()
{
    QFETCH(QByteArray, card);
    QFETCH(QByteArray, target);
    QFETCH(bool, subfolders);
    QFETCH(QByteArray, expected);

    const auto cardNode = ParseJson(card);
    const auto targetNode = ParseJson(target);
    // Calls the rule directly, with no form involved.
    ApplyIdCard(*cardNode, *targetNode, subfolders);
    QCOMPARE(FormatJson(*targetNode), expected);
    // Applying must never modify the card.
    QCOMPARE(FormatJson(*cardNode), card);
}

void TestDialogs::applyForm_data()
{
    QTest::addColumn<int>("downs");     // Down presses on cbbCard
    QTest::addColumn<QString>("typed"); // typed over cbbCard's text; empty types nothing
    QTest::addColumn<bool>("tick");     // chkSubfolders ticked with Space
    QTest::addColumn<int>("chosen");    // index of the card expected in the document

    // No Down presses and no tick apply the first card without subfolders.
    QTest::newRow("first card by default") << 0 << "" << false << 0;
    QTest::newRow("second card, with folders") << 1 << "" << true << 1;
    // Two Downs reach the second "Ops", so the choice follows the list position, not the title.
    QTest::newRow("later card of a repeated title") << 2 << "" << false << 2;
    // Typing "DBA" over the text picks card 1 by title, with subfolders ticked.
    QTest::newRow("typed title") << 0 << "DBA" << true << 1;
}

void TestDialogs::applyForm()
{
    QFETCH(int, downs);
    QFETCH(QString, typed);
    QFETCH(bool, tick);
    QFETCH(int, chosen);

    // Three cards, two of them titled "Ops", so position and title lookups can be told apart.
    const auto cards = Json(R"({"title":"用户","type":5,"data":[
        {"key":"{A}","type":1,"title":"Ops","description":"night","user":"admin","password":"3B5CF8"},
        {"key":"{B}","type":1,"title":"DBA","description":"","user":"dba","password":"3E5D"},
        {"key":"{C}","type":1,"title":"Ops","description":"day","user":"ops2","password":"2A"}]})");
    const auto target = Json(R"({"title":"机房","type":3,"data":[
        {"type":2,"title":"s1","user":"u","description":"d"},
        {"type":3,"title":"f","data":[{"type":2,"title":"s2"}]}]})");
    const QByteArray cardsBefore = FormatJson(*cards);
    // The expected target comes from running the same rule with the chosen card and flag, so the
    // form is checked for passing the right card and flag without restating the rule.
    const auto expected = target->copy();
    ApplyIdCard(*cards->find(DocKey::Data)->child(chosen), *expected, tick);

    bool seen = false;
    const bool ok = WithForm(
        [&](QDialog *dlg) {
            // The caption is made of the hint and the target's title.
            QCOMPARE(dlg->toolTip(), QStringLiteral("Apply ID Card to "));
            QCOMPARE(dlg->windowTitle(), QStringLiteral("Apply ID Card to 机房"));
            auto *cbbCard = dlg->findChild<QComboBox *>(QStringLiteral("cbbCard"));
            auto *chkSubfolders = dlg->findChild<QCheckBox *>(QStringLiteral("chkSubfolders"));
            auto *btnOK = dlg->findChild<QPushButton *>(QStringLiteral("btnOK"));
            QVERIFY(cbbCard && chkSubfolders && btnOK);
            // Editable, so a title can also be typed.
            QVERIFY(cbbCard->isEditable());
            QStringList titles;
            for (int i = 0; i < cbbCard->count(); ++i)
                titles << cbbCard->itemText(i);
            // Titles are listed in data order, duplicates included.
            QCOMPARE(titles, (QStringList{"Ops", "DBA", "Ops"}));
            QCOMPARE(cbbCard->currentIndex(), 0);
            QCOMPARE(chkSubfolders->text(), QStringLiteral("应用到文件夹"));
            QVERIFY(!chkSubfolders->isChecked());
            // With a card selected on open, OK starts enabled.
            QVERIFY(btnOK->isEnabled());

            for (int i = 0; i < downs; ++i)
                QTest::keyClick(cbbCard, Qt::Key_Down);
            if (!typed.isEmpty()) {
                // Clearing the text disables OK, and typing a card title enables it again.
                cbbCard->lineEdit()->selectAll();
                QTest::keyClick(cbbCard->lineEdit(), Qt::Key_Backspace);
                QVERIFY(!btnOK->isEnabled()); // an empty choice names no card
                QTest::keyClicks(cbbCard->lineEdit(), typed);
                QVERIFY(btnOK->isEnabled());
            }
            if (tick)
                QTest::keyClick(chkSubfolders, Qt::Key_Space);
            QCOMPARE(chkSubfolders->isChecked(), tick);
            // Return is pressed from the combobox, so acceptance must come from the default
            // button.
            cbbCard->setFocus();
            Press(dlg, Qt::Key_Return);
            QVERIFY(!dlg->isVisible());
        },
        [&] { return ShowApplyForm(nullptr, *cards, *target); }, seen);

    QVERIFY(seen);
    QVERIFY(ok);
    QCOMPARE(FormatJson(*target), FormatJson(*expected));
    QVERIFY(FormatJson(*target) != FormatJson(*Json(R"({"title":"机房","type":3,"data":[
        {"type":2,"title":"s1","user":"u","description":"d"},
        {"type":3,"title":"f","data":[{"type":2,"title":"s2"}]}]})"))); // something was applied
    // The cards root, which the form only reads, must be unchanged.
    QCOMPARE(FormatJson(*cards), cardsBefore);
}

void TestDialogs::applyWithoutCard_data()
{
    QTest::addColumn<QByteArray>("cards");
    QTest::addColumn<QString>("typed"); // typed over cbbCard's text

    // The three ways of having no card: an empty list, a root without data, and text matching no
    // title.
    QTest::newRow("no ID cards") << QByteArray(R"({"type":5,"data":[]})") << "";
    QTest::newRow("ID-card root without data") << QByteArray(R"({"type":5})") << "";
    QTest::newRow("typed text names no card")
        << QByteArray(R"({"type":5,"data":[{"type":1,"title":"Ops","user":"admin"}]})") << "Nobody";
}

void TestDialogs::applyWithoutCard()
{
    QFETCH(QByteArray, cards);
    QFETCH(QString, typed);

    const auto root = ParseJson(cards);
    // The target that no row may change.
    const auto target = Json(R"({"title":"t","type":4,"data":[{"type":2,"title":"s","user":"u"}]})");
    const QByteArray before = FormatJson(*target);
    bool seen = false;
    const bool ok = WithForm(
        [&](QDialog *dlg) {
            auto *cbbCard = dlg->findChild<QComboBox *>(QStringLiteral("cbbCard"));
            auto *btnOK = dlg->findChild<QPushButton *>(QStringLiteral("btnOK"));
            QVERIFY(cbbCard && btnOK);
            // With one card present OK starts enabled, and typing "Nobody" over the selected text
            // must disable it.
            if (!typed.isEmpty()) {
                QVERIFY(btnOK->isEnabled());
                cbbCard->lineEdit()->selectAll();
                QTest::keyClicks(cbbCard->lineEdit(), typed);
                QCOMPARE(cbbCard->currentText(), typed);
            }
            // By this point OK is disabled in every row.
            QVERIFY(!btnOK->isEnabled());
            // Neither Return nor a click on the disabled OK closes the form.
            Press(dlg, Qt::Key_Return);
            QTest::mouseClick(btnOK, Qt::LeftButton);
            QVERIFY(dlg->isVisible()); // only Cancel can close it
            // Esc still closes the form, and the result is false.
            Press(dlg, Qt::Key_Escape);
            QVERIFY(!dlg->isVisible());
        },
        [&] { return ShowApplyForm(nullptr, *root, *target); }, seen);

    QVERIFY(seen);
    QVERIFY(!ok);
    // Nothing was applied to the target.
    QCOMPARE(FormatJson(*target), before);
}

// Creates the application object and runs every private slot with its data rows. The moc include
// is needed because a Q_OBJECT class is declared in this .cpp.
QTEST_MAIN(TestDialogs)
#include "tst_dialogs.moc"
