#pragma once

#include "uTeamStore.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

class TJsonNode;

// What taking in changes did to a document, for whoever shows it: items added (parents before
// their children), items whose own members changed, items that moved, and the items removed,
// taken out of the document but still alive (with everything below them), so that tree nodes,
// status watches and sessions can let go of them first.
struct TTeamApplied
{
    QStringList Added;
    QStringList Changed;
    QStringList Moved;
    std::vector<std::unique_ptr<TJsonNode>> Removed;
    bool isEmpty() const { return Added.isEmpty() && Changed.isEmpty() && Moved.isEmpty() && Removed.empty(); }
};

// A desk's copy of the team document, kept up to date in place: every change, this desk's own
// written ones and the other desks' announced ones, goes through the same steps, so that tree
// nodes, session windows and status threads pointing at items stay valid (an edited item keeps
// its node, a moved one is moved, not made anew). For every item it remembers the state the
// server last had as far as this desk knows (parent, position, revision, body): what the desk
// changed since is found by comparing (localChanges), so every edit of the program, however it
// was made, writes only the items it changed. A change whose revision this copy already has is
// not applied again. The members that belong to this desk (`connected`) are kept as they are here.
class TTeamMirror
{
public:
    TTeamMirror() = default;
    TTeamMirror(const TTeamMirror &) = delete;
    TTeamMirror &operator=(const TTeamMirror &) = delete;

    // Replaces the copy with the team database's whole document, kept by the mirror itself.
    // False with error set.
    bool load(TTeamStore &store, QString *error);
    // As load, but the document lives in document (its content replaced): the program's own.
    bool loadInto(TJsonNode &document, TTeamStore &store, QString *error);
    // Takes a document made from rows elsewhere (a saved copy): no item is known to the server.
    void attach(TJsonNode &document);
    // After a reconnect: what changed while the connection was away, applied in place.
    bool resync(TTeamStore &store, QString *error, TTeamApplied *applied = nullptr);

    // The other desks' changes (TTeamStore::itemsChanged).
    TTeamApplied apply(const QList<TTeamItemRow> &rows, const QStringList &deleted);
    // This desk's own successful write.
    TTeamApplied applyWritten(const QList<TTeamOp> &ops, const TTeamWriteResult &result);

    // What the document holds now that the server does not have as this desk last saw it: the
    // writes that bring the server there, in an order the server can take (parents before their
    // children, moves before deletions). Only changed items are written.
    QList<TTeamOp> localChanges() const;
    // The user chose to write their own version over another desk's change: the next write of
    // the item expects the revision that desk made.
    void overrideRevision(const QString &id, qint64 revision);
    // Forgets what the server had of id (and everything below it): the document's item, if any,
    // is written as new.
    void forget(const QString &id);

    TJsonNode *document() const { return FDocument; }
    TJsonNode *item(const QString &id) const;
    qint64 revision(const QString &id) const { return FItems.value(id).Revision; }
    bool knows(const QString &id) const { return FItems.contains(id); }
    // The id of the sibling at index in parent's data (for TTeamOp's Before); empty past the end.
    QString idAt(const QString &parent, int index) const;

private:
    struct TEntry
    {
        QString Parent;
        double Position = 0;
        qint64 Revision = 0;
        quint64 Fingerprint = 0; // of the body (TeamBodyFingerprint)
    };

    // The items of the document by id. Found again by a walk at every localChanges (the program
    // saves after each change it makes, before the event loop runs again) and kept up to date by
    // the mirror's own changes in between.
    QHash<QString, TJsonNode *> &nodes() const;
    void findNodes() const;
    void index(const QList<TTeamItemRow> &rows);
    void setBody(TJsonNode &node, TJsonNode &body);
    // Puts id's node among parent's children by position; false when parent is unknown.
    bool place(const QString &id, const QString &parent, double position);
    void erase(const QString &id, TTeamApplied &applied);
    void forgetBelow(const QString &id);

    TJsonNode *FDocument = nullptr;
    std::unique_ptr<TJsonNode> FOwnDocument;
    QHash<QString, TEntry> FItems;
    mutable QHash<QString, TJsonNode *> FNodes;
    mutable bool FNodesFound = false;
    // Items deleted since the load. A change announced before the deletion may still arrive (this
    // desk deleted the item while the announcement was on its way); it must not bring the item
    // back. Keys are GUIDs and never return.
    QSet<QString> FDeleted;
};
