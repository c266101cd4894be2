// Long work: its result or its error comes back, the event loop runs while it goes on, the
// progress dialog comes only when the work lasts, and cancels only what may still stop.

#include "uLongWork.h"
#include "uMsgTools.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QProgressDialog>
#include <QPushButton>
#include <QSemaphore>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <functional>
#include <stdexcept>

namespace {

// A bound for waits that end on an event, so that a fault fails the test instead of hanging it.
constexpr int kBoundMs = 30000;

QProgressDialog *visibleProgressDialog()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QProgressDialog *>(widget); dialog && dialog->isVisible())
            return dialog;
    }
    return nullptr;
}

// Calls check every few milliseconds while it lives (also inside the work's event loop).
class TPoll
{
public:
    explicit TPoll(std::function<void()> check)
    {
        QObject::connect(&FTimer, &QTimer::timeout, std::move(check));
        FTimer.start(5);
    }

private:
    QTimer FTimer;
};

} // namespace

class TestLongWork : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void runGivesBackTheResultOrTheError();
    void eventLoopRunsWhileTheWorkerWorks();
    void slicesLeaveTheEventLoopRunning();
    void windowsStayOpenWhileWorking();
    void progressShowsOnlyWhenTheWorkLasts();
    void cancelStopsOnlyWhatMayStop_data();
    void cancelStopsOnlyWhatMayStop();
};

void TestLongWork::runGivesBackTheResultOrTheError()
{
    TLongWork work(nullptr, QStringLiteral("work"));
    QThread *workerThread = nullptr;
    const auto result = work.Run([&](TWorkProgress &) {
        workerThread = QThread::currentThread();
        return std::make_unique<int>(42);
    });
    QCOMPARE(*result, 42);
    QVERIFY(workerThread && workerThread != QThread::currentThread());

    QString error;
    try {
        work.Run([](TWorkProgress &) { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error &e) {
        error = QString::fromUtf8(e.what());
    }
    QCOMPARE(error, QStringLiteral("disk gone"));
}

void TestLongWork::eventLoopRunsWhileTheWorkerWorks()
{
    // The worker waits for a timer of this thread: it gets it only if the event loop runs.
    QSemaphore served;
    QTimer probe;
    probe.setSingleShot(true);
    connect(&probe, &QTimer::timeout, this, [&] { served.release(); });
    probe.start(0);
    TLongWork work(nullptr, QStringLiteral("work"));
    const bool answered = work.Run([&](TWorkProgress &) { return served.tryAcquire(1, kBoundMs); });
    QVERIFY(answered);
}

void TestLongWork::slicesLeaveTheEventLoopRunning()
{
    bool served = false;
    QTimer probe;
    probe.setSingleShot(true);
    connect(&probe, &QTimer::timeout, this, [&] { served = true; });
    probe.start(0);
    TLongWork work(nullptr, QStringLiteral("work"));
    QElapsedTimer bound;
    bound.start();
    int slices = 0;
    work.RunSlices([&](TWorkProgress &) {
        ++slices;
        return served || bound.elapsed() > kBoundMs;
    });
    QVERIFY(served);
    QVERIFY(slices > 1);
}

// The code that waits for the work may belong to a window: a close (the window manager's, or
// the program's) waits too.
void TestLongWork::windowsStayOpenWhileWorking()
{
    QWidget window;
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QSemaphore tried;
    bool closed = true;
    QTimer probe;
    probe.setSingleShot(true);
    connect(&probe, &QTimer::timeout, this, [&] {
        closed = window.close();
        tried.release();
    });
    probe.start(0);
    TLongWork work(&window, QStringLiteral("work"));
    QVERIFY(work.Run([&](TWorkProgress &) { return tried.tryAcquire(1, kBoundMs); }));
    QVERIFY(!closed);
    QVERIFY(window.isVisible());
    QVERIFY(window.close()); // and afterwards it closes
}

void TestLongWork::progressShowsOnlyWhenTheWorkLasts()
{
    TLongWork work(nullptr, QStringLiteral("work"));
    // At the first pass of the event loop the work has only begun: no dialog yet.
    bool shownAtOnce = true;
    QTimer first;
    first.setSingleShot(true);
    connect(&first, &QTimer::timeout, this, [&] { shownAtOnce = visibleProgressDialog() != nullptr; });
    first.start(0);
    // The work lasts until its dialog is there.
    QSemaphore seen;
    QString label;
    bool modal = false;
    TPoll poll([&] {
        if (QProgressDialog *dialog = visibleProgressDialog(); dialog && label.isEmpty()) {
            label = dialog->labelText();
            modal = dialog->isModal();
            seen.release();
        }
    });
    const bool lasted = work.Run([&](TWorkProgress &progress) {
        progress.BeginStage(QStringLiteral("正在读取 servers.txt"), 0, true);
        return seen.tryAcquire(1, kBoundMs);
    });
    QVERIFY(lasted);
    QVERIFY(!shownAtOnce);
    QCOMPARE(label, QStringLiteral("正在读取 servers.txt"));
    QVERIFY(modal);
    work.Close();
    QVERIFY(!visibleProgressDialog());
}

void TestLongWork::cancelStopsOnlyWhatMayStop_data()
{
    QTest::addColumn<bool>("cancellable");
    QTest::newRow("reading: may stop") << true;
    QTest::newRow("writing: goes on") << false;
}

void TestLongWork::cancelStopsOnlyWhatMayStop()
{
    QFETCH(bool, cancellable);
    TLongWork work(nullptr, QStringLiteral("work"));
    // Once the dialog is there, the user presses Cancel, then Esc; a work that goes on ends
    // when the dialog has stayed through both.
    QSemaphore asked;
    bool buttonEnabled = !cancellable;
    bool stayed = false;
    TPoll poll([&] {
        QProgressDialog *dialog = visibleProgressDialog();
        if (!dialog || asked.available() > 0)
            return;
        auto *cancel = dialog->findChild<QPushButton *>();
        QVERIFY(cancel);
        buttonEnabled = cancel->isEnabled();
        QTest::mouseClick(cancel, Qt::LeftButton);
        QTest::keyClick(dialog, Qt::Key_Escape);
        stayed = dialog->isVisible();
        asked.release();
    });
    bool aborted = false;
    try {
        work.Run([&](TWorkProgress &progress) {
            progress.BeginStage(QStringLiteral("step"), 0, cancellable);
            if (asked.tryAcquire(1, kBoundMs))
                progress.CheckCancelled(); // between two steps of the work
        });
    } catch (const EAbort &) {
        aborted = true;
    }
    QCOMPARE(aborted, cancellable);
    QCOMPARE(buttonEnabled, cancellable);
    QCOMPARE(stayed, !cancellable);
}

QTEST_MAIN(TestLongWork)
#include "tst_longwork.moc"
