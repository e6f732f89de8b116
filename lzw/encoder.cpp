// The compressor: uncompressed bytes in, a block-mode .Z stream out through
// the ByteSink or, gathered in large blocks, the BlockSink.  The stream depends only on which strings the dictionary
// holds and when it is emptied, not on how a string is found, so strings
// are found by the quickest means at hand: two-byte strings (those that
// follow every new string) in a table indexed by their bytes, longer ones
// in a power-of-two table whose slot holds the code, its key kept by code.
// The dictionary is cleared when the compression ratio stops improving
// once it is full, and when it holds as many strings as the classic table
// of the stream's announced size has slots.
#include <cstdlib>
#include <cstring>

#include "lzw/encoder_state.h"
#include "lzw/lzw.h"
#include "support/memory.h"

namespace zunpak {

LzwEncoder lzwEncoder;

namespace {

const std::int32_t clearCode = 256;
const std::int32_t firstFreeCode = 257;
const std::uint32_t ratioInterval = 10000;
const std::uint32_t pairMask = encoderPairEntries - 1;
const std::uint32_t stringBlockMask = encoderStringEntries - 1;
const std::uint16_t pairBlockBytes = 32768;
const std::uint16_t stringBlockBytes = encoderStringEntries * encoderSlotBytes;
const std::uint32_t keyMask = encoderKeyEntries - 1;
const std::uint16_t keyBlockBytes = encoderKeyEntries * sizeof(std::uint32_t);

bool tablesExist() { return lzwEncoder.pairBlocks[0] != nullptr; }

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

// log2 of the string-table slots for a dictionary of at most `slotLimit`
// strings of `maxMaxCode` codes: at least twice as many slots as strings,
// so that a probe stays short and always meets an empty slot; one block
// at least.
std::int16_t stringBitsFor(std::int32_t slotLimit, std::int32_t maxMaxCode) {
  std::int32_t strings = maxMaxCode - firstFreeCode;
  if (slotLimit < strings) strings = slotLimit;
  std::int16_t bits = encoderStringShift;
  while ((std::int32_t{1} << bits) < 2 * strings) ++bits;
  return bits;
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

// A byte sink must take each header byte with 0; a block sink gets them
// with the block they start.
int writeHeader() {
  LzwEncoder &e = lzwEncoder;
  const std::uint8_t header[3] = {0x1F, 0x9D, static_cast<std::uint8_t>(e.maxBits | e.blockMode)};
  e.bytesOut = 0;
  bool failed = false;
  if (e.blockSink != nullptr) {
    failed = putBytes(header, 3) < 0;
  } else {
    ByteSink sink = e.sink;
    failed = sink(header[0]) != 0 || sink(header[1]) != 0 || sink(header[2]) != 0;
  }
  if (failed) {
    LzwError = 9;
    return -1;
  }
  e.bytesOut = 3;
  e.headerWritten = 1;
  return 0;
}

// A new string ends at byte `x`: the code of the string before it goes
// out, and the new string gets the next free code unless the dictionary
// is full.  A full dictionary waits for a ratio check; one that holds as
// many strings as the stream's classic table has slots is cleared, since
// that table would have no slot left for the new string.  Returns the
// code the new string gets, 0 when it gets none, -1 when the sink failed.
std::int32_t newStringCode(std::uint32_t x) {
  LzwEncoder &e = lzwEncoder;
  if (!putCodeInGroup(e, e.prefixCode) && putCode(e.prefixCode) < 0) return -1;
  e.prefixCode = static_cast<std::uint16_t>(x);
  if (e.slotsOccupied >= e.hashSize) return clearDictionary();
  if (e.freeEntry < e.maxMaxCode) {
    ++e.slotsOccupied;
    return e.freeEntry++;
  }
  if (e.inCount >= e.checkpoint && e.blockMode != 0) return checkRatio();
  return 0;
}

// A block that an earlier, cut-short open left missing is obtained now.
template <typename Entry>
void obtainBlock(Entry *&block, std::uint16_t size) {
  if (block == nullptr) block = static_cast<Entry *>(allocZeroedOrStop(size));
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
  e.maxMaxCode = std::int32_t{1} << e.maxBits;
  // Tables that exist are kept, with their capacity.  An open that an
  // out-of-memory stop cut short (the host resumed at its recovery point)
  // leaves some blocks missing: those are obtained now.
  if (!tablesExist()) {
    e.hashCapacity = capacityForWidth(e.maxBits);
    e.stringSlots = std::int32_t{1} << stringBitsFor(e.hashCapacity, e.maxMaxCode);
  }
  for (std::uint16_t *&block : e.pairBlocks) obtainBlock(block, pairBlockBytes);
  for (int b = 0; b * encoderStringEntries < e.stringSlots; ++b)
    obtainBlock(e.stringBlocks[b], stringBlockBytes);
  for (int b = 0; b * encoderKeyEntries < e.maxMaxCode; ++b)
    obtainBlock(e.keyBlocks[b], keyBlockBytes);
  return e.maxBits;
}

// Empties the dictionary when n is above 0.  Partial clears are not kept
// apart: whatever n, every string is forgotten.  Blocks that a cut-short
// open left missing are passed over.
void clearHashTable(std::int32_t n) {
  LzwEncoder &e = lzwEncoder;
  if (n <= 0) return;
  for (std::uint16_t *block : e.pairBlocks)
    if (block != nullptr) std::memset(block, 0, pairBlockBytes);
  std::int32_t slots = static_cast<std::int32_t>(e.stringMask) + 1;
  if (slots > e.stringSlots) slots = e.stringSlots;
  for (int b = 0; b * encoderStringEntries < slots; ++b)
    if (e.stringBlocks[b] != nullptr) std::memset(e.stringBlocks[b], 0, stringBlockBytes);
  e.slotsOccupied = 0;
}

namespace {

// Everything of an open but the sink.
int startStream(std::int32_t expectedSize, int width) {
  LzwEncoder &e = lzwEncoder;
  if (allocEncoderTables(width) < 0) {
    LzwError = 1;
    return -1;
  }
  e.blockMode = 0x80;
  e.blockFill = 0;
  e.blockFailed = 0;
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
  e.stringBits = stringBitsFor(e.hashSize, e.maxMaxCode);
  while ((std::int32_t{1} << e.stringBits) > e.stringSlots) --e.stringBits;
  e.stringMask = (std::uint32_t{1} << e.stringBits) - 1;
  clearHashTable(e.hashSize);
  e.headerWritten = 0;
  return e.maxBits;
}

}  // namespace

int openEncoder(ByteSink sink, std::int32_t expectedSize, int width) {
  lzwEncoder.sink = sink;
  lzwEncoder.blockSink = nullptr;
  return startStream(expectedSize, width);
}

int openEncoderBlocks(BlockSink sink, std::int32_t expectedSize, int width) {
  lzwEncoder.sink = nullptr;
  lzwEncoder.blockSink = sink;
  return startStream(expectedSize, width);
}

namespace {

// The hot loop's view of the tables, copied out of the record once per
// call so that the compiler keeps it out of memory the loop writes.
struct LookupTables {
  std::uint16_t *pairBlocks[encoderPairBlocks];
  // Every slot number below 2^18 (twice the largest code plus a spread)
  // finds its block here without first being brought below the stream's
  // slot count: the stream's blocks repeat through the whole array.
  std::uint8_t *stringBlocks[2 * encoderStringBlocks];
  std::uint32_t *keyBlocks[encoderKeyBlocks];
  std::uint32_t stringMask;
  unsigned spreadShift;  // 32 less the string table's bits
};

std::uint16_t *pairCell(const LookupTables &t, std::uint32_t first, std::uint32_t second) {
  std::uint32_t i = (first << 8) | second;
  return &t.pairBlocks[i >> encoderPairShift][i & pairMask];
}

std::uint8_t *stringCell(const LookupTables &t, std::uint32_t slot) {
  return t.stringBlocks[slot >> encoderStringShift] + (slot & stringBlockMask) * encoderSlotBytes;
}

void viewStringBlocks(LookupTables &t, const LzwEncoder &e) {
  std::uint32_t blocks = (e.stringMask >> encoderStringShift) + 1;
  for (std::uint32_t b = 0; b < 2 * encoderStringBlocks; ++b)
    t.stringBlocks[b] = e.stringBlocks[b & (blocks - 1)];
  t.stringMask = e.stringMask;
}

// The code in a slot, 0 when it is empty.
std::uint32_t codeAt(const std::uint8_t *cell) {
  std::uint16_t v;
  std::memcpy(&v, cell, sizeof v);
  return v;
}

// The key of a code that a longer string holds.  The loop goes on with a
// slot's code before its key is checked, so this read is off its path.
std::uint32_t keyOf(const LookupTables &t, std::uint32_t code) {
  return t.keyBlocks[code >> encoderKeyShift][code & keyMask];
}

void storeSlot(const LookupTables &t, std::uint8_t *cell, std::uint32_t key, std::int32_t code) {
  std::uint16_t v = static_cast<std::uint16_t>(code);
  std::memcpy(cell, &v, sizeof v);
  t.keyBlocks[code >> encoderKeyShift][code & keyMask] = key;
}

// A string's home slot follows from its bytes alone, through a hash that
// grows with the string a byte at a time.  So the slot of the next longer
// string is known before the code of the present one has been read, and
// the reads of one string's slots overlap instead of waiting on each other.
inline std::uint32_t startHash(std::uint32_t x) { return x + 1; }
inline std::uint32_t extendHash(std::uint32_t hash, std::uint32_t x) { return hash * 33 + x; }

// The top bits of the hash times 2^32 divided by the golden ratio.
std::uint32_t homeSlot(const LookupTables &t, std::uint32_t hash) {
  return (hash * 0x9E3779B1u) >> t.spreadShift;
}

// The rest of a probe whose home slot `home` held another string: the
// slots after it, until the string or an empty slot turns up (the table is
// never more than half full).  Returns that slot.  A string found there
// trades places with the one in its home slot, so that the strings asked
// for most are met first; the other string is still met before any empty
// slot, since every slot between the two is taken.
[[gnu::noinline]] std::uint8_t *probeOnward(const LookupTables &t, std::uint32_t key,
                                            std::uint32_t home) {
  std::uint32_t slot = home;
  for (;;) {
    slot = (slot + 1) & t.stringMask;
    std::uint8_t *cell = stringCell(t, slot);
    std::uint32_t found = codeAt(cell);
    if (found == 0) return cell;
    if (keyOf(t, found) == key) {
      std::uint8_t *first = stringCell(t, home);
      std::uint8_t kept[encoderSlotBytes];
      std::memcpy(kept, first, sizeof kept);
      std::memcpy(first, cell, sizeof kept);
      std::memcpy(cell, kept, sizeof kept);
      return first;
    }
  }
}

// Follows the input from `next` through the string table while the
// strings it spells are known (`prefix` is a string of two bytes or more,
// `hash` its hash): returns the byte that ends a new string, or `end`.
// `cell` is then the empty slot where the new string belongs.
const std::uint8_t *followStrings(const LookupTables &t, const std::uint8_t *next,
                                  const std::uint8_t *end, std::uint32_t &prefix,
                                  std::uint32_t &hash, std::uint8_t *&cell) {
  for (; next != end; ++next) {
    std::uint32_t x = *next;
    std::uint32_t key = (prefix << 8) | x;
    std::uint32_t grown = extendHash(hash, x);
    std::uint32_t home = homeSlot(t, grown);
    cell = stringCell(t, home);
    std::uint32_t code = codeAt(cell);
    if (code == 0) return next;
    if (keyOf(t, code) != key) {
      cell = probeOnward(t, key, home);
      code = codeAt(cell);
      if (code == 0) return next;
    }
    prefix = code;
    hash = grown;
  }
  return end;
}

}  // namespace

// A first call without bytes has no first byte to start from: it does
// nothing, and the header waits for a call that brings data.
int compressBytes(const std::uint8_t *data, std::uint16_t count) {
  LzwEncoder &e = lzwEncoder;
  if (e.blockFailed != 0) {
    LzwError = 9;
    return -1;
  }
  if (count == 0) return 0;
  const std::uint8_t *next = data;
  const std::uint8_t *end = data + count;
  if (e.headerWritten == 0) {
    if (writeHeader() < 0) return -1;
    e.prefixCode = *next;
    e.prefixHash = startHash(*next++);
  }
  LookupTables t;
  std::memcpy(t.pairBlocks, e.pairBlocks, sizeof t.pairBlocks);
  viewStringBlocks(t, e);
  std::memcpy(t.keyBlocks, e.keyBlocks, sizeof t.keyBlocks);
  t.spreadShift = 32u - static_cast<unsigned>(e.stringBits);
  std::uint32_t prefix = e.prefixCode;
  std::uint32_t hash = e.prefixHash;
  // inCount before the byte at `next`, found from the position when needed.
  const std::uint32_t countBase = e.inCount - static_cast<std::uint32_t>(next - data);
  while (next != end) {
    // A string of one byte goes on through the pair table, a longer one
    // through the string table; either way until a byte makes a new string.
    std::uint16_t *pair = nullptr;
    std::uint8_t *cell = nullptr;
    if (prefix < 256) {
      pair = pairCell(t, prefix, *next);
      if (*pair != 0) {
        prefix = *pair;
        hash = extendHash(hash, *next);
        pair = nullptr;
        if (++next == end) break;
      }
    }
    if (pair == nullptr) {
      next = followStrings(t, next, end, prefix, hash, cell);
      if (next == end) break;
    }
    std::uint32_t x = *next;
    e.inCount = countBase + static_cast<std::uint32_t>(next - data) + 1;
    e.prefixCode = static_cast<std::uint16_t>(prefix);
    std::int32_t code = newStringCode(x);
    if (code < 0) {
      LzwError = 9;
      return -1;
    }
    if (code > 0 && pair != nullptr) *pair = static_cast<std::uint16_t>(code);
    if (code > 0 && pair == nullptr) storeSlot(t, cell, (prefix << 8) | x, code);
    prefix = x;
    hash = startHash(x);
    ++next;
  }
  e.prefixCode = static_cast<std::uint16_t>(prefix);
  e.prefixHash = hash;
  e.inCount = countBase + static_cast<std::uint32_t>(end - data);
  return count;
}

// The rest of the block goes to a block sink last.
std::int32_t finishEncoder() {
  LzwEncoder &e = lzwEncoder;
  bool failed;
  if (e.headerWritten == 0) {
    // No byte came: the stream is the header alone, which reads as empty.
    failed = writeHeader() < 0;
  } else {
    failed = putCode(e.prefixCode) < 0 || flushLastGroup() < 0;
  }
  if (!failed && e.blockSink != nullptr) failed = handOverBlock() < 0;
  if (failed) {
    LzwError = 9;
    return -1;
  }
  return static_cast<std::int32_t>(e.bytesOut);
}

void closeEncoder() {
  LzwEncoder &e = lzwEncoder;
  for (std::uint16_t *&block : e.pairBlocks) {
    std::free(block);
    block = nullptr;
  }
  for (std::uint8_t *&block : e.stringBlocks) {
    std::free(block);
    block = nullptr;
  }
  for (std::uint32_t *&block : e.keyBlocks) {
    std::free(block);
    block = nullptr;
  }
  e.hashCapacity = 0;
  e.stringSlots = 0;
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

}  // namespace zunpak
