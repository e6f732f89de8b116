// The compressor: uncompressed bytes in, a block-mode .Z stream out through
// the ByteSink.  Strings are found in an open-addressed hash table (double
// hashing through a prime number of slots); the dictionary is cleared when
// the compression ratio stops improving once it is full.
#include <cstdlib>
#include <cstring>

#include "lzw/encoder_state.h"
#include "lzw/lzw.h"
#include "support/memory.h"

LzwEncoder lzwEncoder;

namespace {

const std::int32_t clearCode = 256;
const std::int32_t firstFreeCode = 257;
const std::uint32_t ratioInterval = 10000;
const std::int32_t blockMask = encoderBlockEntries - 1;

bool tablesExist() { return lzwEncoder.codeBlocks[0] != nullptr; }

std::int32_t capacityForWidth(int width) {
  if (width >= 16) return 69001;
  if (width == 15) return 35023;
  if (width == 14) return 18013;
  if (width == 13) return 9001;
  return 5003;
}

// Small inputs get a small table: the slots used follow the expected size.
std::int32_t hashSizeForInput(std::int32_t expectedSize) {
  if (expectedSize < 4096) return 5003;
  if (expectedSize < 8192) return 9001;
  if (expectedSize < 16384) return 18013;
  if (expectedSize < 32768) return 35023;
  if (expectedSize < 47000) return 50021;
  return 69001;
}

// 8 less the number of doublings that take `hashSize` to 65,536 or more.
std::int16_t shiftForHashSize(std::int32_t hashSize) {
  std::int16_t doublings = 0;
  for (std::int32_t n = hashSize; n < 65536; n *= 2) ++doublings;
  return static_cast<std::int16_t>(8 - doublings);
}

// A probe needs an empty slot to end on, and long probes make a crowded
// table slow.  The dictionary of a stream therefore takes at most 95% of
// its slots; a stream that brings more bytes than it announced meets this
// limit and gets a clear code.  Within the announced size (or with the whole
// capacity in use) the dictionary always fits below it.
std::int32_t entryLimitFor(std::int32_t hashSize, std::int32_t maxMaxCode) {
  std::int32_t limit = firstFreeCode + hashSize - hashSize / 20;
  return limit < maxMaxCode ? limit : maxMaxCode;
}

// Empties the dictionary and emits the clear code, which also ends the
// present group and restarts 9-bit codes.
int clearDictionary() {
  LzwEncoder &e = lzwEncoder;
  e.ratio = 0;
  clearHashTable(e.hashSize);
  e.freeEntry = firstFreeCode;
  e.clearPending = 1;
  return putCode(clearCode);
}

int writeHeader() {
  LzwEncoder &e = lzwEncoder;
  ByteSink sink = e.sink;
  if (sink(0x1F) != 0 || sink(0x9D) != 0 || sink(e.maxBits | e.blockMode) != 0) {
    LzwError = 9;
    return -1;
  }
  e.bytesOut = 3;
  e.headerWritten = 1;
  return 0;
}

// A new string ends at byte `x`: the code of the string before it goes out
// and the new one joins the dictionary in `slot`, unless the dictionary is
// full, when it is the time for a ratio check, or this stream's table is
// full, which clears it.  0, or -1 when the sink failed.
int addString(std::uint32_t x, std::int32_t key, std::int32_t slot) {
  LzwEncoder &e = lzwEncoder;
  if (putCode(e.prefixCode) < 0) return -1;
  e.prefixCode = static_cast<std::uint16_t>(x);
  if (e.freeEntry < e.entryLimit) {
    std::int32_t b = slot >> encoderBlockShift, p = slot & blockMask;
    e.codeBlocks[b][p] = static_cast<std::uint16_t>(e.freeEntry++);
    e.hashBlocks[b][p] = key;
    return 0;
  }
  if (e.freeEntry < e.maxMaxCode) return clearDictionary();
  if (e.inCount >= e.checkpoint && e.blockMode != 0) return checkRatio();
  return 0;
}

}  // namespace

std::int32_t encoderHashSize() { return lzwEncoder.hashSize; }
std::int16_t encoderHashShift() { return lzwEncoder.hashShift; }
std::int32_t encoderHashCapacity() { return lzwEncoder.hashCapacity; }
std::int16_t encoderMaxBits() { return lzwEncoder.maxBits; }

