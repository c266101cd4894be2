#include "ufrmMain.h"

#include "TRdpSession.h"
#include "uCheckAlerts.h"
#include "uDatabaseCommands.h"
#include "uDeploySettings.h"
#include "uDocument.h"
#include "ufrmAbout.h"
#include "ufrmParam.h"
#include "ufrmPing.h"
#include "ufrmWeb.h"
#include "uMenuState.h"
#include "uMsgTools.h"
#include "uProcessSetup.h"
#include "uServerTree.h"
#include "uServerTreeView.h"
#include "uSessionHost.h"
#include "uStatusMonitor.h"
#include "uSystemClient.h"
#include "uTabListButton.h"
#include "uTreeCommands.h"
#include "uTreeFilter.h"
#include "uUpdateCheck.h"
#include "uWindowMemory.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QScreen>
#include <QShortcut>

#include <algorithm>
#include <QSplitter>
#include <QStandardPaths>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>

namespace {

// Whether the last clicked node's kind shows a context-menu entry (see SetMenuState).
const char *const kShownForNode = "shownForNode";

void followAction(QAction *entry, const QAction *action)
{
    entry->setEnabled(action->isEnabled());
    entry->setVisible(action->isVisible() && entry->property(kShownForNode).toBool());
}

// A menu entry or bar button with a caption of its own that runs an action and follows its
// enabled and visible state.
QAction *linkedEntry(QAction *action, const QString &caption, QObject *parent)
{
    auto *entry = new QAction(action->icon(), caption.isEmpty() ? action->text() : caption, parent);
    entry->setToolTip(action->toolTip());
    entry->setObjectName(action->objectName() + QStringLiteral("Link"));
    entry->setProperty(kShownForNode, true);
    entry->setData(QVariant::fromValue(static_cast<QObject *>(action)));
    followAction(entry, action);
    QObject::connect(action, &QAction::changed, entry, [entry, action] { followAction(entry, action); });
    QObject::connect(entry, &QAction::triggered, action, [action] { action->trigger(); });
    return entry;
}

} // namespace

TfrmMain::TfrmMain(QWidget *parent)
    : QMainWindow(parent)
    , FMonitor(std::make_unique<TStatusMonitor>())
{
    exitProcess = [] { std::_Exit(0); };
    openExternalUrl = [](const QUrl &url) { return QDesktopServices::openUrl(url); };

    // The site only as the program takes it: a refused one (say with a login in it) is no site.
    QString caption = QStringLiteral("Vorla远程桌面连接批量管理浏览器");
    if (const TProductSite site = ReadProductSite(); !site.Url.isEmpty())
        caption += QLatin1Char(' ') + site.Shown;
    setWindowTitle(caption);
    setWindowIcon(TImageList::ProgramIcon());

    createActions();
    createLayout();
    FTree = std::make_unique<TServerTree>(tvSvr, FDatabase, imgList1, *FMonitor);
    FSessions = std::make_unique<TSessionHost>(this, pgcntrl1, *FTree, FDatabase);
    FCommands = std::make_unique<TTreeCommands>(this, *FTree, FDatabase, *FMonitor, *FSessions);
    FFilter = std::make_unique<TTreeFilter>(tvSvr);
    FDatabaseCommands = std::make_unique<TDatabaseCommands>(this, FDatabase);
    FCheckAlerts = std::make_unique<TCheckAlerts>();
    wireActions();
    FLook.Apply();

    TWindowMemory::RestoreGeometry(*this, *cxspltr1);

    FormCreate();
}

TfrmMain::~TfrmMain() = default;

