#pragma once

#include "uVault.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>

class TJsonNode;
class TUndoLog;
class TWorkProgress;

// Backup, restore and import of whole connection documents. GUI-free: the main window's
// commands choose the files and show the outcome.

// The backup file's content: the formatted document enciphered with the default key, as one
// hexadecimal line ended by CR LF, whatever the encryption setting.
QByteArray BackupFileContent(const TJsonNode &document);

// Whether a parsed text is a connection document: an object with the server root as an
// object member holding a data array.
bool IsConnectionDocument(const TJsonNode &document);

// The document of a file chosen for a restore, checked: a backup (the enciphered form), or a
// database file in either of its forms (plain JSON, or enciphered), so that a restore is undone
// by restoring the copy it kept. nullptr and a reason for the user when it holds no connection
// document: that it is neither, and why in words. Reasons give positions, never the file's text
// (it holds logins).
std::unique_ptr<TJsonNode> DocumentOfBackup(const QByteArray &fileContent, QString *reason);

// The document of an import file, read by its byte-order mark (or as UTF-8 when valid, else in
// the ANSI code page), as plain JSON or else as enciphered text; nullptr and a reason (positions,
// never the file's text) when it is JSON in neither form or holds none of the parts an import
// takes (Connections, ID Cards, PublicParam).
std::unique_ptr<TJsonNode> DocumentOfImportFile(const QByteArray &fileContent, QString *reason = nullptr);

// The files of restore and import, read and checked where they may take long: on any thread,
// touching no document in memory. Both throw TDatabaseError naming the file and the system's
// reason when it cannot be read; the user may cancel them (TWorkCancelled).
// ReadChosenFile: the file's bytes, as they are.
QByteArray ReadChosenFile(const QString &path, TWorkProgress *progress = nullptr);
// ReadBackupFile: DocumentOfBackup of the file (nullptr and reason when it is none).
std::unique_ptr<TJsonNode> ReadBackupFile(const QString &path, QString *reason, TWorkProgress *progress = nullptr);
// ReadImportedDocument: DocumentOfImportFile of the file; throws TDatabaseError naming the file
// and saying why when it is none.
std::unique_ptr<TJsonNode> ReadImportedDocument(const QString &path, TWorkProgress *progress = nullptr);

// The text of a chosen file that a master password protects: opened with known when that is
// its key, else with the passwords prompt gives until one opens it (on the calling thread).
// nullopt when the user cancelled; throws TDatabaseError naming the file when it is damaged.
// DocumentOfBackup and DocumentOfImportFile take the text; given the container itself they
// say that it is protected.
std::optional<TUnlockedVault> UnlockChosenFile(const QByteArray &content, const QString &path,
                                               const std::shared_ptr<const TMasterKey> &known,
                                               const TPasswordPrompt &prompt);

// The backup of a document: BackupFileContent, sealed under key when one is given.
QList<QByteArray> BackupFileOf(const TJsonNode &document, const TMasterKey *key, QStringList *lossyItems = nullptr);

// AppDir + "bak", where backups and the copies kept by a restore go: made when missing, and its
// owner's alone (the files hold logins). Throws TDatabaseError naming the step that failed
// (making the folder, or closing it to others) and the system's reason.
QString MakeBackupFolder();

// Puts a restored document in place of the database file at databaseFile: the file it replaces
// is first kept in the backup folder as "SvrDB.json.<time>.bak" (KeptCopy, byte for byte: a
// protected file keeps its password), then the document is written, plain or enciphered as its
// own encryption setting asks, in the container under key when one is given. On any thread: nothing in
// memory but restored is touched. Throws TDatabaseError saying that nothing was restored, which
// step failed and the system's reason; the database file is then as it was.
struct TRestoredFile
{
    QString KeptCopy;       // empty when there was no database file to keep
    QStringList LossyItems; // items whose text the enciphered form could not keep
};
TRestoredFile PutRestoredDatabase(const TJsonNode &restored, const QString &databaseFile,
                                  TWorkProgress *progress = nullptr, std::shared_ptr<const TMasterKey> key = {});

// The entry of the server root's data with exactly this key, or nullptr (top level only).
TJsonNode *FindTopItemByKey(const TJsonNode &document, const QString &key);
// The first entry of item's data array with exactly this key, or nullptr.
TJsonNode *FindDataItemByKey(const TJsonNode &item, const QString &key);

// Merges an imported document into current: unknown top-level folders and servers are
// appended whole, known folders get the servers they lack, unknown ID cards are appended,
// and six device and console switches of PublicParam are taken over (false when absent).
// Nothing that exists is overwritten; keys are compared exactly, within the array concerned.
// The entries that go in are moved out of imported, not copied; what stays there is left to the
// caller. Every change goes into changes, also those made before an exception.
void MergeImportedDocument(TJsonNode &current, TJsonNode &imported, TUndoLog &changes);
