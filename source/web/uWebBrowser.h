#pragma once

#include <QString>
#include <QtPlugin>
#include <QUrl>

class QWidget;
class TWebBrowser;

// What a web form hears from its browser, on the GUI thread.
class TWebBrowserEvents
{
public:
    // The browser commands whose enabled state the browser reports.
    enum Command { NavigateForward = 1, NavigateBack = 2 };

    virtual void CommandStateChange(int command, bool enable) = 0;
    virtual void TitleChange(const QString &title) = 0;
    // The page asks for a new window: returns the browser that shows it, or nullptr to refuse.
    virtual TWebBrowser *NewWindow() = 0;
    // The user moved the page somewhere else from inside it: a link, a form, back or forward.
    virtual void UserNavigated(const QUrl &url) = 0;
    // The page's address changed, however it came to (typed, a link, history, a redirect).
    virtual void LocationChange(const QUrl &url) = 0;

protected:
    ~TWebBrowserEvents() = default;
};

// The embedded web browser as the web forms use it. The engine behind it lives in a plugin that
// is loaded when the first web tab opens (TWebEngine), so this header names no engine type.
class TWebBrowser
{
public:
    virtual ~TWebBrowser() = default;

    // The browser's widget; its parent owns it (and so this object).
    virtual QWidget *widget() = 0;
    virtual void setEvents(TWebBrowserEvents *events) = 0;

    // Loads an address as typed ("example.org" is taken as http).
    virtual void Navigate(const QString &address) = 0;
    virtual void GoBack() = 0;
    virtual void GoForward() = 0;
    virtual void Refresh() = 0;
    virtual void Stop() = 0;

    // While silent, dialogs the page raises (alert, confirm, prompt) and its script messages are
    // dropped: confirm and prompt are answered with Cancel.
    virtual void setSilent(bool silent) = 0;
    // The page's title, or its address while it has none.
    virtual QString LocationName() const = 0;
    virtual QUrl LocationURL() const = 0;
};

// The root object of the engine plugin: makes browsers.
class IWebEngine
{
public:
    virtual ~IWebEngine() = default;
    virtual TWebBrowser *createBrowser(QWidget *parent) = 0;
};

#define IWebEngine_iid "org.vorla.IWebEngine/2"
Q_DECLARE_INTERFACE(IWebEngine, IWebEngine_iid)
