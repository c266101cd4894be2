// The team store's items: what a row holds, reading the document, writing changes and moving a
// document in.
#include "uTeamStore.h"

#include "uTeamStore_p.h"

#include "TJsonNode.h"
#include "uDocKeys.h"
#include "uDocument.h"

#include <QCoreApplication>
#include <QSet>

#include <libpq-fe.h>

#include <vector>

namespace {

struct Tr
{
    Q_DECLARE_TR_FUNCTIONS(TeamStore)
};

// Siblings closer than this are numbered anew before an item goes between them.
constexpr double kMinGap = 1e-9;

// Maps an item kind to its key in the document: the two roots get their own names, and every other
// kind gets the settings name.
QString TopLevelName(int kind)
{
    switch (kind) {
    case int(ItemType::IdCardRoot):
        return DocKey::IdCards;
    case int(ItemType::ServerRoot):
        return DocKey::Connections;
    default:
        return DocKey::PublicParam;
    }
}

// A text array parameter: {"a","b"} with quotes and backslashes escaped.
QByteArray TextArray(const QStringList &values)
{
    // Each value is quoted after doubling backslashes and escaping quotes, so ["a", "x\"y"]
    // becomes {"a","x\"y"} with that quote escaped; an empty list gives {}.
    QByteArray text = "{";
    for (const QString &value : values) {
        if (text.size() > 1)
            text += ',';
        QByteArray utf8 = value.toUtf8();
        utf8.replace('\\', "\\\\").replace('"', "\\\"");
        text += '"' + utf8 + '"';
    }
    return text + '}';
}

// Seventeen significant digits let a double survive the trip through text to the database
// unchanged.
QByteArray Number(double value) { return QByteArray::number(value, 'g', 17); }

} // namespace

using TeamStoreParts::CompactJson;
using TeamStoreParts::Value;

// ---- reading

namespace {

// The columns every read of rows asks for, in this order.
#define VORLA_ROW_COLUMNS "id, coalesce(parent, ''), position, kind, body, revision"

// Reads the columns in the order of VORLA_ROW_COLUMNS; a top-level row has an empty Parent because
// of the coalesce. Body is taken with its length so every byte is kept.
void AppendRows(pg_result *result, QList<TTeamItemRow> *rows)
{
    const int count = PQntuples(result);
    rows->reserve(rows->size() + count);
    for (int i = 0; i < count; ++i) {
        TTeamItemRow row;
        row.Id = Value(result, i, 0);
        row.Parent = Value(result, i, 1);
        row.Position = QByteArray(PQgetvalue(result, i, 2)).toDouble();
        row.Kind = QByteArray(PQgetvalue(result, i, 3)).toInt();
        row.Body = QByteArray(PQgetvalue(result, i, 4), PQgetlength(result, i, 4));
        row.Revision = QByteArray(PQgetvalue(result, i, 5)).toLongLong();
        rows->append(std::move(row));
    }
}

} // namespace

// With all set, every row is read; otherwise only the rows whose id is in ids. Sorting by id after
// position keeps the order stable when positions tie.
bool TTeamStore::loadRows(QList<TTeamItemRow> *rows, const QStringList &ids, bool all)
{
    TResult result = all ? exec("SELECT " VORLA_ROW_COLUMNS " FROM vorla_item ORDER BY position, id")
                         : exec("SELECT " VORLA_ROW_COLUMNS " FROM vorla_item WHERE id = ANY($1::text[])"
                                " ORDER BY position, id",
                                {TextArray(ids)});
    if (!result)
        return false;
    AppendRows(result.get(), rows);
    return true;
}

// revisions is filled with each row's id and revision only once the document has been built, so a
// failed read leaves it untouched.
std::unique_ptr<TJsonNode> TTeamStore::loadDocument(QHash<QString, qint64> *revisions)
{
    QList<TTeamItemRow> rows;
    if (!loadRows(&rows))
        return nullptr;
    QString error;
    std::unique_ptr<TJsonNode> document = BuildTeamDocument(rows, &error);
    if (!document) {
        FError = describe(error);
        return nullptr;
    }
    if (revisions)
        for (const TTeamItemRow &row : std::as_const(rows))
            revisions->insert(row.Id, row.Revision);
    return document;
}

