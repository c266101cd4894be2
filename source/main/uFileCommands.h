#pragma once

#include <QObject>
#include <QStringList>

class QTreeWidgetItem;
class QWidget;
class TConnectionDatabase;
class TJsonNode;
class TServerTree;

// The commands that exchange servers with files of other programs: importing .rdp files and
// Remmina profiles into a folder of the tree (by the menu or by dropping files onto the tree),
// and exporting a server as a .rdp file.
class TFileCommands : public QObject
{
    Q_OBJECT

public:
    TFileCommands(QWidget *owner, TServerTree &tree, TConnectionDatabase &database, QObject *parent = nullptr);

    // Asks for files and imports them into the selected folder (a server's folder, else the
    // server root).
    void actImportFilesExecute();
    // Imports the files into the folder of `target` (a folder or root; a server's folder); the
    // document is saved once and the new nodes shown, or, when it cannot be saved, nothing is
    // kept. Tells the user the result. Returns how many servers came in.
    int ImportFiles(const QStringList &paths, QTreeWidgetItem *target);
    // Asks where to and writes the first selected server as a .rdp file.
    void actExportRdpExecute();
    // Writes the server as a .rdp file at path (owner-only, atomically); throws on failure.
    static void ExportServer(const TJsonNode &server, const QString &path);

private:
    QTreeWidgetItem *folderNodeFor(QTreeWidgetItem *node) const;
    void showNewNodes(QTreeWidgetItem *folderNode, TJsonNode *folder);

    QWidget *FOwner;
    TServerTree &FTree;
    TConnectionDatabase &FDatabase;
};
