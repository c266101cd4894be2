/*
 * Keeps the main window's geometry, the splitter state and the keys of expanded tree nodes in an
 * INI file in the application directory. RestoreGeometry uses the stored geometry when it
 * restores, else sizes and centres the window on the primary screen. RestoreExpansion expands the
 * folders whose document key was saved, and Save writes all three and limits the file to its
 * owner.
 */
#include "uWindowMemory.h"

#include "TJsonNode.h"
#include "uAppDir.h"
#include "uDocument.h"
#include "uServerTree.h"

#include <QFile>
#include <QGuiApplication>
#include <QMainWindow>
#include <QScreen>
#include <QSet>
#include <QSettings>
#include <QSplitter>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

namespace {

const QString kGeometry = QStringLiteral("Window/Geometry");
const QString kSplitter = QStringLiteral("Window/Splitter");
const QString kExpanded = QStringLiteral("Tree/Expanded");

// Room for the window manager's frame and title bar, which are not known before the window is
// shown.
const QSize kFrameAllowance(16, 48);

// Three quarters of the available area, raised to the classic size, then capped to leave room for
// the frame: 1024×600 available gives 768×450, raised to 1016×547, capped at 1008×552, so
// 1008×547.
QSize FirstStartSize(const QRect &available)
{
    const QSize classic(1016, 547);
    QSize size = (available.size() * 3) / 4;
    size = size.expandedTo(classic).boundedTo(available.size() - kFrameAllowance);
    return size;
}

} // namespace

QString TWindowMemory::FilePath() { return AppFile(QStringLiteral("Window.ini")); }

void TWindowMemory::RestoreGeometry(QMainWindow &window, QSplitter &splitter)
{
    const QSettings settings(FilePath(), QSettings::IniFormat);
    // restoreGeometry moves a window whose screen is gone onto one that exists.
    if (window.restoreGeometry(settings.value(kGeometry).toByteArray())) {
        splitter.restoreState(settings.value(kSplitter).toByteArray());
        return;
    }
    const QScreen *screen = QGuiApplication::primaryScreen();
    if (!screen)
        return;
    const QRect available = screen->availableGeometry();
    window.resize(FirstStartSize(available));
    // The window plus the frame allowance is centred, so the whole frame and not just the client
    // area sits in the middle.
    QRect frame(QPoint(), window.size() + kFrameAllowance);
    frame.moveCenter(available.center());
    window.move(frame.topLeft()); // where the frame's top left goes
}

bool TWindowMemory::RestoreExpansion(QTreeWidget &tree)
{
    const QSettings settings(FilePath(), QSettings::IniFormat);
    // False when no list was ever saved, leaving the caller's expansion alone; an empty saved list
    // still counts and collapses every folder.
    if (!settings.contains(kExpanded))
        return false;
    const QStringList list = settings.value(kExpanded).toStringList();
    const QSet<QString> keys(list.begin(), list.end());
    for (QTreeWidgetItemIterator it(&tree); *it; ++it) {
        const TJsonNode *item = TServerTree::ItemOf(*it);
        if (item && (*it)->childCount() > 0)
            (*it)->setExpanded(keys.contains(item->stringOf(DocKey::Key)));
    }
    return true;
}

void TWindowMemory::Save(const QMainWindow &window, const QSplitter &splitter, const QTreeWidget &tree)
{
    QStringList expanded;
    // Childless expanded nodes are saved too, but RestoreExpansion only applies keys to nodes with
    // children.
    for (QTreeWidgetItemIterator it(const_cast<QTreeWidget *>(&tree)); *it; ++it) {
        const TJsonNode *item = TServerTree::ItemOf(*it);
        if (item && (*it)->isExpanded())
            expanded << item->stringOf(DocKey::Key);
    }
    {
        // The settings are written and synced in their own scope, so the file exists before its
        // permissions are narrowed.
        QSettings settings(FilePath(), QSettings::IniFormat);
        settings.setValue(kGeometry, window.saveGeometry());
        settings.setValue(kSplitter, splitter.saveState());
        settings.setValue(kExpanded, expanded);
        settings.sync();
    }
    QFile::setPermissions(FilePath(), QFile::ReadOwner | QFile::WriteOwner);
}
