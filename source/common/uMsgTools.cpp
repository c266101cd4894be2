/*
 * Shows the program's message boxes. Each public entry describes its box as a TMsgBox through
 * MakeBox, or through InfoBox and ErrorDialog on top of it, and passes it to Show. Show hands the
 * box to the test hook kept in a function-local static, or shows it as a modal TBox over the
 * active window and maps the clicked button back. TBox refuses Esc and closing for a box whose
 * buttons are exactly Yes and No, moves long text into the detail area and can centre itself on
 * the screen. RunGuarded reports exceptions from action handlers with the same boxes, and
 * TScopedHook swaps the hook in and out around a scope.
 */
#include "uMsgTools.h"

#include "uDisplayText.h"

#include <QApplication>
#include <QCloseEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QScreen>
#include <QThread>

#include <algorithm>

const char *EAbort::what() const noexcept { return "Operation aborted"; }

namespace {

// A function-local static is built on first use, so the hook exists whatever order statics start
// in; an empty function means real boxes are shown.
TMsgTools::THook &Hook()
{
    static TMsgTools::THook hook;
    return hook;
}

// A QMessageBox that can refuse Esc and the close button (a Yes/No question must be
// answered) and can place itself in the middle of the screen.
class TBox final : public QMessageBox
{
public:
    static constexpr qsizetype kShownChars = 600;
    static constexpr int kShownLines = 12;
    static constexpr qsizetype kDetailChars = 200'000;

