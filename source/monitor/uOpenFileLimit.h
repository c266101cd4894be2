#pragma once

// Lets the process open as many files as the system allows: the soft limit goes up to the hard
// one. Call once at start.
void RaiseOpenFileLimit();
