#include "TShadowServer.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QStandardPaths>
#include <QTcpServer>
#include <QThread>

namespace {

bool runTool(const QString &program, const QStringList &args, const QProcessEnvironment &env, QByteArray *out,
             QString *error)
{
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(program, args);
    if (!p.waitForFinished(15000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        *error = QStringLiteral("%1 failed: %2").arg(program, QString::fromLocal8Bit(p.readAllStandardError()));
        return false;
    }
    if (out)
        *out = p.readAllStandardOutput();
    return true;
}

} // namespace

TShadowServer::TShadowServer() = default;

TShadowServer::~TShadowServer()
{
    stopServer();
    stopDisplay();
}

void TShadowServer::stopDisplay()
{
    if (FDisplay) {
        FDisplay->terminate();
        if (!FDisplay->waitForFinished(3000))
            FDisplay->kill();
        FDisplay->waitForFinished(3000);
        FDisplay.reset();
    }
}

QString TShadowServer::missingTool()
{
    for (const char *tool : {"Xvfb", "xdpyinfo", "xsetroot", "openssl", "winpr-hash", "freerdp-shadow-cli"})
        if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
            return QString::fromLatin1(tool);
    return {};
}

quint16 TShadowServer::freePort()
{
    QTcpServer probe;
    if (!probe.listen(QHostAddress::LocalHost, 0))
        return 0;
    return probe.serverPort();
}

QProcessEnvironment TShadowServer::environment() const
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("DISPLAY"), FDisplayName);
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), FDir.path());
    return env;
}

QString TShadowServer::certificateFile() const { return FDir.filePath(QStringLiteral("freerdp/shadow/shadow.crt")); }

QString TShadowServer::keyFile() const { return FDir.filePath(QStringLiteral("freerdp/shadow/shadow.key")); }

bool TShadowServer::startDisplay()
{
    if (FDisplay && FDisplay->state() == QProcess::Running)
        return true;
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (startDisplayOnce())
            return true;
    }
    return false;
}

bool TShadowServer::startDisplayOnce()
{
    // -displayfd 1: Xvfb picks a free display number and writes it to standard output.
    // -noreset: an X server resets when its last client leaves, and refuses a client that comes
    // during the reset; the server would otherwise be started just as xdpyinfo leaves, and now
    // and then fail to open the display.
    FDisplay = std::make_unique<QProcess>();
    FDisplay->start(QStringLiteral("Xvfb"),
                    {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-noreset"),
                     QStringLiteral("-screen"), QStringLiteral("0"), QStringLiteral("1024x768x24"),
                     QStringLiteral("-nolisten"), QStringLiteral("tcp")});
    QDeadlineTimer deadline(10000);
    QByteArray number;
    while (!deadline.hasExpired() && !number.contains('\n')) {
        if (!FDisplay->waitForReadyRead(200) && FDisplay->state() != QProcess::Running)
            break;
        number += FDisplay->readAllStandardOutput();
    }
    if (!number.contains('\n')) {
        FError = QStringLiteral("Xvfb did not start: ") + QString::fromLocal8Bit(FDisplay->readAllStandardError());
        return false;
    }
    FDisplayName = QLatin1Char(':') + QString::fromLatin1(number.trimmed());
    QString error;
    while (!deadline.hasExpired()) {
        // The answer must come from our own Xvfb: one that lost the display to another one
        // started at the same moment has ended by now.
        if (runTool(QStringLiteral("xdpyinfo"), {}, environment(), nullptr, &error)) {
            if (FDisplay->state() == QProcess::Running)
                return true;
            FError = QStringLiteral("Xvfb on %1 ended: ").arg(FDisplayName)
                     + QString::fromLocal8Bit(FDisplay->readAllStandardError().right(500));
            return false;
        }
        QThread::msleep(100);
    }
    FError = QStringLiteral("display %1 does not answer").arg(FDisplayName);
    return false;
}

