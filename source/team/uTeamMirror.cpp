#include "uTeamMirror.h"

#include "TJsonNode.h"
#include "uDocument.h"

#include <QSet>

#include <algorithm>
#include <vector>

namespace {

const QString kPublicParamId = QStringLiteral("PublicParam");

// The id the team database knows an item by: the settings block by its name, the rest by key.
QString IdOf(const TJsonNode &node, bool topLevel)
{
    if (topLevel && node.name() == DocKey::PublicParam)
        return kPublicParamId;
    return node.stringOf(DocKey::Key);
}

// Indices into keys of a longest strictly increasing run (not necessarily contiguous).
template<typename Key>
QSet<int> LongestIncreasing(const QList<Key> &keys)
{
    std::vector<int> tails; // index of the smallest tail of each run length
    std::vector<int> previous(size_t(keys.size()), -1);
    for (int i = 0; i < keys.size(); ++i) {
        auto at = std::lower_bound(tails.begin(), tails.end(), i, [&keys](int a, int b) { return keys[a] < keys[b]; });
        if (at != tails.begin())
            previous[size_t(i)] = *(at - 1);
        if (at == tails.end())
            tails.push_back(i);
        else
            *at = i;
    }
    QSet<int> run;
    for (int i = tails.empty() ? -1 : tails.back(); i >= 0; i = previous[size_t(i)])
        run.insert(i);
    return run;
}

} // namespace

bool TTeamMirror::load(TTeamStore &store, QString *error)
{
    if (!FOwnDocument || FDocument != FOwnDocument.get()) {
        FOwnDocument = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
        FDocument = FOwnDocument.get();
    }
    return loadInto(*FDocument, store, error);
}

bool TTeamMirror::loadInto(TJsonNode &document, TTeamStore &store, QString *error)
{
    QList<TTeamItemRow> rows;
    if (!store.loadRows(&rows)) {
        *error = store.errorString();
        return false;
    }
    std::unique_ptr<TJsonNode> built = BuildTeamDocument(rows, error);
    if (!built)
        return false;
    if (&document != FOwnDocument.get())
        FOwnDocument.reset();
    document.take(*built);
    FDocument = &document;
    FDeleted.clear();
    index(rows);
    return true;
}

void TTeamMirror::attach(TJsonNode &document)
{
    if (&document != FOwnDocument.get())
        FOwnDocument.reset();
    FDocument = &document;
    FDeleted.clear();
    FItems.clear();
    // Every item as unknown to the server: the next resync compares each with the server's row.
    findNodes();
    for (auto it = FNodes.cbegin(); it != FNodes.cend(); ++it) {
        const TJsonNode *owner = it.value()->parent() ? it.value()->parent()->parent() : nullptr;
        TEntry entry;
        if (owner && it.value()->parent() != FDocument)
            entry.Parent = IdOf(*owner, owner->parent() == FDocument);
        entry.Position = it.value()->index();
        FItems.insert(it.key(), entry);
    }
}

QHash<QString, TJsonNode *> &TTeamMirror::nodes() const
{
    if (!FNodesFound)
        findNodes();
    return FNodes;
}

void TTeamMirror::findNodes() const
{
    FNodes.clear();
    FNodesFound = true;
    if (!FDocument)
        return;
    FNodes.reserve(FItems.size() + 16);
    std::vector<TJsonNode *> pending;
    for (const auto &child : *FDocument)
        if (child->isObject()) {
            const QString id = IdOf(*child, true);
            if (!id.isEmpty())
                FNodes.insert(id, child.get());
            pending.push_back(child.get());
        }
    while (!pending.empty()) {
        TJsonNode *node = pending.back();
        pending.pop_back();
        if (TJsonNode *data = node->find(DocKey::Data); data && data->isArray())
            for (const auto &child : *data) {
                if (!child->isObject())
                    continue;
                const QString id = child->stringOf(DocKey::Key);
                if (!id.isEmpty())
                    FNodes.insert(id, child.get());
                pending.push_back(child.get());
            }
    }
}

