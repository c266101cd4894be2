#pragma once

#include <QStringList>

class QIcon;
class QObject;
class QTabWidget;
class TConnectionDatabase;
class TStatusMonitor;
class TTeamDesk;
class TUpdateCheck;

// What the main window does as it starts, in the order it does it.
namespace StartUp {

// The update check of the product site, started before the load so that its answer can come
// while the window is already up (the user is offered a newer version then); nullptr when no
// site is configured.
TUpdateCheck *StartUpdateCheck(QObject *parent);

// Loads the document (the database's buildTree fills the tree) with the status watches held
// until the tree is complete. Returns what the user is told once the window is up: deployment
// settings refused or brought into range first, then what the load found, then a status
// engine that could not start. A protected database file asks for its master password first
// (unless the database already has a prompt); cancelled, the database's loadCancelled() is set.
QStringList LoadDocument(TConnectionDatabase &database, TStatusMonitor &monitor);

// As LoadDocument, for a team database: the desk loads the team's document (or the copy kept
// here when the server cannot be reached) and builds the tree.
QStringList LoadTeamDocument(TTeamDesk &desk, const QString &address, TStatusMonitor &monitor);

// The Database setting: empty for the database file.
QString DatabaseSetting();

// The start pages of the product site, when one is configured, as web tabs that close
// themselves unless browsed; the second ends up current.
void OpenStartPages(QTabWidget *pages, const QIcon &icon);

} // namespace StartUp
