/*
 * Collects the lines of a multi-line SMTP reply until its last line. A reply whose code starts
 * with 4 or 5 is then kept whole as the last error.
 */
#include "uSmtpReplyLog.h"

void TSmtpReplyLog::Clear()
{
    FCurrent.clear();
    FLastError.clear();
}

void TSmtpReplyLog::Add(const QByteArray &data)
{
    for (QByteArray line : data.split('\n')) {
        line = line.trimmed();
        if (line.size() < 3)
            continue;
        FCurrent << QString::fromUtf8(line);
        // A bare code such as "250" has no fourth character and ends the reply.
        const bool last = line.size() == 3 || line.at(3) != '-'; // "250-..." continues a reply
        if (!last)
            continue;
        if (line.startsWith('4') || line.startsWith('5'))
            FLastError = FCurrent.join(u' ');
        FCurrent.clear();
    }
}
