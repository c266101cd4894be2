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

    TBox(const TMsgBox &spec, QWidget *parent)
        : QMessageBox(parent)
        , FEscapable(spec.buttons != (QMessageBox::Yes | QMessageBox::No))
        , FCentredOnScreen(spec.centredOnScreen)
    {
        setWindowModality(Qt::ApplicationModal);
        setWindowTitle(spec.caption);
        setTextFormat(Qt::PlainText);
        // A long text (a list of servers, a cause quoted at length) shows its start; the whole
        // text is one click away in the scrollable detail area, so no box outgrows the screen.
        const QString shown = DisplayText::Elided(spec.text, kShownChars, kShownLines);
        setText(DisplayText::Breakable(shown));
        if (shown != spec.text)
            setDetailedText(DisplayText::Elided(spec.text, kDetailChars));
        // Addresses, paths and causes in a box can be copied.
        setTextInteractionFlags(Qt::TextSelectableByMouse);
        setIcon(spec.icon);
        setStandardButtons(spec.buttons);
        setDefaultButton(spec.defaultButton);
        if (spec.topmost)
            setWindowFlag(Qt::WindowStaysOnTopHint, true);
        if (!FEscapable)
            setWindowFlags((windowFlags() | Qt::CustomizeWindowHint) & ~Qt::WindowCloseButtonHint);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        if (!FEscapable && event->matches(QKeySequence::Cancel)) {
            event->accept();
            return;
        }
        QMessageBox::keyPressEvent(event);
    }

    void closeEvent(QCloseEvent *event) override
    {
        if (!FEscapable) {
            event->ignore();
            return;
        }
        QMessageBox::closeEvent(event);
    }

    void showEvent(QShowEvent *event) override
    {
        QMessageBox::showEvent(event); // settles the final size
        if (FCentredOnScreen) {
            if (const QScreen *s = screen()) {
                QRect frame = frameGeometry();
                frame.moveCenter(s->availableGeometry().center());
                move(frame.topLeft());
            }
        }
    }

private:
    const bool FEscapable;
    const bool FCentredOnScreen;
};

TMsgBox InfoBox(TMsgBox::Kind kind, const QString &msg)
{
    TMsgBox box;
    box.kind = kind;
    box.caption = QStringLiteral("Information...");
    box.text = msg;
    box.icon = QMessageBox::Information;
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::Ok;
    return box;
}

TMsgBox ErrorDialog(TMsgBox::Kind kind, const QString &msg)
{
    TMsgBox box;
    box.kind = kind;
    box.caption = QStringLiteral("Error");
    box.text = msg;
    box.icon = QMessageBox::Critical;
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::Ok;
    box.centredOnScreen = true;
    return box;
}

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
    if (const THook hook = Hook())
        return static_cast<QMessageBox::StandardButton>(hook(box));

    Q_ASSERT(QThread::currentThread() == QCoreApplication::instance()->thread());
    TBox dialog(box, QApplication::activeWindow());
    dialog.exec();
    return dialog.standardButton(dialog.clickedButton());
}

void TMsgTools::ShowINfo(const QString &msg) { Show(InfoBox(TMsgBox::Kind::Info, msg)); }

bool TMsgTools::QueryMsg(const QString &msg)
{
    TMsgBox box;
    box.kind = TMsgBox::Kind::Query;
    box.caption = QStringLiteral("Ask...");
    box.text = msg;
    box.icon = QMessageBox::Information;
    box.buttons = QMessageBox::Yes | QMessageBox::No;
    box.defaultButton = QMessageBox::Yes;
    return Show(box) != QMessageBox::No;
}

void TMsgTools::ShowError(const QString &msg, const QString &title)
{
    TMsgBox box;
    box.kind = TMsgBox::Kind::Error;
    box.caption = title.isEmpty() ? ApplicationTitle() : title;
    box.text = msg;
    box.icon = QMessageBox::Critical;
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::Ok;
    Show(box);
}

void TMsgTools::ShowNotice(const QString &msg)
{
    TMsgBox box;
    box.kind = TMsgBox::Kind::Notice;
    box.caption = ApplicationTitle();
    box.text = msg;
    box.icon = QMessageBox::Warning;
    box.buttons = QMessageBox::Ok;
    box.defaultButton = QMessageBox::Ok;
    Show(box);
}

void TMsgTools::showErrorMessage(const QString &msg, bool abortFlag)
{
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
    Show(InfoBox(TMsgBox::Kind::Numeric, prefix + QString::number(value, 'g', QLocale::FloatingPointShortest)));
}

bool TMsgTools::Confirm(const QString &msg)
{
    TMsgBox box;
    box.kind = TMsgBox::Kind::Confirm;
    box.caption = ApplicationTitle();
    box.text = msg;
    box.icon = QMessageBox::Question;
    box.buttons = QMessageBox::Yes | QMessageBox::No;
    box.defaultButton = QMessageBox::No;
    return Show(box) == QMessageBox::Yes;
}

bool TMsgTools::Warning(const QString &msg)
{
    TMsgBox box;
    box.kind = TMsgBox::Kind::Warning;
    box.caption = ApplicationTitle();
    box.text = msg;
    box.icon = QMessageBox::Warning;
    box.buttons = QMessageBox::Yes | QMessageBox::No;
    box.defaultButton = QMessageBox::No;
    return Show(box) == QMessageBox::Yes;
}

void TMsgTools::Refusal(const QString &msg)
{
    TMsgBox box;
    box.kind = TMsgBox::Kind::Refusal;
    box.caption = ApplicationTitle();
    box.text = msg;
    box.icon = QMessageBox::Critical;
    box.buttons = QMessageBox::Yes;
    box.defaultButton = QMessageBox::Yes;
    Show(box);
}

int TMsgTools::ShowYesNoCancel(const QString &msg, quint16 defaultButton, bool topmost)
{
    TMsgBox box;
    box.kind = TMsgBox::Kind::YesNoCancel;
    box.caption = ApplicationTitle();
    box.text = msg;
    box.icon = QMessageBox::Question;
    box.buttons = QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel;
    box.defaultButton = YesNoCancelDefault(defaultButton);
    box.topmost = topmost;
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
        try {
            action();
        } catch (const EAbort &) {
        } catch (const std::exception &e) {
            showException(e, false);
        } catch (...) {
            showErrorMessage(QStringLiteral("Unknown error"), false);
        }
    } catch (...) {
        qCritical("An error occurred while an error box was being shown");
    }
}

QString TMsgTools::ApplicationTitle() { return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName(); }

void TMsgTools::SetHook(THook hook) { Hook() = std::move(hook); }

TMsgTools::TScopedHook::TScopedHook(THook hook)
    : FPrevious(std::move(Hook()))
{
    Hook() = std::move(hook);
}

TMsgTools::TScopedHook::~TScopedHook() { Hook() = std::move(FPrevious); }
