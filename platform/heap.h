// The heap under the memory services: allocation and release, a test seam
// that makes a chosen request fail, and the figure of memory still free.
#pragma once
#include <cstddef>
#include <cstdint>

namespace zunpak {

// A block of `size` bytes from the standard heap, or null when the heap
// cannot give it, when `size` is 0, or when the test seam says this request
// fails.  Blocks go back with std::free.
void *heapAllocate(std::size_t size);

// The same, from memory the system may back with large pages (2 MB on
// x86-64, each one address translation where small pages take 512): the
// block starts at a multiple of the large page and is so advised.  Once
// touched, a large page is resident whole, so this is for blocks of a
// megabyte or more that are read at random.  Where the system has no large
// pages it is an ordinary block.  Blocks go back with std::free.
void *heapAllocateLarge(std::size_t size);

// Test seam: request number `n` (counted from 1 after this call) fails, and
// so does every later one when `sticky` is set.  0 switches the seam off.
void heapFailRequest(std::int32_t n, bool sticky = false);

// Requests made since the start of the program (or the last heapFailRequest).
std::int32_t heapRequestCount();

// Bytes the process could still allocate: the headroom under its
// address-space or data-segment limit when one is set, otherwise what the
// system reports as available memory.
std::int64_t heapBytesFree();

}  // namespace zunpak
