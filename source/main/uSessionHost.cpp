/*
 * Tracks session windows by their server item and decides whether each one opens as a page of the
 * tab control or as a floating window. The item's Connected flag is set before the form is made
 * and cleared again when no form comes. Commands that open many servers queue them, and
 * openPending works through the queue in short turns, scheduling the next turn through the event
 * loop. All windows of one command share a TFloatingPlace that counts their place in the cascade.
 * Session errors are gathered and told when a single-shot timer fires, and servers taken out of
 * the tree are kept in FDetachedServers while a session still uses them.
 */
#include "uSessionHost.h"

#include "TJsonNode.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uImageList.h"
#include "uMsgTools.h"
#include "uServerTree.h"
#include "uSessionOptions.h"

#include "uWindowPlacement.h"

#include <QElapsedTimer>
#include <QScopedValueRollback>
#include <QScreen>
#include <QTabWidget>
#include <QTreeWidgetItem>

#include <algorithm>
#include <memory>
#include <utility>

TSessionHost::TSessionHost(QWidget *window, QTabWidget *pages, TServerTree &tree, TConnectionDatabase &database,
                           QObject *parent)
    : QObject(parent)
    , FWindow(window)
    , FPages(pages)
    , FTree(tree)
    , FDatabase(database)
{
    // Fires once after its latest start, so ends arriving close together keep pushing the box
    // back, up to the limit that showSessionError works out.
    FSessionEndsQuiet.setSingleShot(true);
    connect(&FSessionEndsQuiet, &QTimer::timeout, this,
            [this] { TMsgTools::RunGuarded([this] { showSessionEnds(); }); });
}

TSessionHost::~TSessionHost()
{
    // A QPointer is null once its window has been deleted, and deleting null does nothing, so only
    // windows still alive are freed here.
    for (const QPointer<TfrmClient> &client : std::as_const(FFloatingClients))
        delete client.data();
}

TJsonNode *TSessionHost::publicParam()
{
    // Anything other than an object under this key is replaced by an empty object, so the form is
    // always handed an object.
    TJsonNode *pp = FDatabase.document().member(DocKey::PublicParam);
    if (!pp->isObject())
        pp->setObject();
    return pp;
}

TfrmClient *TSessionHost::ClientOf(const TJsonNode *serverItem) const
{
    // Matched by pointer identity with the item, not by caption or key.
    for (TfrmClient *client : FOpenClients) {
        if (client->serverItem() == serverItem)
            return client;
    }
    return nullptr;
}

// The server item if it may be opened; says so when its address is empty.
TJsonNode *TSessionHost::openableServer(TJsonNode *server)
{
    // A null server passes through for the caller to check. An address of only whitespace counts
    // as empty.
    if (server && server->stringOf(DocKey::Server).trimmed().isEmpty()) {
        TMsgTools::ShowINfo(tr("服务器空,请添加"));
        return nullptr;
    }
    return server;
}

void TSessionHost::OpenSessionInTab(QTreeWidgetItem *node) { openInTab(TServerTree::ServerOf(node)); }

void TSessionHost::OpenDetachedSession(std::unique_ptr<TJsonNode> server)
{
    // Stored first, so the pointer handed to openInTab stays valid for as long as the host keeps
    // the vector's entry.
    FDetachedServers.push_back(std::move(server));
    openInTab(FDetachedServers.back().get());
}

void TSessionHost::OpenSessionInWindow(QTreeWidgetItem *node) { openInWindow(TServerTree::ServerOf(node), {}); }