namespace {

// A parsed body made the row's item: an empty data array for a root or folder, the top-level
// name for the roots and PublicParam.
void CompleteTeamItem(TJsonNode &node, const TTeamItemRow &row)
{
    // Containers start with an empty data array; BuildTeamDocument puts their children into it
    // later.
    if (row.Kind == int(ItemType::Folder) || row.Kind == int(ItemType::ServerRoot)
        || row.Kind == int(ItemType::IdCardRoot))
        node.addArray(DocKey::Data);
    // A top-level item is named after its kind so that it becomes that member of the document;
    // children stay nameless because they sit in an array.
    node.setName(row.Parent.isEmpty() ? TopLevelName(row.Kind) : QString());
}

} // namespace

// A body that does not parse, or that parses to something other than an object, fails, and the
// message names the row's id and the parser's reason.
std::unique_ptr<TJsonNode> ParseTeamBody(const TTeamItemRow &row, QString *error)
{
    QString why;
    std::unique_ptr<TJsonNode> node = TryParseJson(row.Body, &why);
    if (!node || !node->isObject()) {
        *error = QCoreApplication::translate("TeamStore", "项目 %1 的内容无法读取：%2").arg(row.Id, why);
        return nullptr;
    }
    CompleteTeamItem(*node, row);
    return node;
}

// Every row's item, in order. The bodies are parsed as one array: one parse of the whole text
// costs a fraction of ten thousand small ones. Only when that fails are they parsed one by one,
// to name the item that does not parse.
std::vector<std::unique_ptr<TJsonNode>> ParseTeamBodies(const QList<TTeamItemRow> &rows, QString *error)
{
    // Reserves two bytes for the brackets and one per body for its comma, which is one more than
    // needed: bodies of 10 and 20 bytes reserve 34 for 33.
    qsizetype size = 2;
    for (const TTeamItemRow &row : rows)
        size += row.Body.size() + 1;
    QByteArray text;
    text.reserve(size);
    text += '[';
    for (const TTeamItemRow &row : rows) {
        if (text.size() > 1)
            text += ',';
        text += row.Body;
    }
    text += ']';
    std::vector<std::unique_ptr<TJsonNode>> nodes;
    std::unique_ptr<TJsonNode> array = TryParseJson(text);
    // The count has to match as well, because a body holding more than one value would shift every
    // later item onto the wrong row.
    if (array && array->isArray() && array->count() == rows.size()) {
        nodes = array->takeChildren();
        for (size_t i = 0; i < nodes.size(); ++i) {
            if (!nodes[i]->isObject()) {
                // A body that is not an object sends every row down the slow path, so that the
                // error names that item.
                nodes.clear();
                break;
            }
            CompleteTeamItem(*nodes[i], rows[qsizetype(i)]);
        }
        // With no rows, the empty result is correct and is returned as it is; an emptied vector
        // falls through instead.
        if (!nodes.empty() || rows.isEmpty())
            return nodes;
    }
    // nodes is empty here. The first body that fails stops the loop and leaves error set by
    // ParseTeamBody.
    for (const TTeamItemRow &row : rows) {
        nodes.push_back(ParseTeamBody(row, error));
        if (!nodes.back())
            return {};
    }
    return nodes;
}

std::unique_ptr<TJsonNode> BuildTeamDocument(const QList<TTeamItemRow> &rows, QString *error)
{
    // Rows come in order of position; children go into their parent's data in that order.
    std::vector<std::unique_ptr<TJsonNode>> parsed = ParseTeamBodies(rows, error);
    // A size that does not match means parsing failed; zero rows still give an empty document
    // object.
    if (parsed.size() != size_t(rows.size()))
        return nullptr;
    // Every node's pointer is recorded before any node is moved, and moving a unique_ptr leaves
    // the node where it is. So a child that comes before its parent in position order still finds
    // it.
    QHash<QString, TJsonNode *> nodes;
    nodes.reserve(rows.size());
    for (qsizetype i = 0; i < rows.size(); ++i)
        nodes.insert(rows[i].Id, parsed[size_t(i)].get());
    auto document = std::make_unique<TJsonNode>(TJsonNode::Type::Object);
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rows[i].Parent.isEmpty()) {
            document->insert(std::move(parsed[size_t(i)]));
            continue;
        }
        TJsonNode *parent = nodes.value(rows[i].Parent);
        // A row whose parent is not among the rows, or has no data array, goes into no parent and
        // is freed along with parsed.
        if (TJsonNode *data = parent ? DataArrayOf(*parent) : nullptr)
            data->insert(std::move(parsed[size_t(i)]));
    }
    return document;
}

