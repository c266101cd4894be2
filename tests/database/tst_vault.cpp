/*
 * Tests the password-sealed database container: sealing on save, unlocking on load, damage
 * detection, limit checks, changing or removing the password, crash safety of the rewrite,
 * protected backups, and the absence of secrets in files and messages. init points VORLA_APPDIR at
 * a fresh temporary directory, so SvrDB.json is read and written there. cleanup removes that
 * directory, or keeps it when the test failed. makeDatabase writes a two-server file and
 * optionally seals it, and load installs a TAnswers prompt before calling LoadDatabase. TAnswers
 * records every question and hands out its passwords in order, returning nullopt once they run
 * out.
 */
#include "uBackup.h"
#include "uCipherDocument.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uEncrypt.h"
#include "uVault.h"

#include "../support/TDocumentOutline.h"
#include "../support/TKillAtSyscall.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <QTest>

#include <sodium.h>

#include <csignal>

namespace {

// The least the derivation accepts: the tests derive many keys, the format is the same.
const TVaultLimits kTestLimits{1, 8192};
const QString kPassword = QStringLiteral("Geheim-密码-42");
const QString kOtherPassword = QStringLiteral("another one");
// The login password stored in each server node; both it and its encoded form are searched for
// later.
const QString kServerPassword = QStringLiteral("server-login-Xy7");

// Wraps the UTF-8 bytes of text as the secret handed to the prompt and to ChangeMasterPassword.
TSecretBytes secret(const QString &text) { return TSecretBytes::Of(text.toUtf8()); }

// Answers the load's questions with the passwords given, one per question, and then cancels.
struct TAnswers
{
    // Consumed from the front, one for each question.
    QStringList Passwords;
    // Every question received, in order, so a test can check the count, the WrongBefore flag and
    // the File asked about.
    QList<TPasswordQuestion> Questions;

    // The lambda captures this, so the TAnswers must outlive every load that uses the returned
    // prompt.
    TPasswordPrompt prompt()
    {
        return [this](const TPasswordQuestion &question) -> std::optional<TSecretBytes> {
            Questions << question;
            // Running out of passwords answers nullopt, which the load treats as a cancel.
            // cancelLeavesEverythingAsItWas relies on this: one wrong password, then nothing.
            if (Passwords.isEmpty())
                return std::nullopt;
            return secret(Passwords.takeFirst());
        };
    }
};

// Rewrites the header's checksum so that the header passes that check with its fields changed.
void resealHeaderChecksum(QByteArray &file)
{
    // Hashes the first 101 bytes into the 16 bytes at offset 101. Tests that edit fields inside
    // those 101 bytes call it so the checksum still matches and the load reaches the check they
    // target.
    crypto_generichash(reinterpret_cast<unsigned char *>(file.data()) + 101, 16,
                       reinterpret_cast<const unsigned char *>(file.constData()), 101, nullptr, 0);
}

} // namespace

class TestVault : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init();
    void cleanup();

    void protectedSaveRoundTrips_data();
    void protectedSaveRoundTrips();
    void wrongPasswordIsAskedAgain();
    void cancelLeavesEverythingAsItWas();
    void damagedContainerStaysWhereAndAsItIs_data();
    void damagedContainerStaysWhereAndAsItIs();
    void absurdLimitsAreRefusedBeforeAnyDerivation_data();
    void absurdLimitsAreRefusedBeforeAnyDerivation();
    void changeNeedsTheOldPassword();
    void rewriteKilledAtEverySystemCall_data();
    void rewriteKilledAtEverySystemCall();
    void protectedBackupRestoresAndImports();
    void noSecretInAnyFileOrMessage();

private:
    // Path of name inside the current test's temporary directory.
    QString file(const QString &name) const { return FDir->filePath(name); }
    QByteArray read(const QString &name) const;
    // A database with two servers, saved, then protected with password (nothing when empty).
    void makeDatabase(bool encryption, const QString &password);
    // Loads the database file with answers; the load's messages.
    QStringList load(TConnectionDatabase &db, TAnswers &answers) const;
    // Lists hidden files too, so a load that left any side file behind would change the list.
    QStringList fileNames() const { return QDir(FDir->path()).entryList(QDir::Files | QDir::Hidden); }

    // Created fresh in init and reset in cleanup, so no test sees another test's files.
    std::unique_ptr<QTemporaryDir> FDir;
};