void TSessionHost::openInTab(TJsonNode *server)
{
    TJsonNode *item = openableServer(server);
    if (!item)
        return;
    // An already open server is brought forward rather than opened twice: its tab is made current
    // if its page is in the tab control, otherwise its window is raised.
    if (item->boolOf(DocKey::Connected)) {
        if (TfrmClient *client = ClientOf(item)) {
            if (QWidget *page = client->parentWidget(); page && FPages->indexOf(page) != -1) {
                FPages->setCurrentWidget(page);
            } else {
                client->raise();
                client->activateWindow();
            }
        }
        return;
    }
    // Full-screen servers always go to a floating window, even when a tab was asked for.
    if (item->boolOf(DocKey::FullScreen)) {
        openInWindow(item, {});
        return;
    }

    auto *page = new QWidget(FPages);
    page->setObjectName(QStringLiteral("sessionPage"));
    // The item is marked connected before the form exists, so an open of the same item reached
    // while the form is being made finds it already open.
    FPages->setCurrentIndex(FPages->addTab(page, SessionPageCaption(*item)));
    item->setBoolOf(DocKey::Connected, true);
    if (!OpenClientForm(FWindow, this, page, item, publicParam(), FTimeoutMs)) {
        // Without a window the server would stay marked open until the next start.
        item->setBoolOf(DocKey::Connected, false);
        FPages->removeTab(FPages->indexOf(page));
        page->deleteLater();
        return;
    }
    FPages->setCurrentWidget(page);
}

// Returns true only when a new window was made. False covers an empty address, a server already
// open (which is not raised, unlike in openInTab) and a failed form.
bool TSessionHost::openInWindow(TJsonNode *server, TFloatingPlace place)
{
    TJsonNode *item = openableServer(server);
    if (!item)
        return false;
    if (item->boolOf(DocKey::Connected))
        return false;
    item->setBoolOf(DocKey::Connected, true);
    TfrmClient *form = OpenClientForm(FWindow, this, nullptr, item, publicParam(), FTimeoutMs, place);
    if (!form) {
        item->setBoolOf(DocKey::Connected, false);
        return false;
    }
    // Entries turn null when their window is deleted, and the list is never pruned.
    FFloatingClients.append(form);
    return true;
}

void TSessionHost::ConnectNodes(const QList<QTreeWidgetItem *> &nodes) { queueOpens(nodes, false); }

void TSessionHost::ConnectNodesFloating(const QList<QTreeWidgetItem *> &nodes) { queueOpens(nodes, true); }

namespace {

QList<QTreeWidgetItem *> childrenOf(QTreeWidgetItem *folder)
{
    QList<QTreeWidgetItem *> children;
    // A null folder gives an empty list. Only direct children are taken, not grandchildren.
    for (int i = 0; folder && i < folder->childCount(); ++i)
        children.append(folder->child(i));
    return children;
}

} // namespace

void TSessionHost::ConnectAll(QTreeWidgetItem *folder)
{
    const QList<QTreeWidgetItem *> children = childrenOf(folder);
    if (confirmOpening(children))
        queueOpens(children, false);
}

void TSessionHost::BatchOpenSorted(QTreeWidgetItem *folder)
{
    const QList<QTreeWidgetItem *> children = childrenOf(folder);
    if (confirmOpening(children))
        queueOpens(children, true);
}

void TSessionHost::queueOpens(const QList<QTreeWidgetItem *> &nodes, bool floating)
{
    // Floating windows opened together cascade, each title bar in sight.
    const auto place = floating ? std::make_shared<TFloatingPlace>(TFloatingPlace{0, int(nodes.size())}) : nullptr;
    // All nodes of one call share this place, whose index starts at 0.
    for (QTreeWidgetItem *node : nodes) {
        // Nodes that are not servers, such as folders, are skipped without a message.
        if (TJsonNode *server = TServerTree::ServerOf(node))
            FPendingOpens.append({server, place});
    }
    // The first turn runs at once, inside the command that asked.
    openPending();
}

