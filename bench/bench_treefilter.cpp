// One keystroke of the tree's live filter over 10,000 servers (100 folders): the filter, the
// view's layout and one paint, as the user sees it after each key.
//
//   bench_treefilter [rounds=5]

#include "uBenchTree.h"
#include "uTreeFilter.h"

#include <QApplication>
#include <QElapsedTimer>

#include <algorithm>
#include <cstdio>

namespace {

double keystroke(TTreeFilter &filter, QTreeWidget &view, const QString &text)
{
    QElapsedTimer timer;
    timer.start();
    filter.SetFilterText(text);
    QCoreApplication::processEvents(); // the delayed layout
    view.viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const int rounds = argc > 1 ? std::max(1, QByteArray(argv[1]).toInt()) : 5;
    TBenchTree bench;
    if (!bench.error.isEmpty()) {
        std::fprintf(stderr, "load failed: %s\n", qPrintable(bench.error));
        return 1;
    }
    TServerTreeView &view = bench.view;
    view.setHeaderHidden(true);
    view.setUniformRowHeights(true);
    view.resize(233, 600);
    view.show();
    view.expandAll(); // the worst case to come back to
    QCoreApplication::processEvents();

    TTreeFilter filter(&view);
    const QStringList typed = {QStringLiteral("服务器 4"), QStringLiteral("127.0.5"), QStringLiteral("说明 99"),
                               QStringLiteral("zq")};
    QList<double> keys;
    QList<double> clears;
    for (int r = 0; r < rounds; ++r) {
        for (const QString &text : typed) {
            for (int n = 1; n <= text.size(); ++n)
                keys << keystroke(filter, view, text.left(n));
            // Deleting back to the empty box: the last key restores the whole tree.
            for (int n = text.size() - 1; n >= 1; --n)
                keys << keystroke(filter, view, text.left(n));
            clears << keystroke(filter, view, QString());
        }
    }
    std::sort(keys.begin(), keys.end());
    std::sort(clears.begin(), clears.end());
    std::printf("filter keystroke over 10,000 servers: median %.1f ms, 90%% %.1f ms, max %.1f ms (%lld keys)\n",
                keys[keys.size() / 2], keys[keys.size() * 9 / 10], keys.last(), static_cast<long long>(keys.size()));
    std::printf("clearing the box (tree restored): median %.1f ms, max %.1f ms\n", clears[clears.size() / 2],
                clears.last());
    return 0;
}
