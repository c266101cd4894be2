#pragma once

#include "ufrmClient.h"

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>
#include <vector>

class QTabWidget;
class QTreeWidgetItem;
class QWidget;
class TConnectionDatabase;
class TJsonNode;
class TServerTree;

// Decides where sessions are shown and keeps track of the open ones: session tabs of the page
// control and floating session windows. The page control's tab bar only asks (CloseTab); the
// host decides. An open session is found by its server item, never by a caption. It runs the
// commands that open several sessions at once, and tells the user why sessions ended: each in a
// box of its own, or, when many end within seconds of each other, all in one box.
class TSessionHost : public QObject, public TSessionRegistry
{
    Q_OBJECT

public:
    TSessionHost(QWidget *window, QTabWidget *pages, TServerTree &tree, TConnectionDatabase &database,
                 QObject *parent = nullptr);
    ~TSessionHost() override;

    // More servers than this at once are opened only when the user confirms.
    static constexpr int ConfirmAbove = 20;
    // More session ends than this within seconds of each other are told in one box.
    static constexpr int SeparateBoxesAtMost = 5;
    // Session ends less than this apart count as within seconds of each other; the first of
    // them waits at most ErrorGatherLimitMs for its box.
    static constexpr int ErrorGatherMs = 2000;
    static constexpr int ErrorGatherLimitMs = 10000;
    // Sessions of a command that opens many are opened this long at a time, from the event loop.
    static constexpr int OpenTurnMs = 10;

    void OpenSessionInTab(QTreeWidgetItem *node);
    // Opens a session in a tab to a server that is in no document (a connection file or an
    // address the command line named); the host keeps the item as long as it lives.
    void OpenDetachedSession(std::unique_ptr<TJsonNode> server);
    void OpenSessionInWindow(QTreeWidgetItem *node);
    // "连接": every node in tabs, in the order given. "连接(悬浮窗口)": every node as a floating
    // window, cascaded.
    void ConnectNodes(const QList<QTreeWidgetItem *> &nodes);
    void ConnectNodesFloating(const QList<QTreeWidgetItem *> &nodes);
    // "连接所有" (tabs) and "批量连接并排序" (floating windows, cascaded): every direct child of
    // the folder in tree order, once the user confirms when they are more than ConfirmAbove
    // servers. These four open what they can within OpenTurnMs at once and the rest from the
    // event loop, so that the window answers meanwhile.
    void ConnectAll(QTreeWidgetItem *folder);
    void BatchOpenSorted(QTreeWidgetItem *folder);
    // Opens the server with this key as a floating window (the online check window asks so).
    void OpenClientFormKey(const QString &pvKey);
    void AddOpenClnt(TfrmClient *aFrmClnt) override;
    void RemoveOpenClnt(TfrmClient *aFrmClnt) override;

    // The tab's close button was pressed: ends the session in it (or closes the page's form).
    void CloseTab(int index);
    // The session window in the tab at index; nullptr for another kind of tab.
    TfrmClient *SessionInTab(int index) const;
    // Disconnects the live session of that tab and connects it again in place.
    bool ReconnectTab(int index);
    // Closes the session window of a server item, if one is open, and forgets an open of it still
    // to come (before the item goes away).
    void CloseSessionOf(const TJsonNode *serverItem);
    // Items taken out of the tree by another desk of the team (item and everything below it):
    // the sessions of its servers stay open, keeping their items, and say that the server is
    // gone from the tree; opens still to come of them are dropped.
    void KeepSessionsOfRemoved(std::unique_ptr<TJsonNode> removed);
    // Lays the floating session windows out in a grid over the page control (their frames in
    // the cells, inside the screen's available geometry) and raises them.
    void Tile();

    // The registered session window of a server item, or nullptr.
    TfrmClient *ClientOf(const TJsonNode *serverItem) const;
    const QList<TfrmClient *> &openClients() const { return FOpenClients; }

    // Whether sessions asked for are still to be opened.
    bool opensPending() const { return !FPendingOpens.isEmpty(); }
    // Whether ends of sessions are still to be told (they wait for others that may follow).
    bool sessionEndsPending() const { return !FSessionEnds.isEmpty(); }

    // How long a new session window waits for its connection before it gives up.
    void setConnectTimeout(int ms) { FTimeoutMs = ms; }

private:
    struct TSessionEnd
    {
        QString title;
        QString text;
        QString server;  // its caption
        QString address; // host:port
    };

    // A session a command asked for and not opened yet; the server item is dropped from here
    // before it goes (CloseSessionOf).
    struct TPendingOpen
    {
        TJsonNode *server;
        std::shared_ptr<TFloatingPlace> place; // the cascade of its command; none for a tab
    };

    TJsonNode *openableServer(TJsonNode *server);
    TJsonNode *publicParam();
    void openInTab(TJsonNode *server);
    bool openInWindow(TJsonNode *server, TFloatingPlace place);
    void queueOpens(const QList<QTreeWidgetItem *> &nodes, bool floating);
    void openPending();
    bool confirmOpening(const QList<QTreeWidgetItem *> &nodes);
    void showSessionError(const TfrmClient *client, const QString &title, const QString &text);
    void showSessionEnds();
    static QString GatheredSessionEnds(const QList<TSessionEnd> &ends);

    QWidget *FWindow;
    QTabWidget *FPages;
    TServerTree &FTree;
    TConnectionDatabase &FDatabase;
    QList<TfrmClient *> FOpenClients;
    QList<QPointer<TfrmClient>> FFloatingClients; // closed ones included, freed with the host
    std::vector<std::unique_ptr<TJsonNode>> FDetachedServers;
    bool FAutoClose = false;
    int FTimeoutMs = TfrmClient::DefaultTimeoutMs;
    QList<TPendingOpen> FPendingOpens;
    bool FOpeningPending = false;
    bool FOpenScheduled = false;
    QList<TSessionEnd> FSessionEnds; // not yet told
    QTimer FSessionEndsQuiet;
    QElapsedTimer FSessionEndsSince;
    bool FTellingSessionEnds = false;
};
