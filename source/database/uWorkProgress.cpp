/*
 * Implements the progress record shared by the thread doing work and the thread showing it, and
 * runs long work through a runner or, without one, at once on the calling thread.
 */
#include "uWorkProgress.h"

#include <QMutexLocker>

const char *TWorkCancelled::what() const noexcept { return "cancelled"; }

void TWorkProgress::BeginStage(const QString &text, qint64 steps, bool cancellable)
{
    QMutexLocker lock(&FMutex);
    FText = text;
    FCancellable = cancellable;
    FSteps.store(steps);
    FDone.store(0);
}

void TWorkProgress::CheckCancelled() const
{
    QMutexLocker lock(&FMutex);
    // FCancelled is never reset, so a cancel made during a stage that may not stop takes effect at
    // the first check in a later cancellable stage.
    if (FCancellable && FCancelled.load())
        throw TWorkCancelled();
}

TWorkProgress::TState TWorkProgress::State() const
{
    QMutexLocker lock(&FMutex);
    return {FText, FSteps.load(), FDone.load(std::memory_order_relaxed), FCancellable};
}

void RunLongJob(TLongWorkRunner *runner, const QString &what, const std::function<void()> &job)
{
    if (runner)
        runner->RunJob(what, job);
    else
        job();
}

void RunInSlices(TLongWorkRunner *runner, const QString &what, qint64 steps,
                 const std::function<bool(TWorkProgress &)> &slice)
{
    if (runner) {
        runner->RunSlices(what, steps, slice);
        return;
    }
    // Without a runner, slice gets a fresh progress that nothing shows or cancels and is called
    // back to back until it returns true.
    TWorkProgress progress;
    while (!slice(progress)) {
    }
}
