#include "uTeamMirror.h"

#include "TJsonNode.h"
#include "uDocument.h"

#include <QSet>

#include <vector>

bool TTeamMirror::load(TTeamStore &store, QString *error)
{
    QList<TTeamItemRow> rows;
    if (!store.loadRows(&rows)) {
        *error = store.errorString();
        return false;
    }
    std::unique_ptr<TJsonNode> document = BuildTeamDocument(rows, error);
    if (!document)
        return false;
    FDocument = std::move(document);
    FDeleted.clear();
    index(rows);
    return true;
}

void TTeamMirror::index(const QList<TTeamItemRow> &rows)
{
    FItems.clear();
    QHash<QString, TJsonNode *> nodes;
    std::vector<TJsonNode *> pending = {FDocument.get()};
    while (!pending.empty()) {
        TJsonNode *node = pending.back();
        pending.pop_back();
        if (node->isObject() && node->parent()) {
            const bool topLevel = node->parent() == FDocument.get();
            nodes.insert(topLevel && node->name() == DocKey::PublicParam ? node->name() : node->stringOf(DocKey::Key),
                         node);
        }
        if (TJsonNode *data = node->isObject() ? node->find(DocKey::Data) : nullptr)
            for (const auto &child : *data)
                pending.push_back(child.get());
        if (node == FDocument.get())
            for (const auto &child : *node)
                pending.push_back(child.get());
    }
    for (const TTeamItemRow &row : rows)
        FItems.insert(row.Id, {nodes.value(row.Id), row.Parent, row.Position, row.Revision});
}

bool TTeamMirror::resync(TTeamStore &store, QString *error)
{
    QList<TTeamItemRow> rows;
    if (!store.loadRows(&rows)) {
        *error = store.errorString();
        return false;
    }
    if (!FDocument)
        return load(store, error);
    QSet<QString> gone(FItems.keyBegin(), FItems.keyEnd());
    for (const TTeamItemRow &row : std::as_const(rows))
        gone.remove(row.Id);
    apply(rows, QStringList(gone.begin(), gone.end()));
    return true;
}

TJsonNode *TTeamMirror::dataOf(const QString &parent) const
{
    TJsonNode *node = FItems.value(parent).Node;
    return node ? DataArrayOf(*node) : nullptr;
}

QString TTeamMirror::idAt(const QString &parent, int index) const
{
    TJsonNode *data = dataOf(parent);
    return data && index >= 0 && index < data->count() ? data->child(index)->stringOf(DocKey::Key) : QString();
}

void TTeamMirror::setBody(TJsonNode &node, TJsonNode &body)
{
    // The children and this desk's own members stay: taken out, the body put in, put back.
    std::unique_ptr<TJsonNode> data;
    if (TJsonNode *children = node.find(DocKey::Data))
        data = children->detach();
    std::unique_ptr<TJsonNode> connected;
    if (TJsonNode *local = node.find(DocKey::Connected))
        connected = local->detach();
    if (TJsonNode *incoming = body.find(DocKey::Data))
        body.removeChild(incoming);
    node.take(body);
    if (connected)
        node.insert(std::move(connected));
    if (data)
        node.insert(std::move(data));
}

bool TTeamMirror::place(const QString &id, const QString &parent, double position)
{
    TEntry &entry = FItems[id];
    entry.Parent = parent;
    entry.Position = position;
    if (parent.isEmpty())
        return true;
    TJsonNode *data = dataOf(parent);
    if (!data)
        return false;
    // In front of the first sibling that comes after it (position, then id, as the server orders).
    int pos = 0;
    for (const auto &child : *data) {
        const QString childId = child->stringOf(DocKey::Key);
        if (child.get() == entry.Node)
            continue;
        const TEntry sibling = FItems.value(childId);
        if (sibling.Position > position || (sibling.Position == position && childId > id))
            break;
        ++pos;
    }
    if (entry.Node->parent() == data && data->indexOf(entry.Node) == pos)
        return true;
    entry.Node->moveTo(data, pos);
    return true;
}

void TTeamMirror::erase(const QString &id)
{
    FDeleted.insert(id);
    const TEntry entry = FItems.take(id);
    if (!entry.Node)
        return;
    // Whatever lies below goes with it.
    std::vector<TJsonNode *> pending = {entry.Node};
    while (!pending.empty()) {
        TJsonNode *node = pending.back();
        pending.pop_back();
        if (TJsonNode *data = node->find(DocKey::Data))
            for (const auto &child : *data) {
                FItems.remove(child->stringOf(DocKey::Key));
                FDeleted.insert(child->stringOf(DocKey::Key));
                pending.push_back(child.get());
            }
    }
    if (TJsonNode *parent = entry.Node->parent())
        parent->removeChild(entry.Node);
}

void TTeamMirror::apply(const QList<TTeamItemRow> &rows, const QStringList &deleted)
{
    if (!FDocument)
        return;
    for (const QString &id : deleted)
        erase(id);
    // A child may come before its new parent: what cannot be placed yet waits for the next pass.
    QList<const TTeamItemRow *> pending;
    for (const TTeamItemRow &row : rows)
        pending.append(&row);
    while (!pending.isEmpty()) {
        QList<const TTeamItemRow *> later;
        for (const TTeamItemRow *row : std::as_const(pending)) {
            const auto known = FItems.constFind(row->Id);
            if ((known != FItems.constEnd() && known->Revision >= row->Revision) || FDeleted.contains(row->Id))
                continue; // applied already, or deleted since
            if (!row->Parent.isEmpty() && !dataOf(row->Parent)) {
                later.append(row);
                continue;
            }
            QString error;
            std::unique_ptr<TJsonNode> body = ParseTeamBody(*row, &error);
            if (!body)
                continue;
            TEntry &entry = FItems[row->Id];
            if (entry.Node) {
                setBody(*entry.Node, *body);
            } else if (row->Parent.isEmpty()) {
                entry.Node = FDocument->insert(std::move(body));
            } else {
                entry.Node = dataOf(row->Parent)->insert(std::move(body));
            }
            entry.Revision = row->Revision;
            place(row->Id, row->Parent, row->Position);
        }
        if (later.size() == pending.size())
            break; // parents that never came: the next resync sorts it out
        pending = later;
    }
}

void TTeamMirror::applyWritten(const QList<TTeamOp> &ops, const TTeamWriteResult &result)
{
    if (!result.ok())
        return;
    // The rows as the server has them after the write: an edit written over another desk's move
    // puts the item where that move did.
    QStringList deleted;
    for (const TTeamOp &op : ops)
        if (op.Kind == TTeamOp::TKind::Delete)
            deleted.append(op.Id);
    apply(result.Rows, deleted);
}