bool TShadowServer::makeCertificate()
{
    QDir().mkpath(QFileInfo(certificateFile()).path());
    QFile::remove(certificateFile());
    QFile::remove(keyFile());
    if (!runTool(QStringLiteral("openssl"),
                 {QStringLiteral("req"), QStringLiteral("-x509"), QStringLiteral("-newkey"), QStringLiteral("rsa:2048"),
                  QStringLiteral("-nodes"), QStringLiteral("-days"), QStringLiteral("2"), QStringLiteral("-subj"),
                  QStringLiteral("/CN=localhost"), QStringLiteral("-keyout"), keyFile(), QStringLiteral("-out"),
                  certificateFile()},
                 environment(), nullptr, &FError))
        return false;
    QByteArray out;
    if (!runTool(QStringLiteral("openssl"),
                 {QStringLiteral("x509"), QStringLiteral("-in"), certificateFile(), QStringLiteral("-noout"),
                  QStringLiteral("-fingerprint"), QStringLiteral("-sha256")},
                 environment(), &out, &FError))
        return false;
    // "sha256 Fingerprint=AA:BB:..." (the label's case differs between OpenSSL versions)
    const QString line = QString::fromLatin1(out).trimmed();
    FFingerprint = QStringLiteral("sha256:") + line.section(QLatin1Char('='), 1).trimmed().toUpper();
    return true;
}

bool TShadowServer::renewCertificate() { return makeCertificate(); }

bool TShadowServer::writeSamFile()
{
    QByteArray hash;
    if (!runTool(QStringLiteral("winpr-hash"), {QStringLiteral("-u"), userName(), QStringLiteral("-p"), password()},
                 environment(), &hash, &FError))
        return false;
    QFile sam(FDir.filePath(QStringLiteral("test.sam")));
    if (!sam.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    sam.write(userName().toUtf8() + ":::" + hash.trimmed() + ":::\n");
    return true;
}

bool TShadowServer::start(TAuth auth, int timeoutMs)
{
    FError.clear();
    if (!FDir.isValid()) {
        FError = QStringLiteral("no temporary folder");
        return false;
    }
    if (!startDisplay())
        return false;
    if (!QFile::exists(certificateFile()) && !makeCertificate())
        return false;
    if (FPort == 0)
        FPort = freePort();
    QStringList args{QStringLiteral("/bind-address:127.0.0.1"), QStringLiteral("/port:%1").arg(FPort)};
    if (auth == Nla) {
        if (!writeSamFile())
            return false;
        args << QStringLiteral("/sec:nla") << QStringLiteral("/sam-file:") + FDir.filePath(QStringLiteral("test.sam"));
    } else {
        // Without -auth the server asks PAM after activation and drops the client.
        args << QStringLiteral("-auth");
    }
    // A restart on the same port starts once the old server has let go of it, and a loaded
    // machine may start slowly: try again until the deadline.
    QDeadlineTimer deadline(qMax(timeoutMs, 30000));
    int freshDisplays = 0;
    while (true) {
        stopServer();
        if (!waitPortFree(deadline))
            break;
        FServer = std::make_unique<QProcess>();
        FServer->setProcessEnvironment(environment());
        FServer->setProcessChannelMode(QProcess::MergedChannels);
        FServer->setStandardOutputFile(FDir.filePath(QStringLiteral("shadow.log")), QIODevice::Append);
        FServer->start(QStringLiteral("freerdp-shadow-cli"), args);
        if (!FServer->waitForStarted(5000)) {
            FError = QStringLiteral("freerdp-shadow-cli did not start");
            return false;
        }
        if (waitListening(int(qMin<qint64>(deadline.remainingTime(), 10000))))
            return true;
        // A server that ended although its port was free will not do better a second time on the
        // same display: it gets up to two fresh ones.
        const bool ended = FServer->state() != QProcess::Running;
        if (deadline.hasExpired())
            break;
        if (ended && portFree()) {
            stopServer();
            stopDisplay();
            if (freshDisplays++ == 2 || !startDisplay())
                break;
        }
    }
    QFile log(FDir.filePath(QStringLiteral("shadow.log")));
    log.open(QIODevice::ReadOnly);
    FError = QStringLiteral("the server does not listen on port %1: %2")
                 .arg(FPort)
                 .arg(QString::fromLocal8Bit(log.readAll().right(2000)));
    return false;
}

bool TShadowServer::waitListening(int timeoutMs)
{
    // /proc/net/tcp: "sl local_address rem_address st ...", 0100007F:PORT and st 0A = LISTEN.
    const QByteArray local = "0100007F:" + QByteArray::number(FPort, 16).toUpper().rightJustified(4, '0');
    QDeadlineTimer deadline(timeoutMs);
    while (!deadline.hasExpired() && FServer->state() == QProcess::Running) {
        QFile tcp(QStringLiteral("/proc/net/tcp"));
        if (tcp.open(QIODevice::ReadOnly))
            for (const QByteArray &line : tcp.readAll().split('\n')) {
                const QList<QByteArray> f = line.simplified().split(' ');
                if (f.size() > 3 && f[1] == local && f[3] == "0A")
                    return true;
            }
        QThread::msleep(50);
    }
    return false;
}

bool TShadowServer::portFree() const
{
    // Bound the way the server binds it (address reuse on), so a free port here is free there.
    QTcpServer probe;
    return probe.listen(QHostAddress::LocalHost, FPort);
}

bool TShadowServer::waitPortFree(const QDeadlineTimer &deadline) const
{
    while (!portFree()) {
        if (deadline.hasExpired())
            return false;
        QThread::msleep(50);
    }
    return true;
}

void TShadowServer::stopServer()
{
    if (!FServer)
        return;
    FServer->terminate();
    if (!FServer->waitForFinished(5000))
        FServer->kill();
    FServer->waitForFinished(3000);
    FServer.reset();
}

bool TShadowServer::paint(const QColor &color)
{
    return runTool(QStringLiteral("xsetroot"), {QStringLiteral("-solid"), color.name()}, environment(), nullptr,
                   &FError);
}

// Xlib last: its macros clash with Qt's names.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

struct TDisplayCloser
{
    void operator()(Display *d) const { XCloseDisplay(d); }
};

std::unique_ptr<Display, TDisplayCloser> openDisplay(const QString &name)
{
    return std::unique_ptr<Display, TDisplayCloser>(XOpenDisplay(name.toLocal8Bit().constData()));
}

} // namespace

