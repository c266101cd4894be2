#pragma once

#include <QMutex>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>

// Thrown by TWorkProgress::CheckCancelled once the user has cancelled the work.
class TWorkCancelled : public std::exception
{
public:
    const char *what() const noexcept override;
};

// How far a piece of long work has come: written by the thread that does it, read by the
// thread that shows it; and the user's wish to stop it, which the work heeds only where it has
// changed nothing yet (a cancellable stage).
class TWorkProgress
{
public:
    // A new stage: what is done now, in how many steps (0: not known), and whether it may stop.
    void BeginStage(const QString &text, qint64 steps, bool cancellable);
    void SetDone(qint64 done) { FDone.store(done, std::memory_order_relaxed); }
    // Throws TWorkCancelled when the user cancelled during a cancellable stage.
    void CheckCancelled() const;

    // The showing side.
    struct TState
    {
        QString Text;
        qint64 Steps = 0;
        qint64 Done = 0;
        bool Cancellable = false;
    };
    TState State() const;
    void Cancel() { FCancelled.store(true); }
    bool isCancelled() const { return FCancelled.load(); }

private:
    mutable QMutex FMutex;
    QString FText;
    bool FCancellable = false;
    std::atomic<qint64> FSteps{0};
    std::atomic<qint64> FDone{0};
    std::atomic<bool> FCancelled{false};
};

// For work that may run with or without someone watching.
inline void BeginStage(TWorkProgress *progress, const QString &text, qint64 steps, bool cancellable)
{
    if (progress)
        progress->BeginStage(text, steps, cancellable);
}

// Where long work runs. The window's (TLongWork) runs jobs on a worker thread, and slices on its
// own thread between passes of its event loop, so that it answers meanwhile; without one, all
// runs at once.
class TLongWorkRunner
{
public:
    virtual ~TLongWorkRunner() = default;
    // Runs job, which touches no document, perhaps on another thread; returns when it is done
    // and rethrows what it threw.
    virtual void RunJob(const QString &what, const std::function<void()> &job) = 0;
    // Calls slice on this thread until it returns true; the event loop may run between two
    // calls, but nothing changes the document meanwhile. steps: for the progress (0: unknown).
    virtual void RunSlices(const QString &what, qint64 steps, const std::function<bool(TWorkProgress &)> &slice) = 0;
};

void RunLongJob(TLongWorkRunner *runner, const QString &what, const std::function<void()> &job);
void RunInSlices(TLongWorkRunner *runner, const QString &what, qint64 steps,
                 const std::function<bool(TWorkProgress &)> &slice);
