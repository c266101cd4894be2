#pragma once

#include <QMessageBox>
#include <QString>

#include <exception>
#include <functional>

// The silent abort: ends the current action handler without a further message.
// TMsgTools::RunGuarded swallows it.
class EAbort : public std::exception
{
public:
    const char *what() const noexcept override;
};

// One message box as TMsgTools would show it; handed to the test hook instead.
struct TMsgBox
{
    enum class Kind {
        Info,
        Query,
        Confirm,
        Warning,
        Notice,
        Refusal,
        Error,
        ErrorMessage,
        Exception,
        Numeric,
        YesNoCancel
    };

    Kind kind = Kind::Info;
    QString caption;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    QMessageBox::StandardButton defaultButton = QMessageBox::NoButton;
    bool topmost = false;         // stays on top of all windows
    bool centredOnScreen = false; // rather than over the active window
};

// The program's message boxes. Each is modal over the application, parented to the active
// window, and blocks the GUI thread until the user answers. Never pass a secret through here.
class TMsgTools final
{
public:
    TMsgTools() = delete;

    // Result codes of ShowYesNoCancel.
    static constexpr int IdCancel = 2;
    static constexpr int IdYes = 6;
    static constexpr int IdNo = 7;

    // Information box: "Information...", information icon, OK.
    static void ShowINfo(const QString &msg);
    // Question box: "Ask...", information icon, Yes and No. True unless the user chose No.
    // Like the classic Yes/No box it cannot be dismissed with Esc or the close button.
    static bool QueryMsg(const QString &msg);
    // The platform's Yes/No confirmation: application title, question icon, Yes and No
    // (default No, so a stray Enter never confirms). True only for Yes.
    static bool Confirm(const QString &msg);
    // The platform's warning with Yes and No, for deletions: application title, warning icon,
    // default No. True only for Yes.
    static bool Warning(const QString &msg);
    // Something went wrong but no harm is done yet: application title, warning icon, OK.
    static void ShowNotice(const QString &msg);
    // The platform's error dialog with a single Yes button: application title, error icon.
    static void Refusal(const QString &msg);
    // Error box: error icon, OK; captioned title, or ApplicationTitle() when title is empty.
    static void ShowError(const QString &msg, const QString &title = QString());
    // Error dialog captioned "Error", centred on the screen; throws EAbort afterwards when
    // abortFlag is set.
    static void showErrorMessage(const QString &msg, bool abortFlag = false);
    // As showErrorMessage with the exception's message (UTF-8).
    static void showException(const std::exception &e, bool abortFlag = false);
    // Information box with prefix followed by value in the shortest text that reads back
    // as the same double ("2.5", "1234567", "1e+20").
    static void showNumeric(double value, const QString &prefix = QString());
    // Application title, question icon, Yes/No/Cancel. defaultButton 1 Yes, 2 No, 3 Cancel;
    // 0 counts as 1, anything above 4 as 4, and 4 (a fourth button the box does not have)
    // as the last button, Cancel. Returns IdYes, IdNo or IdCancel (also for Esc and close).
    static int ShowYesNoCancel(const QString &msg, quint16 defaultButton = 1, bool topmost = false);

    // Runs an action handler so that no exception reaches the event loop: EAbort ends it
    // silently, any other exception is shown with showException.
    static void RunGuarded(const std::function<void()> &action);

    // The executable's file name without extension.
    static QString ApplicationTitle();

    // Test hook: while set, no box is shown; the hook receives each box and returns the
    // QMessageBox::StandardButton the "user" pressed. An empty function restores real boxes.
    using THook = std::function<int(const TMsgBox &box)>;
    static void SetHook(THook hook);

    // Sets a hook for the lifetime of the object and restores the previous one after.
    class TScopedHook
    {
    public:
        explicit TScopedHook(THook hook);
        ~TScopedHook();
        TScopedHook(const TScopedHook &) = delete;
        TScopedHook &operator=(const TScopedHook &) = delete;

    private:
        THook FPrevious;
    };

private:
    static QMessageBox::StandardButton Show(const TMsgBox &box);
};
