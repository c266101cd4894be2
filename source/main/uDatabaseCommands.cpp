#include "uDatabaseCommands.h"

#include "TJsonNode.h"
#include "uAppDir.h"
#include "uBackup.h"
#include "uCipherDocument.h"
#include "uDatabase.h"
#include "uMsgTools.h"
#include "uUndoLog.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>

#include <stdexcept>

namespace {

QByteArray readWholeFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(
            QObject::tr("无法读取文件 %1：%2").arg(QDir::toNativeSeparators(path), file.errorString()).toStdString());
    return file.readAll();
}

} // namespace

TDatabaseCommands::TDatabaseCommands(QWidget *owner, TConnectionDatabase &database, QObject *parent)
    : QObject(parent)
    , FOwner(owner)
    , FDatabase(database)
{}

QString TDatabaseCommands::BackupFolder()
{
    const QString folder = AppFile(QStringLiteral("bak"));
    // The backups hold logins: the folder is its owner's alone.
    if (!QDir().mkpath(folder)
        || !QFile::setPermissions(folder, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner))
        throw std::runtime_error(tr("无法创建备份文件夹 %1").arg(QDir::toNativeSeparators(folder)).toStdString());
    return folder;
}

QString TDatabaseCommands::chooseFileToSave(const QString &folder, const QString &fileName)
{
    QFileDialog dialog(FOwner, QStringLiteral("Backup Connections"), folder);
    dialog.setObjectName(QStringLiteral("dlgSave"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters({QStringLiteral("*.bak"), QStringLiteral("*.*")});
    dialog.setDefaultSuffix(QStringLiteral("bak"));
    dialog.selectFile(fileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

QString TDatabaseCommands::chooseFileToOpen()
{
    QFileDialog dialog(FOwner);
    dialog.setObjectName(QStringLiteral("dlgOpenData"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().first();
}

void TDatabaseCommands::actBackupExecute()
{
    const QString path = chooseFileToSave(BackupFolder(), QStringLiteral("SvrDB.json.bak"));
    if (path.isEmpty())
        return;
    const TEncipheredDocument backup = EncipherDocument(FDatabase.document());
    WriteFileAtomically(path, {}, backup.Content);
    if (!backup.LossyItems.isEmpty())
        TMsgTools::ShowNotice(CipherLossMessage(backup.LossyItems, TCipherFile::Backup));
}

void TDatabaseCommands::actRestoreExecute()
{
    const QString path = chooseFileToOpen();
    if (path.isEmpty())
        return;
    QString reason;
    const std::unique_ptr<TJsonNode> restored = DocumentOfBackup(readWholeFile(path), &reason);
    if (!restored) {
        TMsgTools::ShowError(QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    // The file a restore replaces stays in the backup folder, under the time of the restore.
    const QString current = FDatabase.databaseFile();
    if (QFile::exists(current)) {
        const QString kept =
            QDir(BackupFolder())
                .filePath(QStringLiteral("SvrDB.json.%1.bak")
                              .arg(QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"))));
        WriteFileAtomically(kept, {}, readWholeFile(current));
    }
    // In the form the restored document asks for, as its next save would write it.
    FDatabase.WriteDatabaseFile(*restored);
    // Until the restart the document in memory is the old one: saving it would undo the restore.
    FDatabase.BlockSaves(tr("已从备份恢复数据库，请重新启动程序。重新启动之前的修改不会保存。"));
    TMsgTools::ShowINfo(QStringLiteral("Restore Succeed,Please Restart the program"));
}

void TDatabaseCommands::actImportExecute()
{
    if (!TMsgTools::QueryMsg(QStringLiteral("导入数据会覆盖原有数据,请备份先,亲.")))
        return;
    const QString path = chooseFileToOpen();
    if (path.isEmpty())
        return;
    // In place: the merge only appends, so every item the tree, the status threads and the
    // sessions point at stays where it is. A merge that cannot be saved is taken back, so that
    // no later save writes what the user was told did not happen.
    TUndoLog merged;
    try {
        QString reason;
        const std::unique_ptr<TJsonNode> imported = DocumentOfImportFile(readWholeFile(path), &reason);
        if (!imported)
            throw std::runtime_error(
                QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), reason).toStdString());
        MergeImportedDocument(FDatabase.document(), *imported, merged);
        FDatabase.SaveDatabase(FDatabase.document(), true);
    } catch (const std::exception &e) {
        merged.Undo();
        TMsgTools::ShowINfo(
            QStringLiteral("%1\n%2").arg(QStringLiteral("调用失败,似乎数据有问题."), QString::fromUtf8(e.what())));
        return;
    }
    TMsgTools::ShowINfo(QStringLiteral("Import Succeed,Please Restart the program"));
}
