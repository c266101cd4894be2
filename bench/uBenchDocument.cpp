#include "uBenchDocument.h"

#include "uDocument.h"
#include "uEncrypt.h"

std::unique_ptr<TJsonNode> MakeBenchDocument()
{
    auto doc = MakeDefaultDocument();
    TJsonNode *data = doc->findPath("Connections.data");
    for (int f = 0; f < kBenchFolders; ++f) {
        TJsonNode *folder = data->addObject();
        folder->setStringOf("key", NewGuid());
        folder->setIntOf("type", int(ItemType::Folder));
        folder->setStringOf("title", QStringLiteral("机房 %1").arg(f));
        TJsonNode *servers = folder->addArray("data");
        for (int s = 0; s < kBenchServersPerFolder; ++s) {
            TJsonNode *server = servers->addObject();
            server->setStringOf("key", NewGuid());
            server->setIntOf("type", int(ItemType::Server));
            server->setStringOf("title", QStringLiteral("服务器 %1-%2").arg(f).arg(s));
            server->setStringOf("server", QStringLiteral("127.%1.%2.%3").arg(f / 250).arg(f % 250 + 1).arg(s + 1));
            server->setIntOf("port", 3389);
            server->setStringOf("domain", QString());
            server->setStringOf("user", "administrator");
            server->setStringOf("password", EncodePassword("Secret123!"));
            server->setIntOf("width", 1024);
            server->setIntOf("height", 768);
            server->setBoolOf("fullscreen", false);
            server->setIntOf("colordeepth", 24);
            server->setStringOf("description", QStringLiteral("说明 %1").arg(s));
            server->setBoolOf("connected", false);
        }
    }
    doc->findPath("PublicParam")->setIntOf("audioredirectionmode", 0);
    doc->findPath("PublicParam")->setIntOf("performanceflags", 0);
    return doc;
}
