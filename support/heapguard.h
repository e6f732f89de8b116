// The heap guard: every allocation of the process keeps the library's
// promise that allocation never fails visibly, not only the library's own
// requests.  The commands are linked with the linker's --wrap for malloc,
// calloc and realloc, which sends every call of the program and of the
// runtime (streams, strings, directory reads) here.  A request the heap
// cannot meet enters outOfMemoryStop; during a fatal report (fatalDepth
// above 0) it is answered with null instead, as the runtime expects of a
// failing malloc, so that the report goes on without it.  (The report
// itself takes nothing from the heap.)
//
// Programs that are not linked so (the tests, the sanitizer builds) go on
// with the runtime's allocator; only operator new reaches the stop there
// (support/memory.cpp).
#pragma once
#include <cstdint>

namespace zunpak {

// --- Test seam: the whole-process allocation walk ----------------------------
//
// From the n-th request counted from this call on, the heap is taken to be
// exhausted: that request and every later one fail (0 switches this off).
void heapGuardFailFrom(std::int32_t n);

// Requests seen since heapGuardFailFrom.
std::int32_t heapGuardRequests();

// Requests made during a fatal report since heapGuardFailFrom (each one a
// fault: the report must not need the heap).
std::int32_t heapGuardReportRequests();

}  // namespace zunpak
