#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>
#include <optional>

class QWidget;
class TConnectionDatabase;
class TLongWork;
class TMasterKey;
class TJsonNode;
class TTeamDesk;

// The commands that change the connection document as a whole: the global settings (saved at
// once; the master password rewrites the file at once), backup (always enciphered, and sealed
// under the master password when one is set), restore (checked first, the replaced file kept, then no save until the
// restart) and import (merged into the document and saved). Reading, checking, enciphering and
// writing large files run on a worker (TLongWork); the document changes on this thread only.
class TDatabaseCommands : public QObject
{
    Q_OBJECT

public:
    TDatabaseCommands(QWidget *owner, TConnectionDatabase &database, QObject *parent = nullptr);

    // With a team database: restores go into it (a move-in while it holds no tree, else the
    // whole team's tree replaced, after a question), and the master password (which protects
    // this desk's database file) is not offered.
    void setTeam(TTeamDesk *team) { FTeam = team; }

    void actSettingExecute();
    void actBackupExecute();
    void actRestoreExecute();
    void actImportExecute();

private:
    // A file chosen in a dialog, or "" when the user cancels.
    QString chooseFileToSave(const QString &folder, const QString &fileName);
    QString chooseFileToOpen();
    // The bytes of a file chosen for a restore or an import; a protected one opened with the
    // current key or the password the user gives for it (its key into key). nullopt when the
    // user cancelled the question.
    std::optional<QByteArray> readChosenFile(TLongWork &work, const QString &path,
                                             std::shared_ptr<const TMasterKey> *key = nullptr);

    void restoreIntoTeam(TLongWork &work, const QString &path, const TJsonNode &restored);

    QWidget *FOwner;
    TConnectionDatabase &FDatabase;
    TTeamDesk *FTeam = nullptr;
};
