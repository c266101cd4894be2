#include "ufrmMain.h"

#include "ufrmAbout.h"
#include "uDeploySettings.h"
#include "uDocument.h"
#include "uIcmpPing.h"
#include "uImageList.h"
#include "uMsgTools.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QProcess>
#include <QStandardPaths>
#include <QScreen>
#include <QSplitter>
#include <QStyle>
#include <QStyleFactory>
#include <QTabWidget>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>

namespace {

constexpr int kItemRole = Qt::UserRole + 1;
constexpr int kImageRole = Qt::UserRole + 2;

// A menu entry or bar button with a caption of its own that runs an action and follows its
// enabled and visible state.
QAction *linkedEntry(QAction *action, const QString &caption, QObject *parent)
{
    auto *entry = new QAction(action->icon(), caption.isEmpty() ? action->text() : caption, parent);
    entry->setToolTip(action->toolTip());
    entry->setObjectName(action->objectName() + QStringLiteral("Link"));
    const auto follow = [entry, action] {
        entry->setEnabled(action->isEnabled());
        entry->setVisible(action->isVisible());
    };
    follow();
    QObject::connect(action, &QAction::changed, entry, follow);
    QObject::connect(entry, &QAction::triggered, action, [action] { action->trigger(); });
    return entry;
}

// The light look the window starts with; the other look is the platform's own style.
QPalette lightGrayPalette()
{
    QPalette p;
    p.setColor(QPalette::Window, QColor(0xF3, 0xF3, 0xF3));
    p.setColor(QPalette::WindowText, QColor(0x44, 0x44, 0x44));
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xEE, 0xEE, 0xEE));
    p.setColor(QPalette::Text, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Button, QColor(0xE8, 0xE8, 0xE8));
    p.setColor(QPalette::ButtonText, QColor(0x26, 0x26, 0x26));
    p.setColor(QPalette::Highlight, QColor(0xC5, 0xDF, 0xF6));
    p.setColor(QPalette::HighlightedText, QColor(0x1E, 0x39, 0x5B));
    p.setColor(QPalette::ToolTipBase, Qt::white);
    p.setColor(QPalette::ToolTipText, QColor(0x44, 0x44, 0x44));
    return p;
}

} // namespace

TfrmMain::TfrmMain(QWidget *parent)
    : QMainWindow(parent)
{
    exitProcess = [] { std::_Exit(0); };
    FNativeStyleName = QApplication::style()->name();

    QString caption = QStringLiteral("Vorla远程桌面连接批量管理浏览器");
    const QString site = DeployValue(DeploySetting::ProductSite());
    if (!site.isEmpty())
        caption += QLatin1Char(' ') + site;
    setWindowTitle(caption);
    setWindowIcon(TImageList::ProgramIcon());

    createActions();
    createLayout();
    applyLook();
    qApp->installEventFilter(this);

    resize(1016, 547);
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());

    FormCreate();
}

TfrmMain::~TfrmMain()
{
    qApp->removeEventFilter(this);
    stopAllStatusThreads();
    for (const QPointer<TfrmClient> &client : std::as_const(FFloatingClients))
        delete client.data();
}

void TfrmMain::FormCreate()
{
    // The update check runs here, before the load, once a product site is configured.
    FDatabase.buildTree = [this](TJsonNode &document) { BuildTree(document); };
    FLoadErrors = FDatabase.LoadDatabase();
    if (!FStatusThreadError.isEmpty())
        FLoadErrors << FStatusThreadError;
    if (!FPendingStart.isEmpty())
        QTimer::singleShot(0, this, &TfrmMain::resumePendingStatusThreads);
    if (!FLoadErrors.isEmpty()) {
        QTimer::singleShot(0, this, [this] {
            TMsgTools::showErrorMessage(FLoadErrors.join(QStringLiteral("\n\n")), false);
        });
    }
}

void TfrmMain::SaveDatabase(bool force)
{
    FDatabase.SaveDatabase(FDatabase.document(), force);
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

    const auto guarded = [this](QAction *action, void (TfrmMain::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { TMsgTools::RunGuarded([&] { (this->*handler)(); }); });
    };
    guarded(actAbout, &TfrmMain::actAboutExecute);
    guarded(actExit, &TfrmMain::actExitExecute);
    guarded(actConnect, &TfrmMain::actConnectExecute);
    guarded(actConnectFloatWindow, &TfrmMain::actConnectFloatWindowExecute);
    guarded(actConnectAllClient, &TfrmMain::actConnectAllClientExecute);
    guarded(actBatchOpenSorted, &TfrmMain::actBatchOpenSortedExecute);
    guarded(actTile, &TfrmMain::actTileExecute);
    guarded(actmstsc, &TfrmMain::actmstscExecute);
}