    // FEscapable is false only when the buttons are exactly Yes and No: a Yes/No/Cancel box or a
    // single-button box can still be dismissed.
    TBox(const TMsgBox &box, QWidget *parent)
        : QMessageBox(parent)
        , FEscapable(box.buttons != (QMessageBox::Yes | QMessageBox::No))
        , FCentredOnScreen(box.centredOnScreen)
    {
        // ApplicationModal blocks input to every window of the program, not just the parent.
        setWindowModality(Qt::ApplicationModal);
        setWindowTitle(box.caption);
        setTextFormat(Qt::PlainText);
        // A long text (a list of servers, a cause quoted at length) shows its start; the whole
        // text is one click away in the scrollable detail area, so no box outgrows the screen.
        const QString shown = DisplayText::Elided(box.text, kShownChars, kShownLines);
        setText(DisplayText::Breakable(shown));
        // The detail text is set only when eliding changed the text, so a short message gets no
        // detail area. The detail copy is itself capped at kDetailChars characters.
        if (shown != box.text)
            setDetailedText(DisplayText::Elided(box.text, kDetailChars));
        // Addresses, paths and causes in a box can be copied.
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setIcon(box.icon);
        setStandardButtons(box.buttons);
        setDefaultButton(box.defaultButton);
        if (box.topmost)
            setWindowFlag(Qt::WindowStaysOnTopHint, true);
        // Only the title-bar button is removed here; closeEvent below still refuses a close that
        // arrives another way, such as a system close shortcut.
        if (!FEscapable)
            setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        // Esc is consumed before QMessageBox's own handler, which would otherwise treat it as
        // pressing the escape button.
        if (!FEscapable && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        if (!FEscapable) {
            // Ignoring the event keeps the box open until Yes or No is chosen.
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

    void showEvent(QShowEvent *event) override
    {
        // The base class runs first, so the frame geometry read below has the box's final size.
        QMessageBox::showEvent(event); // settles the final size
        if (FCentredOnScreen) {
            if (const QScreen *s = screen()) {
                QRect frame = frameGeometry();
                // The whole frame, decorations included, is centred in the screen's available
                // area, which leaves out space such as a taskbar.
                frame.moveCenter(s->availableGeometry().center());
                move(frame.topLeft());
            }
        }
    }

private:
    const bool FEscapable;
    const bool FCentredOnScreen;
};

// The one way a box is described: its kind, caption, text, icon and buttons, the default last.
TMsgBox MakeBox(TMsgBox::Kind kind, const QString &caption, const QString &text, QMessageBox::Icon icon,
                QMessageBox::StandardButtons buttons, QMessageBox::StandardButton defaultButton)
{
    TMsgBox box;
    box.kind = kind;
    box.caption = caption;
    box.text = text;
    box.icon = icon;
    box.buttons = buttons;
    box.defaultButton = defaultButton;
    return box;
}

TMsgBox InfoBox(TMsgBox::Kind kind, const QString &msg)
{
    return MakeBox(kind, QStringLiteral("Information..."), msg, QMessageBox::Information, QMessageBox::Ok,
                   QMessageBox::Ok);
}

TMsgBox ErrorDialog(TMsgBox::Kind kind, const QString &msg)
{
    TMsgBox box = MakeBox(kind, QStringLiteral("Error"), msg, QMessageBox::Critical, QMessageBox::Ok, QMessageBox::Ok);
    box.centredOnScreen = true;
    return box;
}

// The clamp turns 0 into 1 and anything above 4 into 4: for example 0 gives Yes, and 9 gives 4 and
// so Cancel.
QMessageBox::StandardButton YesNoCancelDefault(quint16 defaultButton)
{
    switch (std::clamp<quint16>(defaultButton, 1, 4)) {
    case 1:
        return QMessageBox::Yes;
    case 2:
        return QMessageBox::No;
    default: // 3, and 4: the box has no fourth button, so the last one
        return QMessageBox::Cancel;
    }
}

} // namespace

QMessageBox::StandardButton TMsgTools::Show(const TMsgBox &box)
{
    // The hook is copied before the call, so a hook that replaces itself while running stays alive
    // until it returns. Its int is cast to a StandardButton unchecked.
    if (const THook hook = Hook())
        return static_cast<QMessageBox::StandardButton>(hook(box));

    // Widgets may only be created on the GUI thread; Q_ASSERT checks this in debug builds only.
    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    TBox dialog(box, QApplication::activeWindow());
    // exec runs a nested event loop and returns once the box is closed.
    dialog.exec();
    return dialog.standardButton(dialog.clickedButton());
}

void TMsgTools::ShowINfo(const QString &msg) { Show(InfoBox(TMsgBox::Kind::Info, msg)); }

bool TMsgTools::QueryMsg(const QString &msg)
{
    // Comparing with "not No" means any other answer counts as yes, including one from a test hook
    // that returns, say, Ok.
    return Show(MakeBox(TMsgBox::Kind::Query, QStringLiteral("Ask..."), msg, QMessageBox::Information,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::Yes))
           != QMessageBox::No;
}

void TMsgTools::ShowError(const QString &msg, const QString &title)
{
    // An empty title falls back to the executable's name.
    Show(MakeBox(TMsgBox::Kind::Error, title.isEmpty() ? ApplicationTitle() : title, msg, QMessageBox::Critical,
                 QMessageBox::Ok, QMessageBox::Ok));
}

void TMsgTools::ShowNotice(const QString &msg)
{
    Show(MakeBox(TMsgBox::Kind::Notice, ApplicationTitle(), msg, QMessageBox::Warning, QMessageBox::Ok,
                 QMessageBox::Ok));
}

void TMsgTools::showErrorMessage(const QString &msg, bool abortFlag)
{
    // The box is shown before EAbort is thrown, so the user sees the message before the handler
    // unwinds.
    Show(ErrorDialog(TMsgBox::Kind::ErrorMessage, msg));
    if (abortFlag)
        throw EAbort();
}

void TMsgTools::showException(const std::exception &e, bool abortFlag)
{
    Show(ErrorDialog(TMsgBox::Kind::Exception, QString::fromUtf8(e.what())));
    if (abortFlag)
        throw EAbort();
}

void TMsgTools::showNumeric(double value, const QString &prefix)
{
    // The 'g' format with FloatingPointShortest gives the fewest digits that read back as the same
    // double: 0.1 becomes "0.1", not "0.10000000000000001".
    Show(InfoBox(TMsgBox::Kind::Numeric, prefix + QString::number(value, 'g', QLocale::FloatingPointShortest)));
}

bool TMsgTools::Confirm(const QString &msg)
{
    return Show(MakeBox(TMsgBox::Kind::Confirm, ApplicationTitle(), msg, QMessageBox::Question,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No))
           == QMessageBox::Yes;
}

bool TMsgTools::Warning(const QString &msg)
{
    return Show(MakeBox(TMsgBox::Kind::Warning, ApplicationTitle(), msg, QMessageBox::Warning,
                        QMessageBox::Yes | QMessageBox::No, QMessageBox::No))
           == QMessageBox::Yes;
}

void TMsgTools::Refusal(const QString &msg)
{
    // With a single Yes button, this box is still escapable; only a box whose buttons are exactly
    // Yes and No refuses Esc.
    Show(MakeBox(TMsgBox::Kind::Refusal, ApplicationTitle(), msg, QMessageBox::Critical, QMessageBox::Yes,
                 QMessageBox::Yes));
}

int TMsgTools::ShowYesNoCancel(const QString &msg, quint16 defaultButton, bool topmost)
{
    TMsgBox box = MakeBox(TMsgBox::Kind::YesNoCancel, ApplicationTitle(), msg, QMessageBox::Question,
                          QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, YesNoCancelDefault(defaultButton));
    box.topmost = topmost;
    // Yes maps to 6, No to 7, and everything else to 2, including Cancel, Esc and close, or any
    // other value a hook returns.
    switch (Show(box)) {
    case QMessageBox::Yes:
        return IdYes;
    case QMessageBox::No:
        return IdNo;
    default:
        return IdCancel;
    }
}

void TMsgTools::RunGuarded(const std::function<void()> &action)
{
    // Nothing may leave: an exception thrown through Qt's event loop is undefined behaviour.
    try {
        // The outer try catches an exception thrown while the error box itself is shown, for
        // example by a test hook; that one is only logged.
        try {
            action();
        } catch (const EAbort &) {
        } catch (const std::exception &e) {
            // abortFlag false: throwing EAbort here would escape the handler that was meant to
            // contain it.
            showException(e, false);
        } catch (...) {
            showErrorMessage(QStringLiteral("Unknown error"), false);
        }
    } catch (...) {
        qCritical("An error occurred while an error box was being shown");
    }
}

// completeBaseName strips only the last suffix: "tool.v2.exe" gives "tool.v2".
QString TMsgTools::ApplicationTitle() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

void TMsgTools::SetHook(THook hook) { Hook() = std::move(hook); }

// The current hook is moved out before the new one goes in, and the destructor moves it back, so
// nested scopes restore in reverse order.
TMsgTools::TScopedHook::TScopedHook(THook hook)
    : FPrevious(std::move(Hook()))
{
    Hook() = std::move(hook);
}

TMsgTools::TScopedHook::~TScopedHook() { Hook() = std::move(FPrevious); }
