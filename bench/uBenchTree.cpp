/*
 * Saves the benchmark document into the temporary directory named by VORLA_APPDIR, then loads it
 * through the tree's builder with the probes held.
 */
#include "uBenchTree.h"

#include "uBenchDocument.h"

TBenchTree::TBenchTree()
{
    qputenv("VORLA_APPDIR", dir.path().toUtf8());
    TConnectionDatabase().SaveDatabase(*MakeBenchDocument(), true);
    monitor.HoldStarts();
    database.buildTree = [this](TJsonNode &document) { tree.BuildTree(document); };
    error = database.LoadDatabase().join(QLatin1Char(' '));
}

TBenchTree::~TBenchTree() { monitor.StopAll(); }
