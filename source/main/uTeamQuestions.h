#pragma once

#include "uTeamDesk.h"

#include <QString>

#include <optional>

class QWidget;

// The questions a desk of a team asks its user.
namespace TeamQuestions {

// The team database's password, when the server asks for one that nothing else gave; nullopt
// when the user cancels. Never shown, kept in memory only.
std::optional<QString> AskPassword(QWidget *parent, const QString &server);

// Another desk changed (or deleted) an item this desk changed too: which version stays.
TTeamDesk::TConflictChoice AskConflict(QWidget *parent, const TTeamConflict &conflict, const QString &title);

} // namespace TeamQuestions
