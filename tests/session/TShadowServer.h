#pragma once

#include <QColor>
#include <QDeadlineTimer>
#include <QImage>
#include <QPoint>
#include <QProcess>
#include <QString>
#include <QTemporaryDir>

#include <memory>

// A real RDP server on loopback for session tests: FreeRDP's shadow server showing an Xvfb
// display of its own.
//
//   TShadowServer server;
//   if (const QString missing = TShadowServer::missingTool(); !missing.isEmpty())
//       QSKIP(qPrintable(missing + " is not installed"));
//   QVERIFY2(server.start(TShadowServer::Nla), qPrintable(server.errorString()));
//   server.paint(Qt::red);  // what the remote desktop shows
//
// The display picks its own free number; the server listens on a free port of 127.0.0.1.
// The certificate is made on the first start and kept across restarts (same port, same
// certificate) until renewCertificate(). NLA accepts userName()/password() only.
class TShadowServer
{
public:
    enum TAuth { NoAuth, Nla };

    TShadowServer();
    ~TShadowServer();
    TShadowServer(const TShadowServer &) = delete;
    TShadowServer &operator=(const TShadowServer &) = delete;

    // The first program the tests need that cannot be found; empty when all are there.
    static QString missingTool();

    // Starts the display if needed, then the server; the port stays the same on a restart.
    bool start(TAuth auth, int timeoutMs = 10000);
    void stopServer();
    bool renewCertificate();
    // Fills the root window of the display with a colour.
    bool paint(const QColor &color);
    // Draws an image onto the root window of the display, its top left corner at the origin.
    bool paint(const QImage &image);
    // The pointer position on the display; (-1, -1) when the display cannot be asked.
    QPoint pointer() const;
    // Whether the key with this X keycode is held down on the display.
    bool keyDown(int keycode) const;

    QString host() const { return QStringLiteral("127.0.0.1"); }
    quint16 port() const { return FPort; }
    QString fingerprint() const { return FFingerprint; } // "sha256:AA:BB:..."
    static QString userName() { return QStringLiteral("testuser"); }
    static QString password() { return QStringLiteral("Secret123!"); }
    QString errorString() const { return FError; }

    // A free TCP port on 127.0.0.1 (nothing listens there once this returns).
    static quint16 freePort();

private:
    bool startDisplay();
    bool startDisplayOnce();
    void stopDisplay();
    bool makeCertificate();
    bool writeSamFile();
    bool waitListening(int timeoutMs);
    bool portFree() const;
    bool waitPortFree(const QDeadlineTimer &deadline) const;
    QProcessEnvironment environment() const;
    QString certificateFile() const;
    QString keyFile() const;

    QTemporaryDir FDir;
    std::unique_ptr<QProcess> FDisplay;
    std::unique_ptr<QProcess> FServer;
    QString FDisplayName;
    quint16 FPort = 0;
    QString FFingerprint;
    QString FError;
};
