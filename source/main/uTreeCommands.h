#pragma once

#include <QObject>

class QTreeWidgetItem;
class QWidget;
class TConnectionDatabase;
class TJsonNode;
class TLongWork;
class TServerTree;
class TSessionHost;
class TStatusMonitor;

// The commands that edit the document through the server tree: folders, servers and ID
// cards, and applying an ID card. Each changes the item, keeps the tree in step and saves the
// whole document. A command whose node is missing or of another kind does nothing.
class TTreeCommands : public QObject
{
    Q_OBJECT

public:
    TTreeCommands(QWidget *owner, TServerTree &tree, TConnectionDatabase &database, TStatusMonitor &monitor,
                  TSessionHost &sessions, QObject *parent = nullptr);

    void actNewFolderExecute();
    void actNewConnectExecute();
    void actEditConnectExecute();
    // A copy of the first selected server (password and all) right after it, with a new key and
    // its title marked as a copy; saved once, then current in the tree.
    void actCopyConnectExecute();
    void actNewIDCardExecute();
    void actEditFolderExecute();
    void actEditIDCardExecute();
    void actDelConnectExecute();
    void actDelFolderExecute();
    void actDelIDCardExecute();
    void actApplyIDCardExecute();
    void actBulkImportExecute();

    // After servers were added to the import folder's data: one save (written on work's
    // worker), the folder's node (made when missing), a node and a status watch for each server
    // that has none yet (nodes added in slices and watches started in batches, so the window
    // answers meanwhile), the captions. A failed save throws before anything is shown.
    void ShowImportedServers(TJsonNode *folder, TLongWork &work);

private:
    // The first selected node when its item has one of these kinds, else nullptr.
    QTreeWidgetItem *firstSelected(std::initializer_list<int> kinds) const;
    QTreeWidgetItem *serverRootNode() const;
    QTreeWidgetItem *idCardRootNode() const;
    TJsonNode *rootItem(const QString &member) const;
    void removeItem(QTreeWidgetItem *node);
    void save();
    // One question for the servers about to be deleted: the count when there are several, else
    // the server's title and address.
    static QString DeleteServersQuestion(const QList<QTreeWidgetItem *> &servers);
    static QString CopyTitle(const TJsonNode &server);

    QWidget *FOwner;
    TServerTree &FTree;
    TConnectionDatabase &FDatabase;
    TStatusMonitor &FMonitor;
    TSessionHost &FSessions;
};