void TfrmMain::FormCreate()
{
    // The update check starts before the load, once a product site is configured; it never
    // holds up the start: its answer comes while the window is already up.
    if (const QUrl site = ProductSiteUrl(); !site.isEmpty()) {
        FUpdateCheck = new TUpdateCheck(this);
        connect(FUpdateCheck, &TUpdateCheck::newerVersion, this,
                [this](const QString &version, const QUrl &page) { offerUpdate(version, page); });
        FUpdateCheck->Start(site, QLatin1String(kProductVersion), DeployNumberValue(DeployNumber::UpdateTimeoutMs()));
    }
    FMonitor->HoldStarts();
    FDatabase.buildTree = [this](TJsonNode &document) { FTree->BuildTree(document); };
    // Told after the action that saved, never in the middle of it.
    FDatabase.notice = [this](const QString &message) {
        QTimer::singleShot(0, this, [message] { TMsgTools::ShowNotice(message); });
    };
    // Deployment settings refused or brought into range are said here, once, before what the
    // load found.
    QStringList errors = DeploySettingsWarnings();
    errors << DeployNumberProblems();
    errors << FDatabase.LoadDatabase();
    if (!FMonitor->startError().isEmpty())
        errors << FMonitor->startError();
    FMonitor->ReleaseStarts();
    TWindowMemory::RestoreExpansion(*tvSvr);
    // The server root is current from the start, so that a new folder or server needs no click
    // on it first.
    if (QTreeWidgetItem *root = FTree->FindTreeNodeByKey(Doc::ServerRootKey())) {
        tvSvr->setCurrentItem(root, 0, QItemSelectionModel::ClearAndSelect);
        SetMenuState(int(ItemType::ServerRoot));
    }
    ProcessSetup::ReleaseMainHeapReserve();
    // Shown once the window is up.
    if (!errors.isEmpty()) {
        QTimer::singleShot(0, this,
                           [errors] { TMsgTools::showErrorMessage(errors.join(QStringLiteral("\n\n")), false); });
    }
}

void TfrmMain::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!FShown) {
        FShown = true;
        // Once the window has been drawn: the first web tab loads the web engine, which takes a
        // second or so.
        QTimer::singleShot(0, this, [this] { TMsgTools::RunGuarded([this] { FormShow(); }); });
    }
}

void TfrmMain::FormShow()
{
    // The start pages of the product site, when one is configured; the second ends up current.
    for (const QUrl &page : StartPageUrls(ProductSiteUrl()))
        OpenWebTab(page.toString(), true);
}

TcxCustomTabSheet *TfrmMain::OpenWebTab(const QString &address, bool autoOpen)
{
    return ::OpenWebTab(pgcntrl1, imgList1.icon(TImageList::Web), address, autoOpen);
}

// ---------------------------------------------------------------- actions, layout

