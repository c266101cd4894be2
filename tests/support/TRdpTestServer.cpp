#include "TRdpTestServer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>

namespace {

constexpr int kToolTimeoutMs = 30000;

// Runs a short helper program to its end; false with `error` set when it did not succeed.
bool runTool(const QString &program, const QStringList &arguments, QByteArray *output, QString *error)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForStarted(kToolTimeoutMs)) {
        *error = QStringLiteral("cannot run %1: %2").arg(program, process.errorString());
        return false;
    }
    if (!process.waitForFinished(kToolTimeoutMs) || process.exitStatus() != QProcess::NormalExit
        || process.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
        process.kill();
        process.waitForFinished();
        return false;
    }
    if (output)
        *output = process.readAllStandardOutput();
    return true;
}

} // namespace

TRdpTestServer::TRdpTestServer(QString mode)
    : FMode(std::move(mode))
{}

TRdpTestServer::~TRdpTestServer() { stop(); }

QString TRdpTestServer::programPath() { return QStringLiteral(VORLA_RDP_TESTSERVER); }

QString TRdpTestServer::certificateFile() const
{
    return FDir ? FDir->filePath(QStringLiteral("server%1.crt").arg(FCertificateGeneration)) : QString();
}

QString TRdpTestServer::keyFile() const
{
    return FDir ? FDir->filePath(QStringLiteral("server%1.key").arg(FCertificateGeneration)) : QString();
}

bool TRdpTestServer::makeCertificate()
{
    if (!FDir) {
        FDir = std::make_unique<QTemporaryDir>();
        if (!FDir->isValid()) {
            FError = QStringLiteral("cannot create a temporary folder: %1").arg(FDir->errorString());
            FDir.reset();
            return false;
        }
    }
    ++FCertificateGeneration;
    FFingerprint.clear();
    const QStringList request = {QStringLiteral("req"),
                                 QStringLiteral("-x509"),
                                 QStringLiteral("-newkey"),
                                 QStringLiteral("rsa:2048"),
                                 QStringLiteral("-nodes"),
                                 QStringLiteral("-days"),
                                 QStringLiteral("2"),
                                 QStringLiteral("-subj"),
                                 QStringLiteral("/CN=localhost"),
                                 QStringLiteral("-keyout"),
                                 keyFile(),
                                 QStringLiteral("-out"),
                                 certificateFile()};
    if (!runTool(QStringLiteral("openssl"), request, nullptr, &FError))
        return false;

    QByteArray output;
    const QStringList fingerprint = {
        QStringLiteral("x509"),   QStringLiteral("-in"),          certificateFile(),
        QStringLiteral("-noout"), QStringLiteral("-fingerprint"), QStringLiteral("-sha256")};
    if (!runTool(QStringLiteral("openssl"), fingerprint, &output, &FError))
        return false;
    // "sha256 Fingerprint=AB:CD:..." (OpenSSL 1.1 writes "SHA256 Fingerprint=")
    static const QRegularExpression pattern(QStringLiteral("=((?:[0-9A-Fa-f]{2}:){31}[0-9A-Fa-f]{2})\\s*$"));
    const auto match = pattern.match(QString::fromLatin1(output));
    if (!match.hasMatch()) {
        FError = QStringLiteral("unexpected fingerprint output: %1").arg(QString::fromLatin1(output));
        return false;
    }
    FFingerprint = QStringLiteral("sha256:") + match.captured(1).toUpper();
    return true;
}

bool TRdpTestServer::renewCertificate() { return makeCertificate(); }

bool TRdpTestServer::start(int timeoutMs)
{
    stop();
    FError.clear();
    FLines.clear();
    FPartialLine.clear();
    FErrorOutput.clear();
    FPort = 0;
    if (FFingerprint.isEmpty() && !makeCertificate())
        return false;
    if (!QFileInfo(programPath()).isExecutable()) {
        FError = QStringLiteral("test server not built: %1").arg(programPath());
        return false;
    }

    FProcess = std::make_unique<QProcess>();
    QStringList arguments = {QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--cert"), certificateFile(),
                             QStringLiteral("--key"),  keyFile(),           QStringLiteral("--mode"), FMode};
    arguments += FExtraArguments;
    FProcess->start(programPath(), arguments);
    if (!FProcess->waitForStarted(timeoutMs)) {
        FError = QStringLiteral("cannot start the test server: %1").arg(FProcess->errorString());
        FProcess.reset();
        return false;
    }

    static const QRegularExpression listening(QStringLiteral("^LISTENING (\\d+)$"));
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readOutput();
        for (const QString &line : std::as_const(FLines)) {
            const auto match = listening.match(line);
            if (match.hasMatch()) {
                FPort = quint16(match.captured(1).toUInt());
                return true;
            }
        }
        if (FProcess->state() == QProcess::NotRunning || deadline.hasExpired())
            break;
        FProcess->waitForReadyRead(int(std::max<qint64>(1, deadline.remainingTime())));
    }
    readOutput();
    FError = FProcess->state() == QProcess::NotRunning
                 ? QStringLiteral("the test server ended with code %1: %2")
                       .arg(FProcess->exitCode())
                       .arg(QString::fromLocal8Bit(FErrorOutput))
                 : QStringLiteral("the test server did not start listening in time");
    stop();
    return false;
}

bool TRdpTestServer::stop()
{
    if (!FProcess)
        return false;
    bool clean = false;
    if (FProcess->state() != QProcess::NotRunning) {
        FProcess->terminate();
        if (!FProcess->waitForFinished(5000)) {
            FProcess->kill();
            FProcess->waitForFinished(5000);
        }
    }
    clean = FProcess->exitStatus() == QProcess::NormalExit && FProcess->exitCode() == 0;
    readOutput();
    FProcess.reset();
    return clean;
}

bool TRdpTestServer::isRunning() const { return FProcess && FProcess->state() != QProcess::NotRunning; }

void TRdpTestServer::readOutput()
{
    if (!FProcess)
        return;
    FErrorOutput += FProcess->readAllStandardError();
    FPartialLine += FProcess->readAllStandardOutput();
    qsizetype end;
    while ((end = FPartialLine.indexOf('\n')) >= 0) {
        FLines << QString::fromLocal8Bit(FPartialLine.left(end)).trimmed();
        FPartialLine.remove(0, end + 1);
    }
}

QStringList TRdpTestServer::outputLines()
{
    readOutput();
    return FLines;
}

bool TRdpTestServer::waitForLine(const QString &line, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        readOutput();
        if (FLines.contains(line))
            return true;
        if (!isRunning() || deadline.hasExpired())
            return false;
        const int slice = int(std::clamp<qint64>(deadline.remainingTime(), 1, 100));
        if (QCoreApplication::instance()) {
            // Keep the caller's events flowing (a client under test lives on this thread).
            QEventLoop loop;
            QObject::connect(FProcess.get(), &QProcess::readyReadStandardOutput, &loop, &QEventLoop::quit);
            QObject::connect(FProcess.get(), &QProcess::finished, &loop, &QEventLoop::quit);
            QTimer::singleShot(slice, &loop, &QEventLoop::quit);
            loop.exec();
        } else {
            FProcess->waitForReadyRead(slice);
        }
    }
}

QString TRdpTestServer::errorOutput()
{
    readOutput();
    return QString::fromLocal8Bit(FErrorOutput);
}
