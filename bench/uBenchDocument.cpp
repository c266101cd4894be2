/*
 * Builds benchmark documents in the editor's JSON tree. MakeBenchDocument fills a default document
 * with folders of identical servers, each item with a fresh GUID key. AddBenchFolder and
 * AddBenchServer append one folder, or one server with fewer members, for code that needs them one
 * at a time. The data array that AddBenchFolder returns is the argument AddBenchServer expects.
 */
#include "uBenchDocument.h"

#include "uDocument.h"
#include "uEncrypt.h"

std::unique_ptr<TJsonNode> MakeBenchDocument(int folders)
{
    // Starting from the default document is what makes the Connections data array and the
    // PublicParam node used below exist, since their lookups are dereferenced unchecked.
    auto doc = MakeDefaultDocument();
    TJsonNode *data = doc->find(DocKey::Connections)->find(DocKey::Data);
    for (int f = 0; f < folders; ++f) {
        TJsonNode *folder = data->addObject();
        folder->setStringOf(DocKey::Key, NewGuid());
        folder->setIntOf(DocKey::Type, int(ItemType::Folder));
        folder->setStringOf(DocKey::Title, QStringLiteral("机房 %1").arg(f));
        TJsonNode *servers = folder->addArray(DocKey::Data);
        for (int s = 0; s < kBenchServersPerFolder; ++s) {
            TJsonNode *server = servers->addObject();
            server->setStringOf(DocKey::Key, NewGuid());
            server->setIntOf(DocKey::Type, int(ItemType::Server));
            server->setStringOf(DocKey::Title, QStringLiteral("服务器 %1-%2").arg(f).arg(s));
            server->setStringOf(DocKey::Server,
                                QStringLiteral("127.%1.%2.%3").arg(f / 250).arg(f % 250 + 1).arg(s + 1));
            server->setIntOf(DocKey::Port, 3389);
            server->setStringOf(DocKey::Domain, QString());
            server->setStringOf(DocKey::User, "administrator");
            // Every server stores the same password, in the form EncodePassword produces.
            server->setStringOf(DocKey::Password, EncodePassword("Secret123!"));
            server->setIntOf(DocKey::Width, 1024);
            server->setIntOf(DocKey::Height, 768);
            server->setBoolOf(DocKey::FullScreen, false);
            server->setIntOf(DocKey::ColorDepth, 24);
            server->setStringOf(DocKey::Description, QStringLiteral("说明 %1").arg(s));
            server->setBoolOf(DocKey::Connected, false);
        }
    }
    doc->find(DocKey::PublicParam)->setIntOf(DocKey::AudioRedirectionMode, 0);
    doc->findPath("PublicParam")->setIntOf("performanceflags", 0);
    return doc;
}

TJsonNode *AddBenchFolder(TJsonNode &document, const QString &title)
{
    TJsonNode *folder = document.find(DocKey::Connections)->find(DocKey::Data)->addObject();
    folder->setStringOf(DocKey::Key, NewGuid());
    folder->setIntOf(DocKey::Type, int(ItemType::Folder));
    folder->setStringOf(DocKey::Title, title);
    // Callers add servers to this returned array, not to the folder node itself.
    return folder->addArray(DocKey::Data);
}

TJsonNode *AddBenchServer(TJsonNode &folderData, const QString &title, quint16 port)
{
    TJsonNode *server = folderData.addObject();
    server->setStringOf(DocKey::Key, NewGuid());
    server->setIntOf(DocKey::Type, int(ItemType::Server));
    server->setStringOf(DocKey::Title, title);
    server->setStringOf(DocKey::Server, QStringLiteral("127.0.0.1"));
    server->setIntOf(DocKey::Port, port);
    server->setStringOf(DocKey::User, QStringLiteral("bench"));
    return server;
}