void TestVault::init()
{
    FDir = std::make_unique<QTemporaryDir>();
    QVERIFY(FDir->isValid());
    // The database locates its files through this variable, so every test works inside its own
    // directory.
    qputenv("VORLA_APPDIR", FDir->path().toUtf8());
}

void TestVault::cleanup()
{
    // A failed test's directory is kept and its path logged for inspection.
    if (QTest::currentTestFailed()) {
        FDir->setAutoRemove(false);
        qWarning("kept %s", qPrintable(FDir->path()));
    }
    FDir.reset();
    qunsetenv("VORLA_APPDIR");
}

QByteArray TestVault::read(const QString &name) const
{
    QFile f(file(name));
    // Returns empty bytes when the file cannot be opened, for example after it was removed.
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void TestVault::makeDatabase(bool encryption, const QString &password)
{
    TConnectionDatabase db;
    TAnswers none;
    // Loading with no answers in an empty directory must produce no message; the servers are then
    // added to that loaded document.
    QCOMPARE(load(db, none), QStringList());
    db.document().findPath("PublicParam.encryption")->setBool(encryption);
    TJsonNode *data = db.document().findPath("Connections.data");
    for (const QString &title : {QStringLiteral("甲服务器"), QStringLiteral("second")}) {
        TJsonNode *server = data->addObject();
        server->setStringOf(DocKey::Key, NewGuid());
        server->setIntOf(DocKey::Type, int(ItemType::Server));
        server->setStringOf(DocKey::Title, title);
        server->setStringOf(DocKey::Server, QStringLiteral("127.0.0.7"));
        server->setStringOf(DocKey::Password, EncodePassword(kServerPassword));
    }
    // The first save is plain. ChangeMasterPassword with a null old password then seals it, using
    // the low test limits so the derivation stays fast.
    db.SaveDatabase(db.document(), false);
    if (!password.isEmpty()) {
        const TSecretBytes typed = secret(password);
        db.ChangeMasterPassword(nullptr, &typed, nullptr, kTestLimits);
    }
}

QStringList TestVault::load(TConnectionDatabase &db, TAnswers &answers) const
{
    // Replaced on every load, so each load asks only the given TAnswers.
    db.askMasterPassword = answers.prompt();
    return db.LoadDatabase();
}

void TestVault::protectedSaveRoundTrips_data()
{
    QTest::addColumn<bool>("encryption");
    QTest::newRow("plain text inside") << false;
    QTest::newRow("enciphered text inside") << true;
}

void TestVault::protectedSaveRoundTrips()
{
    QFETCH(bool, encryption);
    makeDatabase(encryption, kPassword);
    const QByteArray sealed = read("SvrDB.json");
    // A sealed file starts with this magic line instead of JSON.
    QVERIFY(sealed.startsWith("VorlaVault\n"));

    TConnectionDatabase db;
    TAnswers answers{{kPassword}, {}};
    QCOMPARE(load(db, answers), QStringList());
    // One right answer means exactly one question, naming the database file and not flagged as
    // following a wrong answer.
    QCOMPARE(answers.Questions.size(), 1);
    QCOMPARE(answers.Questions.first().File, file("SvrDB.json"));
    QVERIFY(!answers.Questions.first().WrongBefore);
    QVERIFY(db.isProtected());
    QCOMPARE(DocumentOutline(*db.document().find(DocKey::Connections)), QStringLiteral("甲服务器 second"));
    QCOMPARE(db.document().findPath("PublicParam.encryption")->toBool(), encryption);
    // Loading wrote nothing; the text inside is the form the setting asks for.
    QCOMPARE(read("SvrDB.json"), sealed);
    // The master key opens the container itself. Inside is UTF-8 JSON with its mark when the
    // encryption setting is off, and cipher text when it is on, so the two layers stay
    // independent.
    const std::optional<QByteArray> inside = db.masterKey()->Open(sealed);
    QVERIFY(inside);
    QCOMPARE(inside->startsWith("\xEF\xBB\xBF{"), !encryption);
    QCOMPARE(IsCipherText(inside->trimmed()), encryption);

    // Every save seals again under the same key, with a fresh nonce.
    db.SaveDatabase(db.document(), false);
    const QByteArray again = read("SvrDB.json");
    QVERIFY(again.startsWith("VorlaVault\n"));
    // The salt, 16 bytes at offset 21, is unchanged because the key is the same. The nonce, 24
    // bytes at offset 37, must differ on every save.
    QCOMPARE(again.mid(21, 16), sealed.mid(21, 16));  // salt
    QVERIFY(again.mid(37, 24) != sealed.mid(37, 24)); // nonce
    QVERIFY(db.masterKey()->Open(again));
}

void TestVault::wrongPasswordIsAskedAgain()
{
    makeDatabase(false, kPassword);
    TConnectionDatabase db;
    // The empty answer counts as a wrong password, not a cancel, so three questions come. The
    // second and third are flagged WrongBefore.
    TAnswers answers{{kOtherPassword, QString(), kPassword}, {}};
    QCOMPARE(load(db, answers), QStringList());
    QCOMPARE(answers.Questions.size(), 3);
    QVERIFY(!answers.Questions[0].WrongBefore);
    QVERIFY(answers.Questions[1].WrongBefore);
    QVERIFY(answers.Questions[2].WrongBefore);
    QCOMPARE(DocumentOutline(*db.document().find(DocKey::Connections)), QStringLiteral("甲服务器 second"));
}

void TestVault::cancelLeavesEverythingAsItWas()
{
    makeDatabase(true, kPassword);
    const QByteArray sealed = read("SvrDB.json");
    const QStringList before = fileNames();
    TConnectionDatabase db;
    // One wrong password, then the second question gets nullopt, which cancels the load.
    TAnswers answers{{kOtherPassword}, {}};
    load(db, answers);
    QCOMPARE(answers.Questions.size(), 2);
    // A cancelled load leaves the database unprotected with saves blocked. Even a forced save
    // throws, and neither the file's bytes nor the directory listing change.
    QVERIFY(db.loadCancelled());
    QVERIFY(!db.isProtected());
    QVERIFY(db.savesBlocked());
    QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.SaveDatabase(db.document(), true));
    QCOMPARE(read("SvrDB.json"), sealed);
    QCOMPARE(fileNames(), before);
}

