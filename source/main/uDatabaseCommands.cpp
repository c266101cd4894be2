#include "uDatabaseCommands.h"

#include "TJsonNode.h"
#include "uAppDir.h"
#include "uBackup.h"
#include "uCipherDocument.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "ufrmMasterPassword.h"
#include "ufrmParam.h"
#include "uLongWork.h"
#include "uMsgTools.h"
#include "uTeamDesk.h"
#include "uUndoLog.h"

#include <QDir>
#include <QFileDialog>
#include <QScopeGuard>

TDatabaseCommands::TDatabaseCommands(QWidget *owner, TConnectionDatabase &database, QObject *parent)
    : QObject(parent)
    , FOwner(owner)
    , FDatabase(database)
{}

void TDatabaseCommands::actSettingExecute()
{
    TJsonNode &document = FDatabase.document();
    TJsonNode *publicParam = document.find(DocKey::PublicParam);
    if (!publicParam)
        publicParam = document.addObject(DocKey::PublicParam);
    // The master password acts at once: the file is rewritten under the new one (or none).
    TMasterPasswordAccess masterPassword;
    masterPassword.isProtected = [this] { return FDatabase.isProtected(); };
    masterPassword.change = [this](const TSecretBytes *oldPassword, const TSecretBytes *newPassword) {
        TLongWork work(FOwner, tr("主密码"));
        FDatabase.ChangeMasterPassword(oldPassword, newPassword, &work);
    };
    // Saved at once: the encryption switch takes effect on this very save.
    if (ShowParamForm(FOwner, *publicParam, LocalDrives(), FTeam ? nullptr : &masterPassword))
        FDatabase.SaveDatabase(document, false);
}

std::optional<QByteArray> TDatabaseCommands::readChosenFile(TLongWork &work, const QString &path,
                                                            std::shared_ptr<const TMasterKey> *key)
{
    QByteArray content = work.Run([&path](TWorkProgress &progress) { return ReadChosenFile(path, &progress); });
    if (!IsVaultFile(content))
        return content;
    // The current key opens what this program sealed under it; anything else needs its password.
    work.Close();
    std::optional<TUnlockedVault> unlocked =
        UnlockChosenFile(content, path, FDatabase.masterKey(),
                         [this](const TPasswordQuestion &question) { return AskMasterPassword(FOwner, question); });
    if (!unlocked)
        return std::nullopt;
    if (key)
        *key = unlocked->Key;
    return std::move(unlocked->Text);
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
    const QString path = chooseFileToSave(MakeBackupFolder(), QStringLiteral("SvrDB.json.bak"));
    if (path.isEmpty())
        return;
    // Under the master password when one is set, as the database file.
    QStringList lossyItems;
    WriteFileAtomically(path, BackupFileOf(FDatabase.document(), FDatabase.masterKey().get(), &lossyItems));
    if (!lossyItems.isEmpty())
        TMsgTools::ShowNotice(CipherLossMessage(lossyItems, TCipherFile::Backup));
}

void TDatabaseCommands::actRestoreExecute()
{
    const QString path = chooseFileToOpen();
    if (path.isEmpty())
        return;
    TLongWork work(FOwner, QStringLiteral("Restore Connections"));
    std::shared_ptr<const TMasterKey> backupKey;
    std::optional<QByteArray> content = readChosenFile(work, path, &backupKey);
    if (!content)
        return;
    QString reason;
    std::unique_ptr<TJsonNode> restored = work.Run([&content, &reason](TWorkProgress &) {
        return DocumentOfBackup(*std::exchange(content, std::nullopt), &reason);
    });
    if (!restored) {
        work.Close();
        TMsgTools::ShowError(QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), reason));
        return;
    }
    if (FTeam) {
        restoreIntoTeam(work, path, *restored);
        return;
    }
    // Protected as the database is now, or else as the backup was: a restore never drops a password.
    std::shared_ptr<const TMasterKey> key = FDatabase.isProtected() ? FDatabase.masterKey() : backupKey;
    const TRestoredFile put =
        work.Run([&restored, &key, databaseFile = FDatabase.databaseFile()](TWorkProgress &progress) {
            const auto freed = qScopeGuard([&restored] { restored.reset(); }); // a large tree, freed there too
            return PutRestoredDatabase(*restored, databaseFile, &progress, key);
        });
    // Until the restart the document in memory is the old one: saving it would undo the restore.
    FDatabase.BlockSaves(tr("已从备份恢复数据库，请重新启动程序。重新启动之前的修改不会保存。"));
    work.Close();
    if (!put.LossyItems.isEmpty())
        TMsgTools::ShowNotice(CipherLossMessage(put.LossyItems, TCipherFile::Database));
    TMsgTools::ShowINfo(QStringLiteral("Restore Succeed,Please Restart the program"));
}

void TDatabaseCommands::restoreIntoTeam(TLongWork &work, const QString &path, const TJsonNode &restored)
{
    work.Close();
    const bool replace = FTeam->hasTree();
    if (replace
        && !TMsgTools::Confirm(tr("团队数据库里已经有连接树。要用 %1 替换整个团队的树吗？每一台电脑上的树都会换成它。")
                                   .arg(QDir::toNativeSeparators(path))))
        return;
    FTeam->MoveIn(restored, replace);
    TMsgTools::ShowINfo(tr("已把 %1 移入团队数据库。").arg(QDir::toNativeSeparators(path)));
}

void TDatabaseCommands::actImportExecute()
{
    if (!TMsgTools::QueryMsg(tr("导入数据会覆盖原有数据,请备份先,亲.")))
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
        std::optional<QByteArray> content = readChosenFile(work, path);
        if (!content)
            return;
        std::unique_ptr<TJsonNode> imported = work.Run([&content, &path](TWorkProgress &) {
            QString reason;
            std::unique_ptr<TJsonNode> document = DocumentOfImportFile(*std::exchange(content, std::nullopt), &reason);
            if (!document)
                throw TDatabaseError(
                    QStringLiteral("%1\n%2").arg(QDir::toNativeSeparators(path), reason).toStdString());
            return document;
        });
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
        TMsgTools::ShowINfo(QStringLiteral("%1\n%2").arg(tr("调用失败,似乎数据有问题."), failure));
        return;
    }
    TMsgTools::ShowINfo(QStringLiteral("Import Succeed,Please Restart the program"));
}
