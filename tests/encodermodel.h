// A model of the compressor for the tests and the roundtrip fuzzer: the
// classic algorithm, written plainly and slowly.  Its dictionary is a
// hashSize-slot open-addressed table (hashSize a prime from the size
// ladder), probed from the slot (byte << hashShift) XOR prefix by steps of
// hashSize - slot; a string that meets no empty slot in a full table
// clears the dictionary instead of joining it.  Its codes are packed byte
// by byte into groups.  The compressor must write exactly what it writes.
#pragma once
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace encodermodel {

struct Writer {
  std::uint8_t *group = nullptr;  // 16 bytes that outlive the stream
  int bitOffset = 0;
  int width = 9;
  std::int32_t maxCode = 511;
  bool clearPending = false;
  std::int32_t freeEntry = 257;
  int maxBits = 16;
  std::int32_t maxMaxCode = 1 << 16;
  std::uint32_t bytesOut = 3;
  std::string out;
};

inline void flushGroup(Writer &w, int bytes) {
  w.out.append(reinterpret_cast<const char *>(w.group), static_cast<std::size_t>(bytes));
  w.bytesOut += static_cast<std::uint32_t>(bytes);
  w.bitOffset = 0;
}

// Bit by bit: the code's bits go in, least significant first; the bits
// above the code in its last byte become 0, later bytes stay as they are.
inline void putCode(Writer &w, std::int32_t code) {
  for (int i = 0; i < w.width; ++i, ++w.bitOffset) {
    std::uint8_t bit = static_cast<std::uint8_t>(1u << (w.bitOffset & 7));
    if ((code >> i) & 1) w.group[w.bitOffset >> 3] |= bit;
    else w.group[w.bitOffset >> 3] &= static_cast<std::uint8_t>(~bit);
  }
  for (int b = w.bitOffset; (b & 7) != 0; ++b)
    w.group[b >> 3] &= static_cast<std::uint8_t>(~(1u << (b & 7)));
  if (w.bitOffset == 8 * w.width) flushGroup(w, w.width);
  if (w.freeEntry > w.maxCode || w.clearPending) {
    if (w.bitOffset > 0) flushGroup(w, w.width);
    if (w.clearPending) {
      w.width = 9;
      w.maxCode = 511;
      w.clearPending = false;
    } else {
      ++w.width;
      w.maxCode = w.width == w.maxBits ? w.maxMaxCode : (1 << w.width) - 1;
    }
  }
}

inline std::int32_t hashSizeFor(std::int32_t expected, int maxBits) {
  std::int32_t size = expected < 4096    ? 5003
                      : expected < 8192  ? 9001
                      : expected < 16384 ? 18013
                      : expected < 32768 ? 35023
                      : expected < 47000 ? 50021
                                         : 69001;
  std::int32_t capacity = maxBits >= 16   ? 69001
                          : maxBits == 15 ? 35023
                          : maxBits == 14 ? 18013
                          : maxBits == 13 ? 9001
                                          : 5003;
  return size < capacity ? size : capacity;
}

struct Dictionary {
  std::int32_t hashSize = 0;
  int hashShift = 0;
  std::vector<std::int32_t> keys, codes;
  std::int32_t occupied = 0;
  void clear() {
    keys.assign(static_cast<std::size_t>(hashSize), -1);
    codes.assign(static_cast<std::size_t>(hashSize), 0);
    occupied = 0;
  }
};

// The slot of `key` or the empty slot where it belongs; -1 when the table
// is full and does not hold it.
inline std::int32_t probe(const Dictionary &d, std::uint32_t x, std::uint32_t prefix,
                          std::int32_t key) {
  std::int32_t i = static_cast<std::int32_t>(((x << d.hashShift) ^ prefix) %
                                             static_cast<std::uint32_t>(d.hashSize));
  std::int32_t displacement = i == 0 ? 1 : d.hashSize - i;
  for (std::int32_t steps = 0; steps < d.hashSize; ++steps) {
    if (d.keys[static_cast<std::size_t>(i)] < 0 || d.keys[static_cast<std::size_t>(i)] == key)
      return i;
    i -= displacement;
    if (i < 0) i += d.hashSize;
  }
  return -1;
}

// The stream of `input` opened with `expected` and width `maxBits` (the
// width in force, as openEncoder returned it).  `group` holds the writer's
// 16 bytes as the stream starts and is left as the stream leaves them.
inline std::string compress(const std::string &input, std::int32_t expected, int maxBits,
                            std::uint8_t *group) {
  Writer w;
  w.group = group;
  w.maxBits = maxBits;
  w.maxMaxCode = std::int32_t{1} << maxBits;
  w.out = std::string("\x1F\x9D", 2) + static_cast<char>(0x80 | maxBits);
  if (input.empty()) return w.out;
  Dictionary d;
  d.hashSize = hashSizeFor(expected, maxBits);
  for (std::int32_t n = d.hashSize; n < 65536; n *= 2) ++d.hashShift;
  d.hashShift = 8 - d.hashShift;
  d.clear();
  std::int64_t inCount = 1, checkpoint = 10000;
  std::int32_t ratio = 0;
  auto clearAll = [&] {
    ratio = 0;
    d.clear();
    w.freeEntry = 257;
    w.clearPending = true;
    putCode(w, 256);
  };
  std::uint32_t prefix = static_cast<unsigned char>(input[0]);
  for (std::size_t at = 1; at < input.size(); ++at) {
    std::uint32_t x = static_cast<unsigned char>(input[at]);
    ++inCount;
    std::int32_t key = static_cast<std::int32_t>((x << maxBits) + prefix);
    std::int32_t i = probe(d, x, prefix, key);
    if (i >= 0 && d.keys[static_cast<std::size_t>(i)] == key) {
      prefix = static_cast<std::uint32_t>(d.codes[static_cast<std::size_t>(i)]);
      continue;
    }
    putCode(w, static_cast<std::int32_t>(prefix));
    prefix = x;
    if (i < 0) {
      clearAll();
    } else if (w.freeEntry < w.maxMaxCode) {
      d.codes[static_cast<std::size_t>(i)] = w.freeEntry++;
      d.keys[static_cast<std::size_t>(i)] = key;
      ++d.occupied;
    } else if (inCount >= checkpoint) {
      checkpoint = inCount + 10000;
      std::int64_t newRatio = 0x7FFFFFFF;
      if (inCount > 0x7FFFFF) {
        std::int64_t r = w.bytesOut >> 8;
        if (r != 0) newRatio = inCount / r;
      } else {
        newRatio = inCount * 256 / w.bytesOut;
      }
      if (newRatio > ratio) ratio = static_cast<std::int32_t>(newRatio);
      else clearAll();
    }
  }
  putCode(w, static_cast<std::int32_t>(prefix));
  w.out.append(reinterpret_cast<const char *>(w.group), static_cast<std::size_t>((w.bitOffset + 7) / 8));
  return w.out;
}

}  // namespace encodermodel