int allocEncoderTables(int width) {
  LzwEncoder &e = lzwEncoder;
  if (e.maxBits > width) {
    // Even below 9; a negative request counts as 0, so that the shifts by
    // maxBits stay defined.
    e.maxBits = static_cast<std::int16_t>(width < 0 ? 0 : width);
  } else if (e.maxBits < 9) {
    e.maxBits = 9;
  }
  // Tables that exist are kept, with their capacity.  An open that an
  // out-of-memory stop cut short (the host resumed at its recovery point)
  // leaves some blocks missing: those are obtained now.
  if (!tablesExist()) e.hashCapacity = capacityForWidth(e.maxBits);
  for (int b = 0; b * encoderBlockEntries < e.hashCapacity; ++b) {
    std::int32_t entries = e.hashCapacity - b * encoderBlockEntries;
    if (entries > encoderBlockEntries) entries = encoderBlockEntries;
    if (e.codeBlocks[b] == nullptr)
      e.codeBlocks[b] = static_cast<std::uint16_t *>(
          allocZeroedOrStop(static_cast<std::uint16_t>(entries * sizeof(std::uint16_t))));
    if (e.hashBlocks[b] == nullptr)
      e.hashBlocks[b] = static_cast<std::int32_t *>(
          allocZeroedOrStop(static_cast<std::uint16_t>(entries * sizeof(std::int32_t))));
  }
  e.maxMaxCode = std::int32_t{1} << e.maxBits;
  return e.maxBits;
}

// Marks the first n slots empty (every byte 0xFF); slots beyond are left.
void clearHashTable(std::int32_t n) {
  LzwEncoder &e = lzwEncoder;
  if (n > e.hashCapacity) n = e.hashCapacity;
  for (int b = 0; n > 0; ++b, n -= encoderBlockEntries) {
    std::int32_t entries = n < encoderBlockEntries ? n : encoderBlockEntries;
    std::memset(e.hashBlocks[b], 0xFF, static_cast<std::size_t>(entries) * sizeof(std::int32_t));
  }
}

int openEncoder(ByteSink sink, std::int32_t expectedSize, int width) {
  LzwEncoder &e = lzwEncoder;
  if (allocEncoderTables(width) < 0) {
    LzwError = 1;
    return -1;
  }
  e.blockMode = 0x80;
  e.sink = sink;
  e.hashSize = hashSizeForInput(expectedSize);
  if (e.hashSize > e.hashCapacity) e.hashSize = e.hashCapacity;
  e.bitOffset = 0;
  e.clearPending = 0;
  e.ratio = 0;
  e.inCount = 1;
  e.checkpoint = ratioInterval;
  e.codeWidth = 9;
  e.maxCode = 511;
  e.freeEntry = firstFreeCode;
  e.hashShift = shiftForHashSize(e.hashSize);
  e.entryLimit = entryLimitFor(e.hashSize, e.maxMaxCode);
  clearHashTable(e.hashSize);
  e.headerWritten = 0;
  return e.maxBits;
}

namespace {

// The hot loop's view of the tables, copied out of the record once per
// call so that the compiler keeps it out of memory the loop writes.
struct ProbeTables {
  std::int32_t *hashBlocks[encoderMaxBlocks];
  std::uint16_t *codeBlocks[encoderMaxBlocks];
  std::int32_t hashSize;
};

// The rest of a probe whose primary slot `i` held another key: steps of a
// fixed displacement until the key or an empty slot turns up.  hashSize is
// prime and the displacement below it, so the probe visits every slot and
// always meets an empty one (see entryLimitFor).  Returns the slot; its key
// tells which of the two it is.
[[gnu::noinline]] std::int32_t probeOnward(const ProbeTables &t, std::int32_t key,
                                           std::int32_t i) {
  const std::int32_t hashSize = t.hashSize;
  const std::int32_t displacement = i == 0 ? 1 : hashSize - i;
  std::int32_t slot;
  do {
    i -= displacement;
    i += (i >> 31) & hashSize;  // below 0: once round the table
    slot = t.hashBlocks[i >> encoderBlockShift][i & blockMask];
  } while (slot != key && slot >= 0);
  return i;
}

// A key found at `found`, past its primary slot `primary`, trades places
// with the key in the primary slot when that key starts there too: the two
// share their probe sequence, so each is still met before any empty slot,
// and the strings asked for most gather in their primary slots.
void moveToPrimary(const ProbeTables &t, std::int32_t primary, std::int32_t found,
                   unsigned maxBits, unsigned shift) {
  std::int32_t &first = t.hashBlocks[primary >> encoderBlockShift][primary & blockMask];
  std::uint32_t other = static_cast<std::uint32_t>(first);
  std::uint32_t otherPrefix = other & ((std::uint32_t{1} << maxBits) - 1);
  std::int32_t otherPrimary = static_cast<std::int32_t>(((other >> maxBits) << shift) ^ otherPrefix);
  if (otherPrimary >= t.hashSize) otherPrimary %= t.hashSize;
  if (otherPrimary != primary) return;
  std::int32_t &at = t.hashBlocks[found >> encoderBlockShift][found & blockMask];
  std::uint16_t &firstCode = t.codeBlocks[primary >> encoderBlockShift][primary & blockMask];
  std::uint16_t &codeAt = t.codeBlocks[found >> encoderBlockShift][found & blockMask];
  std::int32_t key = at;
  at = first;
  first = key;
  std::uint16_t code = codeAt;
  codeAt = firstCode;
  firstCode = code;
}

}  // namespace

