#pragma once

#include <QByteArray>
#include <QString>

#include <libpq-fe.h>

#include <memory>

class TJsonNode;

// What the team store's two halves (uTeamStore.cpp, uTeamStoreItems.cpp) share.
namespace TeamStoreParts {

// The channel the items' trigger announces changes on.
inline constexpr char kChannel[] = "vorla_items";

// The id of the settings block among the items.
inline QString PublicParamId() { return QStringLiteral("PublicParam"); }

// The item without data and without the members that stay at one desk (TeamBodyOf's node).
std::unique_ptr<TJsonNode> BodyNodeOf(const TJsonNode &item);

// JSON text without the whitespace between tokens.
QByteArray CompactJson(const QByteArray &text);

inline QString Value(pg_result *result, int row, int column)
{
    return QString::fromUtf8(PQgetvalue(result, row, column), PQgetlength(result, row, column));
}

} // namespace TeamStoreParts
