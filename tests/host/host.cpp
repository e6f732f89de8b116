// A host program built against an installed zunpak: it packs a text with
// the engine, restores it, and checks the round trip with the library's
// own string helpers.  Prints "host: restored N bytes" and exits 0, or
// names what went wrong and exits 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <zunpak/zunpak.h>

using namespace zunpak;

namespace {

const char sample[] =
    "Insert disk 1, then disk 2, then disk 1 again; disk 1 holds the setup.\n"
    "Insert disk 1, then disk 2, then disk 1 again; disk 1 holds the setup.\n";

std::uint8_t packed[4096];
std::int32_t packedSize = 0;
std::int32_t readPosition = 0;

int keepByte(int byte) {
  if (packedSize == static_cast<std::int32_t>(sizeof packed)) return -1;
  packed[packedSize++] = static_cast<std::uint8_t>(byte);
  return 0;
}

int giveByte() { return readPosition < packedSize ? packed[readPosition++] : -1; }

int fail(const char *what) {
  std::fprintf(stderr, "host: %s\n", what);
  return 1;
}

}  // namespace

int main() {
  const auto length = static_cast<std::uint16_t>(std::strlen(sample));
  if (openEncoder(keepByte, length, 12) < 0) return fail("openEncoder failed");
  if (compressBytes(reinterpret_cast<const std::uint8_t *>(sample), length) != length)
    return fail("compressBytes failed");
  if (finishEncoder() != packedSize) return fail("finishEncoder gave another size");
  closeEncoder();
  if (packedSize >= length) return fail("the text did not shrink");

  if (openDecoder(giveByte) != 0) return fail("openDecoder refused the stream");
  char *restored = static_cast<char *>(allocZeroedOrStop(length + 1));
  int n = readDecoded(reinterpret_cast<std::uint8_t *>(restored), static_cast<std::int16_t>(length + 1));
  closeDecoder();
  bool same = n == length && sameText(restored, sample) != 0;
  std::free(restored);
  if (!same) return fail("the restored text differs");
  std::printf("host: restored %d bytes\n", n);
  return 0;
}
