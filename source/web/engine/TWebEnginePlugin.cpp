// The root object of the engine plugin, which the program loads when the first web tab opens.
#include "TWebEngineBrowser.h"

#include <QCoreApplication>
#include <QWebEngineProfile>

namespace {

QWebEngineProfile *gProfile = nullptr;

// Runs as the application goes, before the engine's own clean-up (registered after it).
void deleteProfile()
{
    delete gProfile;
    gProfile = nullptr;
}

} // namespace

class TWebEnginePlugin : public QObject, public IWebEngine
{
    Q_OBJECT
    Q_PLUGIN_METADATA(IID IWebEngine_iid)
    Q_INTERFACES(IWebEngine)

public:
    TWebBrowser *createBrowser(QWidget *parent) override
    {
        if (!gProfile) {
            // Without a storage name the profile is off the record: no cookies, history or cache
            // of the consoles the user visits are written to disk.
            gProfile = new QWebEngineProfile;
            qAddPostRoutine(deleteProfile);
        }
        return new TWebEngineBrowser(gProfile, parent);
    }
};

#include "TWebEnginePlugin.moc"
