#include "uSessionHost.h"

#include "TJsonNode.h"
#include "uDatabase.h"
#include "uDocument.h"
#include "uImageList.h"
#include "uMsgTools.h"
#include "uServerTree.h"
#include "uSessionOptions.h"

#include <QTabWidget>
#include <QTreeWidgetItem>

#include <cmath>

TSessionHost::TSessionHost(QWidget *window, QTabWidget *pages, TServerTree &tree, TConnectionDatabase &database,
                           QObject *parent)
    : QObject(parent)
    , FWindow(window)
    , FPages(pages)
    , FTree(tree)
    , FDatabase(database)
{}

TSessionHost::~TSessionHost()
{
    for (const QPointer<TfrmClient> &client : std::as_const(FFloatingClients))
        delete client.data();
}

TJsonNode *TSessionHost::publicParam()
{
    TJsonNode *pp = FDatabase.document().member(DocKey::PublicParam);
    if (!pp->isObject())
        pp->setObject();
    return pp;
}

TfrmClient *TSessionHost::ClientOf(const TJsonNode *serverItem) const
{
    for (TfrmClient *client : FOpenClients) {
        if (client->serverItem() == serverItem)
            return client;
    }
    return nullptr;
}

// The server item of a node that may be opened; says so when its address is empty.
TJsonNode *TSessionHost::openableServer(QTreeWidgetItem *node)
{
    TJsonNode *item = TServerTree::ServerOf(node);
    if (item && item->stringOf(DocKey::Server).trimmed().isEmpty()) {
        TMsgTools::ShowINfo(QStringLiteral("服务器空,请添加"));
        return nullptr;
    }
    return item;
}

void TSessionHost::OpenSessionInTab(QTreeWidgetItem *node)
{
    TJsonNode *item = openableServer(node);
    if (!item)
        return;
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
    if (item->boolOf(DocKey::FullScreen)) {
        OpenSessionInWindow(node);
        return;
    }

    auto *page = new QWidget(FPages);
    page->setObjectName(QStringLiteral("sessionPage"));
    FPages->setCurrentIndex(FPages->addTab(page, SessionPageCaption(*item)));
    item->setBoolOf(DocKey::Connected, true);
    if (!OpenClientForm(FWindow, this, page, item, publicParam(), FTimeOutMs)) {
        // Without a window the server would stay marked open until the next start.
        item->setBoolOf(DocKey::Connected, false);
        FPages->removeTab(FPages->indexOf(page));
        page->deleteLater();
        return;
    }
    FPages->setCurrentWidget(page);
}

void TSessionHost::OpenSessionInWindow(QTreeWidgetItem *node)
{
    TJsonNode *item = openableServer(node);
    if (!item)
        return;
    if (item->stringOf(DocKey::User).trimmed().isEmpty() || item->stringOf(DocKey::Password).trimmed().isEmpty())
        return;
    if (item->boolOf(DocKey::Connected))
        return;
    item->setBoolOf(DocKey::Connected, true);
    TfrmClient *form = OpenClientForm(FWindow, this, nullptr, item, publicParam(), FTimeOutMs);
    if (!form) {
        item->setBoolOf(DocKey::Connected, false);
        return;
    }
    FFloatingClients.append(form);
}

void TSessionHost::OpenClientFormKey(const QString &pvKey)
{
    QTreeWidgetItem *node = FTree.FindTreeNodeByKey(pvKey);
    if (node && IsItemType(*TServerTree::ItemOf(node), ItemType::Server))
        OpenSessionInWindow(node);
}

void TSessionHost::AddOpenClnt(TfrmClient *aFrmClnt)
{
    FOpenClients.append(aFrmClnt);
    connect(aFrmClnt, &TfrmClient::errorRaised, this,
            [this, aFrmClnt](const QString &title, const QString &text) { showSessionError(aFrmClnt, title, text); });
    if (QTreeWidgetItem *node = FTree.FindTreeNodeByKey(aFrmClnt->serverItem()->stringOf(DocKey::Key)))
        FTree.SetNodeImage(node, TImageList::SessionOpen);
}

void TSessionHost::showSessionError(const TfrmClient *client, const QString &title, const QString &text)
{
    // With several sessions failing at once, each box names its server.
    const QString server = TServerTree::NodeCaption(*client->serverItem());
    TMsgTools::ShowError(text + QStringLiteral("\n服务器: ") + server, title);
}

void TSessionHost::RemoveOpenClnt(TfrmClient *aFrmClnt)
{
    if (QTreeWidgetItem *node = FTree.FindTreeNodeByKey(aFrmClnt->serverItem()->stringOf(DocKey::Key)))
        FTree.SetNodeImage(node, TImageList::ServerOffline);
    QWidget *page = aFrmClnt->parentWidget();
    const int tabIndex = page ? FPages->indexOf(page) : -1;
    FOpenClients.removeAll(aFrmClnt);
    if (tabIndex != -1 && !FAutoClose) {
        // The page and the window in it go once the window's own handlers have returned.
        FPages->removeTab(tabIndex);
        page->deleteLater();
    }
    FAutoClose = false;
}

void TSessionHost::CloseTab(int index)
{
    QWidget *page = FPages->widget(index);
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
    FPages->removeTab(FPages->indexOf(page));
    page->deleteLater();
}

void TSessionHost::CloseSessionOf(const TJsonNode *serverItem)
{
    if (TfrmClient *client = ClientOf(serverItem)) {
        if (QWidget *page = client->parentWidget(); page && FPages->indexOf(page) != -1)
            CloseTab(FPages->indexOf(page));
        else
            client->CloseForm();
    }
    // A closed floating window must not keep pointing at the item.
    for (const QPointer<TfrmClient> &client : std::as_const(FFloatingClients)) {
        if (client && client->serverItem() == serverItem)
            client->deleteLater();
    }
}

void TSessionHost::Tile()
{
    QList<TfrmClient *> floating;
    for (TfrmClient *client : std::as_const(FOpenClients)) {
        if (client->isWindow())
            floating.append(client);
    }
    const int n = int(floating.size());
    if (n < 2)
        return;
    const int k = int(std::ceil(std::sqrt(double(n))));
    const int cellHeight = FPages->height() / k;
    const int cellWidth = FPages->width() / k;
    const QPoint origin = FPages->mapToGlobal(QPoint(0, 0));
    int next = 0;
    for (int r = 0; r < k; ++r) {
        for (int c = 0; c < k && next < n; ++c) {
            TfrmClient *w = floating[next++];
            w->setGeometry(origin.x() + c * cellWidth, origin.y() + r * cellHeight, cellWidth, cellHeight);
            // In front of the main window, in grid order.
            w->raise();
        }
    }
    floating.last()->activateWindow();
}