// ---- writing

bool TTeamStore::positionFor(const QString &parent, const QString &before, QByteArray *position,
                             QList<TTeamItemRow> *written, QHash<QString, qint64> *revisions)
{
    const QByteArray parentId = parent.toUtf8();
    // Without a sibling to go before, the item goes after the last one: max + 1, or 1 when the
    // parent has no children yet.
    if (before.isEmpty()) {
        TResult last = exec("SELECT coalesce(max(position), 0) + 1 FROM vorla_item WHERE parent = $1", {parentId});
        if (!last)
            return false;
        *position = PQgetvalue(last.get(), 0, 0);
        return true;
    }
    // After a renumbering the siblings are 1 apart, so the second try finds room.
    for (int attempt = 0; attempt < 2; ++attempt) {
        TResult gap = exec("SELECT b.position, (SELECT max(s.position) FROM vorla_item s"
                           "   WHERE s.parent = b.parent AND s.position < b.position)"
                           " FROM vorla_item b WHERE b.id = $1 AND b.parent = $2",
                           {before.toUtf8(), parentId});
        if (!gap)
            return false;
        if (PQntuples(gap.get()) == 0) // the sibling went elsewhere meanwhile: at the end then
            return positionFor(parent, QString(), position, written, revisions);
        const double next = QByteArray(PQgetvalue(gap.get(), 0, 0)).toDouble();
        // With no sibling before it, the item goes 1 below the next one: next 3 gives 2, while
        // next 3 and previous 2 give 2.5.
        const double previous =
            PQgetisnull(gap.get(), 0, 1) ? next - 2 : QByteArray(PQgetvalue(gap.get(), 0, 1)).toDouble();
        if (next - previous > kMinGap) {
            *position = Number((previous + next) / 2);
            return true;
        }
        // Repeated inserts at one place used up the room between two siblings: number them anew.
        TResult renumbered = exec("UPDATE vorla_item i SET position = o.n, revision = nextval('vorla_revision'),"
                                  " changed_at = now(), changed_by = current_user"
                                  " FROM (SELECT id, row_number() OVER (ORDER BY position, id) AS n"
                                  "       FROM vorla_item WHERE parent = $1) o WHERE i.id = o.id"
                                  " RETURNING i.id, coalesce(i.parent, ''), i.position, i.kind, i.body, i.revision",
                                  {parentId});
        if (!renumbered)
            return false;
        // Renumbered siblings get new revisions, which are recorded so that later ops in the same
        // write expect them.
        const qsizetype first = written->size();
        AppendRows(renumbered.get(), written);
        for (qsizetype i = first; i < written->size(); ++i)
            revisions->insert(written->at(i).Id, written->at(i).Revision);
    }
    // Reached only when neither try found room.
    FError = describe(Tr::tr("无法为项目排定位置"));
    return false;
}

// Mine is always the desk's body. Theirs, their revision and their user are filled only if the
// item still exists.
void TTeamStore::conflictOf(const TTeamOp &op, TTeamWriteResult &result)
{
    TTeamConflict conflict;
    conflict.Id = op.Id;
    conflict.Mine = op.Body;
    if (TResult theirs = exec("SELECT body, revision, changed_by FROM vorla_item WHERE id = $1", {op.Id.toUtf8()});
        theirs && PQntuples(theirs.get()) == 1) {
        conflict.Theirs = QByteArray(PQgetvalue(theirs.get(), 0, 0), PQgetlength(theirs.get(), 0, 0));
        conflict.TheirRevision = QByteArray(PQgetvalue(theirs.get(), 0, 1)).toLongLong();
        conflict.TheirUser = Value(theirs.get(), 0, 2);
    }
    result.Conflicts.append(conflict);
}

