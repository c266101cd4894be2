#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// The SMTP server's replies of one transfer, as libcurl hands them over (its debug callback,
// a line or more at a time), kept for the text of a failure: the last error reply (4xx, 5xx)
// in full, its lines joined by blanks.
class TSmtpReplyLog
{
public:
    void Clear();
    // Lines of server text; a line ends at LF, blanks around it go, lines shorter than a reply
    // code are skipped, and "250-..." continues a reply.
    void Add(const QByteArray &data);
    QString LastError() const { return FLastError; }

private:
    QStringList FCurrent;
    QString FLastError;
};