void TTeamMirror::index(const QList<TTeamItemRow> &rows)
{
    FItems.clear();
    FItems.reserve(rows.size());
    findNodes();
    for (const TTeamItemRow &row : rows) {
        const TJsonNode *node = FNodes.value(row.Id);
        FItems.insert(row.Id, {row.Parent, row.Position, row.Revision, node ? TeamBodyFingerprint(*node) : 0});
    }
}

bool TTeamMirror::resync(TTeamStore &store, QString *error, TTeamApplied *applied)
{
    QList<TTeamItemRow> rows;
    if (!store.loadRows(&rows)) {
        *error = store.errorString();
        return false;
    }
    if (!FDocument)
        return load(store, error);
    // The server's whole state: an item that is there now is there, whatever was deleted before
    // (a restore brings back the keys it replaced).
    FDeleted.clear();
    QSet<QString> gone(FItems.keyBegin(), FItems.keyEnd());
    for (const TTeamItemRow &row : std::as_const(rows))
        gone.remove(row.Id);
    TTeamApplied done = apply(rows, QStringList(gone.begin(), gone.end()));
    if (applied)
        *applied = std::move(done);
    return true;
}

TJsonNode *TTeamMirror::item(const QString &id) const { return nodes().value(id); }

QString TTeamMirror::idAt(const QString &parent, int index) const
{
    TJsonNode *owner = item(parent);
    TJsonNode *data = owner ? DataArrayOf(*owner) : nullptr;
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
    TJsonNode *node = nodes().value(id);
    if (parent.isEmpty() || !node)
        return false;
    TJsonNode *owner = nodes().value(parent);
    TJsonNode *data = owner ? DataArrayOf(*owner) : nullptr;
    if (!data)
        return false;
    // Ordered by position, then id, as the server orders them. Siblings the server does not know
    // yet (this desk's own, not written) neither move nor count.
    const auto after = [this, &id, position](const QString &siblingId) {
        const auto sibling = FItems.constFind(siblingId);
        return sibling != FItems.constEnd()
               && (sibling->Position > position || (sibling->Position == position && siblingId > id));
    };
    const auto known = [this](const QString &siblingId) { return FItems.contains(siblingId); };
    if (node->parent() == data) {
        bool inOrder = true;
        bool passed = false;
        for (const auto &child : *data) {
            if (child.get() == node) {
                passed = true;
                continue;
            }
            const QString childId = child->stringOf(DocKey::Key);
            if (known(childId) && after(childId) != passed) {
                inOrder = false;
                break;
            }
        }
        if (inOrder)
            return false;
    }
    int pos = -1;
    for (const auto &child : *data) {
        if (child.get() != node && after(child->stringOf(DocKey::Key))) {
            pos = data->indexOf(child.get());
            break;
        }
    }
    if (pos > data->indexOf(node) && node->parent() == data)
        --pos; // counted with the node still in front of it
    node->moveTo(data, pos);
    return true;
}

void TTeamMirror::forgetBelow(const QString &id)
{
    QSet<QString> gone = {id};
    bool more = true;
    while (more) {
        more = false;
        for (auto it = FItems.begin(); it != FItems.end();) {
            if (gone.contains(it->Parent)) {
                gone.insert(it.key());
                it = FItems.erase(it);
                more = true;
            } else {
                ++it;
            }
        }
    }
}

