#include "TWebEnginePage.h"

#include <QWebEngineNewWindowRequest>
#include <QWebEngineSettings>

TWebEnginePage::TWebEnginePage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    // Scripts get no window without the user: window.open gives them nothing then.
    settings()->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    connect(this, &QWebEnginePage::newWindowRequested, this, &TWebEnginePage::onNewWindowRequested);
}

QWebEnginePage *TWebEnginePage::createWindow(WebWindowType)
{
    // Nothing here: the request then comes as newWindowRequested, which tells whether the user
    // asked for it.
    return nullptr;
}

void TWebEnginePage::onNewWindowRequested(QWebEngineNewWindowRequest &request)
{
    // Only a click or a key of the user opens a window, one each (the engine spends the gesture
    // on the first): a page that asks by itself, however often, gets none. Not handled is refused.
    if (!request.isUserInitiated())
        return;
    if (QWebEnginePage *page = newWindow ? newWindow() : nullptr)
        request.openIn(page); // loads the requested address there
}

bool TWebEnginePage::acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame)
{
    const bool byUser =
        type == NavigationTypeLinkClicked || type == NavigationTypeFormSubmitted || type == NavigationTypeBackForward;
    if (isMainFrame && byUser && userNavigated)
        userNavigated(url);
    return true;
}

void TWebEnginePage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    if (!FSilent)
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool TWebEnginePage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    return !FSilent && QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

bool TWebEnginePage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                                      QString *result)
{
    return !FSilent && QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

void TWebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                              int lineNumber, const QString &sourceID)
{
    if (!FSilent)
        QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
}
