/*
 * Writes and reads the desk's local JSON copy of a team document, one file per team address.
 */
#include "uTeamCopy.h"

#include "TJsonNode.h"
#include "uDatabase.h"
#include "uTeamAddress.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>

QString TeamCopyPath(const QString &folder, const TTeamAddress &address)
{
    // The first 16 hex digits of a SHA-256 of Display() give the name. Display leaves out the
    // password and sslmode, so changing those keeps the same file.
    const QByteArray name = QCryptographicHash::hash(address.Display().toUtf8(), QCryptographicHash::Sha256).toHex();
    return QDir(folder).filePath(QStringLiteral("TeamCopy-%1.json").arg(QString::fromLatin1(name.left(16))));
}

void SaveTeamCopy(const QString &path, const TJsonNode &document)
{
    WriteFileAtomically(path, QByteArray("\xEF\xBB\xBF"), FormatJson(document));
}

std::unique_ptr<TJsonNode> LoadTeamCopy(const QString &path, QString *error)
{
    QFile file(path);
    // Both failures return null and set error, which must not be null. A copy that parses but is
    // not an object also fails.
    if (!file.open(QIODevice::ReadOnly)) {
        *error =
            QCoreApplication::translate("TeamCopy", "没有团队数据库的本地副本 %1：%2").arg(path, file.errorString());
        return nullptr;
    }
    QString why;
    std::unique_ptr<TJsonNode> document = TryParseJson(file.readAll(), &why);
    if (!document || !document->isObject()) {
        *error = QCoreApplication::translate("TeamCopy", "团队数据库的本地副本 %1 无法读取：%2").arg(path, why);
        return nullptr;
    }
    return document;
}
