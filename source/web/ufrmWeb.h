#pragma once

#include "uWebBrowser.h"

#include <QString>
#include <QWidget>

class QFrame;
class QIcon;
class QLineEdit;
class QTabWidget;
class QTimer;
class QToolButton;
class TfrmWeb;

// The tab of a web page in the main window's page control. A start page's tab closes itself
// when its timer fires, unless the user has browsed elsewhere in it by then.
class TcxCustomTabSheet : public QWidget
{
    Q_OBJECT

public:
    // How long a start page stays open: StartPageLifetimeMs of the deployment (1 s to a day), else
    // 10 minutes.
    static int LifetimeMs();

    // Adds itself as the last tab of pageControl; the timer is made but not started.
    TcxCustomTabSheet(QTabWidget *pageControl, const QString &caption, const QIcon &icon);
    ~TcxCustomTabSheet() override;

    QTabWidget *pageControl() const { return FPageControl; }
    QString caption() const;
    void setCaption(const QString &caption);
    QString hint() const;
    void setHint(const QString &hint);
    // The web form in the tab, or nullptr while it has none.
    TfrmWeb *webForm() const;

    QTimer *FCustomTimer;
    QString FDefaultUrl; // the address the tab was opened with
    QString FCurrentUrl; // where the user last went in it

private:
    void CustomTimerTimer();

    QTabWidget *FPageControl;
};

// A web page in a tab: the navigation bar over the embedded browser.
class TfrmWeb : public QWidget, private TWebBrowserEvents
{
    Q_OBJECT

public:
    // Builds the bar and the browser and loads about:blank. Throws std::runtime_error when the
    // web engine cannot be loaded.
    explicit TfrmWeb(TcxCustomTabSheet *tab);
    ~TfrmWeb() override;

    // A start page loads its address as soon as it is shown.
    void FormShow();
    // The user switched to the form's tab: from now on the caption follows the page.
    void TabShown();

    void btnBrowseClick();
    void btnBackClick();
    void btnForwardClick();
    void btnRefreshClick();
    void btnStopClick();

    TcxCustomTabSheet *tab() const { return FTab; }

    QFrame *pnl3;
    QToolButton *btnBack;
    QToolButton *btnForward;
    QToolButton *btnRefresh;
    QToolButton *btnStop;
    QLineEdit *edtWeb;
    QToolButton *btnBrowse;
    TWebBrowser *wbMain;
    // True while the form is a start page the user has not looked at.
    bool FAutoOpen = false;

private:
    void navigateToAddress();
    void showTitle(const QString &title);

    void CommandStateChange(int command, bool enable) override;
    void TitleChange(const QString &title) override;
    TWebBrowser *NewWindow() override;
    void UserNavigated(const QUrl &url) override;
    void LocationChange(const QUrl &url) override;

    TcxCustomTabSheet *FTab;
};

// A tab's caption for a page title: its first 15 characters, or "about:blank" for none.
QString WebTabCaption(const QString &title);

// Puts a new web form into a tab and shows it; a start page (autoOpen) starts loading address.
// A form that cannot be made is given up without a word to the user (logged): the tab stays
// empty. Returns the form or nullptr.
TfrmWeb *ShowWebForm(TcxCustomTabSheet *tab, bool autoOpen, const QString &address);

// Opens a web tab captioned "A New Tab" as the current page of pageControl, with its form at
// about:blank or, for a start page (autoOpen), loading address; only start pages run the
// self-close timer.
TcxCustomTabSheet *OpenWebTab(QTabWidget *pageControl, const QIcon &icon, const QString &address, bool autoOpen);

// The user switched to page: a web tab's form starts following its page (see TabShown).
void WebTabShown(QWidget *page);