void TfrmMain::createActions()
{
    struct TActionSpec
    {
        QAction **field;
        const char *name;
        QString caption;
        QString hint;
        int image;
    };
    const TActionSpec specs[] = {
        {&actSetting, "actSetting", QStringLiteral("Setting..."), {}, 0},
        {&actBackup, "actBackup", QStringLiteral("Backup Connections"), {}, 2},
        {&actImport, "actImport", QStringLiteral("Import Connections"), {}, 7},
        {&actAbout, "actAbout", QStringLiteral("About"), {}, 1},
        {&actExit, "actExit", QStringLiteral("Exit"), {}, 4},
        {&actNewFolder, "actNewFolder", {}, QStringLiteral("New Folder"), 10},
        {&actNewConnect, "actNewConnect", {}, QStringLiteral("New Connection"), 9},
        {&actNewIDCard, "actNewIDCard", QStringLiteral("ID Cards"), QStringLiteral("New ID Cards"), 15},
        {&actConnect, "actConnect", QStringLiteral("Connect"), {}, 23},
        {&actEditConnect, "actEditConnect", QStringLiteral("actEditConnect"), {}, 24},
        {&actCopyConnect, "actCopyConnect", QStringLiteral("actCopyConnect"), {}, 9},
        {&actDelConnect, "actDelConnect", QStringLiteral("actDelConnect"), {}, 25},
        {&actDelFolder, "actDelFolder", QStringLiteral("Delete"), {}, 28},
        {&actEditFolder, "actEditFolder", QStringLiteral("Edit"), {}, 27},
        {&actApplyIDCard, "actApplyIDCard", QStringLiteral("Apply ID Card..."), {}, 15},
        {&actEditIDCard, "actEditIDCard", QStringLiteral("actEditIDCard"), {}, 29},
        {&actDelIDCard, "actDelIDCard", QStringLiteral("actDelIDCard"), {}, 30},
        {&actWeb, "actWeb", QStringLiteral("Web"), {}, 26},
        {&actConnectAllClient, "actConnectAllClient", QStringLiteral("Connect All Client"), {}, 17},
        {&actSearch, "actSearch", QStringLiteral("Search"), {}, -1},
        {&actConnectFloatWindow, "actConnectFloatWindow", QStringLiteral("Connect Float Window"), {}, 23},
        {&actForceConnect, "actForceConnect", QStringLiteral("Force Connect"), {}, 23},
        {&actBatchOpenSorted, "actBatchOpenSorted", QStringLiteral("Batch Open And Sorted"), {}, 17},
        {&actRestore, "actRestore", QStringLiteral("Restore Connections"), {}, 12},
        {&actTile, "actTile", QStringLiteral("Tile"), {}, 32},
        {&actBulkImport, "actBulkImport", QStringLiteral("Bulk import\n"), {}, 33},
        {&actPing, "actPing", QStringLiteral("Check server is online\n"), {}, 34},
        {&actSort, "actSort", QStringLiteral("Sort"), {}, 35},
        {&actmstsc, "actmstsc", QStringLiteral("打开远程桌面连接"), {}, 37},
    };
    for (const TActionSpec &spec : specs) {
        auto *action = new QAction(this);
        action->setObjectName(QString::fromLatin1(spec.name));
        action->setText(spec.caption);
        if (!spec.hint.isEmpty())
            action->setToolTip(spec.hint);
        if (spec.image >= 0)
            action->setIcon(imgList1.icon(spec.image));
        *spec.field = action;
    }
    for (QAction *a : {actNewFolder, actNewConnect, actNewIDCard})
        a->setEnabled(false);
    actSort->setVisible(false); // its handler does nothing

    actSwitchLook = new QAction(this);
    actSwitchLook->setObjectName(QStringLiteral("actSwitchLook"));
    actSwitchLook->setShortcut(Qt::Key_F5);
    actSwitchLook->setShortcutContext(Qt::WindowShortcut);
    addAction(actSwitchLook);
}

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
    QFont barFont(QStringLiteral("微软雅黑"), 9);
    toolbar->setFont(barFont);
    createToolbar(toolbar);
    left->addWidget(toolbar);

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
    edtFilter->setToolTip(QStringLiteral("输入服务器名称"));
    edtFilter->setPlaceholderText(QStringLiteral("输入服务器名称"));
    searchRow->addWidget(edtFilter, 1);
    imgSearch = new QToolButton(pnl2);
    imgSearch->setObjectName(QStringLiteral("imgSearch"));
    imgSearch->setToolTip(QStringLiteral("查找并打开"));
    imgSearch->setIcon(QIcon::fromTheme(QStringLiteral("edit-find"), imgList1.icon(TImageList::Ping)));
    imgSearch->setFixedWidth(30);
    imgSearch->setAutoRaise(true);
    connect(imgSearch, &QToolButton::clicked, actSearch, &QAction::trigger);
    searchRow->addWidget(imgSearch);
    left->addWidget(pnl2);

    pgcntrl1 = new QTabWidget(splitter);
    pgcntrl1->setObjectName(QStringLiteral("pgcntrl1"));
    pgcntrl1->setTabsClosable(true);
    pgcntrl1->setDocumentMode(true);
    new TTabListButton(pgcntrl1);

    splitter->addWidget(pnl1);
    splitter->addWidget(pgcntrl1);
    splitter->setStretchFactor(1, 1);
    splitter->setSizes({233, 1016 - 233 - 8});
    setCentralWidget(splitter);

    createTreeMenu();
}

