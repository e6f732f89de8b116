// A host that catches std::bad_alloc: it keeps catching it with zunpak::lib;
// linked with zunpak::oomstop the request enters the library's
// out-of-memory stop instead.
#include <cstddef>
#include <cstdio>
#include <new>

#include <zunpak/zunpak.h>

int main() {
  try {
    volatile std::size_t huge = static_cast<std::size_t>(1) << 62;
    char *block = new char[huge];
    block[0] = 1;
    delete[] block;
    std::puts("allocated");
  } catch (const std::bad_alloc &) {
    std::puts("caught bad_alloc");
  }
  return 0;
}
