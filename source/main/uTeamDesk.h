#pragma once

#include "uTeamMirror.h"
#include "uTeamStore.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>

class TConnectionDatabase;
class TJsonNode;

// This desk's place in a team that shares one connection tree on a PostgreSQL server: loads the
// team's document into the program's document, writes what every save changed item by item
// (asking the user when another desk changed the same item meanwhile), takes in the other desks'
// changes as they come, and keeps the tree read-only, saying why, while the server cannot be
// reached or the database user may only read. The last document seen is kept on this desk, owner-
// only, and shown read-only when the server cannot be reached at start.
class TTeamDesk : public QObject
{
    Q_OBJECT
public:
    enum class TConflictChoice { Theirs, Mine, Both };

    explicit TTeamDesk(TConnectionDatabase &database, QObject *parent = nullptr);
    ~TTeamDesk() override;

    // Asked when the server wants a password that the address, the password file and the
    // environment did not give; nullopt: the user cancelled.
    std::function<std::optional<QString>(const QString &server)> askPassword;
    // Asked when a save meets another desk's change of the same item; title names the item.
    std::function<TConflictChoice(const TTeamConflict &conflict, const QString &title)> askConflict;
    // Shows changes the document took in (another desk's, a conflict settled their way): the
    // items added, changed, moved and removed (taken out of the document, alive until it returns).
    std::function<void(TTeamApplied &applied)> showChanges;

    // Loads the team database at address into the database's document and builds the tree
    // (the database's buildTree). Returns what the user is to be told: a malformed address, a
    // server that cannot be reached (with the copy shown instead), a read-only user.
    QStringList Start(const QString &address);

    // Writes the document's changes (the database's saves come here). Throws TDatabaseError when
    // they cannot be written; the document keeps them, and they are written once the server is
    // back.
    void Save();

    // Copies a document (a database file's or a backup's) into the team database, when it holds
    // no folder, server or ID card yet, or replacing the whole tree (a restore, for every desk);
    // the tree shows it then. Throws TDatabaseError.
    void MoveIn(const TJsonNode &document, bool replace = false);
    // Whether the team's tree holds any folder, server or ID card.
    bool hasTree() const;

    // Writes the copy kept on this desk now if a change is not in it yet (the program ends).
    void KeepCopyNow();

    bool isReadOnly() const { return !readOnlyReason().isEmpty(); }
    // Why the tree is read-only, in the user's words; empty while it is writable.
    QString readOnlyReason() const;
    // What the server or the network said about it, when anything (for a tooltip); may be long.
    QString readOnlyDetail() const { return FDetail; }
    QString copyPath() const { return FCopyPath; }
    TTeamStore &store() { return FStore; }

Q_SIGNALS:
    void readOnlyChanged();

private:
    void startOffline(const QString &why, QStringList &messages);
    bool openStore();
    void buildTree(QStringList &messages);
    // Why a connected desk is read-only (a user who may only read); empty while it may write.
    QString readOnlyUserReason() const;
    void onOpened();
    void onLost(const QString &message);
    void onReconnected();
    void onItemsChanged(const QList<TTeamItemRow> &rows, const QStringList &deleted);
    void takeHeldChanges();
    void resync();
    void settle(const TTeamConflict &conflict);
    void takeTheirs(const QString &id);
    void show(TTeamApplied &applied);
    void keepCopySoon();
    void writeCopy();
    void setReason(const QString &reason, const QString &detail = QString());

    TConnectionDatabase &FDatabase;
    TTeamStore FStore;
    TTeamMirror FMirror;
    QString FCopyPath;
    QTimer FCopyTimer;
    QTimer FRetryTimer; // tries the server again after a start without it
    bool FOffline = false;
    bool FSaving = false;
    QString FReason;
    QString FDetail;
    // Folders the user chose to delete together with what other desks put into them meanwhile.
    QSet<QString> FCascade;
    QList<TTeamItemRow> FHeldRows;
    QStringList FHeldDeleted;
};
