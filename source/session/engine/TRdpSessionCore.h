#pragma once

#include "uRdpEngine.h"

#include <functional>
#include <memory>

// One RDP connection over FreeRDP, run on a session thread of its own: the library's side of a
// TRdpSession. Shared by the GUI object and the thread, so whichever lets go last frees the
// FreeRDP context.
std::shared_ptr<TRdpSessionLink> CreateRdpSessionCore(const TRdpConnectionOptions &options,
                                                      std::shared_ptr<TRdpFrameBuffer> frames,
                                                      TRdpSessionEvents *events);

// Every session thread of the process, so that a normal exit can wait for the last ones.
int RdpSessionThreadCount();
bool WaitForRdpSessionThreads(int milliseconds);
// Tests: runs on every session thread as its last step; empty for none.
void SetRdpSessionThreadEndHook(std::function<void()> hook);
