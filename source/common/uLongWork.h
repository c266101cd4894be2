#pragma once

#include "uWorkProgress.h"

#include <QElapsedTimer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QProgressDialog;
class QWidget;

// Long work that leaves the windows answering. The work runs on a worker thread (Run) or in
// short slices on this thread (RunSlices) while this thread's event loop goes on: windows
// repaint, timers and status watches keep running. User input waits meanwhile and windows do
// not close, so nothing changes the document under the work or takes away the code waiting for
// it; once the work has lasted kShowAfterMs, a modal progress dialog says what is being done
// and how far it has come, and offers to cancel while the work has changed nothing yet.
//
// Work run on the worker must touch neither widgets nor the connection document: it gets its
// input by value and hands its result back, and the caller applies it on this thread.
class TLongWork : public TLongWorkRunner
{
public:
    static constexpr int kShowAfterMs = 500;

    TLongWork(QWidget *owner, const QString &title);
    ~TLongWork() override;
    TLongWork(const TLongWork &) = delete;
    TLongWork &operator=(const TLongWork &) = delete;

    // Runs work(progress) on a worker thread and returns its result, or throws what it threw;
    // a cancel by the user arrives as EAbort (no message).
    template<class F>
    auto Run(F work) -> std::invoke_result_t<F &, TWorkProgress &>
    {
        using TResult = std::invoke_result_t<F &, TWorkProgress &>;
        if constexpr (std::is_void_v<TResult>) {
            runOnWorker([&] { work(FProgress); });
        } else {
            std::optional<TResult> result;
            runOnWorker([&] { result.emplace(work(FProgress)); });
            return std::move(*result);
        }
    }

    // Calls slice(progress) on this thread until it returns true (done), as often as fits into
    // a short time between two passes of the event loop. A slice should take milliseconds.
    void RunSlices(const std::function<bool(TWorkProgress &)> &slice);

    // TLongWorkRunner: a job as Run, slices as RunSlices, each under its own stage text.
    void RunJob(const QString &what, const std::function<void()> &job) override;
    void RunSlices(const QString &what, qint64 steps, const std::function<bool(TWorkProgress &)> &slice) override;

    TWorkProgress &progress() { return FProgress; }

    // Takes the progress dialog away, before the outcome is told; more work brings it back.
    void Close();

private:
    void runOnWorker(const std::function<void()> &job);
    // Runs the event loop until done(): user input waits, and the progress dialog, once shown,
    // is modal. wait: whether to sleep until the next event (false: the caller has work ready).
    void processEvents(bool wait);
    void showProgress();

    QWidget *FOwner;
    QString FTitle;
    TWorkProgress FProgress;
    QElapsedTimer FClock;
    std::unique_ptr<QProgressDialog> FDialog;
};