void TfrmMain::createToolbar(QToolBar *toolbar)
{
    auto *dropDown = new QToolButton(toolbar);
    dropDown->setObjectName(QStringLiteral("dxbrsbtm1"));
    dropDown->setIcon(imgList1.icon(31));
    dropDown->setPopupMode(QToolButton::InstantPopup);
    auto *menu = new QMenu(dropDown);
    menu->setObjectName(QStringLiteral("mainMenu"));
    const std::pair<QAction *, QString> entries[] = {
        {actSetting, QStringLiteral("设置")},
        {actTile, QStringLiteral("平铺")},
        {actBackup, QStringLiteral("备份服务器连接信息")},
        {actRestore, QStringLiteral("恢复服务器连接信息")},
        {actImport, QStringLiteral("导入服务器连接信息")},
        {actBulkImport, QStringLiteral("批量导入文本形式的服务器信息")},
        {actmstsc, QString()},
        {actAbout, QStringLiteral("关于")},
        {actExit, QStringLiteral("退出")},
    };
    for (const auto &[action, caption] : entries)
        menu->addAction(linkedEntry(action, caption, menu));
    dropDown->setMenu(menu);
    toolbar->addWidget(dropDown);

    const std::tuple<QAction *, QString, int> buttons[] = {
        {actNewFolder, QStringLiteral("新组"), -1},
        {actNewConnect, QStringLiteral("新服"), -1},
        {actNewIDCard, QStringLiteral("新用户"), 16},
        {actWeb, QStringLiteral("网页"), -1},
    };
    for (const auto &[action, caption, image] : buttons) {
        QAction *entry = linkedEntry(action, caption, toolbar);
        if (image >= 0)
            entry->setIcon(imgList1.icon(image));
        toolbar->addAction(entry);
    }
}

void TfrmMain::createTreeMenu()
{
    pm1 = new QMenu(tvSvr);
    pm1->setObjectName(QStringLiteral("pm1"));
    const std::tuple<const char *, QAction *, QString> entries[] = {
        {"mniConnect", actConnect, QStringLiteral("(&C)连接")},
        {"mniconnectfloatwindow1", actConnectFloatWindow, QStringLiteral("连接(悬浮窗口)")},
        {"mniEditConnection", actEditConnect, QStringLiteral("修改")},
        {"mniCopyConnection", actCopyConnect, QStringLiteral("复制服务器")},
        {"mniDeleteConnection", actDelConnect, QStringLiteral("删除")},
        {"mniEditIDCard", actEditIDCard, QStringLiteral("修改")},
        {"mniDelIDCard", actDelIDCard, QStringLiteral("删除")},
        {"mniEditFolder", actEditFolder, QStringLiteral("重命名")},
        {"mniDelFolder", actDelFolder, QStringLiteral("删除")},
        {"mniApplyIDCard", actApplyIDCard, QStringLiteral("应用用户到服务器")},
        {"mniConnectAllClient", actConnectAllClient, QStringLiteral("连接所有")},
        {"mniBatchOpenSorted", actBatchOpenSorted, QStringLiteral("批量连接并排序")},
        {"mniPing", actPing, QStringLiteral("批量检查服务器是否在线")},
        {"mniSort", actSort, QStringLiteral("排序")},
        {"mniImportConnections", actBulkImport, QStringLiteral("批量导入文本形式的服务器信息")},
    };
    for (const auto &[name, action, caption] : entries) {
        // The tree's keys for the entry, shown after a tab as menus show shortcuts; the keys
        // themselves are the tree's own (wireActions), so they never fire outside it.
        const QString key = TreeKeyOf(action).toString(QKeySequence::NativeText);
        QAction *entry = linkedEntry(action, key.isEmpty() ? caption : caption + QLatin1Char('\t') + key, pm1);
        entry->setObjectName(QString::fromLatin1(name));
        pm1->addAction(entry);
    }
}

void TfrmMain::SetMenuState(int kind)
{
    const std::optional<TMenuState> state = MenuStateFor(kind);
    if (!state)
        return;
    actNewFolder->setEnabled(state->newFolder);
    actNewConnect->setEnabled(state->newConnect);
    actNewIDCard->setEnabled(state->newIdCard);
    for (QAction *entry : pm1->actions()) {
        entry->setProperty(kShownForNode, state->visibleEntries.contains(entry->objectName()));
        if (const auto *action = qobject_cast<QAction *>(entry->data().value<QObject *>()))
            followAction(entry, action);
    }
}