void TfrmMain::createLayout()
{
    auto *splitter = new QSplitter(Qt::Horizontal, this);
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

    tvSvr = new QTreeWidget(pnl1);
    tvSvr->setObjectName(QStringLiteral("tvSvr"));
    tvSvr->setHeaderHidden(true);
    tvSvr->setColumnCount(1);
    tvSvr->setSelectionMode(QAbstractItemView::ExtendedSelection);
    tvSvr->setSelectionBehavior(QAbstractItemView::SelectRows);
    tvSvr->setAllColumnsShowFocus(true);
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
    connect(pgcntrl1, &QTabWidget::tabCloseRequested, this,
            [this](int index) { TMsgTools::RunGuarded([&] { pgcntrl1CanCloseEx(index); }); });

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
        QAction *entry = linkedEntry(action, caption, pm1);
        entry->setObjectName(QString::fromLatin1(name));
        pm1->addAction(entry);
    }
    connect(tvSvr, &QTreeWidget::itemDoubleClicked, this, [this] { TMsgTools::RunGuarded([this] { tvSvrDblClick(); }); });
    connect(tvSvr, &QTreeWidget::customContextMenuRequested, this,
            [this](const QPoint &pos) { pm1->popup(tvSvr->viewport()->mapToGlobal(pos)); });
}

// ---------------------------------------------------------------- looks, about, shut-down

void TfrmMain::applyLook()
{
    if (FNativeLook) {
        QApplication::setStyle(QStyleFactory::create(FNativeStyleName));
        QApplication::setPalette(QApplication::style()->standardPalette());
    } else {
        QApplication::setStyle(QStyleFactory::create(QStringLiteral("Fusion")));
        QApplication::setPalette(lightGrayPalette());
    }
}

void TfrmMain::toggleLook()
{
    FNativeLook = !FNativeLook;
    applyLook();
}

