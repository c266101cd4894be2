#pragma once

#include <QWebEnginePage>

#include <functional>

class QWebEngineNewWindowRequest;

// A page that can be told to keep quiet: while silent, the page's dialogs are answered without
// being shown and its script messages are dropped. New windows and the user's own navigations
// are handed to whoever set the callbacks; a new window only when the user asked for it.
class TWebEnginePage : public QWebEnginePage
{
    Q_OBJECT

public:
    TWebEnginePage(QWebEngineProfile *profile, QObject *parent);

    bool isSilent() const { return FSilent; }
    void setSilent(bool silent) { FSilent = silent; }

    // Returns the page that shows a new window the user asked for, or nullptr to refuse it.
    std::function<QWebEnginePage *()> newWindow;
    // A main-frame navigation the user started from inside the page.
    std::function<void(const QUrl &)> userNavigated;

protected:
    QWebEnginePage *createWindow(WebWindowType type) override;
    bool acceptNavigationRequest(const QUrl &url, NavigationType type, bool isMainFrame) override;
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message, int lineNumber,
                                  const QString &sourceID) override;

private:
    void onNewWindowRequested(QWebEngineNewWindowRequest &request);

    bool FSilent = false;
};
