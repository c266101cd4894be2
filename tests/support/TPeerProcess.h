#pragma once

#include <QByteArray>
#include <QProcess>
#include <QRegularExpressionMatch>
#include <QString>
#include <QStringList>

#include <memory>

class QRegularExpression;
class QTemporaryDir;

// A program a test talks to (a test server), run with QProcess: its standard output is read as
// lines, waits are for a line (never a fixed time), and stop asks first (SIGTERM) and kills
// after 5 s. Lines and error output stay readable after the program ended, until the next start.
class TPeerProcess
{
public:
    TPeerProcess() = default;
    ~TPeerProcess();
    TPeerProcess(const TPeerProcess &) = delete;
    TPeerProcess &operator=(const TPeerProcess &) = delete;

    // False with errorString() set when the program cannot be started.
    bool start(const QString &program, const QStringList &arguments, int timeoutMs = 10000);
    // True when it exited by itself or on SIGTERM with code 0.
    bool stop();
    // Ends it at once (SIGKILL), as a crash would: its connections close without a word.
    void kill();
    bool isRunning() const;

    // What the caller's thread does while a wait lasts.
    enum class TEvents {
        Flow, // its events are handled (a client under test on this thread goes on)
        Hold  // none are: the thread is busy, as a GUI thread loading a large tree
    };

    // Waits until a line that matches pattern has been written (also one written earlier). The
    // first such line's match; one without a match when the time ran out or the program ended first.
    QRegularExpressionMatch waitForMatch(const QRegularExpression &pattern, int timeoutMs,
                                         TEvents events = TEvents::Flow);
    bool waitForLine(const QString &line, int timeoutMs);

    QStringList outputLines();
    QString errorOutput();
    // Why a wait found nothing: the program's end (code and error output) or the time-out.
    QString waitFailure(const QString &what);
    QString errorString() const { return FError; }

private:
    void readOutput();

    std::unique_ptr<QProcess> FProcess;
    QByteArray FPartialLine;
    QStringList FLines;
    QByteArray FErrorOutput;
    QString FError;
};

// Runs a short helper program (openssl) to its end; false with error set when it could not run
// or failed. output, when given, receives its standard output.
bool RunTool(const QString &program, const QStringList &arguments, QByteArray *output, QString *error);

// Makes dir a fresh temporary folder unless it is one already; false with error set when the
// folder cannot be created.
bool EnsureTemporaryDir(std::unique_ptr<QTemporaryDir> &dir, QString *error);