void TestVault::damagedContainerStaysWhereAndAsItIs_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<int>("at");
    QTest::addColumn<bool>("asksPassword"); // the damage shows only after the derivation
    QTest::addColumn<QString>("said");

    // Each row gives the kind of damage, an offset (negative counts back from the end), whether a
    // password question must come first, and a message fragment.
    QTest::newRow("cut inside the magic line") << "cut" << 5 << false << "不完整";
    QTest::newRow("cut inside the header") << "cut" << 100 << false << "不完整";
    QTest::newRow("cut after the header") << "cut" << 117 << false << "不完整";
    QTest::newRow("cut inside the body") << "cut" << 200 << false << "不完整";
    QTest::newRow("last byte missing") << "cut" << -1 << false << "不完整";
    // Flips inside the checksum-covered header are caught before any question is asked.
    QTest::newRow("flip in the version") << "flip" << 11 << false << "文件头已损坏";
    QTest::newRow("flip in the passes") << "flip" << 13 << false << "文件头已损坏";
    QTest::newRow("flip in the memory") << "flip" << 19 << false << "文件头已损坏";
    QTest::newRow("flip in the salt") << "flip" << 30 << false << "文件头已损坏";
    QTest::newRow("flip in the nonce") << "flip" << 40 << false << "文件头已损坏";
    QTest::newRow("flip in the body size") << "flip" << 61 << false << "文件头已损坏";
    QTest::newRow("flip in the key check") << "flip" << 80 << false << "文件头已损坏";
    QTest::newRow("flip in the checksum") << "flip" << 110 << false << "文件头已损坏";
    // Flips in the body or tag pass the header checks and show up only when authentication fails
    // after the derivation, so exactly one question comes first.
    QTest::newRow("flip in the first body byte") << "flip" << 117 << true << "完整性验证";
    QTest::newRow("flip in the body") << "flip" << 300 << true << "完整性验证";
    QTest::newRow("flip in the tag") << "flip" << -3 << true << "完整性验证";
    // Writes 2 into the version at offset 11 and reseals the checksum, so the header passes its
    // check and the refusal comes from the version alone.
    QTest::newRow("newer version, header intact") << "version" << 0 << false << "版本是 2";
}

