#include "TWebEnginePage.h"

TWebEnginePage::TWebEnginePage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{}

QWebEnginePage *TWebEnginePage::createWindow(WebWindowType)
{
    // The engine loads the requested address into the page returned here.
    return newWindow ? newWindow() : nullptr;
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
