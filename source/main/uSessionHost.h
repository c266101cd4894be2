#pragma once

#include "ufrmClient.h"

#include <QObject>
#include <QPointer>

class QTabWidget;
class QTreeWidgetItem;
class QWidget;
class TConnectionDatabase;
class TJsonNode;
class TServerTree;

// Decides where sessions are shown and keeps track of the open ones: session tabs of the page
// control and floating session windows. The page control's tab bar only asks (CloseTab); the
// host decides. An open session is found by its server item, never by a caption.
class TSessionHost : public QObject, public TSessionRegistry
{
    Q_OBJECT

public:
    TSessionHost(QWidget *window, QTabWidget *pages, TServerTree &tree, TConnectionDatabase &database,
                 QObject *parent = nullptr);
    ~TSessionHost() override;

    void OpenSessionInTab(QTreeWidgetItem *node);
    void OpenSessionInWindow(QTreeWidgetItem *node);
    // Opens the server with this key as a floating window (the online check window asks so).
    void OpenClientFormKey(const QString &pvKey);
    void AddOpenClnt(TfrmClient *aFrmClnt) override;
    void RemoveOpenClnt(TfrmClient *aFrmClnt) override;

    // The tab's close button was pressed: ends the session in it (or closes the page's form).
    void CloseTab(int index);
    // Closes the session window of a server item, if one is open (before the item goes away).
    void CloseSessionOf(const TJsonNode *serverItem);
    // Lays the floating session windows out in a grid over the page control and raises them.
    void Tile();

    // The registered session window of a server item, or nullptr.
    TfrmClient *ClientOf(const TJsonNode *serverItem) const;
    const QList<TfrmClient *> &openClients() const { return FOpenClients; }

    // How long a new session window waits for its connection before it gives up.
    void setConnectTimeOut(int ms) { FTimeOutMs = ms; }

private:
    TJsonNode *openableServer(QTreeWidgetItem *node);
    TJsonNode *publicParam();
    void showSessionError(const TfrmClient *client, const QString &title, const QString &text);

    QWidget *FWindow;
    QTabWidget *FPages;
    TServerTree &FTree;
    TConnectionDatabase &FDatabase;
    QList<TfrmClient *> FOpenClients;
    QList<QPointer<TfrmClient>> FFloatingClients; // closed ones included, freed with the host
    bool FAutoClose = false;
    int FTimeOutMs = TfrmClient::DefaultTimeOutMs;
};