// A first call without bytes has no first byte to start from: it does
// nothing, and the header waits for a call that brings data.
int compressBytes(const std::uint8_t *data, std::uint16_t count) {
  LzwEncoder &e = lzwEncoder;
  if (count == 0) return 0;
  const std::uint8_t *next = data;
  const std::uint8_t *end = data + count;
  if (e.headerWritten == 0) {
    if (writeHeader() < 0) return -1;
    e.prefixCode = *next++;
  }
  ProbeTables t;
  std::memcpy(t.hashBlocks, e.hashBlocks, sizeof t.hashBlocks);
  std::memcpy(t.codeBlocks, e.codeBlocks, sizeof t.codeBlocks);
  t.hashSize = e.hashSize;
  const unsigned maxBits = static_cast<unsigned>(e.maxBits);
  const unsigned shift = static_cast<unsigned>(e.hashShift);
  const std::int32_t hashSize = e.hashSize;
  std::uint32_t prefix = e.prefixCode;
  // inCount before the byte at `next`, found from the position when needed.
  const std::uint32_t countBase = e.inCount - static_cast<std::uint32_t>(next - data);
  for (; next != end; ++next) {
    std::uint32_t x = *next;
    // The primary slot, brought below hashSize; most strings are found
    // there, so it is read here with its code and the rest of the probe
    // is left to probeOnward.
    std::int32_t key = static_cast<std::int32_t>((x << maxBits) + prefix);
    std::int32_t i = static_cast<std::int32_t>((x << shift) ^ prefix);
    if (i >= hashSize) [[unlikely]] i %= hashSize;
    std::int32_t slot = t.hashBlocks[i >> encoderBlockShift][i & blockMask];
    std::uint32_t code = t.codeBlocks[i >> encoderBlockShift][i & blockMask];
    if (slot == key) {
      prefix = code;
      continue;
    }
    if (slot >= 0) {
      std::int32_t primary = i;
      i = probeOnward(t, key, i);
      if (t.hashBlocks[i >> encoderBlockShift][i & blockMask] == key) {
        prefix = t.codeBlocks[i >> encoderBlockShift][i & blockMask];
        moveToPrimary(t, primary, i, maxBits, shift);
        continue;
      }
    }
    e.inCount = countBase + static_cast<std::uint32_t>(next - data) + 1;
    e.prefixCode = static_cast<std::uint16_t>(prefix);
    if (addString(x, key, i) < 0) {
      LzwError = 9;
      return -1;
    }
    prefix = x;
  }
  e.prefixCode = static_cast<std::uint16_t>(prefix);
  e.inCount = countBase + static_cast<std::uint32_t>(end - data);
  return count;
}

std::int32_t finishEncoder() {
  LzwEncoder &e = lzwEncoder;
  if (e.headerWritten == 0) {
    // No byte came: the stream is the header alone, which reads as empty.
    if (writeHeader() < 0) return -1;
    return static_cast<std::int32_t>(e.bytesOut);
  }
  if (putCode(e.prefixCode) < 0 || flushLastGroup() < 0) {
    LzwError = 9;
    return -1;
  }
  return static_cast<std::int32_t>(e.bytesOut);
}

void closeEncoder() {
  LzwEncoder &e = lzwEncoder;
  for (int b = 0; b < encoderMaxBlocks; ++b) {
    std::free(e.codeBlocks[b]);
    std::free(e.hashBlocks[b]);
    e.codeBlocks[b] = nullptr;
    e.hashBlocks[b] = nullptr;
  }
  e.hashCapacity = 0;
}

int checkRatio() {
  LzwEncoder &e = lzwEncoder;
  e.checkpoint = e.inCount + ratioInterval;
  std::int32_t newRatio = 0x7FFFFFFF;
  if (e.inCount > 0x7FFFFF) {
    std::uint32_t r = e.bytesOut >> 8;
    if (r != 0 && e.inCount / r < 0x7FFFFFFF) newRatio = static_cast<std::int32_t>(e.inCount / r);
  } else if (e.bytesOut != 0) {
    newRatio = static_cast<std::int32_t>((e.inCount * 256) / e.bytesOut);
  }
  if (newRatio > e.ratio) {
    e.ratio = newRatio;
    return 0;
  }
  return clearDictionary();
}
