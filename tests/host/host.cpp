// A walk-through host built against an installed zunpak (through
// find_package and through pkg-config, as C++17).  In turn it
//  - packs a text and restores it with the one-shot calls, and with a
//    Decoder fed through a callback with a user pointer;
//  - does the same on the engine's default stream, with the library's
//    string helpers to compare;
//  - opens a box on the console and waits for a key (the end of standard
//    input answers at once);
//  - registers a recovery point and comes back to it after a fatalStop.
// `host -` restores standard input to standard output instead (a pipe).
// Messages in a chosen language are shown in docs/library.md.
// Prints one line per step and exits 0, or names what went wrong and
// exits 1.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <zunpak/zunpak.h>

namespace {

const char sample[] =
    "Insert disk 1, then disk 2, then disk 1 again; disk 1 holds the setup.\n"
    "Insert disk 1, then disk 2, then disk 1 again; disk 1 holds the setup.\n";
const std::size_t sampleLength = sizeof sample - 1;

int fail(const char *what) {
  std::fprintf(stderr, "host: %s\n", what);
  return 1;
}

// --- The engine's objects -------------------------------------------------------

std::ptrdiff_t readFile(void *user, std::uint8_t *buffer, std::size_t count) {
  std::FILE *file = static_cast<std::FILE *>(user);
  std::size_t got = std::fread(buffer, 1, count, file);
  if (got == 0) return std::ferror(file) != 0 ? -1 : 0;
  return static_cast<std::ptrdiff_t>(got);
}

// A pipe: standard input restored onto standard output, block by block.
int restorePipe() {
  zunpak::Decoder decoder;
  if (decoder.open(readFile, stdin) != 0) return fail("standard input is not a .Z stream");
  std::vector<std::uint8_t> block(1 << 16);
  std::ptrdiff_t n;
  while ((n = decoder.read(block.data(), block.size())) > 0)
    std::fwrite(block.data(), 1, static_cast<std::size_t>(n), stdout);
  zunpak::LzwDamage where{};
  if (n < 0 || decoder.truncated() || decoder.damaged(&where))
    return fail("the stream is damaged");
  return 0;
}

// Bytes of a buffer handed to a Decoder, through its user pointer.
struct Held {
  const std::vector<std::uint8_t> *bytes;
  std::size_t at;
};

std::ptrdiff_t readHeld(void *user, std::uint8_t *buffer, std::size_t count) {
  auto *held = static_cast<Held *>(user);
  std::size_t n = held->bytes->size() - held->at;
  if (n > count) n = count;
  std::memcpy(buffer, held->bytes->data() + held->at, n);
  held->at += n;
  return static_cast<std::ptrdiff_t>(n);
}

int objects() {
  const auto *plain = reinterpret_cast<const std::uint8_t *>(sample);
  std::vector<std::uint8_t> packed, restored;
  if (zunpak::compress(plain, sampleLength, packed, 12) != 0) return fail("compress failed");
  if (zunpak::decompress(packed.data(), packed.size(), restored) != 0) return fail("decompress failed");
  if (restored != std::vector<std::uint8_t>(plain, plain + sampleLength)) return fail("decompress differs");

  Held held{&packed, 0};
  zunpak::Decoder decoder;
  if (decoder.open(readHeld, &held) != 0) return fail("the Decoder refused the stream");
  std::vector<std::uint8_t> again(sampleLength + 1);
  if (decoder.read(again.data(), again.size()) != static_cast<std::ptrdiff_t>(sampleLength))
    return fail("the Decoder gave another length");
  std::printf("host: objects packed %zu bytes into %zu and restored them\n", sampleLength,
              packed.size());
  return 0;
}

// --- The default stream -------------------------------------------------------------

std::uint8_t packedBytes[4096];
std::int32_t packedSize = 0;
std::int32_t readPosition = 0;

int keepByte(int byte) {
  if (packedSize == static_cast<std::int32_t>(sizeof packedBytes)) return -1;
  packedBytes[packedSize++] = static_cast<std::uint8_t>(byte);
  return 0;
}

int giveByte() { return readPosition < packedSize ? packedBytes[readPosition++] : -1; }

int defaultStream() {
  const auto length = static_cast<std::uint16_t>(sampleLength);
  if (zunpak::openEncoder(keepByte, length, 12) < 0) return fail("openEncoder failed");
  if (zunpak::compressBytes(reinterpret_cast<const std::uint8_t *>(sample), length) != length)
    return fail("compressBytes failed");
  if (zunpak::finishEncoder() != packedSize) return fail("finishEncoder gave another size");
  zunpak::closeEncoder();
  if (zunpak::openDecoder(giveByte) != 0) return fail("openDecoder refused the stream");
  char *restored = static_cast<char *>(zunpak::allocZeroedOrStop(length + 1));
  int n = zunpak::readDecoded(reinterpret_cast<std::uint8_t *>(restored),
                              static_cast<std::int16_t>(length + 1));
  zunpak::closeDecoder();
  bool same = n == length && zunpak::sameText(restored, sample) != 0;
  std::free(restored);
  if (!same) return fail("the restored text differs");
  std::printf("host: restored %d bytes\n", n);
  return 0;
}

// --- The console and the fatal-error handler ----------------------------------------

// A 30 x 5 box: a blue field in a frame, laid out like the screen.
zunpak::ScreenCell boxImage[4 * 80 + 30];

void buildBox() {
  for (int row = 0; row < 5; ++row)
    for (int column = 0; column < 30; ++column) {
      bool edge = row == 0 || row == 4 || column == 0 || column == 29;
      boxImage[row * 80 + column] = static_cast<zunpak::ScreenCell>(0x1F00 | (edge ? 0xB1 : ' '));
    }
}

int boxAndKey() {
  buildBox();
  zunpak::boxAnimation = 0;
  zunpak::openImageBox(boxImage, 0, 0, 29, 4, 25, 10, 1);
  zunpak::printAt(2, 2, "Press any key");
  std::uint16_t key = zunpak::readKey();
  std::printf("host: a box and the key %04X\n", key);
  return 0;
}

int recoveryPoint() {
  switch (FATAL_RECOVERY_POINT()) {
    case 0:
      zunpak::fatalStop("HOST: A STOP TO COME BACK FROM");
    case 70:
      std::printf("host: back at the recovery point after fatalStop\n");
      zunpak::fatalForgetRecoveryPoint();
      return 0;
    default:
      return fail("the recovery point gave another value");
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 2 && std::strcmp(argv[1], "-") == 0) return restorePipe();
  if (objects() != 0 || defaultStream() != 0 || boxAndKey() != 0) return 1;
  std::fflush(stdout);
  return recoveryPoint();
}
