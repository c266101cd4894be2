#pragma once

#include "TJsonNode.h"
#include "uVault.h"
#include "uWorkProgress.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>
#include <stdexcept>

// A save or read of the database file that failed; what() is a message for the user.
class TDatabaseError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// The connection database: owns the connection document for the whole run, writes it whole to
// SvrDB.json after every change, and runs the start-up load (finding, converting or creating
// the document). GUI-free; the main window owns one and fills the tree-building seam.
class TConnectionDatabase
{
public:
    TConnectionDatabase();
    ~TConnectionDatabase();

    // The connection document; empty until the load has run.
    TJsonNode &document() { return *FQJson; }
    const TJsonNode &document() const { return *FQJson; }

    // While set, only forced saves write the file (the start-up load sets it).
    bool isLoading() const { return FLoad; }
    void setLoading(bool loading) { FLoad = loading; }

    // Last step of the load: builds the tree from the finished document while the load flag
    // is still set. Errors it raises reach the caller of LoadDatabase.
    std::function<void(TJsonNode &document)> buildTree;

    // Where the document goes instead of the file, when set (the team database): every save that
    // would write the file calls it; what it throws reaches the saver as a failed file save does.
    std::function<void(const TJsonNode &document)> saveElsewhere;

    // Something the user should know about a save that nevertheless succeeded (texts the
    // enciphered form cannot keep, a file made private). Told once per distinct message.
    std::function<void(const QString &message)> notice;

    // Asked during the load for the master password of a protected database file, again after a
    // wrong one; nullopt (the user cancelled) ends the load with nothing written (loadCancelled).
    TPasswordPrompt askMasterPassword;
    bool loadCancelled() const { return FLoadCancelled; }

    // The key of the master password, while one protects the file: every save writes the
    // container under it. Derived once, at the unlock or when the password is set.
    const std::shared_ptr<const TMasterKey> &masterKey() const { return FMasterKey; }
    bool isProtected() const { return bool(FMasterKey); }
    // Sets, changes or removes the master password and rewrites the file at once, atomically:
    // the old file under the old password stays until the new one is complete. oldPassword must
    // open the current key while one is set (else TWrongMasterPassword); a null newPassword
    // removes the protection. A failed rewrite throws TDatabaseError and changes nothing.
    void ChangeMasterPassword(const TSecretBytes *oldPassword, const TSecretBytes *newPassword,
                              TLongWorkRunner *runner = nullptr, const TVaultLimits &limits = DefaultVaultLimits());

    QString databaseFile() const;

    // Writes doc whole to SvrDB.json, plain or enciphered as PublicParam.encryption says.
    // Does nothing while loading unless forced. Atomic: a failed save leaves the old file as it
    // was and throws TDatabaseError; the document in memory keeps the change. With a runner, a
    // large document is formatted in slices and enciphered and written on its worker.
    void SaveDatabase(const TJsonNode &doc, bool force, TLongWorkRunner *runner = nullptr);
    // Writes doc to SvrDB.json as SaveDatabase does, plain or enciphered as doc's own
    // PublicParam.encryption says, whatever the load flag and a block of saves.
    void WriteDatabaseFile(const TJsonNode &doc, TLongWorkRunner *runner = nullptr);
    // From now on every save, forced or not, throws TDatabaseError(reason) and leaves the file
    // alone (after a restore, the restored file must survive until the restart).
    void BlockSaves(const QString &reason) { FSaveBlockedReason = reason; }
    bool savesBlocked() const { return !FSaveBlockedReason.isEmpty(); }
    // Replaces doc's content with the content of SvrDB.json (UTF-8, or UTF-16 with its byte-order
    // mark). Throws TDatabaseError when the file cannot be read or holds neither JSON nor
    // decipherable JSON; the message never quotes deciphered text.
    void ReadDatabaseFile(TJsonNode &doc) const;

    // The start-up load. Never throws for a bad file: what went wrong comes back as messages for
    // the user (empty when all went well), and the document is always usable afterwards.
    QStringList LoadDatabase();

    // Turns the current document, in the old group-list form, into a current document, writes
    // it and reads it back. The member named "*" holds the servers of no group.
    void ConvertOldList();
    // Builds the old group-list form from SvrList.ini and converts it.
    void ImportIniList();
    // First top-level member with exactly this name, or nullptr.
    TJsonNode *FindRootMember(const QString &name) const;

private:
    class TLoadFlagGuard;

