#pragma once

// The engine's renderer processes run in a sandbox, which the engine refuses to set up for the
// root user (it would end the whole program). Turns the sandbox off for root, and only then.
void PrepareWebSandbox();