void TTeamMirror::erase(const QString &id, TTeamApplied &applied)
{
    FDeleted.insert(id);
    FItems.remove(id);
    forgetBelow(id);
    QHash<QString, TJsonNode *> &nodes = this->nodes();
    TJsonNode *node = nodes.take(id);
    if (!node)
        return; // gone here already
    // Whatever lies below goes with it.
    std::vector<TJsonNode *> pending = {node};
    while (!pending.empty()) {
        TJsonNode *below = pending.back();
        pending.pop_back();
        if (TJsonNode *data = below->find(DocKey::Data))
            for (const auto &child : *data) {
                nodes.remove(child->stringOf(DocKey::Key));
                FDeleted.insert(child->stringOf(DocKey::Key));
                pending.push_back(child.get());
            }
    }
    if (node->parent())
        applied.Removed.push_back(node->detach());
}

TTeamApplied TTeamMirror::apply(const QList<TTeamItemRow> &rows, const QStringList &deleted)
{
    TTeamApplied applied;
    if (!FDocument)
        return applied;
    QHash<QString, TJsonNode *> &nodes = this->nodes();
    // An item written twice in one go (moved, then edited) counts by its last state only.
    QHash<QString, qint64> newest;
    for (const TTeamItemRow &row : rows)
        newest[row.Id] = std::max(newest.value(row.Id), row.Revision);
    // A child may come before its new parent: what cannot be placed yet waits for the next pass.
    QList<const TTeamItemRow *> pending;
    for (const TTeamItemRow &row : rows)
        if (row.Revision == newest.value(row.Id))
            pending.append(&row);
    while (!pending.isEmpty()) {
        QList<const TTeamItemRow *> later;
        for (const TTeamItemRow *row : std::as_const(pending)) {
            const auto known = FItems.constFind(row->Id);
            if ((known != FItems.constEnd() && known->Revision >= row->Revision) || FDeleted.contains(row->Id))
                continue; // applied already, or deleted since
            TJsonNode *owner = row->Parent.isEmpty() ? nullptr : nodes.value(row->Parent);
            TJsonNode *data = owner ? DataArrayOf(*owner) : nullptr;
            if (!row->Parent.isEmpty() && !data) {
                later.append(row);
                continue;
            }
            QString error;
            std::unique_ptr<TJsonNode> body = ParseTeamBody(*row, &error);
            if (!body)
                continue;
            TJsonNode *node = nodes.value(row->Id);
            bool added = false;
            if (node) {
                if (TeamBodyFingerprint(*node) != TeamBodyFingerprint(*body)) {
                    setBody(*node, *body);
                    applied.Changed.append(row->Id);
                }
            } else {
                node = row->Parent.isEmpty() ? FDocument->insert(std::move(body)) : data->insert(std::move(body));
                nodes.insert(row->Id, node);
                added = true;
                applied.Added.append(row->Id);
            }
            TEntry &entry = FItems[row->Id];
            entry.Revision = row->Revision;
            entry.Fingerprint = TeamBodyFingerprint(*node);
            if (place(row->Id, row->Parent, row->Position) && !added)
                applied.Moved.append(row->Id);
        }
        if (later.size() == pending.size())
            break; // parents that never came: the next resync sorts it out
        pending = later;
    }
    // Deletions last: what was moved out of a deleted folder is out of it by now.
    for (const QString &id : deleted)
        erase(id, applied);
    return applied;
}

TTeamApplied TTeamMirror::applyWritten(const QList<TTeamOp> &ops, const TTeamWriteResult &result)
{
    if (!result.ok())
        return {};
    // The rows as the server has them after the write: an edit written over another desk's move
    // puts the item where that move did.
    QStringList deleted;
    for (const TTeamOp &op : ops)
        if (op.Kind == TTeamOp::TKind::Delete)
            deleted.append(op.Id);
    return apply(result.Rows, deleted);
}

void TTeamMirror::overrideRevision(const QString &id, qint64 revision)
{
    if (auto it = FItems.find(id); it != FItems.end())
        it->Revision = revision;
}

void TTeamMirror::forget(const QString &id)
{
    FItems.remove(id);
    forgetBelow(id);
}

