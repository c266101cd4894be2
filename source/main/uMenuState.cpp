/*
 * Maps a node kind to the New actions it enables and the tree-menu entries, by object name, that
 * it shows. Servers, ID cards and folders show their own edit entries; the server root shows only
 * the batch entries, and the ID-card root shows none.
 */
#include "uMenuState.h"

#include "uDocument.h"

std::optional<TMenuState> MenuStateFor(int kind)
{
    const QSet<QString> serverEntries{QStringLiteral("mniConnect"), QStringLiteral("mniconnectfloatwindow1"),
                                      QStringLiteral("mniEditConnection"), QStringLiteral("mniCopyConnection"),
                                      QStringLiteral("mniDeleteConnection")};
    const QSet<QString> cardEntries{QStringLiteral("mniEditIDCard"), QStringLiteral("mniDelIDCard")};
    const QSet<QString> folderEntries{QStringLiteral("mniEditFolder"), QStringLiteral("mniDelFolder"),
                                      QStringLiteral("mniConnectAllClient"), QStringLiteral("mniBatchOpenSorted"),
                                      QStringLiteral("mniImportConnections")};
    const QSet<QString> applyEntries{QStringLiteral("mniApplyIDCard"), QStringLiteral("mniPing")};

    TMenuState state;
    switch (kind) {
    case int(ItemType::IdCard):
        state.newIdCard = true;
        state.visibleEntries = cardEntries;
        break;
    case int(ItemType::Server):
        state.newConnect = true;
        state.visibleEntries = serverEntries;
        break;
    case int(ItemType::Folder):
        state.newConnect = true;
        // Folders show their own entries plus the apply-ID-card and ping entries, which the server
        // root shows on their own.
        state.visibleEntries = folderEntries + applyEntries;
        break;
    case int(ItemType::ServerRoot):
        state.newFolder = true;
        state.newConnect = true;
        state.visibleEntries = applyEntries;
        break;
    // The ID-card root shows no context-menu entry at all and only enables New ID card.
    case int(ItemType::IdCardRoot):
        state.newIdCard = true;
        break;
    default:
        return std::nullopt;
    }
    return state;
}
