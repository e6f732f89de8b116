// A host of the engine alone (zunpak::lzw): it packs a text and restores
// it with the one-shot calls and with objects in two threads, and links
// nothing of the console, the terminal or the fatal-error handler.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include <zunpak/lzw/stream.h>
#include <zunpak/lzw/version.h>

namespace {

const char text[] =
    "Insert disk 1, then disk 2, then disk 1 again; disk 1 holds the setup.\n"
    "Insert disk 1, then disk 2, then disk 1 again; disk 1 holds the setup.\n";

bool roundTrip(int maxBits) {
  const auto *plain = reinterpret_cast<const std::uint8_t *>(text);
  std::vector<std::uint8_t> packed, restored;
  if (zunpak::compress(plain, sizeof text - 1, packed, maxBits) != 0) return false;
  if (zunpak::decompress(packed.data(), packed.size(), restored) != 0) return false;
  return restored.size() == sizeof text - 1 && std::memcmp(restored.data(), text, sizeof text - 1) == 0;
}

}  // namespace

int main() {
  bool first = false, second = false;
  std::thread a([&] { first = roundTrip(12); });
  std::thread b([&] { second = roundTrip(16); });
  a.join();
  b.join();
  std::printf("engine %s: %s\n", zunpak::versionString(), first && second ? "round trips" : "FAILED");
  return first && second ? 0 : 1;
}