void TestVault::damagedContainerStaysWhereAndAsItIs()
{
    QFETCH(QString, damage);
    QFETCH(int, at);
    QFETCH(bool, asksPassword);
    QFETCH(QString, said);
    makeDatabase(false, kPassword);
    QByteArray bytes = read("SvrDB.json");
    // For example, -1 gives size-1, so cut drops the last byte, and -3 flips the third byte from
    // the end.
    const qsizetype position = at < 0 ? bytes.size() + at : at;
    if (damage == "cut") {
        bytes.truncate(position);
    } else if (damage == "flip") {
        // XOR with 0x04 flips a single bit.
        bytes[position] = char(bytes[position] ^ 0x04);
    } else {
        qToLittleEndian<quint16>(2, bytes.data() + 11);
        resealHeaderChecksum(bytes);
    }
    {
        QFile f(file("SvrDB.json"));
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // Taken after the damaged file is written, so the check below shows the load set nothing aside
    // and created nothing.
    const QStringList before = fileNames();

    TConnectionDatabase db;
    TAnswers answers{{kPassword}, {}};
    const QStringList errors = load(db, answers);
    // Header damage asks nothing; body damage asks once.
    QCOMPARE(answers.Questions.size(), asksPassword ? 1 : 0);
    QCOMPARE(errors.size(), 1);
    QVERIFY2(errors.first().contains(said), qPrintable(errors.first()));
    // The message names the damaged file.
    QVERIFY2(errors.first().contains(file("SvrDB.json")), qPrintable(errors.first()));
    // Damage is not a cancel, yet it blocks saves just the same.
    QVERIFY(!db.loadCancelled());
    QVERIFY(db.savesBlocked());
    QVERIFY_THROWS_EXCEPTION(TDatabaseError, db.SaveDatabase(db.document(), true));
    // Not set aside, not written over: the same name, the same bytes, nothing beside it.
    QCOMPARE(read("SvrDB.json"), bytes);
    QCOMPARE(fileNames(), before);
}

void TestVault::absurdLimitsAreRefusedBeforeAnyDerivation_data()
{
    // Each row gives the passes and the memory in KiB that are written into the header at offsets
    // 13 and 17.
    QTest::addColumn<quint32>("passes");
    QTest::addColumn<quint32>("memoryKiB");
    QTest::newRow("four billion passes") << quint32(0xFFFFFFFF) << quint32(8);
    QTest::newRow("four TiB of memory") << quint32(1) << quint32(0xFFFFFFFF);
    QTest::newRow("both at the top") << quint32(0xFFFFFFFF) << quint32(0xFFFFFFFF);
    // Ten passes and 1 GiB are each acceptable alone, but the pair is refused.
    QTest::newRow("each allowed, together too much") << quint32(10) << quint32(1024 * 1024);
    QTest::newRow("no pass") << quint32(0) << quint32(64);
    QTest::newRow("less memory than Argon2id takes") << quint32(1) << quint32(1);
}

void TestVault::absurdLimitsAreRefusedBeforeAnyDerivation()
{
    QFETCH(quint32, passes);
    QFETCH(quint32, memoryKiB);
    makeDatabase(false, kPassword);
    QByteArray bytes = read("SvrDB.json");
    qToLittleEndian(passes, bytes.data() + 13);
    qToLittleEndian(memoryKiB, bytes.data() + 17);
    // The header is resealed so its checksum passes and only the limit check can refuse it.
    resealHeaderChecksum(bytes);

    QString reason;
    // The KiB value is widened to 64 bits before scaling to bytes, so 0xFFFFFFFF times 1024 cannot
    // overflow.
    QVERIFY(!AreAcceptableVaultLimits({passes, quint64(memoryKiB) * 1024}, &reason));
    QVERIFY_THROWS_EXCEPTION(TVaultDamaged, ReadVaultHeader(bytes));
    // No question, hence no derivation: the prompt is what every derivation needs first.
    int questions = 0;
    const TPasswordPrompt prompt = [&questions](const TPasswordQuestion &) -> std::optional<TSecretBytes> {
        ++questions;
        return secret(kPassword);
    };
    try {
        // Given no key, only the prompt could open the container; the count below shows it was
        // never called.
        UnlockVault(bytes, QStringLiteral("file"), nullptr, prompt);
        QFAIL("opened a header with absurd limits");
    } catch (const TVaultDamaged &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QStringLiteral("超出本程序接受的范围")), e.what());
    }
    QCOMPARE(questions, 0);
}

