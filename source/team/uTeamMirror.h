#pragma once

#include "uTeamStore.h"

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

#include <memory>

class TJsonNode;

// A desk's copy of the team document, kept up to date in place: every change, this desk's own
// written ones and the other desks' announced ones, goes through the same steps, so that tree
// nodes, session windows and status threads pointing at items stay valid (an edited item keeps
// its node, a moved one is moved, not made anew). Each item's revision is remembered; a change
// whose revision this copy already has is not applied again. The members that belong to this desk
// (`connected`) are kept as they are here.
class TTeamMirror
{
public:
    TTeamMirror() = default;
    TTeamMirror(const TTeamMirror &) = delete;
    TTeamMirror &operator=(const TTeamMirror &) = delete;

    // Replaces the copy with the team database's whole document. False with error set.
    bool load(TTeamStore &store, QString *error);
    // After a reconnect: what changed while the connection was away, applied in place.
    bool resync(TTeamStore &store, QString *error);

    // The other desks' changes (TTeamStore::itemsChanged).
    void apply(const QList<TTeamItemRow> &rows, const QStringList &deleted);
    // This desk's own successful write.
    void applyWritten(const QList<TTeamOp> &ops, const TTeamWriteResult &result);

    TJsonNode *document() const { return FDocument.get(); }
    TJsonNode *item(const QString &id) const { return FItems.value(id).Node; }
    qint64 revision(const QString &id) const { return FItems.value(id).Revision; }
    // The id of the sibling at index in parent's data (for TTeamOp's Before); empty past the end.
    QString idAt(const QString &parent, int index) const;

private:
    struct TEntry
    {
        TJsonNode *Node = nullptr;
        QString Parent;
        double Position = 0;
        qint64 Revision = 0;
    };

    void index(const QList<TTeamItemRow> &rows);
    void setBody(TJsonNode &node, TJsonNode &body);
    // Puts id's node among parent's children by position; false when parent is unknown.
    bool place(const QString &id, const QString &parent, double position);
    void erase(const QString &id);
    TJsonNode *dataOf(const QString &parent) const;

    std::unique_ptr<TJsonNode> FDocument;
    QHash<QString, TEntry> FItems;
    // Items deleted since the load. A change announced before the deletion may still arrive (this
    // desk deleted the item while the announcement was on its way); it must not bring the item
    // back. Keys are GUIDs and never return.
    QSet<QString> FDeleted;
};
