/*
 * Tests the message-box helpers in two ways. Most slots create a TRecorder, whose scoped hook
 * takes each TMsgBox description in place of a window and answers with a chosen button; they check
 * the kind, caption, text, icon, buttons, default, topmost and centring fields, and how each
 * helper turns the answer into its result. The slots from realQuestionMustBeAnswered on create no
 * recorder, so real boxes appear; WithUser drives them from a timer inside their modal loop. Hooks
 * nest: a recorder replaces the hook before it for its lifetime and the previous one returns
 * afterwards.
 */
#include "uMsgTools.h"

#include <QAbstractButton>
#include <QApplication>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <functional>
#include <stdexcept>

using TCall = std::function<void()>;
// Registers the std::function type with the meta-type system, which addColumn<TCall> and QFETCH
// need to carry calls through the test data tables.
Q_DECLARE_METATYPE(TCall)

namespace {

// Runs call, which is expected to show a real message box, and lets user act on that box
// as soon as it is the active modal widget. user must close it; if it does not, the box is
// rejected so that the test cannot hang.
void WithUser(const std::function<void(QMessageBox *)> &user, const TCall &call)
{
    QTimer timer;
    timer.setInterval(10);
    // The slot fires inside the box's own modal event loop, because call does not return until the
    // box is closed; ticks before a visible QMessageBox is the active modal widget return at once.
    QObject::connect(&timer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || !box->isVisible())
            return;
        // Stopping before user runs means user acts once per box, even if the box is still up on a
        // later tick.
        timer.stop();
        user(box);
        if (box->isVisible())
            box->reject();
    });
    timer.start();
    // If call shows no box, user never runs, and the timer stops when call returns.
    call();
    timer.stop();
}

// Records every box and answers with answer.
struct TRecorder
{
    QList<TMsgBox> boxes;
    int answer = QMessageBox::Ok;
    // The hook stands in for showing a box: each description is kept and answer is returned as the
    // pressed button. Being declared after boxes and answer, it is built after them and destroyed
    // before them, so the lambda's use of this never reaches destroyed members; its destruction
    // ends the hook's reign.
    TMsgTools::TScopedHook hook{[this](const TMsgBox &box) {
        boxes << box;
        return answer;
    }};
};

} // namespace

class TestMsgTools : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boxes_data();
    void boxes();
    void yesNoCancelDefaultButton_data();
    void yesNoCancelDefaultButton();
    void yesNoCancelResult_data();
    void yesNoCancelResult();
    void queryMsgResult_data();
    void queryMsgResult();
    void numericText_data();
    void numericText();
    void abortFlag_data();
    void abortFlag();
    void runGuarded_data();
    void runGuarded();
    void scopedHookRestoresPrevious();

    void realQuestionMustBeAnswered();
    void realYesNoCancel_data();
    void realYesNoCancel();
    void realBoxesSitOverActiveWindow();
    void longTextsFitTheScreen_data();
    void longTextsFitTheScreen();
};