void TestVault::changeNeedsTheOldPassword()
{
    makeDatabase(false, kPassword);
    const QByteArray sealed = read("SvrDB.json");
    TConnectionDatabase db;
    TAnswers answers{{kPassword}, {}};
    QCOMPARE(load(db, answers), QStringList());
    const TSecretBytes wrong = secret(kOtherPassword);
    const TSecretBytes next = secret(QStringLiteral("next"));
    // A wrong old password throws, and so does a null old password on a protected database. In
    // both cases the file stays byte for byte the same.
    QVERIFY_THROWS_EXCEPTION(TWrongMasterPassword, db.ChangeMasterPassword(&wrong, &next, nullptr, kTestLimits));
    QVERIFY_THROWS_EXCEPTION(TWrongMasterPassword, db.ChangeMasterPassword(nullptr, nullptr, nullptr, kTestLimits));
    QCOMPARE(read("SvrDB.json"), sealed);

    // Removed: the file is what it was before the password, and opens without a question.
    const TSecretBytes right = secret(kPassword);
    // The right old password with a null new one removes the seal, leaving plain JSON with its
    // UTF-8 mark.
    db.ChangeMasterPassword(&right, nullptr, nullptr, kTestLimits);
    QVERIFY(!db.isProtected());
    QVERIFY(read("SvrDB.json").startsWith("\xEF\xBB\xBF{"));
    TConnectionDatabase plain;
    TAnswers none;
    QCOMPARE(load(plain, none), QStringList());
    QCOMPARE(none.Questions.size(), 0);
    QCOMPARE(DocumentOutline(*plain.document().find(DocKey::Connections)), QStringLiteral("甲服务器 second"));
}

void TestVault::rewriteKilledAtEverySystemCall_data()
{
    QTest::addColumn<QString>("from");
    QTest::addColumn<QString>("to");
    QTest::addColumn<bool>("encryption");
    // An empty string stands for no password: set seals a plain file, and remove unseals a sealed
    // one.
    QTest::newRow("set") << QString() << kPassword << false;
    QTest::newRow("change") << kPassword << kOtherPassword << false;
    QTest::newRow("change, enciphered inside") << kPassword << kOtherPassword << true;
    QTest::newRow("remove") << kPassword << QString() << false;
}