void TfrmMain::tvSvrContextMenu(const QPoint &pos)
{
    // The right click has selected the node and set the entries of its kind already.
    if (tvSvr->itemAt(pos))
        pm1->popup(tvSvr->viewport()->mapToGlobal(pos));
}

void TfrmMain::wireActions()
{
    const auto guarded = [this](QAction *action, auto handler) {
        connect(action, &QAction::triggered, this, [handler] { TMsgTools::RunGuarded(handler); });
    };
    guarded(actAbout, [this] { actAboutExecute(); });
    guarded(actSetting, [this] { actSettingExecute(); });
    guarded(actExit, [this] { actExitExecute(); });
    guarded(actConnect, [this] { FSessions->ConnectNodes(FTree->SelectedNodes()); });
    guarded(actConnectFloatWindow, [this] { FSessions->ConnectNodesFloating(FTree->SelectedNodes()); });
    guarded(actConnectAllClient, [this] { FSessions->ConnectAll(FTree->FocusedNode()); });
    guarded(actBatchOpenSorted, [this] { FSessions->BatchOpenSorted(FTree->FocusedNode()); });
    guarded(actTile, [this] { FSessions->Tile(); });
    guarded(actWeb, [this] { OpenWebTab(QString(), false); });
    guarded(actmstsc, [this] { actmstscExecute(); });
    guarded(actSwitchLook, [this] { FLook.Toggle(); });
    guarded(actNewFolder, [this] { FCommands->actNewFolderExecute(); });
    guarded(actNewConnect, [this] { FCommands->actNewConnectExecute(); });
    guarded(actEditConnect, [this] { FCommands->actEditConnectExecute(); });
    guarded(actCopyConnect, [this] { FCommands->actCopyConnectExecute(); });
    guarded(actNewIDCard, [this] { FCommands->actNewIDCardExecute(); });
    guarded(actEditFolder, [this] { FCommands->actEditFolderExecute(); });
    guarded(actEditIDCard, [this] { FCommands->actEditIDCardExecute(); });
    guarded(actDelConnect, [this] { FCommands->actDelConnectExecute(); });
    guarded(actDelFolder, [this] { FCommands->actDelFolderExecute(); });
    guarded(actDelIDCard, [this] { FCommands->actDelIDCardExecute(); });
    guarded(actApplyIDCard, [this] { FCommands->actApplyIDCardExecute(); });
    guarded(actBulkImport, [this] { FCommands->actBulkImportExecute(); });
    guarded(actBackup, [this] { FDatabaseCommands->actBackupExecute(); });
    guarded(actRestore, [this] { FDatabaseCommands->actRestoreExecute(); });
    guarded(actImport, [this] { FDatabaseCommands->actImportExecute(); });

    connect(pgcntrl1, &QTabWidget::currentChanged, this, [this](int index) { WebTabShown(pgcntrl1->widget(index)); });
    connect(pgcntrl1, &QTabWidget::tabCloseRequested, this,
            [this](int index) { TMsgTools::RunGuarded([&] { FSessions->CloseTab(index); }); });
    connect(tvSvr, &QTreeWidget::itemDoubleClicked, this,
            [this] { TMsgTools::RunGuarded([this] { tvSvrDblClick(); }); });
    connect(tvSvr, &QTreeWidget::customContextMenuRequested, this, &TfrmMain::tvSvrContextMenu);
    // On the tree, F2 edits the selected server and F3 connects the selection; Enter opens what a
    // double click opens, Delete deletes the selection, Ctrl+D copies a server.
    const std::pair<QKeySequence, QAction *> treeKeys[] = {{Qt::Key_F2, actEditConnect}, {Qt::Key_F3, actConnect}};
    for (const auto &[key, action] : treeKeys) {
        auto *shortcut = new QShortcut(key, tvSvr, nullptr, nullptr, Qt::WidgetShortcut);
        connect(shortcut, &QShortcut::activated, action, &QAction::trigger);
    }
    connect(tvSvr, &TServerTreeView::openKeyPressed, this, &TfrmMain::openSelection);
    connect(tvSvr, &TServerTreeView::deleteKeyPressed, this, &TfrmMain::deleteSelection);
    connect(tvSvr, &TServerTreeView::copyKeyPressed, actCopyConnect, &QAction::trigger);
    connect(tvSvr, &TServerTreeView::nodeClicked, this, [this](QTreeWidgetItem *node) {
        if (const TJsonNode *item = TServerTree::ItemOf(node))
            SetMenuState(ItemTypeOf(*item));
    });
    tvSvr->moveNode = [this](QTreeWidgetItem *target, QTreeWidgetItem *node) { FTree->MoveTreeNode(target, node); };

    guarded(actSearch, [this] { actSearchExecute(); });
    guarded(actPing, [this] { actPingExecute(); });
    connect(edtFilter, &QLineEdit::returnPressed, actSearch, &QAction::trigger);
    connect(edtFilter, &QLineEdit::textChanged, this,
            [this](const QString &text) { FFilter->SetFilterText(text.trimmed()); });
    connect(tvSvr, &QTreeWidget::itemSelectionChanged, this, [this] { FFilter->SelectionChangedByUser(); });
}