bool TTeamStore::writeOp(const TTeamOp &op, TTeamWriteResult &result)
{
    // The expected revision guards Update, Move and Delete: a row changed since then matches
    // nothing and returns no row.
    const QByteArray id = op.Id.toUtf8();
    // An item this write changed already (moved, then edited; or renumbered as a sibling) carries
    // the revision it got then; the desk's revision was checked by that first change.
    const QByteArray expected = QByteArray::number(result.Revisions.value(op.Id, op.ExpectedRevision));
    TResult done;
    switch (op.Kind) {
    case TTeamOp::TKind::Insert: {
        QByteArray position;
        if (!positionFor(op.Parent, op.Before, &position, &result.Rows, &result.Revisions))
            return false;
        // An empty parent is passed as a null byte array, unlike the other ops, which send the
        // parent's text as it is.
        done = exec("INSERT INTO vorla_item (id, parent, position, kind, body) VALUES ($1, $2, $3, $4, $5)"
                    " RETURNING " VORLA_ROW_COLUMNS,
                    {id, op.Parent.isEmpty() ? QByteArray() : op.Parent.toUtf8(), position,
                     QByteArray::number(op.ItemKind), op.Body});
        break;
    }
    case TTeamOp::TKind::Update:
        done = exec("UPDATE vorla_item SET body = $2, revision = nextval('vorla_revision'), changed_at = now(),"
                    " changed_by = current_user WHERE id = $1 AND revision = $3 RETURNING " VORLA_ROW_COLUMNS,
                    {id, op.Body, expected});
        break;
    case TTeamOp::TKind::Move: {
        // Never below itself: the tree would lose the item and everything under it.
        TResult below = exec("WITH RECURSIVE up (id, parent) AS ("
                             "  SELECT id, parent FROM vorla_item WHERE id = $2"
                             "  UNION SELECT i.id, i.parent FROM vorla_item i JOIN up ON i.id = up.parent)"
                             " SELECT 1 FROM up WHERE id = $1",
                             {id, op.Parent.toUtf8()});
        if (!below)
            return false;
        if (PQntuples(below.get()) > 0) {
            FError = describe(Tr::tr("不能把项目 %1 移到它自己下面").arg(op.Id));
            return false;
        }
        QByteArray position;
        if (!positionFor(op.Parent, op.Before, &position, &result.Rows, &result.Revisions))
            return false;
        done = exec("UPDATE vorla_item SET parent = $2, position = $3, revision = nextval('vorla_revision'),"
                    " changed_at = now(), changed_by = current_user WHERE id = $1 AND revision = $4"
                    " RETURNING " VORLA_ROW_COLUMNS,
                    {id, op.Parent.toUtf8(), position, expected});
        break;
    }
    case TTeamOp::TKind::Delete:
        if (!op.Cascade) {
            // What the desk knew below the item it deleted before, in this write: anything left
            // came from another desk, and would go with it unseen.
            TResult below =
                exec("SELECT changed_by FROM vorla_item WHERE parent = $1 ORDER BY revision DESC LIMIT 1", {id});
            if (!below)
                return false;
            if (PQntuples(below.get()) > 0) {
                conflictOf(op, result);
                if (!result.Conflicts.last().Deleted()) {
                    result.Conflicts.last().NewChildren = true;
                    result.Conflicts.last().TheirUser = Value(below.get(), 0, 0);
                }
                // The conflict does not stop the write here; write rolls everything back once all
                // ops have run.
                return true;
            }
        }
        // RETURNING gives one row per deleted item, so zero rows means the revision did not match
        // or the item is gone.
        done = exec("DELETE FROM vorla_item WHERE id = $1 AND revision = $2 RETURNING 0", {id, expected});
        if (done && PQntuples(done.get()) == 0) {
            // Gone already: what the desk wanted. Changed meanwhile: the user decides.
            TResult exists = exec("SELECT 1 FROM vorla_item WHERE id = $1", {id});
            if (!exists)
                return false;
            // The item still exists with another revision, so it falls through to the conflict
            // below.
            if (PQntuples(exists.get()) == 0)
                return true;
        }
        break;
    }
    if (!done) {
        // An item's parent deleted by another desk meanwhile shows as a foreign key violation.
        return false;
    }
    if (PQntuples(done.get()) == 0) {
        conflictOf(op, result);
        return true;
    }
    // A delete returns no item columns; for other ops, the returned row and its new revision are
    // kept so later ops on the same item expect that revision.
    if (op.Kind != TTeamOp::TKind::Delete) {
        AppendRows(done.get(), &result.Rows);
        result.Revisions.insert(op.Id, result.Rows.last().Revision);
    }
    return true;
}