void TestVault::rewriteKilledAtEverySystemCall()
{
    QFETCH(QString, from);
    QFETCH(QString, to);
    QFETCH(bool, encryption);
    makeDatabase(encryption, from);
    const QByteArray original = read("SvrDB.json");

    // Loads the file and makes both secrets before calling start. A failed load returns 90, a code
    // distinct from the 0 of a completed change.
    const auto rewrite = [&](const std::function<void()> &start) {
        TConnectionDatabase db;
        TAnswers answers{{from}, {}};
        if (!load(db, answers).isEmpty())
            return 90;
        const TSecretBytes oldPassword = secret(from);
        const TSecretBytes newPassword = secret(to);
        start();
        db.ChangeMasterPassword(from.isEmpty() ? nullptr : &oldPassword, to.isEmpty() ? nullptr : &newPassword, nullptr,
                                kTestLimits);
        return 0;
    };
    // What the file holds now: 0 the old file, 1 the new one; -1 neither.
    const auto state = [&]() {
        const QByteArray bytes = read("SvrDB.json");
        for (const QString &password : {from, to}) {
            TConnectionDatabase db;
            TAnswers answers{{password}, {}};
            const bool sealed = IsVaultFile(bytes);
            // A password is tried only if the file is sealed exactly when the password is
            // non-empty. The load must also report nothing and not be cancelled.
            if (sealed != !password.isEmpty() || !load(db, answers).isEmpty() || db.loadCancelled())
                continue;
            // A file that opens but holds other content counts as neither the old file nor the new
            // one.
            if (DocumentOutline(*db.document().find(DocKey::Connections)) != QStringLiteral("甲服务器 second"))
                return -1;
            return password == from ? 0 : 1;
        }
        return -1;
    };

    // With 0, the rewrite runs to the end; its result gives the exit code and the total number of
    // system calls.
    const TChildEnd whole = RunKilledAtSyscall(0, rewrite);
    QCOMPARE(whole.Code, 0);
    QVERIFY(whole.Syscalls > 5);
    qInfo("the rewrite makes %d system calls", whole.Syscalls);
    int oldOnes = 0;
    int newOnes = 0;
    // Each pass restores the original file with owner read and write permissions, kills the
    // rewrite at call n, and requires the file to be either the old or the new one.
    for (int n = 1; n <= whole.Syscalls; ++n) {
        QFile::remove(file("SvrDB.json"));
        {
            QFile f(file("SvrDB.json"));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(original);
        }
        QFile::setPermissions(file("SvrDB.json"), QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        const TChildEnd end = RunKilledAtSyscall(n, rewrite);
        QVERIFY2(end.Killed, qPrintable(QStringLiteral("call %1 of %2: not reached").arg(n).arg(whole.Syscalls)));
        const int held = state();
        QVERIFY2(held >= 0,
                 qPrintable(QStringLiteral("killed at call %1 of %2: neither file").arg(n).arg(whole.Syscalls)));
        (held == 0 ? oldOnes : newOnes) += 1;
    }
    // The kill reached both sides of the rename.
    QVERIFY(oldOnes > 0);
    QVERIFY(newOnes > 0);
}

void TestVault::protectedBackupRestoresAndImports()
{
    makeDatabase(false, kPassword);
    TConnectionDatabase db;
    TAnswers answers{{kPassword}, {}};
    QCOMPARE(load(db, answers), QStringList());
    const QString backup = file("made-with-the-first.bak");
    // The backup is sealed under the current key and written beside the database file.
    WriteFileAtomically(backup, BackupFileOf(db.document(), db.masterKey().get()));
    const QByteArray backupBytes = read("made-with-the-first.bak");
    QVERIFY(IsVaultFile(backupBytes));

    // A restore or an import of the container itself is told it needs the password.
    QString reason;
    // The sealed bytes are refused both as a backup and as an import file, with a reason that
    // mentions the master password.
    QVERIFY(!DocumentOfBackup(backupBytes, &reason));
    QVERIFY2(reason.contains(QStringLiteral("主密码")), qPrintable(reason));
    QVERIFY(!DocumentOfImportFile(backupBytes, &reason));
    QVERIFY2(reason.contains(QStringLiteral("主密码")), qPrintable(reason));

    // The current key opens what it sealed: no question.
    int questions = 0;
    const TPasswordPrompt never = [&questions](const TPasswordQuestion &) -> std::optional<TSecretBytes> {
        ++questions;
        return std::nullopt;
    };
    // The current key is tried first and opens the backup, so the prompt is never called.
    std::optional<TUnlockedVault> opened = UnlockChosenFile(ReadChosenFile(backup), backup, db.masterKey(), never);
    QVERIFY(opened);
    QCOMPARE(questions, 0);
    QVERIFY(DocumentOfBackup(opened->Text, &reason));

    // After a change the backup keeps its password: the new key does not open it, its own does.
    const TSecretBytes oldPassword = secret(kPassword);
    const TSecretBytes newPassword = secret(kOtherPassword);
    // The change leaves the backup's bytes as they were.
    db.ChangeMasterPassword(&oldPassword, &newPassword, nullptr, kTestLimits);
    QCOMPARE(read("made-with-the-first.bak"), backupBytes);
    // The new key fails, so the prompt is asked once; it answers nullopt, and the result is empty.
    QVERIFY(!UnlockChosenFile(backupBytes, backup, db.masterKey(), never));
    QCOMPARE(questions, 1);
    // The first answer is wrong, so the second question comes flagged WrongBefore.
    TAnswers typed{{kOtherPassword, kPassword}, {}};
    opened = UnlockChosenFile(backupBytes, backup, db.masterKey(), typed.prompt());
    QVERIFY(opened);
    QCOMPARE(typed.Questions.size(), 2);
    QVERIFY(typed.Questions[1].WrongBefore);
    // The question names the file with native separators.
    QCOMPARE(typed.Questions[0].File, QDir::toNativeSeparators(backup));

    // Import: the opened text is an import file like any other.
    QVERIFY(DocumentOfImportFile(opened->Text, &reason));

    // Restore: the restored file is sealed under the current key; the replaced one is kept whole.
    const QByteArray current = read("SvrDB.json");
    std::unique_ptr<TJsonNode> restored = DocumentOfBackup(opened->Text, &reason);
    // The restore seals under the current key. KeptCopy holds the bytes of the file it replaced.
    const TRestoredFile put = PutRestoredDatabase(*restored, db.databaseFile(), nullptr, db.masterKey());
    QFile kept(put.KeptCopy);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), current);
    TConnectionDatabase after;
    // The restored file opens with the new password after one question.
    TAnswers next{{kOtherPassword}, {}};
    QCOMPARE(load(after, next), QStringList());
    QCOMPARE(next.Questions.size(), 1);
    QCOMPARE(DocumentOutline(*after.document().find(DocKey::Connections)), QStringLiteral("甲服务器 second"));

    // A damaged backup is said to be so, with its name.
    QByteArray damaged = backupBytes;
    // Byte 50 lies in the nonce, inside the header. The load reports the damage as a
    // TDatabaseError whose message includes the backup's native path.
    damaged[50] = char(damaged[50] ^ 1);
    try {
        UnlockChosenFile(damaged, backup, db.masterKey(), never);
        QFAIL("opened a damaged backup");
    } catch (const TDatabaseError &e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(QDir::toNativeSeparators(backup)), e.what());
    }
}