// Each row pairs one helper call with the TMsgBox fields it must produce; enums are compared as
// ints.
void TestMsgTools::boxes_data()
{
    QTest::addColumn<TCall>("call");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("icon");
    QTest::addColumn<int>("buttons");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<bool>("topmost");
    QTest::addColumn<bool>("centred");

    using K = TMsgBox::Kind;
    // Button sets are OR-ed masks, matching box.buttons cast to int.
    const int ok = QMessageBox::Ok;
    const int yesNo = QMessageBox::Yes | QMessageBox::No;
    const int yesNoCancel = yesNo | QMessageBox::Cancel;
    // The application title is the test executable's name without extension.
    const QString app = QStringLiteral("tst_msgtools");

    QTest::newRow("ShowINfo") << TCall([] { TMsgTools::ShowINfo(QStringLiteral("已保存")); }) << int(K::Info)
                              << "Information..."
                              << "已保存" << int(QMessageBox::Information) << ok << ok << false << false;
    QTest::newRow("QueryMsg") << TCall([] { TMsgTools::QueryMsg(QStringLiteral("继续?")); }) << int(K::Query)
                              << "Ask..."
                              << "继续?" << int(QMessageBox::Information) << yesNo << int(QMessageBox::Yes) << false
                              << false;
    // Warning defaults to No, while QueryMsg with the same buttons defaults to Yes.
    QTest::newRow("Warning") << TCall([] { TMsgTools::Warning(QStringLiteral("删除?")); }) << int(K::Warning) << app
                             << "删除?" << int(QMessageBox::Warning) << yesNo << int(QMessageBox::No) << false << false;
    // Refusal has a Critical icon but only a Yes button.
    QTest::newRow("Refusal") << TCall([] { TMsgTools::Refusal(QStringLiteral("无法删除")); }) << int(K::Refusal) << app
                             << "无法删除" << int(QMessageBox::Critical) << int(QMessageBox::Yes)
                             << int(QMessageBox::Yes) << false << false;
    // A given title becomes the caption; an empty one falls back to the application title, as the
    // next row shows.
    QTest::newRow("ShowError titled") << TCall([] {
        TMsgTools::ShowError(QStringLiteral("断开"), QStringLiteral("RD"));
    }) << int(K::Error) << "RD"
                                      << "断开" << int(QMessageBox::Critical) << ok << ok << false << false;
    QTest::newRow("ShowError untitled") << TCall([] { TMsgTools::ShowError(QStringLiteral("断开"), QString()); })
                                        << int(K::Error) << app << "断开" << int(QMessageBox::Critical) << ok << ok
                                        << false << false;
    // The error-message and exception rows are the only ones with centredOnScreen set, and both
    // use the caption "Error".
    QTest::newRow("showErrorMessage") << TCall([] { TMsgTools::showErrorMessage(QStringLiteral("坏了"), false); })
                                      << int(K::ErrorMessage) << "Error"
                                      << "坏了" << int(QMessageBox::Critical) << ok << ok << false << true;
    // The exception's what() text is taken as it is, angle brackets included.
    QTest::newRow("showException") << TCall([] {
        TMsgTools::showException(std::runtime_error("文件 <a.json> 无法读取"), false);
    }) << int(K::Exception) << "Error"
                                   << "文件 <a.json> 无法读取" << int(QMessageBox::Critical) << ok << ok << false
                                   << true;
    // showNumeric appends the formatted value to its prefix: "n=" and 2.5 give "n=2.5".
    QTest::newRow("showNumeric") << TCall([] { TMsgTools::showNumeric(2.5, QStringLiteral("n=")); }) << int(K::Numeric)
                                 << "Information..."
                                 << "n=2.5" << int(QMessageBox::Information) << ok << ok << false << false;
    QTest::newRow("ShowYesNoCancel") << TCall([] { TMsgTools::ShowYesNoCancel(QStringLiteral("保存?"), 1, false); })
                                     << int(K::YesNoCancel) << app << "保存?" << int(QMessageBox::Question)
                                     << yesNoCancel << int(QMessageBox::Yes) << false << false;
    // Only the third argument differs from the row before, and it alone sets topmost.
    QTest::newRow("ShowYesNoCancel topmost")
        << TCall([] { TMsgTools::ShowYesNoCancel(QStringLiteral("保存?"), 1, true); }) << int(K::YesNoCancel) << app
        << "保存?" << int(QMessageBox::Question) << yesNoCancel << int(QMessageBox::Yes) << true << false;
}