bool TShadowServer::paint(const QImage &image)
{
    const auto display = openDisplay(FDisplayName);
    if (!display) {
        FError = QStringLiteral("cannot open display %1").arg(FDisplayName);
        return false;
    }
    // The display's 24-bit visual takes the bytes of a 32-bit RGB image as they are.
    QImage rgb = image.convertToFormat(QImage::Format_RGB32);
    Display *d = display.get();
    XImage *xImage =
        XCreateImage(d, DefaultVisual(d, DefaultScreen(d)), 24, ZPixmap, 0, reinterpret_cast<char *>(rgb.bits()),
                     uint(rgb.width()), uint(rgb.height()), 32, int(rgb.bytesPerLine()));
    if (!xImage) {
        FError = QStringLiteral("cannot make an X image");
        return false;
    }
    XPutImage(d, DefaultRootWindow(d), DefaultGC(d, DefaultScreen(d)), xImage, 0, 0, 0, 0, uint(rgb.width()),
              uint(rgb.height()));
    XSync(d, False);
    xImage->data = nullptr; // the QImage owns the pixels
    XDestroyImage(xImage);
    return true;
}

QPoint TShadowServer::pointer() const
{
    const auto display = openDisplay(FDisplayName);
    if (!display)
        return {-1, -1};
    Window root = 0;
    Window child = 0;
    int rootX = -1;
    int rootY = -1;
    int x = 0;
    int y = 0;
    unsigned mask = 0;
    XQueryPointer(display.get(), DefaultRootWindow(display.get()), &root, &child, &rootX, &rootY, &x, &y, &mask);
    return {rootX, rootY};
}

bool TShadowServer::keyDown(int keycode) const
{
    const auto display = openDisplay(FDisplayName);
    if (!display || keycode < 0 || keycode > 255)
        return false;
    char keys[32] = {};
    XQueryKeymap(display.get(), keys);
    return (keys[keycode / 8] >> (keycode % 8)) & 1;
}