// ---------------------------------------------------------------- settings

void TfrmMain::actSettingExecute()
{
    TJsonNode &document = FDatabase.document();
    TJsonNode *publicParam = document.find(DocKey::PublicParam);
    if (!publicParam)
        publicParam = document.addObject(DocKey::PublicParam);
    // Saved at once: the encryption switch takes effect on this very save.
    if (ShowParamForm(this, *publicParam))
        FDatabase.SaveDatabase(document, false);
}

// ---------------------------------------------------------------- update check

void TfrmMain::offerUpdate(const QString &version, const QUrl &page)
{
    // Only http and https pages get here; opening one is the user's choice, and nothing is
    // downloaded or run by the program itself.
    if (TMsgTools::Confirm(tr("有新版本 %1 可以使用（当前版本 %2）。\n要打开获取新版本的页面 %3 吗？")
                               .arg(version, QLatin1String(kProductVersion), page.toString()))
        && !openExternalUrl(page))
        TMsgTools::ShowNotice(tr("无法打开浏览器。请复制下面的地址，在浏览器中打开：\n%1").arg(page.toString()));
}

// ---------------------------------------------------------------- about, shut-down

void TfrmMain::actAboutExecute()
{
    TfrmAboutBox about(this);
    about.exec();
}

void TfrmMain::actExitExecute()
{
    TWindowMemory::Save(*this, *cxspltr1, *tvSvr);
    FMonitor->StopAll();
    // Not quit(): that closes the windows first, and closing this one asks about open sessions.
    QCoreApplication::exit(0);
}

void EndMainWindow(std::unique_ptr<TfrmMain> window)
{
    window.reset();
    TRdpSession::waitForAllEnded(3000);
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    if (!FSessions->openClients().isEmpty() && !TMsgTools::Confirm(QStringLiteral("已有打开的窗口,确定退出?"))) {
        event->ignore();
        return;
    }
    event->ignore();
    TWindowMemory::Save(*this, *cxspltr1, *tvSvr);
    exitProcess();
}

// ---------------------------------------------------------------- sessions

void TfrmMain::actmstscExecute()
{
    QString address;
    const QList<QTreeWidgetItem *> selected = FTree->SelectedNodes();
    if (const TJsonNode *server = selected.isEmpty() ? nullptr : TServerTree::ServerOf(selected.first()))
        address = SystemClientAddress(server->stringOf(DocKey::Server), server->intOf(DocKey::Port));
    const auto launch =
        ChooseSystemRdpClient(address, [](const QString &name) { return QStandardPaths::findExecutable(name); });
    if (launch && QProcess::startDetached(launch->program, launch->arguments))
        return;
    TMsgTools::ShowINfo(address.isEmpty() && !QStandardPaths::findExecutable(QStringLiteral("xfreerdp")).isEmpty()
                            ? QStringLiteral("未找到 remmina；用 xfreerdp 打开时，请先在左侧选择一个服务器。")
                            : QStringLiteral("未找到系统的远程桌面客户端（remmina 或 xfreerdp）。"));
}

