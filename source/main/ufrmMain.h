#pragma once

#include "uDatabase.h"
#include "uImageList.h"
#include "ufrmClient.h"

#include <QMainWindow>
#include <QPointer>

#include <functional>

class QAction;
class QFrame;
class QLineEdit;
class QMenu;
class QSplitter;
class QTabWidget;
class QToolBar;
class QToolButton;
class QTreeWidget;
class QTreeWidgetItem;
class TJsonNode;
class TPingThread;

// The main window: owns the connection document for the whole run, shows it as the server tree
// on the left and hosts sessions and web pages as tabs on the right. Every command is one of
// its actions.
class TfrmMain : public QMainWindow, public TSessionHost
{
    Q_OBJECT

public:
    explicit TfrmMain(QWidget *parent = nullptr);
    ~TfrmMain() override;

    // ---- document
    TConnectionDatabase &database() { return FDatabase; }
    TJsonNode &FQJson() { return FDatabase.document(); }
    // Writes the whole document; skipped while loading unless forced. Throws TDatabaseError.
    void SaveDatabase(bool force = false);
    // What the start-up load reported; shown in an error box once the window is up.
    QStringList loadErrors() const { return FLoadErrors; }

    // ---- tree binding
    QTreeWidgetItem *AddServerNode(QTreeWidgetItem *parent, TJsonNode *item);
    void UpdateFolderCaption(QTreeWidgetItem *node, TJsonNode *item);
    QTreeWidgetItem *FindTreeNodeByKey(const QString &key) const;
    static TJsonNode *ItemOf(const QTreeWidgetItem *node);
    static void SetItemOf(QTreeWidgetItem *node, TJsonNode *item);
    static int NodeImage(const QTreeWidgetItem *node);
    void SetNodeImage(QTreeWidgetItem *node, int imageIndex);
    // Ends a server's status thread for good before its item or node goes away.
    void StopStatusThread(TJsonNode *serverItem);

    // ---- sessions
    QList<QWidget *> &openClients() { return FOpenClients; }
    void OpenSessionInTab(QTreeWidgetItem *node);
    void OpenSessionInWindow(QTreeWidgetItem *node);
    void OpenClientFormKey(const QString &pvKey);
    void AddOpenClnt(TfrmClient *aFrmClnt) override;
    void RemoveOpenClnt(TfrmClient *aFrmClnt) override;
    // Closes the session window of a server item, if one is open (before the item goes away).
    void CloseSessionOf(const TJsonNode *serverItem);
    // The session page caption: title (or server) and "[description]".
    static QString SessionPageCaption(const TJsonNode &item);
    // Starts the system's own RDP client; false when none is installed.
    static bool StartSystemRdpClient();

    // ---- looks (F5)
    bool nativeLook() const { return FNativeLook; }
    void toggleLook();

    // The 38 images shared by tree, toolbar, menus and tabs.
    TImageList imgList1;

    // How the process ends at once when the window is closed (tests replace it).
    std::function<void()> exitProcess;

    // Widgets and actions, named as the rest of the program refers to them.
    QTreeWidget *tvSvr = nullptr;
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

protected:
    void closeEvent(QCloseEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void FormCreate();
    void createActions();
    void createLayout();
    void createToolbar(QToolBar *toolbar);
    void createTreeMenu();
    void BuildTree(TJsonNode &document);
    void startStatusThread(QTreeWidgetItem *node, TJsonNode *item);
    void stopAllStatusThreads();
    void resumePendingStatusThreads();
    void actAboutExecute();
    void actConnectExecute();
    void actConnectFloatWindowExecute();
    void actConnectAllClientExecute();
    void actBatchOpenSortedExecute();
    void actTileExecute();
    void actmstscExecute();
    void tvSvrDblClick();
    void pgcntrl1CanCloseEx(int ATabIndex);
    TJsonNode *publicParam();
    void actExitExecute();
    void applyLook();

    TConnectionDatabase FDatabase;
    QStringList FLoadErrors;
    QString FStatusThreadError;
    QList<QWidget *> FOpenClients;
    QList<QPointer<TfrmClient>> FFloatingClients; // closed ones included, freed with the window
    bool FAutoClose = false;
    QList<QPointer<TPingThread>> FStatusThreads;
    // Threads made during the load; they start in batches once the window is up, so that
    // thousands of first probes do not compete with building and showing the tree.
    QList<QPointer<TPingThread>> FPendingStart;
    bool FNativeLook = false;
    QString FNativeStyleName;
};
