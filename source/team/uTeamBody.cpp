// An item as the team database keeps it: its body (the item without its children and without
// what belongs to one desk), the body's fingerprint, and the changes a desk writes.
#include "uTeamStore.h"

#include "uTeamStore_p.h"

#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uDocument.h"

#include <cstring>

namespace {

// Members of an item that belong to one desk and never travel.
const QStringList &LocalOnlyMembers()
{
    static const QStringList members = {DocKey::Connected};
    return members;
}

// By ==, which looks at the length first: a save compares every member of ten thousand items.
bool IsLocalOnly(const QString &name)
{
    for (const QString &member : LocalOnlyMembers())
        if (name == member)
            return true;
    return false;
}

} // namespace

// The item without data and without the members that stay at one desk.
std::unique_ptr<TJsonNode> TeamStoreParts::BodyNodeOf(const TJsonNode &item)
{
    // Member by member: a copy of the whole item would copy everything below a folder or root.
    auto body = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    for (const auto &member : item) {
        if (member->name() == DocKey::Data || IsLocalOnly(member->name()))
            continue;
        body->insert(member->copy());
    }
    return body;
}

// JSON text without the whitespace between tokens: the server keeps a body's text as it is given
// (a json column keeps the members' order), and every desk reads it at each load.
QByteArray TeamStoreParts::CompactJson(const QByteArray &text)
{
    QByteArray compact;
    compact.reserve(text.size());
    bool inString = false;
    bool escaped = false;
    for (const char c : text) {
        if (inString) {
            compact += c;
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
            compact += c;
        } else if (c != ' ' && c != '\n' && c != '\r' && c != '\t') {
            compact += c;
        }
    }
    return compact;
}

namespace {

quint64 Mix(quint64 hash, quint64 value)
{
    // splitmix64's finaliser over the running hash and the next value.
    hash ^= value + 0x9E3779B97F4A7C15ULL + (hash << 6) + (hash >> 2);
    hash ^= hash >> 30;
    hash *= 0xBF58476D1CE4E5B9ULL;
    hash ^= hash >> 27;
    hash *= 0x94D049BB133111EBULL;
    return hash ^ (hash >> 31);
}

quint64 MixText(quint64 hash, QStringView text) { return Mix(hash, qHash(text, size_t(hash)) ^ quint64(text.size())); }

quint64 NodeFingerprint(quint64 hash, const TJsonNode &node)
{
    hash = Mix(MixText(hash, node.name()), quint64(node.type()));
    switch (node.type()) {
    case TJsonNode::Type::Null:
        return hash;
    case TJsonNode::Type::Bool:
        return Mix(hash, node.toBool() ? 1 : 0);
    case TJsonNode::Type::Integer:
        return MixText(Mix(hash, quint64(node.toInt())), node.numberText());
    case TJsonNode::Type::Float: {
        const double value = node.toFloat();
        quint64 bits = 0;
        std::memcpy(&bits, &value, sizeof bits);
        return MixText(Mix(hash, bits), node.numberText());
    }
    case TJsonNode::Type::String:
        return MixText(hash, node.toString());
    case TJsonNode::Type::Array:
    case TJsonNode::Type::Object:
        hash = Mix(hash, quint64(node.count()));
        for (const auto &child : node)
            hash = NodeFingerprint(hash, *child);
        return hash;
    }
    return hash;
}

} // namespace

quint64 TeamBodyFingerprint(const TJsonNode &item)
{
    quint64 hash = 0x5EED;
    for (const auto &member : item) {
        if (member->name() == DocKey::Data || IsLocalOnly(member->name()))
            continue;
        hash = NodeFingerprint(hash, *member);
    }
    return hash;
}

QByteArray TeamBodyOf(const TJsonNode &item)
{
    return TeamStoreParts::CompactJson(FormatJson(*TeamStoreParts::BodyNodeOf(item)));
}

TTeamOp TTeamOp::insert(const TJsonNode &item, const QString &parent, const QString &before)
{
    TTeamOp op;
    op.Kind = TKind::Insert;
    op.Id = item.stringOf(DocKey::Key);
    op.Parent = parent;
    op.Before = before;
    op.ItemKind = ItemTypeOf(item);
    op.Body = TeamBodyOf(item);
    return op;
}

TTeamOp TTeamOp::update(const TJsonNode &item, qint64 expectedRevision)
{
    TTeamOp op;
    op.Kind = TKind::Update;
    op.Id = item.name() == DocKey::PublicParam ? TeamStoreParts::PublicParamId() : item.stringOf(DocKey::Key);
    op.ExpectedRevision = expectedRevision;
    op.Body = TeamBodyOf(item);
    return op;
}

TTeamOp TTeamOp::move(const QString &id, qint64 expectedRevision, const QString &parent, const QString &before)
{
    TTeamOp op;
    op.Kind = TKind::Move;
    op.Id = id;
    op.ExpectedRevision = expectedRevision;
    op.Parent = parent;
    op.Before = before;
    return op;
}

TTeamOp TTeamOp::remove(const QString &id, qint64 expectedRevision)
{
    TTeamOp op;
    op.Kind = TKind::Delete;
    op.Id = id;
    op.ExpectedRevision = expectedRevision;
    return op;
}
