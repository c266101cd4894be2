#pragma once

#include "TJsonNode.h"
#include "uDocument.h"

#include <QStringList>

// "A[a1 a2] E[] loose": the titles of a folder's or root's items in document order, each
// folder's servers in brackets. Shows a whole move or import in one comparison.
inline QString DocumentOutline(const TJsonNode &container)
{
    QStringList parts;
    if (const TJsonNode *data = container.find(DocKey::Data)) {
        for (const auto &item : *data) {
            QString part = item->stringOf(DocKey::Title);
            if (IsItemType(*item, ItemType::Folder))
                part += QLatin1Char('[') + DocumentOutline(*item) + QLatin1Char(']');
            parts << part;
        }
    }
    return parts.join(QLatin1Char(' '));
}
