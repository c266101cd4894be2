#pragma once

// What the program does to its own process first, before the application object exists.
namespace ProcessSetup {

// Raises the open-file limit (RaiseOpenFileLimit) and prepares the main heap for the load
// (ReserveMainHeap). main() and the benchmarks that stand in for it call this.
void PrepareProcess();

// Loading a large document builds it and the tree out of hundreds of thousands of small blocks,
// tens of MiB in all, and every first touch of a 4 KiB page is a page fault, dear on virtual
// machines (a quarter of the start with 10,000 servers). Reserves room at the end of the main
// heap in one growth and asks for transparent huge pages there, so that it faults once per
// 2 MiB; where the system gives none on request, nothing changes but the reservation, which
// costs address space only. False when the heap could not be grown or marked.
bool ReserveMainHeap();

// The reserve has served the load. From here on no heap (the main one or a thread's) grows by
// more than it needs or keeps memory freed at its top, and blocks of a megabyte and more are
// mapped on their own, so that the untouched part of a large buffer costs nothing and a freed
// one goes back to the system. Left as the load wants it, the arenas of RDP session threads
// kept what each connect set up and freed again, and every such buffer (FreeRDP clears its
// codec buffers of megabytes before each connect) was written page by page: a session cost
// some 35 MiB instead of 15, and a refused connect 300 ms instead of 30. The start-up calls it
// once the database is loaded.
void ReleaseMainHeapReserve();

} // namespace ProcessSetup
