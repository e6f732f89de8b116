// A host with functions of its own that share names with the library's:
// each call reaches the function it names.  Prints what each gave.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>

#include <zunpak/zunpak.h>

namespace {
int newCalls = 0;
}

std::uint16_t readKey() { return 42; }
int sameText(const char *, const char *) { return 7; }

void *operator new(std::size_t size) {
  ++newCalls;
  void *block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  return block;
}
void operator delete(void *block) noexcept { std::free(block); }
void operator delete(void *block, std::size_t) noexcept { std::free(block); }

int main() {
  int *probe = new int(5);
  delete probe;
  std::printf("host readKey %d, host sameText %d, library sameText %d, host new %s, version %s\n",
              readKey(), sameText("a", "A"), zunpak::sameText("abc", "ABC"),
              newCalls > 0 ? "used" : "unused", zunpak::versionString());
  return 0;
}
