#pragma once

#include <QSet>
#include <QString>

#include <optional>

// What the last clicked node allows: which New actions are enabled and which context-menu
// entries (by object name) are shown.
struct TMenuState
{
    bool newFolder = false;
    bool newConnect = false;
    bool newIdCard = false;
    QSet<QString> visibleEntries;
};

// The state for a node kind (1 ID card … 5 ID-card root); nullopt for any other kind, which
// changes nothing.
std::optional<TMenuState> MenuStateFor(int kind);