TTeamWriteResult TTeamStore::write(const QList<TTeamOp> &ops)
{
    TTeamWriteResult result;
    if (FState != TState::Open) {
        result.Error = FError.isEmpty() ? describe(Tr::tr("没有连接")) : FError;
        return result;
    }
    if (FReadOnly) {
        result.Status = TTeamWriteResult::TStatus::ReadOnly;
        result.Error = describe(Tr::tr("数据库用户 %1 只有读取权限").arg(FAddress.User));
        return result;
    }
    // All ops run in one transaction, so they apply together or not at all.
    if (!command("BEGIN")) {
        result.Error = FError;
        return result;
    }
    for (const TTeamOp &op : ops) {
        if (!writeOp(op, result)) {
            result.Error = FError;
            // The connection may have been lost during the op, and then no rollback is sent.
            if (FState == TState::Open)
                command("ROLLBACK");
            // A failed write returns no partial conflicts, rows or revisions.
            result.Conflicts.clear();
            result.Revisions.clear();
            result.Rows.clear();
            return result;
        }
    }
    // Any conflict undoes the whole write; the conflicts are returned so the user can decide, and
    // rows and revisions are dropped.
    if (!result.Conflicts.isEmpty()) {
        command("ROLLBACK");
        result.Status = TTeamWriteResult::TStatus::Conflict;
        result.Revisions.clear();
        result.Rows.clear();
        return result;
    }
    if (!command("COMMIT")) {
        result.Error = FError;
        result.Revisions.clear();
        result.Rows.clear();
        return result;
    }
    // Rows and Revisions come back only with Done.
    result.Status = TTeamWriteResult::TStatus::Done;
    return result;
}

// ---- moving in

namespace {

// Adds the rows of item and everything below it to rows (JSON objects: id, parent, position,
// kind, body). A key that is missing or met before gets a fresh one.
void AddMoveInRows(const TJsonNode &item, const QString &id, const QString &parent, int position, int kind,
                   QSet<QString> &seen, TJsonNode &rows)
{
    // Each row goes out as one JSON object; its parent's row is always added before it.
    TJsonNode *row = rows.addObject();
    row->setStringOf(QStringLiteral("id"), id);
    if (parent.isEmpty())
        row->member(QStringLiteral("parent"));
    else
        row->setStringOf(QStringLiteral("parent"), parent);
    row->setIntOf(QStringLiteral("position"), position);
    row->setIntOf(QStringLiteral("kind"), kind);
    std::unique_ptr<TJsonNode> body = TeamStoreParts::BodyNodeOf(item);
    // Items other than kind 0 carry their id as the body's key, so a fresh id replaces a missing
    // or repeated key there too.
    if (kind != 0)
        body->setStringOf(DocKey::Key, id);
    body->setName(QStringLiteral("body"));
    row->insert(std::move(body));

    const TJsonNode *data = item.find(DocKey::Data);
    if (!data || !data->isArray())
        return;
    // Children are numbered 1, 2, 3 in data order; items that are not objects are skipped and get
    // no number.
    int childPosition = 0;
    for (const auto &child : *data) {
        if (!child->isObject())
            continue;
        QString childId = child->stringOf(DocKey::Key);
        // seen is shared by the whole document, so every row's id is unique across the move-in,
        // not just among siblings.
        if (childId.isEmpty() || seen.contains(childId))
            childId = NewGuid();
        seen.insert(childId);
        AddMoveInRows(*child, childId, id, ++childPosition, ItemTypeOf(*child), seen, rows);
    }
}

} // namespace