void TestMsgTools::boxes()
{
    QFETCH(TCall, call);
    QFETCH(int, kind);
    QFETCH(QString, caption);
    QFETCH(QString, text);
    QFETCH(int, icon);
    QFETCH(int, buttons);
    QFETCH(int, defaultButton);
    QFETCH(bool, topmost);
    QFETCH(bool, centred);

    // The recorder answers Ok here; only the recorded description matters, not the result.
    TRecorder rec;
    call();
    // Each helper must produce exactly one box per call.
    QCOMPARE(rec.boxes.size(), 1);
    const TMsgBox &box = rec.boxes.first();
    QCOMPARE(int(box.kind), kind);
    QCOMPARE(box.caption, caption);
    QCOMPARE(box.text, text);
    QCOMPARE(int(box.icon), icon);
    QCOMPARE(int(box.buttons), buttons);
    QCOMPARE(int(box.defaultButton), defaultButton);
    QCOMPARE(box.topmost, topmost);
    QCOMPARE(box.centredOnScreen, centred);
}

// Requested indexes are clamped to 1..4: 0 acts as 1 (Yes), 2 is No, 3 and every value from 4 up,
// 65535 included, give Cancel.
void TestMsgTools::yesNoCancelDefaultButton_data()
{
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("effective");
    QTest::newRow("0 counts as 1") << 0 << int(QMessageBox::Yes);
    QTest::newRow("1") << 1 << int(QMessageBox::Yes);
    QTest::newRow("2") << 2 << int(QMessageBox::No);
    QTest::newRow("3") << 3 << int(QMessageBox::Cancel);
    QTest::newRow("4 is the last button") << 4 << int(QMessageBox::Cancel);
    QTest::newRow("9 counts as 4") << 9 << int(QMessageBox::Cancel);
    QTest::newRow("65535 counts as 4") << 65535 << int(QMessageBox::Cancel);
}

void TestMsgTools::yesNoCancelDefaultButton()
{
    QFETCH(int, requested);
    QFETCH(int, effective);
    TRecorder rec;
    // The helper takes a quint16, so every requested value in the table fits without wrapping.
    TMsgTools::ShowYesNoCancel(QStringLiteral("?"), quint16(requested), false);
    QCOMPARE(rec.boxes.size(), 1);
    QCOMPARE(int(rec.boxes.first().defaultButton), effective);
}

void TestMsgTools::yesNoCancelResult_data()
{
    QTest::addColumn<int>("pressed");
    QTest::addColumn<int>("result");
    // A box closed with no button gives the same result as Cancel.
    QTest::newRow("Yes") << int(QMessageBox::Yes) << 6;
    QTest::newRow("No") << int(QMessageBox::No) << 7;
    QTest::newRow("Cancel") << int(QMessageBox::Cancel) << 2;
    QTest::newRow("closed") << int(QMessageBox::NoButton) << 2;
}

void TestMsgTools::yesNoCancelResult()
{
    QFETCH(int, pressed);
    QFETCH(int, result);
    TRecorder rec;
    rec.answer = pressed;
    QCOMPARE(TMsgTools::ShowYesNoCancel(QStringLiteral("?"), 1, false), result);
}

// Only No gives false; a box closed without an answer or with Escape counts as Yes.
void TestMsgTools::queryMsgResult_data()
{
    QTest::addColumn<int>("pressed");
    QTest::addColumn<bool>("result");
    QTest::newRow("Yes") << int(QMessageBox::Yes) << true;
    QTest::newRow("No") << int(QMessageBox::No) << false;
    QTest::newRow("closed without an answer") << int(QMessageBox::NoButton) << true;
    QTest::newRow("Escape") << int(QMessageBox::Escape) << true;
}

void TestMsgTools::queryMsgResult()
{
    QFETCH(int, pressed);
    QFETCH(bool, result);
    TRecorder rec;
    rec.answer = pressed;
    QCOMPARE(TMsgTools::QueryMsg(QStringLiteral("?")), result);
}

