#include "support/heapguard.h"

#include <cstddef>

#include "support/fatal.h"

extern "C" {
void *__real_malloc(std::size_t size);
void *__real_calloc(std::size_t count, std::size_t size);
void *__real_realloc(void *block, std::size_t size);
void *__wrap_malloc(std::size_t size);
void *__wrap_calloc(std::size_t count, std::size_t size);
void *__wrap_realloc(void *block, std::size_t size);
}

namespace {

using namespace zunpak;

std::int32_t requestCount = 0;
std::int32_t failingFrom = 0;
std::int32_t reportRequests = 0;

// Counts the request; true when the seam says it fails.
bool seamRefuses() {
  ++requestCount;
  if (fatalDepth > 0) ++reportRequests;
  return failingFrom > 0 && requestCount >= failingFrom;
}

// A request that cannot be met: null during a report, else the stop.
void *refused() {
  if (fatalDepth > 0) return nullptr;
  outOfMemoryStop();
}

}  // namespace

void *__wrap_malloc(std::size_t size) {
  if (seamRefuses()) return refused();
  void *block = __real_malloc(size);
  return block != nullptr ? block : refused();
}

void *__wrap_calloc(std::size_t count, std::size_t size) {
  if (seamRefuses()) return refused();
  void *block = __real_calloc(count, size);
  return block != nullptr ? block : refused();
}

// realloc(block, 0) releases the block and answers null: no failure.
void *__wrap_realloc(void *block, std::size_t size) {
  if (seamRefuses()) return refused();
  void *moved = __real_realloc(block, size);
  return moved != nullptr || size == 0 ? moved : refused();
}

namespace zunpak {

void heapGuardFailFrom(std::int32_t n) {
  requestCount = 0;
  reportRequests = 0;
  failingFrom = n;
}

std::int32_t heapGuardRequests() { return requestCount; }

std::int32_t heapGuardReportRequests() { return reportRequests; }

}  // namespace zunpak
