#pragma once

#include "uCommandLine.h"
#include "uDatabase.h"
#include "uImageList.h"
#include "uLookSwitch.h"
#include "uMainActions.h"

#include <QMainWindow>

#include <memory>

class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolButton;
class QLabel;
class TCheckAlerts;
struct TTeamApplied;
class TcxCustomTabSheet;
class TDatabaseCommands;
class TFileCommands;
class TServerTree;
class TServerTreeView;
class TSessionHost;
class TStatusMonitor;
class TTeamDesk;
class TTreeCommands;
class TTreeFilter;
class TUpdateCheck;

// The main window: owns the connection document for the whole run and lays out the server
// tree on the left and the session and web tabs on the right. It holds the action table and
// wires each action to the class that does the work: the server tree and its commands, the
// database commands, the status monitor, the session host and the check alerts. Its widgets
// carry object names (tvSvr, pgcntrl1, edtFilter, imgSearch, pm1) by which tests find them.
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
    const TMainActions &actions() const { return FActions; }
    // This desk's place in the team, when the Database setting names a team database.
    TTeamDesk *team() const { return FTeam.get(); }
    // The update check of this start; nullptr when no product site is configured.
    TUpdateCheck *updateCheck() const { return FUpdateCheck; }

    bool nativeLook() const { return FLook.nativeLook(); }
    // The user cancelled the question for the master password: the program ends, nothing written.
    bool startCancelled() const { return FDatabase.loadCancelled(); }

    // Opens a web tab as the current page; a start page (autoOpen) loads address at once and
    // closes itself after a while.
    TcxCustomTabSheet *OpenWebTab(const QString &address, bool autoOpen);

    // Enables the New actions and shows the context-menu entries that fit a node kind; only
    // the tree's mouse clicks call it, so keys and the search leave the states as they were.
    void SetMenuState(int kind);

    // Opens the session a command line asked for, in a tab, without adding it to the tree; says
    // what is wrong with a file that cannot be used.
    void OpenRequestedSession(const TOpenRequest &request);

Q_SIGNALS:
    // The user closed the window and said yes to ending open sessions: the program may end now
    // (main ends the process at once; the window itself tears nothing down).
    void closeAccepted();

protected:
    void closeEvent(QCloseEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    void FormCreate();
    void createLayout();
    void wireActions();
    void wireTree();
    void actExitExecute();
    void tvSvrContextMenu(const QPoint &pos);
    void wireTeam();
    void showTeamChanges(TTeamApplied &applied);
    void showReadOnly();
    bool readOnly() const;

    // The 38 images shared by tree, toolbar, menus and tabs.
    TImageList imgList1;
    TMainActions FActions;
    TServerTreeView *tvSvr = nullptr;
    QLineEdit *edtFilter = nullptr;
    QLabel *lblReadOnly = nullptr; // why the tree cannot be changed now; hidden while it can
    QToolButton *imgSearch = nullptr;
    QTabWidget *pgcntrl1 = nullptr;
    QMenu *pm1 = nullptr;
    QSplitter *cxspltr1 = nullptr;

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
    std::unique_ptr<TFileCommands> FFileCommands;
    std::unique_ptr<TTeamDesk> FTeam; // with a team database only
    TUpdateCheck *FUpdateCheck = nullptr;
    bool FShown = false;
};

// What the program does once its event loop has ended: the window goes (its sessions end on
// threads of their own) and the sessions get a moment to say goodbye to their servers.
void EndMainWindow(std::unique_ptr<TfrmMain> window);
