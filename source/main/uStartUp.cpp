/*
 * Steps the main window runs as it starts: an update check against the product site, the load of a
 * local or team document, the Database setting, and the start pages. Both loads hold the status
 * monitor's starts for as long as the load runs. They gather deployment warnings, load messages
 * and a status start error into a single list for the caller to show.
 */
#include "uStartUp.h"

#include "uDatabase.h"
#include "uDeploySettings.h"
#include "ufrmMasterPassword.h"
#include "ufrmWeb.h"
#include "uStatusMonitor.h"
#include "uTeamDesk.h"
#include "uUpdateCheck.h"

#include <QTabWidget>
#include <QUrl>

namespace StartUp {

TUpdateCheck *StartUpdateCheck(QObject *parent)
{
    const QUrl site = ProductSiteUrl();
    // With no site configured there is no check, and the caller gets nullptr.
    if (site.isEmpty())
        return nullptr;
    auto *check = new TUpdateCheck(parent);
    // Connected before Start, so even an answer that comes at once reaches OfferToUser.
    QObject::connect(check, &TUpdateCheck::newerVersion, check, &TUpdateCheck::OfferToUser);
    check->Start(site, QLatin1String(kProductVersion), DeployNumberValue(DeployNumber::UpdateTimeoutMs()));
    return check;
}

QStringList LoadDocument(TConnectionDatabase &database, TStatusMonitor &monitor)
{
    // Held until after the load, so status watches start only once the tree is built.
    monitor.HoldStarts();
    QStringList messages = DeploySettingsWarnings();
    messages << DeployNumberProblems();
    // A protected file asks for its password before anything of it is read; no window is up yet.
    if (!database.askMasterPassword)
        database.askMasterPassword = [](const TPasswordQuestion &question) {
            return AskMasterPassword(nullptr, question);
        };
    messages << database.LoadDatabase();
    if (!monitor.startError().isEmpty())
        messages << monitor.startError();
    monitor.ReleaseStarts();
    return messages;
}

QStringList LoadTeamDocument(TTeamDesk &desk, const QString &address, TStatusMonitor &monitor)
{
    monitor.HoldStarts();
    QStringList messages = DeploySettingsWarnings();
    messages << DeployNumberProblems();
    messages << desk.Start(address);
    if (!monitor.startError().isEmpty())
        messages << monitor.startError();
    monitor.ReleaseStarts();
    return messages;
}

QString DatabaseSetting()
{
    try {
        // Any std::exception from reading the setting gives an empty string, the same as having no
        // setting.
        return DeployValue(DeploySetting::Database()).trimmed();
    } catch (const std::exception &) {
        return QString(); // an unreadable Vorla.conf is told by the load
    }
}

void OpenStartPages(QTabWidget *pages, const QIcon &icon)
{
    // One web tab for each URL, in the order StartPageUrls gives them.
    for (const QUrl &page : StartPageUrls(ProductSiteUrl()))
        OpenWebTab(pages, icon, page.toString(), true);
}

} // namespace StartUp