void TestMsgTools::numericText_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QString>("text");
    // Integral values print with no decimal point (1234567.0 gives "1234567"), one third keeps
    // sixteen significant digits, and 1e20 switches to exponent form.
    QTest::newRow("fraction") << 2.5 << "x2.5";
    QTest::newRow("tenth") << 0.1 << "x0.1";
    QTest::newRow("integral, seven digits") << 1234567.0 << "x1234567";
    QTest::newRow("negative") << -3.0 << "x-3";
    QTest::newRow("third keeps its digits") << 1.0 / 3 << "x0.3333333333333333";
    QTest::newRow("huge") << 1e20 << "x1e+20";
}

void TestMsgTools::numericText()
{
    QFETCH(double, value);
    QFETCH(QString, text);
    TRecorder rec;
    TMsgTools::showNumeric(value, QStringLiteral("x"));
    QCOMPARE(rec.boxes.size(), 1);
    QCOMPARE(rec.boxes.first().text, text);
}

// Covers both error helpers with the abort flag on and off.
void TestMsgTools::abortFlag_data()
{
    QTest::addColumn<bool>("exception"); // showException rather than showErrorMessage
    QTest::addColumn<bool>("abort");
    QTest::newRow("message") << false << false;
    QTest::newRow("message, abort") << false << true;
    QTest::newRow("exception") << true << false;
    QTest::newRow("exception, abort") << true << true;
}

void TestMsgTools::abortFlag()
{
    QFETCH(bool, exception);
    QFETCH(bool, abort);
    TRecorder rec;
    bool aborted = false;
    try {
        if (exception)
            TMsgTools::showException(std::runtime_error("boom"), abort);
        else
            TMsgTools::showErrorMessage(QStringLiteral("boom"), abort);
    } catch (const EAbort &) {
        aborted = true;
    }
    QCOMPARE(aborted, abort);
    // The box is recorded even when EAbort follows, so the box comes before the throw.
    QCOMPARE(rec.boxes.size(), 1); // shown before the abort
    QCOMPARE(rec.boxes.first().text, QStringLiteral("boom"));
}

// RunGuarded shows no box for EAbort, the what() text for std exceptions, and "Unknown error" for
// anything else thrown.
void TestMsgTools::runGuarded_data()
{
    QTest::addColumn<TCall>("action");
    QTest::addColumn<QStringList>("texts"); // of the boxes shown, in order

    QTest::newRow("no exception") << TCall([] {}) << QStringList();
    QTest::newRow("silent abort") << TCall([] { throw EAbort(); }) << QStringList();
    QTest::newRow("std exception") << TCall([] { throw std::runtime_error("磁盘已满"); }) << QStringList{"磁盘已满"};
    QTest::newRow("logic error") << TCall([] { throw std::out_of_range("index 7"); }) << QStringList{"index 7"};
    QTest::newRow("not a std exception") << TCall([] { throw 42; }) << QStringList{"Unknown error"};
    // showErrorMessage with abort shows its box and then throws EAbort, which RunGuarded swallows
    // without a second box.
    QTest::newRow("error box, then abort")
        << TCall([] { TMsgTools::showErrorMessage(QStringLiteral("无效"), true); }) << QStringList{"无效"};
    QTest::newRow("info box, no exception")
        << TCall([] { TMsgTools::ShowINfo(QStringLiteral("完成")); }) << QStringList{"完成"};
}

void TestMsgTools::runGuarded()
{
    QFETCH(TCall, action);
    QFETCH(QStringList, texts);
    TRecorder rec;
    bool ran = false;
    // RunGuarded returns normally for every row; an exception escaping it would fail the test.
    TMsgTools::RunGuarded([&] {
        ran = true;
        action();
    });
    QVERIFY(ran);
    QStringList shown;
    for (const TMsgBox &box : rec.boxes)
        shown << box.text;
    QCOMPARE(shown, texts);
}

