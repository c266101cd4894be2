#pragma once

#include "TRdpClient.h"
#include "TRdpTestServer.h"

#include <QVBoxLayout>
#include <QWidget>

// A page of `size` (a tab page, or a window) showing a session whose desktop follows it, pointed
// at the server and shown; Connect is left to the caller.
struct TFollowingTab
{
    TFollowingTab(const TRdpTestServer &server, QSize size)
    {
        auto *layout = new QVBoxLayout(&page);
        layout->setContentsMargins(0, 0, 0, 0);
        client = new TRdpClient(&page);
        layout->addWidget(client);
        client->Server = server.host();
        client->AdvancedSettings().RDPPort = server.port();
        client->DesktopFollowsView = true;
        page.resize(size);
        page.show();
    }

    QWidget page;
    TRdpClient *client = nullptr;
};
