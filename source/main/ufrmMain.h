#pragma once

#include "uDatabase.h"
#include "uImageList.h"
#include "uLookSwitch.h"

#include <QKeySequence>
#include <QMainWindow>
#include <QUrl>

#include <functional>
#include <memory>

class QAction;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class TCheckAlerts;
class TcxCustomTabSheet;
class TDatabaseCommands;
class TServerTree;
class TServerTreeView;
class TSessionHost;
class TStatusMonitor;
class TTreeCommands;
class TTreeFilter;
class TUpdateCheck;

// The main window: owns the connection document for the whole run and lays out the server
// tree on the left and the session and web tabs on the right. It holds the action table and
// wires each action to the class that does the work: the server tree and its commands, the
// status monitor and the session host.
class TfrmMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    TConnectionDatabase &database() { return FDatabase; }
    TServerTree &tree() { return *FTree; }
    TStatusMonitor &monitor() { return *FMonitor; }
    TSessionHost &sessions() { return *FSessions; }
    TTreeCommands &commands() { return *FCommands; }
    // The update check of this start; nullptr when no product site is configured.
    TUpdateCheck *updateCheck() const { return FUpdateCheck; }

    bool nativeLook() const { return FLook.nativeLook(); }

    // Opens a web tab as the current page; a start page (autoOpen) loads address at once and
    // closes itself after a while.
    TcxCustomTabSheet *OpenWebTab(const QString &address, bool autoOpen);

    // Enables the New actions and shows the context-menu entries that fit a node kind; only
    // the tree's mouse clicks call it, so keys and the search leave the states as they were.
    void SetMenuState(int kind);

    // The 38 images shared by tree, toolbar, menus and tabs.
    TImageList imgList1;

    // How the process ends at once when the window is closed (tests replace it).
    std::function<void()> exitProcess;
    // Opens an address in the user's browser (tests replace it).
    std::function<bool(const QUrl &)> openExternalUrl; // false: no browser could be started

    // Widgets and actions, named as the rest of the program refers to them.
    TServerTreeView *tvSvr = nullptr;
    QLineEdit *edtFilter = nullptr;
    QToolButton *imgSearch = nullptr;
    QTabWidget *pgcntrl1 = nullptr;
    QMenu *pm1 = nullptr;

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
    // F5: a window shortcut, so that a focused session view keeps the key for the remote computer.
    QAction *actSwitchLook = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void FormShow();
    void createActions();
    void wireActions();
    void createLayout();
    void createToolbar(QToolBar *toolbar);
    void createTreeMenu();
    void actSettingExecute();
    void actAboutExecute();
    void actExitExecute();
    void actmstscExecute();
    void actSearchExecute();
    void actPingExecute();
    void offerUpdate(const QString &version, const QUrl &page);
    void tvSvrDblClick();
    void openSelection();
    void deleteSelection();
    // The tree key of an action, shown in the tree's menu; none for most.
    QKeySequence TreeKeyOf(const QAction *action) const;
    void tvSvrContextMenu(const QPoint &pos);

    // Declared before the parts that refer to it, so that it outlives them: the sessions go
    // first, then the tree, then the status threads, then the document.
    TConnectionDatabase FDatabase;
    TLookSwitch FLook;
    std::unique_ptr<TStatusMonitor> FMonitor;
    std::unique_ptr<TServerTree> FTree;
    std::unique_ptr<TSessionHost> FSessions;
    std::unique_ptr<TTreeCommands> FCommands;
    std::unique_ptr<TTreeFilter> FFilter;
    std::unique_ptr<TDatabaseCommands> FDatabaseCommands;
    std::unique_ptr<TCheckAlerts> FCheckAlerts;
    TUpdateCheck *FUpdateCheck = nullptr;
    bool FShown = false;
    QSplitter *cxspltr1 = nullptr;
};

// What the program does once its event loop has ended: the window goes (its sessions end on
// threads of their own) and the sessions get a moment to say goodbye to their servers.
void EndMainWindow(std::unique_ptr<TfrmMain> window);
