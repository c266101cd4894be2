#pragma once

#include <QString>

// Member names of the connection document, spelled as its files have them (the misspelt ones
// included: the file format depends on them). Every unit reads and writes members through these.
namespace DocKey {

// Top-level members.
inline const QString Connections = QStringLiteral("Connections");
inline const QString IdCards = QStringLiteral("ID Cards");
inline const QString PublicParam = QStringLiteral("PublicParam");

// Members of items (roots, folders, servers, ID cards).
inline const QString Key = QStringLiteral("key");
inline const QString Type = QStringLiteral("type");
inline const QString Title = QStringLiteral("title");
inline const QString Data = QStringLiteral("data");
inline const QString Description = QStringLiteral("description");
inline const QString Server = QStringLiteral("server");
inline const QString Port = QStringLiteral("port");
inline const QString Domain = QStringLiteral("domain");
inline const QString User = QStringLiteral("user");
inline const QString Password = QStringLiteral("password");
inline const QString Connected = QStringLiteral("connected");
inline const QString FullScreen = QStringLiteral("fullscreen");
inline const QString Width = QStringLiteral("width");
inline const QString Height = QStringLiteral("height");
// True: the remote desktop takes the size of the area the session is shown in and follows it;
// width and height are then kept but not used. Missing or false: the size as before.
inline const QString FitWindow = QStringLiteral("fitwindow");
inline const QString ColorDepth = QStringLiteral("colordeepth");

// Members of PublicParam (FullScreen, Width, Height and FitWindow as above).
inline const QString DiskDevices = QStringLiteral("diskdevices");
inline const QString DiskDrives = QStringLiteral("diskdrives");
inline const QString Printers = QStringLiteral("printers");
inline const QString SerialPorts = QStringLiteral("serialports");
inline const QString SmartCards = QStringLiteral("smardcards");
inline const QString PerformanceFlags = QStringLiteral("performanceflags");
inline const QString Clipboard = QStringLiteral("clipboard");
inline const QString AudioRedirectionMode = QStringLiteral("audioredirectionmode");
inline const QString UseAdmin = QStringLiteral("useadmin");
inline const QString ServerConsole = QStringLiteral("serverconsol");
inline const QString FullScreenFrame = QStringLiteral("fullscreenframe");
inline const QString Encryption = QStringLiteral("encryption");
inline const QString Email = QStringLiteral("email");
inline const QString IntervalTime = QStringLiteral("intervaltime");
inline const QString RetryTimes = QStringLiteral("retrytimes");
inline const QString ProbeMethod = QStringLiteral("probemethod");

// A server's own mail time-out; the online check carries it (and the server's own Email) along.
inline const QString SendMailTimeout = QStringLiteral("sendmailtimeout");

} // namespace DocKey
