#include "platform/heap.h"

#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

namespace zunpak {

namespace {

std::int32_t requestCount = 0;
std::int32_t failingRequest = 0;
bool failSticky = false;

// In the test build the seam can also be armed from the environment, so
// that a test can make the n-th request of a whole command fail:
// ZUNPAK_FAIL_ALLOC=n.  The release library reads no such variable.
void armFromEnvironment() {
  static bool armed = false;
  if (armed) return;
  armed = true;
#ifdef ZUNPAK_TEST_SEAMS
  const char *text = std::getenv("ZUNPAK_FAIL_ALLOC");
  if (text != nullptr && *text != '\0') failingRequest = std::atoi(text);
#endif
}

bool requestFails() {
  armFromEnvironment();
  ++requestCount;
  if (failingRequest <= 0) return false;
  return requestCount == failingRequest || (failSticky && requestCount > failingRequest);
}

// Current size of the address space (field 0) or of the data segment
// (field 5) in bytes, from /proc/self/statm, which counts pages.
long long mappedBytes(int field) {
  std::FILE *f = std::fopen("/proc/self/statm", "r");
  if (f == nullptr) return 0;
  long long v[7] = {0, 0, 0, 0, 0, 0, 0};
  int got = std::fscanf(f, "%lld %lld %lld %lld %lld %lld %lld", &v[0], &v[1], &v[2],
                        &v[3], &v[4], &v[5], &v[6]);
  std::fclose(f);
  if (got <= field) return 0;
  return v[field] * sysconf(_SC_PAGESIZE);
}

long long availableSystemBytes() {
  std::FILE *f = std::fopen("/proc/meminfo", "r");
  if (f == nullptr) return 0;
  char line[256];
  long long kib = -1;
  while (std::fgets(line, sizeof line, f) != nullptr) {
    if (std::sscanf(line, "MemAvailable: %lld kB", &kib) == 1) break;
  }
  std::fclose(f);
  if (kib >= 0) return kib * 1024;
  return static_cast<long long>(sysconf(_SC_AVPHYS_PAGES)) * sysconf(_SC_PAGESIZE);
}

long long limitHeadroom(int resource, int statmField) {
  struct rlimit lim;
  if (getrlimit(resource, &lim) != 0 || lim.rlim_cur == RLIM_INFINITY) return -1;
  long long used = mappedBytes(statmField);
  long long cap = static_cast<long long>(lim.rlim_cur);
  return cap > used ? cap - used : 0;
}

}  // namespace

void *heapAllocate(std::size_t size) {
  if (requestFails() || size == 0) return nullptr;
  return std::malloc(size);
}

void *heapAllocateLarge(std::size_t size) {
  constexpr std::size_t page = std::size_t{2} << 20;
  if (requestFails() || size == 0) return nullptr;
  std::size_t whole = (size + page - 1) & ~(page - 1);  // a multiple of the alignment
  void *block = std::aligned_alloc(page, whole);
  if (block == nullptr) return std::malloc(size);
#ifdef MADV_HUGEPAGE
  madvise(block, whole, MADV_HUGEPAGE);  // advice only: a refusal changes nothing
#endif
  return block;
}

void heapFailRequest(std::int32_t n, bool sticky) {
  armFromEnvironment();
  requestCount = 0;
  failingRequest = n;
  failSticky = sticky;
}

std::int32_t heapRequestCount() { return requestCount; }

// The headroom under RLIMIT_AS (or RLIMIT_DATA) when the process has such a
// limit; without one, the MemAvailable figure of the system.
std::int64_t heapBytesFree() {
  long long bytes = limitHeadroom(RLIMIT_AS, 0);
  long long data = limitHeadroom(RLIMIT_DATA, 5);
  if (data >= 0 && (bytes < 0 || data < bytes)) bytes = data;
  if (bytes < 0) bytes = availableSystemBytes();
  return bytes;
}

}  // namespace zunpak
