#pragma once

#include <QKeySequence>

class QAction;
class QMenu;
class QToolBar;
class QWidget;
class TImageList;

// The main window's action table: every command of the main menu, the toolbar and the tree's
// menu, named as the rest of the program refers to them. The actions are children of the
// window, with these names as object names.
struct TMainActions
{
    QAction *actSetting = nullptr;
    QAction *actBackup = nullptr;
    QAction *actImport = nullptr;
    QAction *actAbout = nullptr;
    QAction *actExit = nullptr;
    QAction *actNewFolder = nullptr;
    QAction *actNewConnect = nullptr;
    QAction *actNewIDCard = nullptr;
    QAction *actConnect = nullptr;
    QAction *actEditConnect = nullptr;
    QAction *actDelConnect = nullptr;
    QAction *actCopyConnect = nullptr;
    QAction *actDelFolder = nullptr;
    QAction *actEditFolder = nullptr;
    QAction *actApplyIDCard = nullptr;
    QAction *actEditIDCard = nullptr;
    QAction *actDelIDCard = nullptr;
    QAction *actWeb = nullptr;
    QAction *actConnectAllClient = nullptr;
    QAction *actSearch = nullptr;
    QAction *actConnectFloatWindow = nullptr;
    QAction *actForceConnect = nullptr;
    QAction *actBatchOpenSorted = nullptr;
    QAction *actRestore = nullptr;
    QAction *actTile = nullptr;
    QAction *actBulkImport = nullptr;
    QAction *actPing = nullptr;
    QAction *actSort = nullptr;
    QAction *actmstsc = nullptr;
    QAction *actImportFiles = nullptr;
    QAction *actExportRdp = nullptr;
    // F5: a window shortcut, so that a focused session view keeps the key for the remote computer.
    QAction *actSwitchLook = nullptr;
};

// Makes the actions with their captions, hints and images; the New actions start disabled
// until a node allows them (ApplyMenuState).
TMainActions CreateMainActions(QWidget *window, const TImageList &images);

// The main menu behind the toolbar's first button, then the New buttons and the web button.
void FillMainToolbar(QToolBar *toolbar, const TMainActions &actions, const TImageList &images);

// The tree's context menu; its entries show the tree's keys after a tab, as menus show shortcuts.
QMenu *CreateTreeMenu(QWidget *tree, const TMainActions &actions);

// The tree key of an action, shown in the tree's menu; none for most.
QKeySequence TreeKeyOf(const TMainActions &actions, const QAction *action);

// Enables the New actions and shows the tree menu's entries that fit a node kind; any other
// kind changes nothing of them. While readOnly, nothing that changes the document is enabled.
void ApplyMenuState(const TMainActions &actions, QMenu *treeMenu, int kind, bool readOnly = false);
// The actions that change the connection document (all but the New ones, which ApplyMenuState
// sets by the node kind).
QList<QAction *> EditingActions(const TMainActions &actions);
