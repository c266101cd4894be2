// A bulk import of 10,000 lines into a running main window: the lines split and checked, the
// servers added to the "New Import" folder, the document saved once, and the nodes shown in
// the tree (status watches queued to start in batches), timed until the tree is painted.
//
//   bench_bulkimport [lines=10000]

#include "TJsonNode.h"
#include "uBackup.h"
#include "uBulkImport.h"
#include "uDocument.h"
#include "ufrmMain.h"
#include "uLongWork.h"
#include "uServerTree.h"
#include "uServerTreeView.h"
#include "uTreeCommands.h"
#include "uUndoLog.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cstdio>

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int count = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 10000;
    QTemporaryDir dir;
    qputenv("VORLA_APPDIR", dir.path().toUtf8());

    QStringList lines;
    lines.reserve(count);
    for (int i = 0; i < count; ++i) {
        lines << QStringLiteral("导入服务器 %1,127.%2.%3.%4,administrator,Secret123!,3389,机柜 %5")
                     .arg(i)
                     .arg(1 + i / 62500)
                     .arg(i / 250 % 250)
                     .arg(i % 250 + 1)
                     .arg(i % 40);
    }
    const QString text = lines.join(QLatin1Char('\n'));

    TfrmMain window;
    window.exitProcess = [] {};
    window.show();
    QCoreApplication::processEvents();

    TConnectionDatabase &database = window.database();
    TJsonNode *data = database.document().find(DocKey::Connections)->find(DocKey::Data);
    TJsonNode *folder = data->addObject();
    folder->setStringOf(DocKey::Key, Doc::ImportFolderKey());
    folder->setIntOf(DocKey::Type, int(ItemType::Folder));
    folder->setStringOf(DocKey::Title, QStringLiteral("New Import"));
    folder->addArray(DocKey::Data);

    QElapsedTimer timer;
    timer.start();
    TUndoLog changes;
    const TBulkImportResult result = BulkImport(ImportLinesOf(text), *folder, changes);
    const double parsed = timer.nsecsElapsed() / 1e6;
    TLongWork work(&window, QStringLiteral("bench"));
    window.commands().ShowImportedServers(folder, work);
    const double shown = timer.nsecsElapsed() / 1e6;
    window.tvSvr->expandAll();
    window.tvSvr->viewport()->repaint();
    const double painted = timer.nsecsElapsed() / 1e6;

    QTreeWidgetItem *folderNode = window.tree().FindTreeNodeByKey(Doc::ImportFolderKey());
    std::printf("bulk import of %d lines: %d added; split and checked %.0f ms, saved and in the tree %.0f ms, "
                "painted %.0f ms (goal < 2000 ms); %d nodes, file %.1f MB\n",
                count, result.Added, parsed, shown, painted, folderNode ? folderNode->childCount() : 0,
                QFileInfo(database.databaseFile()).size() / 1e6);
    // The status watches start in batches from here on; the window keeps answering meanwhile.
    QElapsedTimer events;
    events.start();
    double worstGap = 0;
    QElapsedTimer gap;
    while (events.elapsed() < 3000) {
        gap.start();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        worstGap = std::max(worstGap, gap.nsecsElapsed() / 1e6);
    }
    std::printf("longest event-loop pass while the watches start (3 s): %.0f ms\n", worstGap);
    return 0;
}
