/*
 * Builds and runs the main window. The constructor first creates the action table and widgets. It
 * then creates the helper objects, each taking references to those made before it, wires signals
 * and restores the window's size. FormCreate then loads either the team document or the local one,
 * reopens remembered folders and makes the server root current. Every action runs through a
 * RunGuarded wrapper that forwards to a helper. The team desk's read-only state drives the banner,
 * drag and drop and the menus. Closing asks about open sessions, saves state and emits
 * closeAccepted; EndMainWindow destroys the window and then waits for sessions to end.
 */
#include "ufrmMain.h"

#include "TRdpClient.h"
#include "TRdpSession.h"
#include "uCheckAlerts.h"
#include "uDatabaseCommands.h"
#include "uDeploySettings.h"
#include "uDocument.h"
#include "uFileCommands.h"
#include "ufrmAbout.h"
#include "ufrmClient.h"
#include "ufrmWeb.h"
#include "uMsgTools.h"
#include "uProcessSetup.h"
#include "uServerTree.h"
#include "uServerTreeView.h"
#include "uSessionHost.h"
#include "uStartUp.h"
#include "uStatusMonitor.h"
#include "uSystemClient.h"
#include "uTabListButton.h"
#include "uTeamDesk.h"
#include "uTeamQuestions.h"
#include "uTreeCommands.h"
#include "uTreeFilter.h"
#include "uUpdateCheck.h"
#include "uWindowMemory.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QSplitter>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