bool TfrmMain::eventFilter(QObject *watched, QEvent *event)
{
    // F5 anywhere in the window switches between the two looks.
    if (event->type() == QEvent::KeyRelease && static_cast<QKeyEvent *>(event)->key() == Qt::Key_F5
        && !static_cast<QKeyEvent *>(event)->isAutoRepeat()) {
        const auto *widget = qobject_cast<QWidget *>(watched);
        if (widget && widget->window() == this) {
            toggleLook();
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void TfrmMain::actAboutExecute()
{
    TfrmAboutBox about(this);
    about.exec();
}

void TfrmMain::actExitExecute()
{
    stopAllStatusThreads();
    QApplication::quit();
}

void TfrmMain::closeEvent(QCloseEvent *event)
{
    if (!FOpenClients.isEmpty() && !TMsgTools::Confirm(QStringLiteral("已有打开的窗口,确定退出?"))) {
        event->ignore();
        return;
    }
    event->ignore();
    exitProcess();
}

// ---------------------------------------------------------------- tree binding

TJsonNode *TfrmMain::ItemOf(const QTreeWidgetItem *node)
{
    return node ? reinterpret_cast<TJsonNode *>(node->data(0, kItemRole).value<quintptr>()) : nullptr;
}

void TfrmMain::SetItemOf(QTreeWidgetItem *node, TJsonNode *item)
{
    node->setData(0, kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
}

int TfrmMain::NodeImage(const QTreeWidgetItem *node)
{
    const QVariant v = node->data(0, kImageRole);
    return v.isValid() ? v.toInt() : -1;
}

void TfrmMain::SetNodeImage(QTreeWidgetItem *node, int imageIndex)
{
    if (NodeImage(node) == imageIndex)
        return;
    node->setData(0, kImageRole, imageIndex);
    node->setIcon(0, imgList1.icon(imageIndex));
}

static QString nodeCaption(const TJsonNode &item)
{
    QString caption = item.stringOf(QStringLiteral("title"));
    if (caption.isEmpty())
        caption = item.stringOf(QStringLiteral("server"));
    const QString description = item.stringOf(QStringLiteral("description"));
    if (!description.isEmpty())
        caption += QLatin1Char('(') + description + QLatin1Char(')');
    return caption;
}

QTreeWidgetItem *TfrmMain::AddServerNode(QTreeWidgetItem *parent, TJsonNode *item)
{
    const int type = ItemTypeOf(*item);
    if (type < int(ItemType::IdCard) || type > int(ItemType::IdCardRoot))
        return nullptr;

    const bool updates = tvSvr->updatesEnabled();
    tvSvr->setUpdatesEnabled(false);
    auto *node = parent ? new QTreeWidgetItem(parent) : new QTreeWidgetItem(tvSvr);
    SetItemOf(node, item);
    node->setText(0, type == int(ItemType::IdCard) ? item->stringOf(QStringLiteral("title")) : nodeCaption(*item));

    switch (ItemType(type)) {
    case ItemType::ServerRoot:
        UpdateFolderCaption(node, item);
        SetNodeImage(node, TImageList::ServerRoot);
        break;
    case ItemType::IdCardRoot:
        SetNodeImage(node, TImageList::IdCardRoot);
        break;
    case ItemType::Folder:
        UpdateFolderCaption(node, item);
        SetNodeImage(node, TImageList::Folder);
        break;
    case ItemType::Server:
        SetNodeImage(node, TImageList::ServerOffline);
        item->setBoolOf(QStringLiteral("connected"), false);
        break;
    case ItemType::IdCard:
        SetNodeImage(node, TImageList::IdCard);
        break;
    }

    tvSvr->setUpdatesEnabled(updates);
    if (tvSvr->topLevelItemCount() > 0 && !tvSvr->topLevelItem(0)->isExpanded())
        tvSvr->topLevelItem(0)->setExpanded(true);

    // The save comes last so that a failing status thread cannot keep the change unsaved;
    // either error still reaches the caller.
    std::exception_ptr threadError;
    if (type == int(ItemType::Server)) {
        try {
            startStatusThread(node, item);
        } catch (...) {
            threadError = std::current_exception();
        }
    }
    SaveDatabase(false);
    if (threadError)
        std::rethrow_exception(threadError);
    return node;
}

void TfrmMain::UpdateFolderCaption(QTreeWidgetItem *node, TJsonNode *item)
{
    if (!node || !item)
        return;
    const TJsonNode *data = item->find(QStringLiteral("data"));
    const int n = data ? data->count() : 0;
    const QString title = item->stringOf(QStringLiteral("title"));
    switch (ItemTypeOf(*item)) {
    case int(ItemType::Folder):
        node->setText(0, title + QStringLiteral("(x") + QString::number(n) + QLatin1Char(')'));
        break;
    case int(ItemType::ServerRoot): {
        qint64 m = 0;
        if (data) {
            for (const auto &element : *data) {
                if (const TJsonNode *inner = element->find(QStringLiteral("data")))
                    m += inner->count();
            }
        }
        node->setText(0, title + QLatin1Char('(') + QString::number(n) + QLatin1Char('x') + QString::number(m)
                             + QLatin1Char(')'));
        break;
    }
    default:
        break;
    }
}

QTreeWidgetItem *TfrmMain::FindTreeNodeByKey(const QString &key) const
{
    std::function<QTreeWidgetItem *(QTreeWidgetItem *)> visit = [&](QTreeWidgetItem *node) -> QTreeWidgetItem * {
        if (const TJsonNode *item = ItemOf(node); item && item->stringOf(QStringLiteral("key")) == key)
            return node;
        for (int i = 0; i < node->childCount(); ++i) {
            if (QTreeWidgetItem *found = visit(node->child(i)))
                return found;
        }
        return nullptr;
    };
    for (int i = 0; i < tvSvr->topLevelItemCount(); ++i) {
        if (QTreeWidgetItem *found = visit(tvSvr->topLevelItem(i)))
            return found;
    }
    return nullptr;
}

void TfrmMain::BuildTree(TJsonNode &document)
{
    tvSvr->setUpdatesEnabled(false);
    const auto addChildren = [this](QTreeWidgetItem *rootNode, TJsonNode *root) {
        TJsonNode *data = root->find(QStringLiteral("data"));
        if (!data)
            return;
        for (const auto &child : *data) {
            QTreeWidgetItem *childNode = nullptr;
            if (IsItemType(*child, ItemType::ServerRoot)) {
                childNode = FindTreeNodeByKey(Doc::ServerRootKey());
                if (childNode)
                    SetItemOf(childNode, child.get());
            } else {
                childNode = AddServerNode(rootNode, child.get());
            }
            const TJsonNode *inner = child->find(QStringLiteral("data"));
            if (!childNode || !inner)
                continue;
            for (const auto &grandChild : *inner)
                AddServerNode(childNode, grandChild.get());
        }
    };

    for (const auto &member : document) {
        TJsonNode *root = member.get();
        if (member->name() == Doc::ConnectionsMember()) {
            if (root->stringOf(QStringLiteral("title")) != Doc::ServerRootTitle()) {
                root->setStringOf(QStringLiteral("title"), Doc::ServerRootTitle());
                SaveDatabase(true);
            }
            QTreeWidgetItem *node = AddServerNode(nullptr, root);
            UpdateFolderCaption(node, root);
            if (node)
                addChildren(node, root);
        } else if (member->name() == Doc::IdCardsMember()) {
            if (root->stringOf(QStringLiteral("title")) != Doc::IdCardRootTitle()) {
                root->setStringOf(QStringLiteral("title"), Doc::IdCardRootTitle());
                SaveDatabase(true);
            }
            if (QTreeWidgetItem *node = AddServerNode(nullptr, root))
                addChildren(node, root);
        } else {
            break;
        }
    }
    tvSvr->setUpdatesEnabled(true);
}

// ---------------------------------------------------------------- status threads

void TfrmMain::startStatusThread(QTreeWidgetItem *node, TJsonNode *item)
{
    if (!FStatusThreadError.isEmpty())
        return; // no ICMP socket may be opened: said once, not once per server
    TPingThread *thread = nullptr;
    try {
        thread = new TPingThread(
            this,
            [node]() -> std::optional<QString> {
                const TJsonNode *current = ItemOf(node);
                if (!current)
                    return std::nullopt;
                return current->stringOf(QStringLiteral("server")).trimmed();
            },
            [this, node](int iRet) {
                const TJsonNode *current = ItemOf(node);
                if (!current || !IsItemType(*current, ItemType::Server))
                    return;
                SetNodeImage(node, NextStatusImage(NodeImage(node), iRet));
            },
            true);
    } catch (const std::exception &e) {
        FStatusThreadError = tr("无法检测服务器是否在线：%1").arg(QString::fromUtf8(e.what()));
        if (!FDatabase.isLoading())
            throw;
        return;
    }
    item->setPingThd(thread);
    FStatusThreads.append(thread);
    if (FDatabase.isLoading())
        FPendingStart.append(thread);
    else
        thread->Resume();
}

void TfrmMain::resumePendingStatusThreads()
{
    constexpr int kBatch = 250;
    for (int started = 0; started < kBatch && !FPendingStart.isEmpty(); ++started) {
        if (TPingThread *thread = FPendingStart.takeFirst())
            thread->Resume();
    }
    if (!FPendingStart.isEmpty())
        QTimer::singleShot(10, this, &TfrmMain::resumePendingStatusThreads);
}

void TfrmMain::StopStatusThread(TJsonNode *serverItem)
{
    if (auto *thread = qobject_cast<TPingThread *>(serverItem->PingThd())) {
        thread->Suspend();
        thread->Terminate();
    }
    serverItem->setPingThd(nullptr);
}

void TfrmMain::stopAllStatusThreads()
{
    QList<TPingThread *> live;
    for (const QPointer<TPingThread> &thread : std::as_const(FStatusThreads)) {
        if (thread)
            live.append(thread.data());
    }
    FStatusThreads.clear();
    TPingThread::TerminateAndWait(live, 5000);
}

// ---------------------------------------------------------------- session tabs and windows

TJsonNode *TfrmMain::publicParam()
{
    TJsonNode *pp = FQJson().member(Doc::PublicParamMember());
    if (!pp->isObject())
        pp->setObject();
    return pp;
}

QString TfrmMain::SessionPageCaption(const TJsonNode &item)
{
    QString caption = item.stringOf(QStringLiteral("title")).trimmed();
    if (caption.isEmpty())
        caption = item.stringOf(QStringLiteral("server")).trimmed();
    return caption + QLatin1Char('[') + item.stringOf(QStringLiteral("description")).trimmed() + QLatin1Char(']');
}

static QString floatingCaption(const TJsonNode &item)
{
    return item.stringOf(QStringLiteral("server")).trimmed() + QLatin1Char('[')
        + item.stringOf(QStringLiteral("description")) + QStringLiteral("] - Remote Desktop");
}

static TJsonNode *serverOfNode(QTreeWidgetItem *node)
{
    if (!node || !node->parent())
        return nullptr;
    TJsonNode *item = TfrmMain::ItemOf(node);
    return item && IsItemType(*item, ItemType::Server) ? item : nullptr;
}

// The server item of a node that may be opened; says so when its address is empty.
static TJsonNode *openableServer(QTreeWidgetItem *node)
{
    TJsonNode *item = serverOfNode(node);
    if (item && item->stringOf(QStringLiteral("server")).trimmed().isEmpty()) {
        TMsgTools::ShowINfo(QStringLiteral("服务器空,请添加"));
        return nullptr;
    }
    return item;
}

void TfrmMain::OpenSessionInTab(QTreeWidgetItem *node)
{
    TJsonNode *item = openableServer(node);
    if (!item)
        return;
    if (item->boolOf(QStringLiteral("connected"))) {
        const QString caption = SessionPageCaption(*item);
        for (int i = 0; i < pgcntrl1->count(); ++i) {
            if (pgcntrl1->tabText(i) == caption) {
                pgcntrl1->setCurrentIndex(i);
                return;
            }
        }
        const QString windowCaption = floatingCaption(*item);
        for (QWidget *client : std::as_const(FOpenClients)) {
            if (client->windowTitle() == windowCaption) {
                client->raise();
                client->activateWindow();
                return;
            }
        }
        return;
    }
    if (item->boolOf(QStringLiteral("fullscreen"))) {
        OpenSessionInWindow(node);
        return;
    }

    auto *page = new QWidget(pgcntrl1);
    page->setObjectName(QStringLiteral("sessionPage"));
    const int index = pgcntrl1->addTab(page, SessionPageCaption(*item));
    pgcntrl1->setCurrentIndex(index);
    item->setBoolOf(QStringLiteral("connected"), true);
    if (!OpenClientForm(this, this, page, item, publicParam())) {
        // Without a window the server would stay marked open until the next start.
        item->setBoolOf(QStringLiteral("connected"), false);
        pgcntrl1->removeTab(pgcntrl1->indexOf(page));
        page->deleteLater();
        return;
    }
    pgcntrl1->setCurrentWidget(page);
}

void TfrmMain::OpenSessionInWindow(QTreeWidgetItem *node)
{
    TJsonNode *item = openableServer(node);
    if (!item)
        return;
    if (item->stringOf(QStringLiteral("user")).trimmed().isEmpty()
        || item->stringOf(QStringLiteral("password")).trimmed().isEmpty())
        return;
    if (item->boolOf(QStringLiteral("connected")))
        return;
    item->setBoolOf(QStringLiteral("connected"), true);
    TfrmClient *form = OpenClientForm(this, this, nullptr, item, publicParam());
    if (!form) {
        item->setBoolOf(QStringLiteral("connected"), false);
        return;
    }
    FFloatingClients.append(form);
}

void TfrmMain::OpenClientFormKey(const QString &pvKey)
{
    QTreeWidgetItem *node = FindTreeNodeByKey(pvKey);
    if (node && IsItemType(*ItemOf(node), ItemType::Server))
        OpenSessionInWindow(node);
}

void TfrmMain::AddOpenClnt(TfrmClient *aFrmClnt)
{
    FOpenClients.append(aFrmClnt);
    if (QTreeWidgetItem *node = FindTreeNodeByKey(aFrmClnt->serverItem()->stringOf(QStringLiteral("key"))))
        SetNodeImage(node, TImageList::SessionOpen);
}

void TfrmMain::RemoveOpenClnt(TfrmClient *aFrmClnt)
{
    if (QTreeWidgetItem *node = FindTreeNodeByKey(aFrmClnt->serverItem()->stringOf(QStringLiteral("key"))))
        SetNodeImage(node, TImageList::ServerOffline);
    QWidget *page = aFrmClnt->parentWidget();
    const int tabIndex = page ? pgcntrl1->indexOf(page) : -1;
    FOpenClients.removeAll(aFrmClnt);
    if (tabIndex != -1 && !FAutoClose) {
        // The page and the window in it go once the window's own handlers have returned.
        pgcntrl1->removeTab(tabIndex);
        page->deleteLater();
    }
    FAutoClose = false;
}

void TfrmMain::CloseSessionOf(const TJsonNode *serverItem)
{
    const QList<QWidget *> clients = FOpenClients;
    for (QWidget *w : clients) {
        auto *client = qobject_cast<TfrmClient *>(w);
        if (client && client->serverItem() == serverItem) {
            if (QWidget *page = client->parentWidget(); page && pgcntrl1->indexOf(page) != -1)
                pgcntrl1CanCloseEx(pgcntrl1->indexOf(page));
            else
                client->CloseForm();
        }
    }
    // A closed floating window must not keep pointing at the item.
    for (const QPointer<TfrmClient> &client : std::as_const(FFloatingClients)) {
        if (client && client->serverItem() == serverItem)
            client->deleteLater();
    }
}

void TfrmMain::pgcntrl1CanCloseEx(int ATabIndex)
{
    QWidget *page = pgcntrl1->widget(ATabIndex);
    if (!page)
        return;
    QWidget *first = nullptr;
    for (QObject *child : page->children()) {
        if ((first = qobject_cast<QWidget *>(child)))
            break;
    }
    if (auto *client = qobject_cast<TfrmClient *>(first)) {
        FAutoClose = true;
        client->CloseForm();
    } else if (first) {
        first->close();
    }
    pgcntrl1->removeTab(pgcntrl1->indexOf(page));
    page->deleteLater();
}

void TfrmMain::actConnectExecute()
{
    for (QTreeWidgetItem *node : tvSvr->selectedItems())
        OpenSessionInTab(node);
}

void TfrmMain::actConnectFloatWindowExecute()
{
    for (QTreeWidgetItem *node : tvSvr->selectedItems())
        OpenSessionInWindow(node);
}

void TfrmMain::actConnectAllClientExecute()
{
    if (QTreeWidgetItem *focused = tvSvr->currentItem()) {
        for (int i = 0; i < focused->childCount(); ++i)
            OpenSessionInTab(focused->child(i));
    }
}

void TfrmMain::actBatchOpenSortedExecute()
{
    if (QTreeWidgetItem *focused = tvSvr->currentItem()) {
        for (int i = 0; i < focused->childCount(); ++i)
            OpenSessionInWindow(focused->child(i));
    }
}

void TfrmMain::actTileExecute()
{
    QList<QWidget *> floating;
    for (QWidget *client : std::as_const(FOpenClients)) {
        if (!client->parentWidget())
            floating.append(client);
    }
    const int n = int(floating.size());
    if (n < 2)
        return;
    const int k = int(std::ceil(std::sqrt(double(n))));
    const int cellHeight = pgcntrl1->height() / k;
    const int cellWidth = pgcntrl1->width() / k;
    const QPoint origin = pgcntrl1->mapToGlobal(QPoint(0, 0));
    int next = 0;
    for (int r = 0; r < k; ++r) {
        for (int c = 0; c < k && next < n; ++c) {
            QWidget *w = floating[next++];
            w->setGeometry(origin.x() + c * cellWidth, origin.y() + r * cellHeight, cellWidth, cellHeight);
        }
    }
}

bool TfrmMain::StartSystemRdpClient()
{
    for (const QString &program : {QStringLiteral("xfreerdp"), QStringLiteral("remmina")}) {
        const QString path = QStandardPaths::findExecutable(program);
        if (!path.isEmpty() && QProcess::startDetached(path, {}))
            return true;
    }
    return false;
}

void TfrmMain::actmstscExecute()
{
    if (!StartSystemRdpClient())
        TMsgTools::ShowINfo(QStringLiteral("未找到系统的远程桌面客户端（xfreerdp 或 remmina）。"));
}

void TfrmMain::tvSvrDblClick()
{
    const QList<QTreeWidgetItem *> selected = tvSvr->selectedItems();
    if (selected.isEmpty())
        return;
    const TJsonNode *item = ItemOf(selected.first());
    if (!item)
        return;
    if (IsItemType(*item, ItemType::IdCard))
        actEditIDCard->trigger();
    else if (IsItemType(*item, ItemType::Server))
        actConnect->trigger();
}