// While inner lives it takes the boxes; after its scope ends, outer's hook is back in force and
// receives only the later box.
void TestMsgTools::scopedHookRestoresPrevious()
{
    TRecorder outer;
    {
        TRecorder inner;
        TMsgTools::ShowINfo(QStringLiteral("inner"));
        QCOMPARE(inner.boxes.size(), 1);
    }
    TMsgTools::ShowINfo(QStringLiteral("outer"));
    QCOMPARE(outer.boxes.size(), 1);
    QCOMPARE(outer.boxes.first().text, QStringLiteral("outer"));
}

// The Yes/No question cannot be dismissed with Esc or the close button, like the classic
// Yes/No box: the user must choose.
void TestMsgTools::realQuestionMustBeAnswered()
{
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    Qt::TextFormat format = Qt::AutoText;
    bool openAfterEscape = false, openAfterClose = false;
    bool result = true;
    WithUser(
        [&](QMessageBox *box) {
            title = box->windowTitle();
            text = box->text();
            icon = box->icon();
            format = box->textFormat();
            // Escape and close are both tried while the box is up; each must leave it open, and
            // only the No button ends it.
            QTest::keyClick(box, Qt::Key_Escape);
            openAfterEscape = box->isVisible();
            box->close();
            openAfterClose = box->isVisible();
            box->button(QMessageBox::No)->click();
        },
        [&] { result = TMsgTools::QueryMsg(QStringLiteral("覆盖 <b>数据</b>?")); });

    QCOMPARE(title, QStringLiteral("Ask..."));
    QCOMPARE(text, QStringLiteral("覆盖 <b>数据</b>?"));
    // The markup in the message must be shown as typed.
    QCOMPARE(format, Qt::PlainText); // messages carry file names and errors, never markup
    QCOMPARE(icon, QMessageBox::Information);
    QVERIFY(openAfterEscape);
    QVERIFY(openAfterClose);
    QCOMPARE(result, false);
}

// The real box follows the same clamping as the recorded one: default 0 makes Enter choose Yes, 9
// makes it choose Cancel; results use the codes of yesNoCancelResult.
void TestMsgTools::realYesNoCancel_data()
{
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("result");
    QTest::newRow("Enter takes default 2, No") << 2 << int(Qt::Key_Return) << 7;
    QTest::newRow("Enter takes default 0, Yes") << 0 << int(Qt::Key_Return) << 6;
    QTest::newRow("Enter takes default 9, Cancel") << 9 << int(Qt::Key_Return) << 2;
    QTest::newRow("Esc cancels") << 1 << int(Qt::Key_Escape) << 2;
}

void TestMsgTools::realYesNoCancel()
{
    QFETCH(int, defaultButton);
    QFETCH(int, key);
    QFETCH(int, result);

    QString title;
    bool topmost = false;
    int answer = -1;
    WithUser(
        [&](QMessageBox *box) {
            title = box->windowTitle();
            // The topmost argument of ShowYesNoCancel appears as the stays-on-top window flag.
            topmost = box->windowFlags().testFlag(Qt::WindowStaysOnTopHint);
            QTest::keyClick(box, Qt::Key(key));
        },
        [&] { answer = TMsgTools::ShowYesNoCancel(QStringLiteral("保存修改?"), quint16(defaultButton), true); });

    QCOMPARE(title, TMsgTools::ApplicationTitle());
    QVERIFY(topmost);
    QCOMPARE(answer, result);
}

