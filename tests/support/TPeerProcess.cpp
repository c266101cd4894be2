/*
 * Runs a peer program as a QProcess and turns its standard output into complete, trimmed lines in
 * FLines. Any unfinished tail waits in FPartialLine, and standard error is collected whole. Each
 * reader (waitForMatch, outputLines, errorOutput, waitFailure) and also stop and kill first call
 * readOutput, so output stays readable after the program ended; start clears it. RunTool and
 * EnsureTemporaryDir are free helpers for one-off programs and temporary folders.
 */
#include "TPeerProcess.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kToolTimeoutMs = 30000;
constexpr int kStopTimeoutMs = 5000;

} // namespace

TPeerProcess::~TPeerProcess() { stop(); }

bool TPeerProcess::start(const QString &program, const QStringList &arguments, int timeoutMs)
{
    // Ends any earlier run first, so one object can be started again; its old output is dropped
    // below.
    stop();
    FError.clear();
    FLines.clear();
    FPartialLine.clear();
    FErrorOutput.clear();
    FProcess = std::make_unique<QProcess>();
    FProcess->start(program, arguments);
    if (!FProcess->waitForStarted(timeoutMs)) {
        FError = QStringLiteral("cannot start %1: %2").arg(program, FProcess->errorString());
        // The failed QProcess is dropped, so isRunning and stop treat the object as never started.
        FProcess.reset();
        return false;
    }
    return true;
}

bool TPeerProcess::stop()
{
    // Without a process there is nothing to report, so a second stop also returns false.
    if (!FProcess)
        return false;
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        // SIGTERM first; SIGKILL only when the program has not ended within kStopTimeoutMs, and
        // that wait is bounded too.
        if (!FProcess->waitForFinished(kStopTimeoutMs)) {
            FProcess->kill();
            FProcess->waitForFinished(kStopTimeoutMs);
        }
    }
    // A program that dies of SIGTERM without handling it has CrashExit and counts as not clean;
    // one that catches it and exits with 0 counts as clean.
    const bool clean = FProcess->exitStatus() == QProcess::NormalExit && FProcess->exitCode() == 0;
    // The last output is read before the QProcess is destroyed; FLines and FErrorOutput outlive
    // it.
    readOutput();
    FProcess.reset();
    return clean;
}

void TPeerProcess::kill()
{
    if (!FProcess || FProcess->state() == QProcess::NotRunning)
        return;
    FProcess->kill();
    FProcess->waitForFinished(kStopTimeoutMs);
    // Unlike stop, this keeps the QProcess, so waitFailure can still report its exit code.
    readOutput();
}

bool TPeerProcess::isRunning() const { return FProcess && FProcess->state() != QProcess::NotRunning; }

void TPeerProcess::readOutput()
{
    if (!FProcess)
        return;
    // Takes in what the program wrote so far, also what no event has announced yet.
    if (FProcess->state() == QProcess::Running)
        FProcess->waitForReadyRead(0);
    FErrorOutput += FProcess->readAllStandardError();
    FPartialLine += FProcess->readAllStandardOutput();
    qsizetype end;
    // e.g. a buffer "A\nB" yields the line "A" and keeps "B" until its newline comes. Trimming
    // also drops a trailing carriage return.
    while ((end = FPartialLine.indexOf('\n')) >= 0) {
        FLines << QString::fromLocal8Bit(FPartialLine.left(end)).trimmed();
        FPartialLine.remove(0, end + 1);
    }
}

QRegularExpressionMatch TPeerProcess::waitForMatch(const QRegularExpression &pattern, int timeoutMs, TEvents events)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readOutput();
        // Each pass scans all lines from the first, so a line printed before the call also
        // matches, and the earliest match wins.
        for (const QString &line : std::as_const(FLines)) {
            QRegularExpressionMatch match = pattern.match(line);
            if (match.hasMatch())
                return match;
        }
        // The end of the program is checked only after its last output was scanned, so a final
        // line still counts.
        if (!isRunning() || deadline.hasExpired())
            return {};
        // Clamped to at least 1 ms, so a remaining time of 0 is never passed on as the wait.
        const int remaining = int(std::max<qint64>(1, deadline.remainingTime()));
        if (QCoreApplication::instance() && events == TEvents::Flow) {
            // Keep the caller's events flowing (a client under test lives on this thread).
            QEventLoop loop;
            QObject::connect(FProcess.get(), &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
            QObject::connect(FProcess.get(), &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(remaining, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            // Blocks inside QProcess, so none of the caller's events or timers run during this
            // wait.
            FProcess->waitForReadyRead(remaining);
        }
    }
}

bool TPeerProcess::waitForLine(const QString &line, int timeoutMs)
{
    // Escaped and anchored: the text must equal a whole trimmed line, with regex characters taken
    // literally.
    return waitForMatch(QRegularExpression(QRegularExpression::anchoredPattern(QRegularExpression::escape(line))),
                        timeoutMs)
        .hasMatch();
}

QStringList TPeerProcess::outputLines()
{
    readOutput();
    return FLines;
}

QString TPeerProcess::errorOutput()
{
    readOutput();
    return QString::fromLocal8Bit(FErrorOutput);
}

QString TPeerProcess::waitFailure(const QString &what)
{
    readOutput();
    // A program still running means the time ran out. No QProcess means it was never started or
    // was stopped. Otherwise its exit code and standard error are reported.
    if (isRunning())
        return QStringLiteral("%1 did not happen in time").arg(what);
    if (!FProcess)
        return QStringLiteral("%1: the program is not running").arg(what);
    return QStringLiteral("%1: the program ended with code %2: %3")
        .arg(what)
        .arg(FProcess->exitCode())
        .arg(QString::fromLocal8Bit(FErrorOutput));
}

bool RunTool(const QString &program, const QStringList &arguments, QByteArray *output, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(kToolTimeoutMs)) {
        *error = QStringLiteral("cannot run %1: %2").arg(program, process.errorString());
        return false;
    }
    // A time-out, a crash and a non-zero exit fail alike, and error then holds the program's
    // standard error.
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
        // A program still running after the time-out is ended before the QProcess goes out of
        // scope.
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

bool EnsureTemporaryDir(std::unique_ptr<QTemporaryDir> &dir, QString *error)
{
    // An existing folder is kept, so repeated calls share one folder.
    if (dir)
        return true;
    dir = std::make_unique<QTemporaryDir>();
    if (dir->isValid())
        return true;
    *error = QStringLiteral("cannot create a temporary folder: %1").arg(dir->errorString());
    // An invalid folder is dropped, so a later call tries again.
    dir.reset();
    return false;
}
