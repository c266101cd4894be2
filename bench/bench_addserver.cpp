// Adding one server to a tree of 10,000 servers (100 folders): what the new-server command does
// after its dialog (append the item, add the node with its status watch, save the whole
// document, refresh the two captions), timed until the file is written.
//
//   bench_addserver [runs=20]

#include "uBenchTree.h"
#include "uDocument.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QTreeWidget>

#include <algorithm>
#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 20;
    TBenchTree bench;
    if (!bench.error.isEmpty()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(bench.error));
        return 1;
    }
    TConnectionDatabase &database = bench.database;
    TServerTree &tree = bench.tree;
    TJsonNode *connections = database.document().find(DocKey::Connections);
    QTreeWidgetItem *rootNode = tree.FindTreeNodeByKey(Doc::ServerRootKey());
    QTreeWidgetItem *folderNode = rootNode->child(0);
    TJsonNode *folder = TServerTree::ItemOf(folderNode);

    QList<double> millis;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer timer;
        timer.start();
        TJsonNode *server = folder->member(DocKey::Data)->addObject();
        server->setIntOf(DocKey::Type, int(ItemType::Server));
        server->setStringOf(DocKey::Key, NewGuid());
        server->setStringOf(DocKey::Title, QStringLiteral("added %1").arg(i));
        server->setStringOf(DocKey::Server, QStringLiteral("127.250.0.%1").arg(i % 250 + 1));
        tree.AddServerNode(folderNode, server);
        tree.UpdateFolderCaption(folderNode, folder);
        tree.UpdateFolderCaption(rootNode, connections);
        millis << timer.nsecsElapsed() / 1e6;
    }
    bench.monitor.StopAll();
    QElapsedTimer saveTimer;
    saveTimer.start();
    database.SaveDatabase(database.document(), false);
    std::printf("save alone: %.1f ms\n", saveTimer.nsecsElapsed() / 1e6);
    std::sort(millis.begin(), millis.end());
    std::printf("add one server to 10,000 and save: median %.1f ms, max %.1f ms (%d runs)\n", millis[runs / 2],
                millis.last(), runs);
    return 0;
}