    void loadFromDatabaseFile(QStringList &errors);
    bool unlockDatabaseFile(QByteArray &bytes, QStringList &errors);
    void keepProtectedFileInPlace(const QString &reason, QStringList &errors);
    void loadFromOldJsonList(QStringList &errors);
    void loadFromIniList(QStringList &errors);
    void makeDefaultDocument(QStringList &errors);
    void repairRoots(QStringList &errors);
    void orderRoots();
    void addMissingParameters(QStringList &errors);
    void forcedSave(QStringList &errors);
    QString keepUnreadableFileAside(const QString &reason);
    void convertOldList(const TJsonNode *noGroupList);
    void tell(const QString &message);

    std::unique_ptr<TJsonNode> FQJson;
    bool FLoad = false;
    // Set by a failed conversion: the load writes nothing, so the next start tries again.
    bool FNoWriteAtLoad = false;
    // Size of the last formatted text: about the size of the next, for its progress.
    qsizetype FLastTextSize = 0;
    QString FSaveBlockedReason;
    QStringList FToldNotices;
    std::shared_ptr<const TMasterKey> FMasterKey;
    bool FLoadCancelled = false;
};

// A master password that does not open the current key.
class TWrongMasterPassword : public TDatabaseError
{
public:
    using TDatabaseError::TDatabaseError;
};

// The document of a database file's bytes (UTF-8, or UTF-16 by its mark; plain or enciphered
// JSON) into doc. A container is opened with key. Throws TDatabaseError naming path; the
// message never quotes deciphered text.
void ReadDatabaseText(const QByteArray &bytes, const QString &path, TJsonNode &doc, const TMasterKey *key = nullptr);

// The database file of a document, made in two parts: the constructor formats the document
// (where the document is owned: it reads it; in slices through runner when one is given, the
// progress measured against expectedSize);
// Write enciphers the text when the document's PublicParam.encryption asks for it, seals that in
// the container when a master key is given, and writes the file atomically, on any thread.
class TDatabaseFileWrite
{
public:
    TDatabaseFileWrite(const TJsonNode &doc, QString path, qsizetype expectedSize = 0,
                       TLongWorkRunner *runner = nullptr, std::shared_ptr<const TMasterKey> key = {});
    // Throws TDatabaseError naming the file and the system's reason; the old file stays whole.
    void Write();

    qsizetype formattedSize() const { return FFormattedSize; }
    // Levels of arrays and objects of the document (JsonDepth).
    int depth() const { return FDepth; }
    // After Write: whether some text became "?" in the enciphered form (ItemsWithTextOutsideAnsi
    // of the document say which items), and whether the replaced file was open to others.
    bool lostText() const { return FLostText; }
    bool wasReadableByOthers() const { return FWasReadableByOthers; }

private:
    QString FPath;
    QList<QByteArray> FText;
    std::shared_ptr<const TMasterKey> FKey;
    bool FEncipher = false;
    qsizetype FFormattedSize = 0;
    int FDepth = 0;
    bool FLostText = false;
    bool FWasReadableByOthers = false;
};

// Writes pieces one after the other to path atomically, as WriteFileAtomically below.
void WriteFileAtomically(const QString &path, const QList<QByteArray> &pieces);
// Writes head and content to path atomically: a temporary file in the same folder, flushed and
// renamed over the old one, readable by its owner only (the files hold logins). Throws
// TDatabaseError naming the file and the system's reason; the old file then stays whole.
void WriteFileAtomically(const QString &path, const QByteArray &head, const QByteArray &content);

// Removes the temporary files that saves of path (WriteFileAtomically) left behind when they were
// ended between writing and renaming (a kill): path + "." + six letters, in path's folder, private
// as every save makes them, and last changed before since, so no save under way loses its file.
void RemoveStaleSaveFiles(const QString &path, const QDateTime &since);

// Whether the file exists and others than its owner may read or write it.
bool IsReadableByOthers(const QString &path);

// Text of SvrList.json as UTF-8: by its byte-order mark (UTF-8, UTF-16), else UTF-8 when the
// bytes are valid UTF-8, else the ANSI code page.
QByteArray DecodeOldListText(const QByteArray &bytes);

// Whether a document is in the current form rather than the old group-list form: its server
// root is an object of the server-root kind (an old list's groups are arrays, whatever their name).
bool IsCurrentDocument(const TJsonNode &document);
