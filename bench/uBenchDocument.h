#pragma once

#include "TJsonNode.h"

#include <memory>

// The document the benchmarks load: 10,000 servers (127.x.y.z addresses) in 100 folders,
// every server with the members the editor writes.
constexpr int kBenchFolders = 100;
constexpr int kBenchServersPerFolder = 100;

// folders: how many folders of kBenchServersPerFolder servers (the usual 100 by default).
std::unique_ptr<TJsonNode> MakeBenchDocument(int folders = kBenchFolders);
