#include "uLongWork.h"

#include "uMsgTools.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QEvent>
#include <QEventLoop>
#include <QProgressDialog>
#include <QPushButton>
#include <QThreadPool>
#include <QTimer>

#include <atomic>
#include <climits>

namespace {

// How long a pass of slices may keep the event loop waiting.
constexpr int kSliceMs = 25;
// How often the progress dialog is brought up to date.
constexpr int kTickMs = 100;

// Closes and Esc cancel only while the work may still stop; otherwise the dialog stays.
class TProgressDialog : public QProgressDialog
{
public:
    using QProgressDialog::QProgressDialog;
    bool Cancellable = true;

    void reject() override
    {
        if (Cancellable)
            cancel();
    }

protected:
    void closeEvent(QCloseEvent *event) override
    {
        if (!Cancellable) {
            event->ignore();
            return;
        }
        QProgressDialog::closeEvent(event);
    }
};

// Windows stay open while the work runs: the code that waits for it may belong to one of them.
class TKeepWindowsOpen : public QObject
{
public:
    explicit TKeepWindowsOpen(const QWidget *except)
        : FExcept(except)
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~TKeepWindowsOpen() override { QCoreApplication::instance()->removeEventFilter(this); }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Close || !watched->isWidgetType() || watched == FExcept)
            return false;
        event->ignore();
        return true;
    }

private:
    const QWidget *FExcept;
};

// What the worker leaves for this thread; shared, so that the worker may finish touching it
// after this thread has gone on.
struct TWorkerState
{
    std::atomic<bool> Done{false};
    std::exception_ptr Error;
};

} // namespace

TLongWork::TLongWork(QWidget *owner, const QString &title)
    : FOwner(owner)
    , FTitle(title)
{
    FClock.start();
}

TLongWork::~TLongWork() = default;

void TLongWork::RunJob(const QString &what, const std::function<void()> &job)
{
    Run([&](TWorkProgress &progress) {
        progress.BeginStage(what, 0, false);
        job();
    });
}

void TLongWork::RunSlices(const QString &what, qint64 steps, const std::function<bool(TWorkProgress &)> &slice)
{
    FProgress.BeginStage(what, steps, false);
    RunSlices(slice);
}

void TLongWork::Close()
{
    FDialog.reset();
    FClock.start();
}

void TLongWork::runOnWorker(const std::function<void()> &job)
{
    auto state = std::make_shared<TWorkerState>();
    QThreadPool::globalInstance()->start([state, &job] {
        try {
            job();
        } catch (...) {
            state->Error = std::current_exception();
        }
        // job is gone once Done is seen: nothing of this thread's is touched after it.
        state->Done.store(true);
        QMetaObject::invokeMethod(
            QCoreApplication::instance(), [] {}, Qt::QueuedConnection);
    });
    while (!state->Done.load())
        processEvents(true);
    if (!state->Error)
        return;
    try {
        std::rethrow_exception(state->Error);
    } catch (const TWorkCancelled &) {
        throw EAbort();
    }
}

void TLongWork::RunSlices(const std::function<bool(TWorkProgress &)> &slice)
{
    try {
        for (bool done = false; !done;) {
            QElapsedTimer pass;
            pass.start();
            while (!done && pass.elapsed() < kSliceMs)
                done = slice(FProgress);
            if (!done)
                processEvents(false);
        }
    } catch (const TWorkCancelled &) {
        throw EAbort();
    }
}

void TLongWork::processEvents(bool wait)
{
    if (!FDialog)
        showProgress();
    QEventLoop::ProcessEventsFlags flags = wait ? QEventLoop::WaitForMoreEvents : QEventLoop::AllEvents;
    // Until the modal dialog is up, clicks and keys wait: they must not start other commands.
    if (!FDialog->isVisible())
        flags |= QEventLoop::ExcludeUserInputEvents;
    const TKeepWindowsOpen keepOpen(FDialog.get());
    QCoreApplication::processEvents(flags);
    showProgress();
}

void TLongWork::showProgress()
{
    if (!FDialog) {
        auto *dialog = new TProgressDialog(FOwner);
        FDialog.reset(dialog);
        dialog->setObjectName(QStringLiteral("dlgLongWork"));
        dialog->setWindowTitle(FTitle);
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        dialog->setCancelButton(new QPushButton(QCoreApplication::translate("LongWork", "取消"), dialog));
        dialog->setRange(0, 0);
        // Shown by the dialog itself once the work has lasted this long; a value at the minimum
        // starts its count.
        dialog->setMinimumDuration(std::max<int>(0, kShowAfterMs - int(FClock.elapsed())));
        dialog->setValue(0);
        QObject::connect(dialog, &QProgressDialog::canceled, dialog, [this] { FProgress.Cancel(); });
        // Wakes the event loop to bring the dialog up to date.
        auto *tick = new QTimer(dialog);
        QObject::connect(tick, &QTimer::timeout, dialog, [] {});
        tick->start(kTickMs);
    }
    auto *dialog = static_cast<TProgressDialog *>(FDialog.get());
    const TWorkProgress::TState state = FProgress.State();
    if (dialog->labelText() != state.Text)
        dialog->setLabelText(state.Text);
    dialog->Cancellable = state.Cancellable;
    if (auto *cancel = dialog->findChild<QPushButton *>())
        cancel->setEnabled(state.Cancellable && !FProgress.isCancelled());
    const int steps = int(std::min<qint64>(state.Steps, INT_MAX));
    if (dialog->maximum() != steps)
        dialog->setRange(0, steps);
    // The dialog takes a value at its minimum as a new start and waits again before it shows.
    const int done = int(std::min<qint64>(state.Done, steps));
    if (steps > 0 && done > 0 && done != dialog->value())
        dialog->setValue(done);
}
