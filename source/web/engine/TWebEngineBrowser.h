/*
 * Puts a Qt WebEngine view behind the TWebBrowser interface: the browser commands go straight to
 * the view's own back, forward, reload and stop. Its own TWebEnginePage, a child of the view,
 * turns new-window and user-navigation requests into calls on the events object that setEvents
 * stores. While no events object is set, nothing is reported.
 */
#pragma once

#include "uWebBrowser.h"

#include <QWebEngineView>

class QWebEngineProfile;
class TWebEnginePage;

// The web browser of the web forms over a Qt WebEngine view.
class TWebEngineBrowser : public QWebEngineView, public TWebBrowser
{
    Q_OBJECT

public:
    TWebEngineBrowser(QWebEngineProfile *profile, QWidget *parent);
    ~TWebEngineBrowser() override;

    QWidget *widget() override { return this; }
    void setEvents(TWebBrowserEvents *events) override { FEvents = events; }

    void Navigate(const QString &address) override;
    void GoBack() override { back(); }
    void GoForward() override { forward(); }
    void Refresh() override { reload(); }
    void Stop() override { stop(); }

    void setSilent(bool silent) override;
    QString LocationName() const override { return title(); }
    QUrl LocationURL() const override { return url(); }

private:
    void reportCommandStates();

    TWebEnginePage *FPage;
    TWebBrowserEvents *FEvents = nullptr;
};