// The window sits in the screen's top-left corner, so a box centred over it and a box centred on
// the screen land in different places.
void TestMsgTools::realBoxesSitOverActiveWindow()
{
    QWidget window;
    window.setWindowTitle(QStringLiteral("main"));
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    window.setGeometry(screen.left() + 10, screen.top() + 10, 200, 120);
    window.show();
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    QWidget *infoParent = nullptr;
    Qt::WindowModality infoModality = Qt::NonModal;
    WithUser(
        [&](QMessageBox *box) {
            infoParent = box->parentWidget();
            infoModality = box->windowModality();
            box->button(QMessageBox::Ok)->click();
        },
        [] { TMsgTools::ShowINfo(QStringLiteral("完成")); });
    // The info box is parented to the active window and blocks the whole application.
    QCOMPARE(infoParent, &window);
    QCOMPARE(infoModality, Qt::ApplicationModal);

    // The error dialog is centred on the screen, not over its parent in the corner.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget *errorParent = nullptr;
    QPoint errorCentre;
    WithUser(
        [&](QMessageBox *box) {
            errorParent = box->parentWidget();
            errorCentre = box->frameGeometry().center();
            box->button(QMessageBox::Ok)->click();
        },
        [] { TMsgTools::showErrorMessage(QStringLiteral("坏了"), false); });
    QCOMPARE(errorParent, &window);
    // Allows up to four pixels of Manhattan distance between the frame centre and the screen's
    // centre.
    QVERIFY2((errorCentre - screen.center()).manhattanLength() <= 4,
             qPrintable(QStringLiteral("centre %1,%2, screen centre %3,%4")
                            .arg(errorCentre.x())
                            .arg(errorCentre.y())
                            .arg(screen.center().x())
                            .arg(screen.center().y())));
}

void TestMsgTools::longTextsFitTheScreen_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("details");
    QStringList servers;
    for (int i = 1; i <= 2050; ++i)
        servers << QStringLiteral("服务器 %1 (127.0.%2.%3): 没有应答").arg(i).arg(i / 250).arg(i % 250);
    QTest::newRow("2,050 lines") << servers.join(QLatin1Char('\n')) << true;
    // One unbroken line tests width, while the 2,050 lines test height.
    QTest::newRow("one line of 100,000 characters") << QString(100'000, QLatin1Char('x')) << true;
    QTest::newRow("a short text") << QStringLiteral("完成") << false;
}

void TestMsgTools::longTextsFitTheScreen()
{
    QFETCH(QString, text);
    QFETCH(bool, details);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    QString shown;
    QString detailed;
    QRect collapsed;
    QRect expanded;
    WithUser(
        [&](QMessageBox *box) {
            // The zero-width spaces the box inserts into long runs are removed, so the text can be
            // compared with the original.
            shown = box->text().remove(QChar(0x200B)); // break opportunities of long runs
            detailed = box->detailedText();
            collapsed = box->frameGeometry();
            // The detail area opens with the button the box offers for it.
            for (QAbstractButton *button : box->buttons()) {
                if (box->buttonRole(button) == QMessageBox::ActionRole)
                    button->click();
            }
            // Lets the box lay itself out again after the details open, so the expanded geometry
            // is current.
            QApplication::processEvents();
            expanded = box->frameGeometry();
            box->button(QMessageBox::Ok)->click();
        },
        [&text] { TMsgTools::ShowError(text); });
    // The box must fit the available screen area both with its details closed and with them open.
    for (const QRect &frame : {collapsed, expanded}) {
        QVERIFY2(frame.height() <= screen.height() && frame.width() <= screen.width(),
                 qPrintable(QStringLiteral("%1x%2 on a screen of %3x%4")
                                .arg(frame.width())
                                .arg(frame.height())
                                .arg(screen.width())
                                .arg(screen.height())));
    }
    // Every shown character but the last must start the original text; for a short text the whole
    // shown text equals it.
    QVERIFY(text.startsWith(shown.left(shown.size() - 1)));
    // Long texts are cut in the main area and given whole as detailed text; short ones appear
    // unchanged with no details.
    if (details) {
        QVERIFY(shown.size() < text.size());
        QCOMPARE(detailed, text);
    } else {
        QCOMPARE(shown, text);
        QVERIFY(detailed.isEmpty());
    }
}

// Builds the QApplication the real boxes need and runs the private slots in their declared order.
QTEST_MAIN(TestMsgTools)
#include "tst_msgtools.moc"
