// The master password's side of the connection database: the unlock at the load, keeping a
// protected file that cannot be opened where it is, and setting, changing or removing the password.
#include "uDatabase.h"

#include "uDocument.h"
#include "uTranslate.h"

#include <utility>

namespace {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(TConnectionDatabase)
};

} // namespace

bool TConnectionDatabase::unlockDatabaseFile(QByteArray &bytes, QStringList &errors)
{
    try {
        std::optional<TUnlockedVault> unlocked = UnlockVault(bytes, databaseFile(), nullptr, askMasterPassword);
        if (!unlocked) {
            FLoadCancelled = true;
            FQJson = MakeDefaultDocument();
            BlockSaves(Tr::tr("没有输入主密码：程序不读取也不写入数据库文件 %1。").arg(databaseFile()));
            return false;
        }
        FMasterKey = std::move(unlocked->Key);
        bytes = std::move(unlocked->Text);
        return true;
    } catch (const TVaultDamaged &e) {
        keepProtectedFileInPlace(
            Tr::tr("数据库文件 %1 受主密码保护，但无法打开：%2").arg(databaseFile(), QString::fromUtf8(e.what())),
            errors);
        return false;
    }
}

void TConnectionDatabase::keepProtectedFileInPlace(const QString &reason, QStringList &errors)
{
    // Set aside or written over, the file would be lost for good: no other copy opens without
    // its password. The run goes on empty so that a backup can still be restored.
    errors << Tr::tr("%1\n文件保持原样，没有改名，也不会被覆盖；程序以空数据库继续，本次运行不保存任何更改。"
                     "可以用“恢复”从备份恢复，或换上完好的文件后重新启动。")
                  .arg(reason);
    FQJson = MakeDefaultDocument();
    FMasterKey.reset();
    BlockSaves(Tr::tr("数据库文件 %1 无法打开；为免覆盖它，本次运行不保存任何更改。").arg(databaseFile()));
}

void TConnectionDatabase::ChangeMasterPassword(const TSecretBytes *oldPassword, const TSecretBytes *newPassword,
                                               TLongWorkRunner *runner, const TVaultLimits &limits)
{
    if (savesBlocked())
        throw TDatabaseError(FSaveBlockedReason.toStdString());
    if (FMasterKey) {
        bool matches = false;
        if (oldPassword) {
            RunLongJob(runner, Tr::tr("正在核对主密码"), [&] { matches = FMasterKey->IsDerivedFrom(*oldPassword); });
        }
        if (!matches)
            throw TWrongMasterPassword(Tr::tr("原主密码不正确，主密码没有改变。").toStdString());
    }
    std::shared_ptr<const TMasterKey> key;
    if (newPassword)
        RunLongJob(runner, Tr::tr("正在由新的主密码推导密钥"), [&] { key = TMasterKey::Derive(*newPassword, limits); });
    // One atomic write: until its rename the old file stays, under the old password.
    std::shared_ptr<const TMasterKey> previous = std::exchange(FMasterKey, std::move(key));
    try {
        WriteDatabaseFile(*FQJson, runner);
    } catch (...) {
        FMasterKey = std::move(previous);
        throw;
    }
}
