#include "TWebEngineBrowser.h"

#include "TWebEnginePage.h"

#include <QWebEngineHistory>

TWebEngineBrowser::TWebEngineBrowser(QWebEngineProfile *profile, QWidget *parent)
    : QWebEngineView(parent)
    , FPage(new TWebEnginePage(profile, this))
{
    setPage(FPage);
    FPage->newWindow = [this]() -> QWebEnginePage * {
        TWebBrowser *browser = FEvents ? FEvents->NewWindow() : nullptr;
        auto *view = browser ? qobject_cast<TWebEngineBrowser *>(browser->widget()) : nullptr;
        return view ? view->page() : nullptr;
    };
    FPage->userNavigated = [this](const QUrl &url) {
        if (FEvents)
            FEvents->UserNavigated(url);
    };
    connect(this, &QWebEngineView::titleChanged, this, [this](const QString &title) {
        if (FEvents)
            FEvents->TitleChange(title);
    });
    // The history has its new entry by the time the address changes; a load that ends may
    // still drop or replace one.
    connect(this, &QWebEngineView::urlChanged, this, &TWebEngineBrowser::reportCommandStates);
    connect(this, &QWebEngineView::urlChanged, this, [this](const QUrl &url) {
        if (FEvents)
            FEvents->LocationChange(url);
    });
    connect(this, &QWebEngineView::loadFinished, this, &TWebEngineBrowser::reportCommandStates);
}

TWebEngineBrowser::~TWebEngineBrowser()
{
    // The page, a child, goes after this body; nothing it still says reaches the form.
    FEvents = nullptr;
}

void TWebEngineBrowser::Navigate(const QString &address)
{
    const QUrl url = QUrl::fromUserInput(address);
    if (url.isValid())
        load(url);
}

void TWebEngineBrowser::setSilent(bool silent) { FPage->setSilent(silent); }

void TWebEngineBrowser::reportCommandStates()
{
    if (!FEvents)
        return;
    const QWebEngineHistory *history = FPage->history();
    FEvents->CommandStateChange(TWebBrowserEvents::NavigateForward, history->canGoForward());
    FEvents->CommandStateChange(TWebBrowserEvents::NavigateBack, history->canGoBack());
}