TfrmMain::TfrmMain(QWidget *parent)
    : QMainWindow(parent)
    , FMonitor(std::make_unique<TStatusMonitor>())
{
    // The site only as the program takes it: a refused one (say with a login in it) is no site.
    QString caption = tr("Vorla远程桌面连接批量管理浏览器");
    // ReadProductSite gives an empty Url for an unusable setting, and then the caption stays the
    // bare title; otherwise the Shown form is appended after a space.
    if (const TProductSite site = ReadProductSite(); !site.Url.isEmpty())
        caption += QLatin1Char(' ') + site.Shown;
    setWindowTitle(caption);
    setWindowIcon(TImageList::ProgramIcon());

    // The actions must exist before createLayout, because the toolbar and the tree menu are filled
    // from FActions.
    FActions = CreateMainActions(this, imgList1);
    createLayout();
    // The order here is fixed: the tree needs the monitor, the session host needs the tree, and
    // the commands need the tree, monitor and session host.
    FTree = std::make_unique<TServerTree>(tvSvr, FDatabase, imgList1, *FMonitor);
    FSessions = std::make_unique<TSessionHost>(this, pgcntrl1, *FTree, FDatabase);
    FCommands = std::make_unique<TTreeCommands>(this, *FTree, FDatabase, *FMonitor, *FSessions);
    FFilter = std::make_unique<TTreeFilter>(tvSvr);
    FDatabaseCommands = std::make_unique<TDatabaseCommands>(this, FDatabase);
    FCheckAlerts = std::make_unique<TCheckAlerts>();
    FFileCommands = std::make_unique<TFileCommands>(this, *FTree, FDatabase);
    // Wiring comes only after every helper exists, because the connected lambdas call through
    // FTree, FSessions, FCommands and the others.
    wireActions();
    wireTree();
    FLook.Apply();

    // Size and place are set here, before the window is shown; the open folders wait until
    // FormCreate has loaded the tree.
    TWindowMemory::RestoreGeometry(*this, *cxspltr1);

    FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate()
{
    // The database callbacks are set before either document is loaded below.
    FUpdateCheck = StartUp::StartUpdateCheck(this);
    FDatabase.buildTree = [this](TJsonNode &document) { FTree->BuildTree(document); };
    // Told after the action that saved, never in the middle of it.
    FDatabase.notice = [this](const QString &message) {
        // A zero-delay single shot queues the notice on the event loop, so its message box opens
        // only after the saving code has returned.
        QTimer::singleShot(0, this, [message] { TMsgTools::ShowNotice(message); });
    };
    QStringList errors;
    // A non-empty Database setting selects team mode. The team desk is created, handed to the
    // database commands and wired, and the team document is loaded. Otherwise the local document
    // is loaded. Both paths return a list of error texts.
    if (const QString team = StartUp::DatabaseSetting(); !team.isEmpty()) {
        FTeam = std::make_unique<TTeamDesk>(FDatabase);
        FDatabaseCommands->setTeam(FTeam.get());
        FActions.actRestore->setToolTip(tr("把备份或数据库文件移入团队数据库"));
        wireTeam();
        errors = StartUp::LoadTeamDocument(*FTeam, team, *FMonitor);
        // Which tree this is: the team's, on that server (never with a password).
        if (const TTeamAddress &address = FTeam->store().address(); !address.Hosts.isEmpty())
            setWindowTitle(tr("%1 - 团队数据库 %2").arg(windowTitle(), address.Display()));
        // Sets the banner, drag and drop and menus from the read-only state the team has after
        // loading.
        showReadOnly();
    } else {
        errors = StartUp::LoadDocument(FDatabase, *FMonitor);
    }
    ProcessSetup::ReleaseMainHeapReserve();
    // Expansion is restored only after loading, since it finds tree items by their keys.
    TWindowMemory::RestoreExpansion(*tvSvr);
    // The server root is current from the start, so that a new folder or server needs no click
    // on it first.
    if (QTreeWidgetItem *root = FTree->FindTreeNodeByKey(Doc::ServerRootKey())) {
        // Setting the current item from code is not a mouse click, and only nodeClicked updates
        // the menu state, so SetMenuState is called by hand here.
        tvSvr->setCurrentItem(root, 0, QItemSelectionModel::ClearAndSelect);
        SetMenuState(int(ItemType::ServerRoot));
    }
    // Shown once the window is up.
    if (!errors.isEmpty()) {
        // The errors are copied into the lambda and shown, joined by blank lines, once the event
        // loop runs after construction.
        QTimer::singleShot(0, this,
                           [errors] { TMsgTools::showErrorMessage(errors.join(QStringLiteral("\n\n")), false); });
    }
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    // FShown makes the start pages open only on the first show, though showEvent comes again each
    // time the window is shown after being hidden.
    if (!FShown) {
        FShown = true;
        // Once the window has been drawn: the first web tab loads the web engine, which takes a
        // second or so.
        QTimer::singleShot(0, this, [this] {
            TMsgTools::RunGuarded([this] { StartUp::OpenStartPages(pgcntrl1, imgList1.icon(TImageList::Web)); });
        });
    }
}

TcxCustomTabSheet *TfrmMain::OpenWebTab(const QString &address, bool autoOpen)
{
    // The :: prefix calls the free function; this member only supplies the tab widget and the web
    // icon.
    return ::OpenWebTab(pgcntrl1, imgList1.icon(TImageList::Web), address, autoOpen);
}

// Passes the current read-only flag along with the node kind, so that both decide the menu state.
void TfrmMain::SetMenuState(int kind) { ApplyMenuState(FActions, pm1, kind, readOnly()); }

// Without a team database, the tree is never read-only.
bool TfrmMain::readOnly() const { return FTeam && FTeam->isReadOnly(); }

// ---------------------------------------------------------------- team database

void TfrmMain::wireTeam()
{
    // The team desk asks its questions and reports changes through these callbacks, and each
    // dialog gets this window as its parent.
    FTeam->askPassword = [this](const QString &server) { return TeamQuestions::AskPassword(this, server); };
    FTeam->askConflict = [this](const TTeamConflict &conflict, const QString &title) {
        return TeamQuestions::AskConflict(this, conflict, title);
    };
    FTeam->showChanges = [this](TTeamApplied &applied) { showTeamChanges(applied); };
    // Every change in the read-only state refreshes the banner, drag mode and menus.
    connect(FTeam.get(), &TTeamDesk::readOnlyChanged, this, &TfrmMain::showReadOnly);
}

void TfrmMain::showTeamChanges(TTeamApplied &applied)
{
    // The tree is given raw pointers while applied.Removed keeps ownership, so the removed items
    // stay alive through ShowItemChanges.
    QList<TJsonNode *> removed;
    for (const auto &item : applied.Removed)
        removed << item.get();
    TMsgTools::RunGuarded([&] { FTree->ShowItemChanges(applied.Added, applied.Changed, applied.Moved, removed); });
    // The tree has let go of them; open sessions keep theirs.
    for (auto &item : applied.Removed)
        FSessions->KeepSessionsOfRemoved(std::move(item));
    applied.Removed.clear();
    // The filter is applied again so that added, changed or moved items follow the current search
    // text.
    FFilter->Reapply();
}

void TfrmMain::showReadOnly()
{
    // An empty reason means the tree can be changed: the banner is hidden, drag and drop is on and
    // the menus are not restricted. Without a team, both texts are empty.
    const QString reason = FTeam ? FTeam->readOnlyReason() : QString();
    lblReadOnly->setText(reason);
    lblReadOnly->setToolTip(FTeam ? FTeam->readOnlyDetail() : QString());
    lblReadOnly->setVisible(!reason.isEmpty());
    tvSvr->setDragDropMode(reason.isEmpty() ? QAbstractItemView::DragDrop : QAbstractItemView::NoDragDrop);
    const TJsonNode *current = TServerTree::ItemOf(tvSvr->currentItem());
    // Kind 0 is passed when there is no current item.
    ApplyMenuState(FActions, pm1, current ? ItemTypeOf(*current) : 0, !reason.isEmpty());
}

void TfrmMain::OpenRequestedSession(const TOpenRequest &request)
{
    // The problem text and the server are independent, so an error can be shown and a session
    // still opened. The window is raised either way.
    TMsgTools::RunGuarded([&] {
        QString problem;
        std::unique_ptr<TJsonNode> server = ServerForRequest(request, &problem);
        if (!problem.isEmpty())
            TMsgTools::ShowError(problem);
        if (server)
            FSessions->OpenDetachedSession(std::move(server));
        raise();
        activateWindow();
    });
}

// ---------------------------------------------------------------- layout

void TfrmMain::createLayout()
{
    auto *splitter = new QSplitter(Qt::Horizontal, this);
    cxspltr1 = splitter;
    splitter->setObjectName(QStringLiteral("cxspltr1"));
    splitter->setHandleWidth(8);
    splitter->setChildrenCollapsible(true);

    auto *pnl1 = new QFrame(splitter);
    pnl1->setObjectName(QStringLiteral("pnl1"));
    pnl1->setMinimumWidth(10);
    auto *left = new QVBoxLayout(pnl1);
    left->setContentsMargins(0, 0, 0, 0);
    left->setSpacing(0);

    auto *toolbar = new QToolBar(pnl1);
    toolbar->setObjectName(QStringLiteral("dxbrmngr1Bar1"));
    toolbar->setMovable(false);
    toolbar->setFloatable(false);
    toolbar->setFixedHeight(44); // large buttons with the caption under the icon
    toolbar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    toolbar->setIconSize(QSize(16, 16));
    toolbar->setFont(QFont(QStringLiteral("微软雅黑"), 9));
    FillMainToolbar(toolbar, FActions, imgList1);
    left->addWidget(toolbar);

    lblReadOnly = new QLabel(pnl1);
    lblReadOnly->setObjectName(QStringLiteral("lblReadOnly"));
    lblReadOnly->setWordWrap(true);
    lblReadOnly->setMargin(4);
    lblReadOnly->setStyleSheet(QStringLiteral("background: #fff4c2; color: #5a4500;"));
    // Stays hidden until showReadOnly gives it a reason.
    lblReadOnly->hide();
    left->addWidget(lblReadOnly);

    tvSvr = new TServerTreeView(pnl1);
    tvSvr->setObjectName(QStringLiteral("tvSvr"));
    tvSvr->setHeaderHidden(true);
    tvSvr->setColumnCount(1);
    tvSvr->setUniformRowHeights(true);
    tvSvr->setContextMenuPolicy(Qt::CustomContextMenu);
    left->addWidget(tvSvr, 1);

    auto *pnl2 = new QFrame(pnl1);
    pnl2->setObjectName(QStringLiteral("pnl2"));
    pnl2->setFixedHeight(31);
    auto *searchRow = new QHBoxLayout(pnl2);
    searchRow->setContentsMargins(2, 2, 2, 2);
    searchRow->setSpacing(2);
    edtFilter = new QLineEdit(pnl2);
    edtFilter->setObjectName(QStringLiteral("edtFilter"));
    edtFilter->setToolTip(tr("输入服务器名称"));
    edtFilter->setPlaceholderText(tr("输入服务器名称"));
    searchRow->addWidget(edtFilter, 1);
    imgSearch = new QToolButton(pnl2);
    imgSearch->setObjectName(QStringLiteral("imgSearch"));
    imgSearch->setToolTip(tr("查找并打开"));
    imgSearch->setIcon(QIcon::fromTheme(QStringLiteral("edit-find"), imgList1.icon(TImageList::Ping)));
    imgSearch->setFixedWidth(30);
    imgSearch->setAutoRaise(true);
    searchRow->addWidget(imgSearch);
    left->addWidget(pnl2);

    pgcntrl1 = new QTabWidget(splitter);
    pgcntrl1->setObjectName(QStringLiteral("pgcntrl1"));
    pgcntrl1->setTabsClosable(true);
    pgcntrl1->setDocumentMode(true);
    // The list button is parented to the tab widget, which owns it; no pointer to it is kept.
    new TTabListButton(pgcntrl1);

    splitter->addWidget(pnl1);
    splitter->addWidget(pgcntrl1);
    splitter->setStretchFactor(1, 1);
    // The left pane gets 233. The tabs get the rest of a 1016 width less the 8-pixel handle (775),
    // and the stretch factor gives them all extra width too. RestoreGeometry may replace these
    // sizes.
    splitter->setSizes({233, 1016 - 233 - 8});
    setCentralWidget(splitter);

    // The tree menu is made last, once both tvSvr and the actions exist.
    pm1 = CreateTreeMenu(tvSvr, FActions);
}

// ---------------------------------------------------------------- wiring

void TfrmMain::wireActions()
{
    const TMainActions &a = FActions;
    // The handler is copied into each connection, so every action runs its own lambda inside
    // RunGuarded for as long as the connection lasts.
    const auto guarded = [this](QAction *action, auto handler) {
        connect(action, &QAction::triggered, this, [handler] { TMsgTools::RunGuarded(handler); });
    };
    // Each use makes a new About box on the stack and shows it modally.
    guarded(a.actAbout, [this] { TfrmAboutBox(this).exec(); });
    guarded(a.actSetting, [this] { FDatabaseCommands->actSettingExecute(); });
    guarded(a.actExit, [this] { actExitExecute(); });
    guarded(a.actConnect, [this] { FSessions->ConnectNodes(FTree->SelectedNodes()); });
    guarded(a.actConnectFloatWindow, [this] { FSessions->ConnectNodesFloating(FTree->SelectedNodes()); });
    guarded(a.actConnectAllClient, [this] { FSessions->ConnectAll(FTree->FocusedNode()); });
    guarded(a.actBatchOpenSorted, [this] { FSessions->BatchOpenSorted(FTree->FocusedNode()); });
    guarded(a.actTile, [this] { FSessions->Tile(); });
    guarded(a.actWeb, [this] { OpenWebTab(QString(), false); });
    guarded(a.actmstsc, [this] {
        const QList<QTreeWidgetItem *> selected = FTree->SelectedNodes();
        // Only the first selected item is passed, and nullptr when nothing is selected.
        OpenSystemClient(selected.isEmpty() ? nullptr : TServerTree::ServerOf(selected.first()));
    });
    guarded(a.actSwitchLook, [this] { FLook.Toggle(); });
    guarded(a.actNewFolder, [this] { FCommands->actNewFolderExecute(); });
    guarded(a.actNewConnect, [this] { FCommands->actNewConnectExecute(); });
    guarded(a.actEditConnect, [this] { FCommands->actEditConnectExecute(); });
    guarded(a.actCopyConnect, [this] { FCommands->actCopyConnectExecute(); });
    guarded(a.actNewIDCard, [this] { FCommands->actNewIDCardExecute(); });
    guarded(a.actEditFolder, [this] { FCommands->actEditFolderExecute(); });
    guarded(a.actEditIDCard, [this] { FCommands->actEditIDCardExecute(); });
    guarded(a.actDelConnect, [this] { FCommands->actDelConnectExecute(); });
    guarded(a.actDelFolder, [this] { FCommands->actDelFolderExecute(); });
    guarded(a.actDelIDCard, [this] { FCommands->actDelIDCardExecute(); });
    guarded(a.actApplyIDCard, [this] { FCommands->actApplyIDCardExecute(); });
    guarded(a.actBulkImport, [this] { FCommands->actBulkImportExecute(); });
    guarded(a.actImportFiles, [this] { FFileCommands->actImportFilesExecute(); });
    guarded(a.actExportRdp, [this] { FFileCommands->actExportRdpExecute(); });
    guarded(a.actBackup, [this] { FDatabaseCommands->actBackupExecute(); });
    guarded(a.actRestore, [this] { FDatabaseCommands->actRestoreExecute(); });
    guarded(a.actImport, [this] { FDatabaseCommands->actImportExecute(); });
    // The search gets the trimmed filter text and whether the filter is active.
    guarded(a.actSearch, [this] { FCommands->Search(edtFilter->text().trimmed(), FFilter->active()); });
    guarded(a.actPing, [this] {
        // A window per use, over the first selected folder or the server root.
        const QList<QTreeWidgetItem *> selected = FTree->SelectedNodes();
        // A new check window is opened for each use. Its callback opens a client form for a key
        // through the session host.
        FCheckAlerts->OpenCheckWindow(this, selected.isEmpty() ? nullptr : TServerTree::ItemOf(selected.first()),
                                      FDatabase.document().find(DocKey::PublicParam),
                                      [this](const QString &key) { FSessions->OpenClientFormKey(key); });
    });

    // Each tab change passes the new current page to WebTabShown. When the last tab closes, the
    // index is -1 and widget(-1) gives nullptr.
    connect(pgcntrl1, &QTabWidget::currentChanged, this, [this](int index) { WebTabShown(pgcntrl1->widget(index)); });
    connect(pgcntrl1, &QTabWidget::tabCloseRequested, this,
            [this](int index) { TMsgTools::RunGuarded([&] { FSessions->CloseTab(index); }); });
    // A session tab's menu: connect again in place, for a live session.
    pgcntrl1->tabBar()->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(pgcntrl1->tabBar(), &QWidget::customContextMenuRequested, this, [this](const QPoint &pos) {
        // tabAt gives -1 when the click is off any tab. No menu is shown when SessionInTab finds
        // no session for that index.
        const int index = pgcntrl1->tabBar()->tabAt(pos);
        const TfrmClient *client = FSessions->SessionInTab(index);
        if (!client)
            return;
        auto *menu = new QMenu(this);
        // The menu deletes itself on close, so a menu made for each right click does not pile up
        // under the window.
        menu->setAttribute(Qt::WA_DeleteOnClose);
        QAction *reconnect = menu->addAction(tr("重新连接"));
        reconnect->setObjectName(QStringLiteral("actReconnectTab"));
        // Reconnect is enabled only when Connected() reports 1.
        reconnect->setEnabled(client->client()->Connected() == 1);
        connect(reconnect, &QAction::triggered, this,
                [this, index] { TMsgTools::RunGuarded([&] { FSessions->ReconnectTab(index); }); });
        menu->popup(pgcntrl1->tabBar()->mapToGlobal(pos));
    });
    // The search button and Enter in the filter box both trigger the one guarded search action;
    // typing only narrows the filter.
    connect(imgSearch, &QToolButton::clicked, a.actSearch, &QAction::trigger);
    connect(edtFilter, &QLineEdit::returnPressed, a.actSearch, &QAction::trigger);
    connect(edtFilter, &QLineEdit::textChanged, this,
            [this](const QString &text) { FFilter->SetFilterText(text.trimmed()); });
}

void TfrmMain::wireTree()
{
    connect(tvSvr, &QTreeWidget::itemDoubleClicked, this,
            [this] { TMsgTools::RunGuarded([this] { FCommands->OpenSelection(); }); });
    connect(tvSvr, &QTreeWidget::customContextMenuRequested, this, &TfrmMain::tvSvrContextMenu);
    // On the tree, F2 edits the selected server and F3 connects the selection; Enter opens what a
    // double click opens, Delete deletes the selection, Ctrl+D copies a server.
    const std::pair<QKeySequence, QAction *> treeKeys[] = {{Qt::Key_F2, FActions.actEditConnect},
                                                           {Qt::Key_F3, FActions.actConnect}};
    // Widget shortcuts fire only while the tree has focus, so F2 and F3 stay free elsewhere.
    for (const auto &[key, action] : treeKeys) {
        auto *shortcut = new QShortcut(key, tvSvr, nullptr, nullptr, Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, action, &QAction::trigger);
    }
    connect(tvSvr, &TServerTreeView::openKeyPressed, this,
            [this] { TMsgTools::RunGuarded([this] { FCommands->OpenCurrent(); }); });
    connect(tvSvr, &TServerTreeView::deleteKeyPressed, this, [this] {
        TMsgTools::RunGuarded([this] {
            // Keys, moves and drops reach the helpers without going through the menu state, so
            // each checks readOnly() itself.
            if (!readOnly())
                FCommands->DeleteSelection();
        });
    });
    connect(tvSvr, &TServerTreeView::copyKeyPressed, FActions.actCopyConnect, &QAction::trigger);
    // Only a node click updates the menu state; keyboard moves leave it as it was.
    connect(tvSvr, &TServerTreeView::nodeClicked, this, [this](QTreeWidgetItem *node) {
        if (const TJsonNode *item = TServerTree::ItemOf(node))
            SetMenuState(ItemTypeOf(*item));
    });
    tvSvr->moveNode = [this](QTreeWidgetItem *target, QTreeWidgetItem *node) {
        if (!readOnly())
            FTree->MoveTreeNode(target, node);
    };
    tvSvr->filesDropped = [this](const QStringList &paths, QTreeWidgetItem *target) {
        if (!readOnly())
            TMsgTools::RunGuarded([&] { FFileCommands->ImportFiles(paths, target); });
    };
    connect(tvSvr, &QTreeWidget::itemSelectionChanged, this, [this] { FFilter->SelectionChangedByUser(); });
}

void TfrmMain::tvSvrContextMenu(const QPoint &pos)
{
    // The right click has selected the node and set the entries of its kind already.
    if (tvSvr->itemAt(pos))
        pm1->popup(tvSvr->viewport()->mapToGlobal(pos));
}

// ---------------------------------------------------------------- shut-down

void TfrmMain::actExitExecute()
{
    // Does the same saving as closeEvent, but without asking about open sessions, then stops the
    // status threads.
    TWindowMemory::Save(*this, *cxspltr1, *tvSvr);
    if (FTeam)
        FTeam->KeepCopyNow();
    FMonitor->StopAll();
    // Not quit(): that closes the windows first, and closing this one asks about open sessions.
    QCoreApplication::exit(0);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    // The window stays as it is: once the user has said yes, the process ends without tearing
    // anything down (see closeAccepted).
    event->ignore();
    // When sessions are open and the user says no, the event stays ignored and the window stays
    // open.
    if (!FSessions->openClients().isEmpty() && !TMsgTools::Confirm(tr("已有打开的窗口,确定退出?")))
        return;
    TWindowMemory::Save(*this, *cxspltr1, *tvSvr);
    if (FTeam)
        FTeam->KeepCopyNow();
    // The receiver ends the process; this window neither closes nor hides itself.
    Q_EMIT closeAccepted();
}

void EndMainWindow(std::unique_ptr<TfrmMain> window)
{
    // Destroying the window ends its sessions; then waitForAllEnded is given 3000 as its limit for
    // them to finish.
    window.reset();
    TRdpSession::waitForAllEnded(3000);
}