void TSessionHost::openPending()
{
    // This call takes the place of any scheduled turn, so the end of this turn may schedule the
    // next one.
    FOpenScheduled = false;
    if (FOpeningPending)
        return; // a box of one of them runs the event loop; the call that showed it goes on
    // The rollback resets the flag on every way out, including an exception.
    const QScopedValueRollback opening(FOpeningPending, true);
    // A share of the event loop's time at once: opening hundreds of sessions took seconds, with
    // the tab row laid out anew for each.
    QElapsedTimer turn;
    turn.start();
    // A do-while, so each turn opens at least one even when a single open takes longer than
    // OpenTurnMs. If opens take 3 ms each, a 10 ms turn handles about four.
    do {
        if (FPendingOpens.isEmpty())
            return;
        // Taken off the queue before it is opened, so anything reached during the open sees the
        // queue without it.
        const TPendingOpen next = FPendingOpens.takeFirst();
        if (!next.place)
            openInTab(next.server);
        else if (openInWindow(next.server, *next.place))
            ++next.place->index;
    } while (turn.elapsed() < OpenTurnMs);
    // A 0 ms single shot lets the event loop paint and take input between turns.
    if (!FPendingOpens.isEmpty() && !FOpenScheduled) {
        FOpenScheduled = true;
        QTimer::singleShot(0, this, [this] { TMsgTools::RunGuarded([this] { openPending(); }); });
    }
}

bool TSessionHost::confirmOpening(const QList<QTreeWidgetItem *> &nodes)
{
    // Only server nodes count. A folder with 25 children of which 18 are servers opens without
    // asking, since 18 is within ConfirmAbove (20).
    const auto servers =
        std::count_if(nodes.begin(), nodes.end(), [](QTreeWidgetItem *n) { return TServerTree::ServerOf(n); });
    return servers <= ConfirmAbove || TMsgTools::Confirm(tr("确定连接 %1 个服务器?").arg(servers));
}

void TSessionHost::OpenClientFormKey(const QString &pvKey)
{
    QTreeWidgetItem *node = FTree.FindTreeNodeByKey(pvKey);
    // A key that is not found, or that belongs to something other than a server, is ignored.
    if (node && IsItemType(*TServerTree::ItemOf(node), ItemType::Server))
        OpenSessionInWindow(node);
}

void TSessionHost::AddOpenClnt(TfrmClient *aFrmClnt)
{
    FOpenClients.append(aFrmClnt);
    connect(aFrmClnt, &TfrmClient::errorRaised, this,
            [this, aFrmClnt](const QString &title, const QString &text) { showSessionError(aFrmClnt, title, text); });
    // A failed save is told like any other.
    connect(aFrmClnt, &TfrmClient::credentialsStored, this,
            [this] { TMsgTools::RunGuarded([this] { FDatabase.SaveDatabase(FDatabase.document(), false); }); });
    // A server that has no node in the tree, such as a detached one, leaves the tree as it is.
    if (QTreeWidgetItem *node = FTree.FindTreeNodeByKey(aFrmClnt->serverItem()->stringOf(DocKey::Key)))
        FTree.SetNodeImage(node, TImageList::SessionOpen);
}

void TSessionHost::showSessionError(const TfrmClient *client, const QString &title, const QString &text)
{
    // Told once no other session has ended for a moment: several ends at once may share a box.
    const TJsonNode &server = *client->serverItem();
    const QString address =
        QStringLiteral("%1:%2").arg(server.stringOf(DocKey::Server).trimmed()).arg(ServerRdpPort(server));
    FSessionEnds.append({title, text, TServerTree::NodeCaption(server), address});
    // While showSessionEnds is looping, its while picks up the ends appended here.
    if (FTellingSessionEnds)
        return; // the boxes being shown take it along
    // The first end of a batch starts the clock that later ends measure against.
    if (FSessionEnds.size() == 1)
        FSessionEndsSince.start();
    // The first end gets 10000 left, clamped to 2000 ms. An end arriving 9 s after the first gets
    // 1000 ms, and one at 11 s gets 0, so the batch is told at once.
    const qint64 left = ErrorGatherLimitMs - FSessionEndsSince.elapsed();
    FSessionEndsQuiet.start(int(std::clamp<qint64>(left, 0, ErrorGatherMs)));
}

