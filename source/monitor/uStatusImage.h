#pragma once

// The images a server node shows for its status, as indices of the image list (TImageList gives
// them the same names); the core's icon rule (NextStatusImage) and the tree use these alone.
namespace StatusImage {
inline constexpr int ServerOffline = 21; // not answering, or not probed yet
inline constexpr int SessionOpen = 22;   // a session is open
inline constexpr int ServerOnline = 36;  // answering
} // namespace StatusImage