TTeamWriteResult TTeamStore::moveIn(const TJsonNode &document, bool replace)
{
    TTeamWriteResult result;
    if (FState != TState::Open || FReadOnly) {
        result.Status = FReadOnly ? TTeamWriteResult::TStatus::ReadOnly : TTeamWriteResult::TStatus::Failed;
        result.Error = FReadOnly ? describe(Tr::tr("数据库用户 %1 只有读取权限").arg(FAddress.User)) : FError;
        return result;
    }
    TJsonNode rows(TJsonNode::Type::Array);
    QSet<QString> seen;
    int position = 0;
    // Both roots are always written, made by FillRootItem when the document lacks them or holds
    // something other than an object.
    const std::pair<QString, ItemType> roots[] = {{DocKey::IdCards, ItemType::IdCardRoot},
                                                  {DocKey::Connections, ItemType::ServerRoot}};
    for (const auto &[name, type] : roots) {
        const TJsonNode *root = document.find(name);
        TJsonNode made(TJsonNode::Type::Object);
        if (!root || !root->isObject()) {
            FillRootItem(made, type);
            root = &made;
        }
        const QString id = type == ItemType::ServerRoot ? Doc::ServerRootKey() : Doc::IdCardRootKey();
        // The root ids are marked as seen so no child can take one.
        seen.insert(id);
        AddMoveInRows(*root, id, QString(), ++position, int(type), seen, rows);
    }
    // The settings block is written only when the document has it as an object, after the roots,
    // as position 3.
    if (const TJsonNode *publicParam = document.find(DocKey::PublicParam); publicParam && publicParam->isObject())
        AddMoveInRows(*publicParam, TeamStoreParts::PublicParamId(), QString(), ++position, 0, seen, rows);

    // The exclusive lock makes other writers wait until this commits, so nothing can appear
    // between the count and the insert.
    if (!command("BEGIN") || !command("LOCK TABLE vorla_item IN EXCLUSIVE MODE")) {
        result.Error = FError;
        return result;
    }
    // The roots and the settings alone, as a first desk on a new team database writes them, count
    // as empty: moving in replaces them.
    TResult count = exec("SELECT count(*) FROM vorla_item WHERE parent IS NOT NULL");
    if (!count) {
        result.Error = FError;
        command("ROLLBACK");
        return result;
    }
    // With replace, every item below a root goes; the roots and settings stay and are overwritten
    // by the upsert below.
    if (replace && !command("DELETE FROM vorla_item WHERE parent IS NOT NULL")) {
        result.Error = FError;
        command("ROLLBACK");
        return result;
    }
    // The count was taken before the delete, so with replace it does not matter; without replace
    // any item below a root refuses the move-in.
    if (const qint64 items = QByteArray(PQgetvalue(count.get(), 0, 0)).toLongLong(); items > 0 && !replace) {
        command("ROLLBACK");
        result.Error = describe(Tr::tr("团队数据库里已经有 %1 个项目；只能搬入到空的团队数据库").arg(items));
        return result;
    }
    // The whole tree goes in one statement as one JSON array. The conflict clause updates the
    // roots and settings that are already there and gives them new revisions.
    if (!command("INSERT INTO vorla_item (id, parent, position, kind, body)"
                 " SELECT e->>'id', e->>'parent', (e->>'position')::float8, (e->>'kind')::int, e->'body'"
                 " FROM json_array_elements($1::json) e"
                 " ON CONFLICT (id) DO UPDATE SET parent = EXCLUDED.parent, position = EXCLUDED.position,"
                 " kind = EXCLUDED.kind, body = EXCLUDED.body, revision = nextval('vorla_revision'),"
                 " changed_at = now(), changed_by = current_user",
                 {CompactJson(FormatJson(rows))})
        || (replace && !command("SELECT pg_notify($1, $2)", {TeamStoreParts::kChannel, R"({"op": "R"})"}))
        || !command("COMMIT")) {
        result.Error = FError;
        if (FState == TState::Open)
            command("ROLLBACK");
        return result;
    }
    result.Status = TTeamWriteResult::TStatus::Done;
    return result;
}
