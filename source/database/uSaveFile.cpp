#include "uDatabase.h"

#include "uTranslate.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSaveFile>

namespace {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(TConnectionDatabase)
};

// Writes all of bytes. A write that stops short (a full disk) is repeated for the rest: the
// first only says how much it wrote, the repeat fails with the system's reason.
bool writeAll(QFileDevice &file, const QByteArray &bytes)
{
    qsizetype done = 0;
    while (done < bytes.size()) {
        const qint64 written = file.write(bytes.constData() + done, bytes.size() - done);
        if (written <= 0)
            return false;
        done += qsizetype(written);
    }
    return true;
}

} // namespace

void WriteFileAtomically(const QString &path, const QByteArray &head, const QByteArray &content)
{
    WriteFileAtomically(path, QList<QByteArray>{head, content});
}

void WriteFileAtomically(const QString &path, const QList<QByteArray> &pieces)
{
    QSaveFile file(path);
    const auto fail = [&] {
        throw TDatabaseError(Tr::tr("无法保存文件 %1：%2").arg(path, file.errorString()).toStdString());
    };
    // Unbuffered: a short write shows in write()'s result; QSaveFile's own flush inside
    // commit() does not report it on every Qt version.
    if (!file.open(QIODevice::WriteOnly | QIODevice::Unbuffered))
        fail();
    // Private before the first byte arrives; an existing file's wider rights are not taken over.
    if (!file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
        fail();
    for (const QByteArray &piece : pieces) {
        if (!writeAll(file, piece))
            fail();
    }
    if (!file.commit())
        fail();
}

void RemoveStaleSaveFiles(const QString &path, const QDateTime &since)
{
    const QFileInfo target(path);
    // QSaveFile's name for its temporary file: the file's name and six random letters.
    const QRegularExpression saveName(QRegularExpression::anchoredPattern(QRegularExpression::escape(target.fileName())
                                                                          + QStringLiteral("\\.[A-Za-z]{6}")));
    const QFileInfoList candidates =
        target.dir().entryInfoList({target.fileName() + QStringLiteral(".??????")}, QDir::Files | QDir::Hidden);
    for (const QFileInfo &file : candidates) {
        if (saveName.match(file.fileName()).hasMatch() && !file.isSymLink() && !IsReadableByOthers(file.filePath())
            && file.lastModified() < since)
            QFile::remove(file.filePath());
    }
}

bool IsReadableByOthers(const QString &path)
{
    const QFileInfo info(path);
    constexpr auto others =
        QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ReadOther | QFileDevice::WriteOther;
    return info.exists() && (info.permissions() & others);
}
