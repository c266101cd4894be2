#pragma once

#include "TJsonNode.h"

#include <memory>

// The document the benchmarks load: 10,000 servers (127.x.y.z addresses) in 100 folders,
// every server with the members the editor writes.
constexpr int kBenchFolders = 100;
constexpr int kBenchServersPerFolder = 100;

// folders: how many folders of kBenchServersPerFolder servers (the usual 100 by default).
std::unique_ptr<TJsonNode> MakeBenchDocument(int folders = kBenchFolders);

// A folder titled title at the end of the server root's data; returns its data array.
TJsonNode *AddBenchFolder(TJsonNode &document, const QString &title);
// A server on 127.0.0.1:port with the user "bench" at the end of a folder's data array.
TJsonNode *AddBenchServer(TJsonNode &folderData, const QString &title, quint16 port);
