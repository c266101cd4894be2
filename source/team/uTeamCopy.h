#pragma once

#include <QString>

#include <memory>

class TJsonNode;
struct TTeamAddress;

// The last team document a desk saw, kept on the desk in the database file's plain form and
// readable by its owner only, so that the program can offer it read-only when the server cannot
// be reached at start.

// The copy's file in folder, one per team database (the address without password names it).
QString TeamCopyPath(const QString &folder, const TTeamAddress &address);
// Writes the copy atomically, owner-only; throws TDatabaseError as the database file's save does.
void SaveTeamCopy(const QString &path, const TJsonNode &document);
// The copy, or null with error set when there is none or it does not read.
std::unique_ptr<TJsonNode> LoadTeamCopy(const QString &path, QString *error);
