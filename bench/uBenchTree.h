#pragma once

#include "uDatabase.h"
#include "uImageList.h"
#include "uServerTree.h"
#include "uServerTreeView.h"
#include "uStatusMonitor.h"

#include <QTemporaryDir>

// The benchmark document saved in a directory of its own and loaded into a server tree as the
// program does at start, with the status probes held back (they would only add noise).
class TBenchTree
{
public:
    TBenchTree();
    ~TBenchTree();

    // Empty when the load succeeded.
    QString error;

    QTemporaryDir dir;
    TConnectionDatabase database;
    TStatusMonitor monitor;
    TServerTreeView view;
    TImageList images;
    TServerTree tree{&view, database, images, monitor};
};