// The box of many sessions that ended together: a line for each, its server, address and why.
// A long list is shown in the box's scrollable detail area.
QString TSessionHost::GatheredSessionEnds(const QList<TSessionEnd> &ends)
{
    QStringList lines{tr("%1 个会话已结束:").arg(ends.size())};
    for (const TSessionEnd &end : ends) {
        // A copy, because replace changes the string in place and end is const.
        QString why = end.text;
        // Newlines become spaces, so each end stays on one line of the gathered box.
        lines << tr("%1 (%2): %3").arg(end.server, end.address, why.replace(QLatin1Char('\n'), QLatin1Char(' ')));
    }
    return lines.join(QLatin1Char('\n'));
}

void TSessionHost::showSessionEnds()
{
    // Stops a second round of telling from starting while a box of the first runs the event loop
    // and the timer fires again.
    if (FTellingSessionEnds)
        return;
    const QScopedValueRollback telling(FTellingSessionEnds, true);
    // Ends that come while a box is open are told after it.
    while (!FSessionEnds.isEmpty()) {
        // Takes the list and leaves it empty, so ends arriving during these boxes form the next
        // pass. Seven ends get one gathered box under the first one's title; three ends get three
        // boxes.
        const QList<TSessionEnd> ends = std::exchange(FSessionEnds, {});
        if (ends.size() > SeparateBoxesAtMost) {
            TMsgTools::ShowError(GatheredSessionEnds(ends), ends.first().title);
            continue;
        }
        // Each box names its server.
        for (const TSessionEnd &end : ends)
            TMsgTools::ShowError(tr("%1\n服务器: %2").arg(end.text, end.server), end.title);
    }
}

void TSessionHost::RemoveOpenClnt(TfrmClient *aFrmClnt)
{
    // The icon goes back to offline before the form is unregistered.
    if (QTreeWidgetItem *node = FTree.FindTreeNodeByKey(aFrmClnt->serverItem()->stringOf(DocKey::Key)))
        FTree.SetNodeImage(node, TImageList::ServerOffline);
    QWidget *page = aFrmClnt->parentWidget();
    // Looked up while the page is still in the tab control. A floating window gives -1.
    const int tabIndex = page ? FPages->indexOf(page) : -1;
    FOpenClients.removeAll(aFrmClnt);
    // CloseTab sets FAutoClose and removes the tab itself after CloseForm, so it is skipped here.
    // The flag is reset for every form, so a session that ends on its own removes its tab again.
    if (tabIndex != -1 && !FAutoClose) {
        // The page and the window in it go once the window's own handlers have returned.
        FPages->removeTab(tabIndex);
        page->deleteLater();
    }
    FAutoClose = false;
}

namespace {

QWidget *firstWidgetIn(const QWidget *page)
{
    // The page's first QWidget child, in the order of children(), counts as its content; any other
    // QObject children are skipped.
    for (QObject *child : page->children()) {
        if (auto *widget = qobject_cast<QWidget *>(child))
            return widget;
    }
    return nullptr;
}

} // namespace

TfrmClient *TSessionHost::SessionInTab(int index) const
{
    const QWidget *page = FPages->widget(index);
    // Gives nullptr for an index with no page, and for a page whose content is not a session
    // window.
    return page ? qobject_cast<TfrmClient *>(firstWidgetIn(page)) : nullptr;
}

bool TSessionHost::ReconnectTab(int index)
{
    TfrmClient *client = SessionInTab(index);
    // False for a tab that holds no session; otherwise whatever Reconnect returns.
    return client && client->Reconnect();
}

void TSessionHost::CloseTab(int index)
{
    QWidget *page = FPages->widget(index);
    if (!page)
        return;
    QWidget *first = firstWidgetIn(page);
    if (auto *client = qobject_cast<TfrmClient *>(first)) {
        // Tells RemoveOpenClnt, if the form unregisters during CloseForm, to leave the tab for the
        // removal below.
        FAutoClose = true;
        client->CloseForm();
    } else if (first) {
        first->close();
    }
    // The index is looked up anew in case the page moved during CloseForm. If the page is already
    // gone, removeTab(-1) does nothing.
    FPages->removeTab(FPages->indexOf(page));
    page->deleteLater();
}

