// zwriter: a plain .Z stream writer for the benchmarks, used while no
// zpack command is at hand.  Reads standard input, writes a 16-bit block
// mode stream to standard output, with a clear code whenever the ratio
// drops after the dictionary has filled.
//
//   zwriter [bits] < input > output.Z
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

int maxBits = 16;
std::int32_t maxMaxCode = 1 << 16;
int width = 9;
std::int32_t maxCode = 511;
std::int32_t freeEntry = 257;
bool clearPending = false;
std::uint8_t group[16] = {};
int bitOffset = 0;
std::int64_t bytesIn = 0;
// Counts the three header bytes from the start, because main writes them without flushGroup.
std::int64_t bytesOut = 3;

void flushGroup(int bytes) {
  std::fwrite(group, 1, static_cast<std::size_t>(bytes), stdout);
  bytesOut += bytes;
  bitOffset = 0;
}

void putCode(std::int32_t code) {
  for (int i = 0; i < width; ++i, ++bitOffset) {
    // Codes go in low bit first. Zero bits are written too, since the group keeps its old contents
    // after a flush.
    std::uint8_t bit = static_cast<std::uint8_t>(1u << (bitOffset & 7));
    if ((code >> i) & 1) group[bitOffset >> 3] |= bit;
    else group[bitOffset >> 3] &= static_cast<std::uint8_t>(~bit);
  }
  if (bitOffset == 8 * width) flushGroup(width);
  if (freeEntry > maxCode || clearPending) {
    // A width change starts on a group boundary, so a part-filled group goes out at full length,
    // leftover bits included.
    if (bitOffset > 0) flushGroup(width);
    if (clearPending) {
      width = 9;
      maxCode = 511;
      clearPending = false;
    } else {
      ++width;
      // At 16 bits the limit becomes 65536, which freeEntry can reach but not exceed, so the width
      // stops growing.
      maxCode = width == maxBits ? maxMaxCode : (1 << width) - 1;
    }
  }
}

// Open-addressed dictionary: key (prefix << 8 | byte) -> code.
const std::int32_t kHashSize = 1 << 18;
// -1 marks an empty slot. At most 65279 entries share 262144 slots, so probing always ends.
std::vector<std::int32_t> keys(kHashSize, -1);
std::vector<std::int32_t> codes(kHashSize, 0);

std::uint32_t slotOf(std::int32_t key) {
  std::uint32_t h = static_cast<std::uint32_t>(key) * 2654435761u;
  return h >> (32 - 18);
}

void clearDictionary() {
  std::fill(keys.begin(), keys.end(), -1);
  freeEntry = 257;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) maxBits = std::atoi(argv[1]);
  if (maxBits < 9 || maxBits > 16) return 2;
  maxMaxCode = std::int32_t{1} << maxBits;
  std::uint8_t header[3] = {0x1F, 0x9D, static_cast<std::uint8_t>(0x80 | maxBits)};
  std::fwrite(header, 1, 3, stdout);
  std::int32_t current = std::getchar();
  if (current == EOF) return 0;
  bytesIn = 1;
  double lastRatio = 0;
  std::int64_t checkpoint = 10000;
  for (int c; (c = std::getchar()) != EOF;) {
    ++bytesIn;
    std::int32_t key = (current << 8) | c;
    std::uint32_t slot = slotOf(key);
    while (keys[slot] != -1 && keys[slot] != key) slot = (slot + 1) & (kHashSize - 1);
    if (keys[slot] == key) {
      current = codes[slot];
      continue;
    }
    putCode(current);
    // The pending string restarts as a single byte, which stays valid even if the dictionary is
    // cleared below.
    current = c;
    if (freeEntry < maxMaxCode) {
      keys[slot] = key;
      codes[slot] = freeEntry++;
    } else if (bytesIn >= checkpoint) {
      checkpoint = bytesIn + 10000;
      double ratio = static_cast<double>(bytesIn) / static_cast<double>(bytesOut);
      if (ratio < lastRatio) {
        // With zero here, the first check after a clear cannot trigger another.
        lastRatio = 0;
        clearDictionary();
        // Set before putCode, which writes 256 at the old width, pads the group and then returns
        // to 9 bits.
        clearPending = true;
        putCode(256);
      } else {
        lastRatio = ratio;
      }
    }
  }
  putCode(current);
  // Only the bytes in use are written: 9 pending bits give 2 bytes, none give 0.
  flushGroup((bitOffset + 7) / 8);
  return 0;
}
