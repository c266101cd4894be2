#pragma once

#include "uCommandLine.h"

#include <QObject>

class QLocalServer;
class QLocalSocket;

// The running instance of the program for one program folder (AppDir) and user takes the
// sessions a later start asks for: the later start hands them over through a local socket and
// ends. The socket lies in $XDG_RUNTIME_DIR (else the temporary folder), is its owner's only,
// and a connection from another user is dropped unread.
class TInstanceChannel : public QObject
{
    Q_OBJECT

public:
    explicit TInstanceChannel(QObject *parent = nullptr);
    ~TInstanceChannel() override;

    // The socket's path for this user and program folder.
    static QString SocketPath();

    // Starts listening, unless an instance is running already (then false). A socket left by an
    // instance that is gone is replaced.
    bool Listen();

    // Hands the requests to the running instance; true when it took them (within timeoutMs).
    static bool HandOver(const QList<TOpenRequest> &requests, int timeoutMs = 5000);

Q_SIGNALS:
    void openRequested(const TOpenRequest &request);

private:
    void accept();
    void readFrom(QLocalSocket *socket);

    QLocalServer *FServer = nullptr;
};
