/*
 * Makes the certificate folder (mode 0700) and its known_hosts2 store (0600) private before
 * FreeRDP uses them; opening the store for appending creates it when absent and leaves existing
 * entries as they are.
 */
#include "uCertificateStore.h"

#include <QDir>
#include <QFile>
#include <QLoggingCategory>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcStore, "vorla.rdp.certificates")

} // namespace

void PrepareCertificateStore(const QString &configPath)
{
    const QByteArray folder = QFile::encodeName(configPath);
    if (!QDir().mkpath(configPath) || ::chmod(folder.constData(), 0700) != 0) {
        qCWarning(lcStore) << "cannot make the certificate folder" << configPath << "private:" << std::strerror(errno);
        return;
    }
    const QByteArray store = QFile::encodeName(QDir(configPath).filePath(QStringLiteral("known_hosts2")));
    // O_NOFOLLOW makes the open fail on a symbolic link in the store's place, and fchmod then sets
    // the mode on the opened file itself.
    const int fd = ::open(store.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0 || ::fchmod(fd, 0600) != 0)
        qCWarning(lcStore) << "cannot make" << store << "private:" << std::strerror(errno);
    if (fd >= 0)
        ::close(fd);
}