void TSessionHost::CloseSessionOf(const TJsonNode *serverItem)
{
    // Opens still to come are dropped first, so no later turn opens an item that is gone.
    FPendingOpens.removeIf([serverItem](const TPendingOpen &open) { return open.server == serverItem; });
    if (TfrmClient *client = ClientOf(serverItem)) {
        // A page in the tab control goes through CloseTab, which also removes the page; any other
        // form is closed directly.
        if (QWidget *page = client->parentWidget(); page && FPages->indexOf(page) != -1)
            CloseTab(FPages->indexOf(page));
        else
            client->CloseForm();
    }
    // A closed floating window must not keep pointing at the item.
    for (const QPointer<TfrmClient> &client : std::as_const(FFloatingClients)) {
        // Closed windows still alive count too. deleteLater makes the QPointer null, so the
        // destructor skips that entry.
        if (client && client->serverItem() == serverItem)
            client->deleteLater();
    }
}

void TSessionHost::KeepSessionsOfRemoved(std::unique_ptr<TJsonNode> removed)
{
    // Walks the removed subtree with an explicit stack, collecting every server item found through
    // the Data members.
    QList<TJsonNode *> servers;
    std::vector<TJsonNode *> pending = {removed.get()};
    while (!pending.empty()) {
        TJsonNode *item = pending.back();
        pending.pop_back();
        if (IsItemType(*item, ItemType::Server))
            servers << item;
        if (TJsonNode *data = item->find(DocKey::Data))
            for (const auto &child : *data)
                pending.push_back(child.get());
    }
    for (TJsonNode *server : std::as_const(servers)) {
        FPendingOpens.removeIf([server](const TPendingOpen &open) { return open.server == server; });
        // Also counts floating windows that are closed but not yet freed.
        const bool referenced =
            std::any_of(FFloatingClients.cbegin(), FFloatingClients.cend(),
                        [server](const QPointer<TfrmClient> &c) { return c && c->serverItem() == server; });
        TfrmClient *client = ClientOf(server);
        // An item that nothing uses is freed along with removed when the function returns.
        if (!client && !referenced)
            continue;
        // The root is kept by taking removed itself; a nested server is kept by detaching it from
        // its parent. Either way it then lives in FDetachedServers.
        std::unique_ptr<TJsonNode> kept = server == removed.get() ? std::move(removed) : server->detach();
        FDetachedServers.push_back(std::move(kept));
        if (!client)
            continue;
        const QString gone = tr("%1（已从团队的树中删除）").arg(TServerTree::NodeCaption(*server));
        if (QWidget *page = client->parentWidget(); page && FPages->indexOf(page) != -1)
            FPages->setTabText(FPages->indexOf(page), gone);
        else
            client->setWindowTitle(gone);
    }
}

void TSessionHost::Tile()
{
    QList<TfrmClient *> floating;
    // Taken from the registered clients rather than FFloatingClients, which also holds closed
    // windows.
    for (TfrmClient *client : std::as_const(FOpenClients)) {
        if (client->isWindow())
            floating.append(client);
    }
    const int n = int(floating.size());
    if (n < 2)
        return;
    // The page control's area in global coordinates, clipped to the available geometry of the main
    // window's screen.
    QRect area(FPages->mapToGlobal(QPoint(0, 0)), FPages->size());
    if (const QScreen *screen = FWindow->screen())
        area = area.intersected(screen->availableGeometry());
    const QList<QRect> cells = WindowPlacement::TiledFrames(area, n);
    const QMargins ownerMargins = WindowPlacement::FrameMargins(*FWindow);
    for (int i = 0; i < n; ++i) {
        TfrmClient *w = floating[i];
        // The maximized and minimized states are cleared first, because a window in either state
        // would not take the cell's geometry.
        w->setWindowState(w->windowState() & ~(Qt::WindowMaximized | Qt::WindowMinimized));
        w->PlaceFrame(cells[i], ownerMargins);
        // In front of the main window, in grid order.
        w->raise();
    }
    // The last window raised also gets the focus.
    floating.last()->activateWindow();
}