void TfrmMain::actSearchExecute()
{
    // The whole tree is searched, shown or filtered out, collapsed or not; the first match
    // from the top wins and a server opens in a tab. When no title holds the text, the first
    // server the live filter shows for it (by address or description, any case) opens.
    const QString text = edtFilter->text().trimmed();
    QTreeWidgetItem *found = FTree->FindNodeByTitle(text);
    if (!found && !text.isEmpty() && FFilter->active())
        found = FTree->FirstShownServer();
    if (!found)
        return;
    tvSvr->setCurrentItem(found, 0, QItemSelectionModel::ClearAndSelect);
    tvSvr->scrollToItem(found);
    if (TServerTree::ServerOf(found))
        FSessions->OpenSessionInTab(found);
}

void TfrmMain::actPingExecute()
{
    // A window per use, over the first selected folder or the server root.
    const QList<QTreeWidgetItem *> selected = FTree->SelectedNodes();
    const TJsonNode *item = selected.isEmpty() ? nullptr : TServerTree::ItemOf(selected.first());
    if (!item || !(IsItemType(*item, ItemType::Folder) || IsItemType(*item, ItemType::ServerRoot)))
        return;
    const TJsonNode *data = item->find(DocKey::Data);
    if (!data)
        return;
    TfrmPing *form = ShowPingForm(this, *data, FDatabase.document().find(DocKey::PublicParam));
    form->openClientFormKey = [this](const QString &key) {
        TMsgTools::RunGuarded([&] { FSessions->OpenClientFormKey(key); });
    };
    form->sendAlert = [this](const QString &recipients, const QString &server) {
        FCheckAlerts->Send(recipients, server);
    };
}

QKeySequence TfrmMain::TreeKeyOf(const QAction *action) const
{
    if (action == actConnect)
        return QKeySequence(Qt::Key_Enter); // Return works as well; "Enter" is what users call it
    if (action == actEditConnect)
        return QKeySequence(Qt::Key_F2);
    if (action == actCopyConnect)
        return QKeySequence(Qt::CTRL | Qt::Key_D);
    if (action == actDelConnect || action == actDelFolder || action == actDelIDCard)
        return QKeySequence(QKeySequence::Delete);
    return {};
}

void TfrmMain::openSelection()
{
    // What a double click opens; a folder or a root opens or closes.
    QTreeWidgetItem *current = tvSvr->currentItem();
    const TJsonNode *item = current && current->isSelected() ? TServerTree::ItemOf(current) : nullptr;
    if (item && current->childCount() > 0 && !IsItemType(*item, ItemType::Server)
        && !IsItemType(*item, ItemType::IdCard)) {
        current->setExpanded(!current->isExpanded());
        return;
    }
    TMsgTools::RunGuarded([this] { tvSvrDblClick(); });
}

void TfrmMain::deleteSelection()
{
    // The delete command of the selection's kind: servers when any is selected, else the folder
    // or the ID card first selected.
    const QList<QTreeWidgetItem *> selected = FTree->SelectedNodes();
    if (std::any_of(selected.begin(), selected.end(), [](QTreeWidgetItem *n) { return TServerTree::ServerOf(n); })) {
        actDelConnect->trigger();
        return;
    }
    const TJsonNode *item = selected.isEmpty() ? nullptr : TServerTree::ItemOf(selected.first());
    if (item && IsItemType(*item, ItemType::Folder))
        actDelFolder->trigger();
    else if (item && IsItemType(*item, ItemType::IdCard))
        actDelIDCard->trigger();
}

void TfrmMain::tvSvrDblClick()
{
    const QList<QTreeWidgetItem *> selected = FTree->SelectedNodes();
    if (selected.isEmpty())
        return;
    const TJsonNode *item = TServerTree::ItemOf(selected.first());
    if (!item)
        return;
    if (IsItemType(*item, ItemType::IdCard))
        actEditIDCard->trigger();
    else if (IsItemType(*item, ItemType::Server))
        actConnect->trigger();
}