QList<TTeamOp> TTeamMirror::localChanges() const
{
    QList<TTeamOp> placed;
    QList<TTeamOp> edited;
    QSet<QString> present;
    if (!FDocument)
        return {};
    // The program has changed the document since the last look: find its items again.
    findNodes();

    // Children of one parent: those the server has there in the same order stay; the others are
    // put in front of their next sibling, from the last to the first, so that sibling is already
    // where it belongs.
    std::vector<std::pair<TJsonNode *, QString>> parents;
    for (const auto &child : *FDocument) {
        if (!child->isObject())
            continue;
        const QString id = IdOf(*child, true);
        if (id.isEmpty())
            continue;
        present.insert(id);
        const auto known = FItems.constFind(id);
        if (known == FItems.constEnd()) {
            TTeamOp op = TTeamOp::insert(*child, QString());
            op.Id = id;
            if (id == kPublicParamId)
                op.ItemKind = 0;
            placed.append(op);
        } else if (TeamBodyFingerprint(*child) != known->Fingerprint) {
            edited.append(TTeamOp::update(*child, known->Revision));
        }
        parents.emplace_back(child.get(), id);
    }

    QList<TTeamOp> ops;
    ops << placed << edited;
    while (!parents.empty()) {
        auto [owner, ownerId] = parents.back();
        parents.pop_back();
        TJsonNode *data = owner->find(DocKey::Data);
        if (!data || !data->isArray())
            continue;
        QList<TJsonNode *> children;
        QStringList ids;
        for (const auto &child : *data) {
            const QString id = child->isObject() ? child->stringOf(DocKey::Key) : QString();
            if (id.isEmpty())
                continue;
            children.append(child.get());
            ids.append(id);
        }
        // The siblings the server keeps here, by their order there.
        QList<std::pair<double, QString>> order;
        QList<int> orderAt;
        for (int i = 0; i < ids.size(); ++i) {
            const auto known = FItems.constFind(ids[i]);
            if (known != FItems.constEnd() && known->Parent == ownerId) {
                order.append({known->Position, ids[i]});
                orderAt.append(i);
            }
        }
        QSet<int> staying;
        for (int k : LongestIncreasing(order))
            staying.insert(orderAt[k]);
        QList<TTeamOp> here;
        for (int i = int(ids.size()) - 1; i >= 0; --i) {
            const QString before = i + 1 < ids.size() ? ids[i + 1] : QString();
            const auto known = FItems.constFind(ids[i]);
            if (known == FItems.constEnd())
                here.append(TTeamOp::insert(*children[i], ownerId, before));
            else if (!staying.contains(i))
                here.append(TTeamOp::move(ids[i], known->Revision, ownerId, before));
        }
        for (int i = 0; i < ids.size(); ++i) {
            present.insert(ids[i]);
            const auto known = FItems.constFind(ids[i]);
            if (known != FItems.constEnd() && TeamBodyFingerprint(*children[i]) != known->Fingerprint)
                here.append(TTeamOp::update(*children[i], known->Revision));
        }
        ops << here;
        // Parents before their children: the stack takes them in reverse.
        for (int i = int(ids.size()) - 1; i >= 0; --i)
            if (children[i]->find(DocKey::Data))
                parents.emplace_back(children[i], ids[i]);
    }
    // Deleted: every item, the deepest first, each with the revision this desk saw; the server
    // then refuses to delete a folder that still holds items this desk never saw.
    QList<std::pair<int, QString>> deleted;
    for (auto it = FItems.cbegin(); it != FItems.cend(); ++it) {
        if (present.contains(it.key()))
            continue;
        int depth = 0;
        for (QString up = it->Parent; !up.isEmpty() && depth < 64; up = FItems.value(up).Parent)
            ++depth;
        deleted.append({-depth, it.key()});
    }
    std::sort(deleted.begin(), deleted.end());
    for (const auto &[depth, id] : std::as_const(deleted))
        ops.append(TTeamOp::remove(id, FItems.value(id).Revision));
    return ops;
}
