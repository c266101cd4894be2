#include "uDatabaseCommands.h"

#include "TJsonNode.h"
#include "uAppDir.h"
#include "uBackup.h"
#include "uCipherDocument.h"
#include "uDatabase.h"
#include "uLongWork.h"
#include "uMsgTools.h"
#include "uUndoLog.h"

#include <QDir>
#include <QFileDialog>
#include <QScopeGuard>

TDatabaseCommands::TDatabaseCommands(QWidget *owner, TConnectionDatabase &database, QObject *parent)
    : QObject(parent)
    , FOwner(owner)
    , FDatabase(database)
{}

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
    const QString path = chooseFileToSave(MakeBackupFolder(), QStringLiteral("SvrDB.json.bak"));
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
    TLongWork work(FOwner, QStringLiteral("Restore Connections"));
    QString reason;
    std::unique_ptr<TJsonNode> restored =
        work.Run([&path, &reason](TWorkProgress &progress) { return ReadBackupFile(path, &reason, &progress); });
    if (!restored) {
        work.Close();
        TMsgTools::ShowError(QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    const TRestoredFile put = work.Run([&restored, databaseFile = FDatabase.databaseFile()](TWorkProgress &progress) {
        const auto freed = qScopeGuard([&restored] { restored.reset(); }); // a large tree, freed there too
        return PutRestoredDatabase(*restored, databaseFile, &progress);
    });
    // Until the restart the document in memory is the old one: saving it would undo the restore.
    FDatabase.BlockSaves(tr("已从备份恢复数据库，请重新启动程序。重新启动之前的修改不会保存。"));
    work.Close();
    if (!put.LossyItems.isEmpty())
        TMsgTools::ShowNotice(CipherLossMessage(put.LossyItems, TCipherFile::Database));
    TMsgTools::ShowINfo(QStringLiteral("Restore Succeed,Please Restart the program"));
}

void TDatabaseCommands::actImportExecute()
{
    if (!TMsgTools::QueryMsg(QStringLiteral("导入数据会覆盖原有数据,请备份先,亲.")))
        return;
    const QString path = chooseFileToOpen();
    if (path.isEmpty())
        return;
    TLongWork work(FOwner, QStringLiteral("Import Connections"));
    // In place: the merge only appends, so every item the tree, the status threads and the
    // sessions point at stays where it is. A merge that cannot be saved is taken back, so that
    // no later save writes what the user was told did not happen.
    TUndoLog merged;
    QString failure;
    try {
        std::unique_ptr<TJsonNode> imported =
            work.Run([&path](TWorkProgress &progress) { return ReadImportedDocument(path, &progress); });
        work.progress().BeginStage(tr("正在合并导入的数据"), 0, false);
        MergeImportedDocument(FDatabase.document(), *imported, merged);
        // What the merge left of a large tree is freed off this thread.
        work.Run([&imported](TWorkProgress &) { imported.reset(); });
        try {
            FDatabase.SaveDatabase(FDatabase.document(), true, &work);
        } catch (const std::exception &e) {
            throw std::runtime_error(tr("导入的数据无法保存，已全部撤回：程序中和文件里的数据都没有改变。\n%1")
                                         .arg(QString::fromUtf8(e.what()))
                                         .toStdString());
        }
    } catch (const EAbort &) {
        merged.Undo();
        throw;
    } catch (const std::exception &e) {
        merged.Undo();
        failure = QString::fromUtf8(e.what());
    }
    work.Close();
    if (!failure.isEmpty()) {
        TMsgTools::ShowINfo(QStringLiteral("%1\n%2").arg(QStringLiteral("调用失败,似乎数据有问题."), failure));
        return;
    }
    TMsgTools::ShowINfo(QStringLiteral("Import Succeed,Please Restart the program"));
}