void TestVault::noSecretInAnyFileOrMessage()
{
    makeDatabase(false, kPassword);
    QStringList messages;
    {
        TConnectionDatabase db;
        TAnswers answers{{kOtherPassword, kPassword}, {}};
        messages << load(db, answers);
        // Notices are collected too, so messages sent outside the load's return value are searched
        // as well.
        db.notice = [&messages](const QString &message) { messages << message; };
        WriteFileAtomically(file("bak.bak"), BackupFileOf(db.document(), db.masterKey().get()));
        const TSecretBytes wrong = secret(kOtherPassword);
        const TSecretBytes right = secret(kPassword);
        const TSecretBytes next = secret(kOtherPassword);
        // A wrong old password throws, and its message is collected.
        try {
            db.ChangeMasterPassword(&wrong, &next, nullptr, kTestLimits);
        } catch (const std::exception &e) {
            messages << QString::fromUtf8(e.what());
        }
        // The password becomes kOtherPassword, and the file is saved under it.
        db.ChangeMasterPassword(&right, &next, nullptr, kTestLimits);
        db.SaveDatabase(db.document(), false);
    }
    QByteArray damaged = read("SvrDB.json");
    // Byte 200 lies in the body, so the next load asks once, fails authentication and returns a
    // message to search.
    damaged[200] = char(damaged[200] ^ 1);
    QFile::remove(file("SvrDB.json"));
    {
        QFile f(file("SvrDB.json"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(damaged);
    }
    {
        TConnectionDatabase db;
        TAnswers answers{{kOtherPassword}, {}};
        messages << load(db, answers);
    }
    QVERIFY(!messages.isEmpty());

    // The list holds both passwords in UTF-8, kPassword's raw in-memory UTF-16 bytes, the server
    // password plain and encoded, the server address, and a server title. The last two show that
    // the document's content is sealed as well.
    const QList<QByteArray> secrets{kPassword.toUtf8(),
                                    kOtherPassword.toUtf8(),
                                    QByteArray(reinterpret_cast<const char *>(kPassword.utf16()), kPassword.size() * 2),
                                    kServerPassword.toUtf8(),
                                    EncodePassword(kServerPassword).toUtf8(),
                                    QByteArray("127.0.0.7"),
                                    QStringLiteral("甲服务器").toUtf8()};
    QDirIterator files(FDir->path(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    int searched = 0;
    while (files.hasNext()) {
        QFile f(files.next());
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        for (const QByteArray &secretText : secrets)
            QVERIFY2(!bytes.contains(secretText), qPrintable(f.fileName() + " holds " + secretText));
        ++searched;
    }
    // Only the database file and the backup exist; the rewrites and the failed load left no other
    // file behind.
    QCOMPARE(searched, 2); // the database file and the backup
    // Messages are searched only for the passwords, not for the address or title.
    for (const QString &message : messages) {
        for (const QString &text : {kPassword, kOtherPassword, kServerPassword})
            QVERIFY2(!message.contains(text), qPrintable(message));
    }
}

QTEST_GUILESS_MAIN(TestVault)
#include "tst_vault.moc"
