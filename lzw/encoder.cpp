// The compressor: uncompressed bytes in, a block-mode .Z stream out through
// the ByteSink or, gathered in large blocks, a block sink.  The stream
// depends only on which strings the dictionary holds and when it is
// emptied, not on how a string is found, so strings are found by the
// quickest means at hand: two-byte strings (those that follow every new
// string) in a table indexed by their bytes, longer ones in a power-of-two
// table whose slot holds the code, its key kept in a table by code, the
// home slot from a hash of the string's bytes seeded afresh for every
// stream.
// The dictionary is cleared when the compression ratio stops improving
// once it is full, and when it holds as many strings as the classic table
// of the stream's announced size has slots.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>

#include "lzw/encoder_state.h"
#include "lzw/lzw.h"
#include "lzw/tablememory.h"

namespace zunpak {

LzwEncoder lzwEncoder;

void *encoderTablesOrStop(std::size_t bytes) { return lzwDefaultTableBlock(bytes, true); }

namespace {

const std::int32_t clearCode = 256;
const std::int32_t firstFreeCode = 257;
const std::uint32_t ratioInterval = 10000;

bool tablesExist(const LzwEncoder &e) {
  return e.pairs != nullptr || e.strings != nullptr || e.keys != nullptr;
}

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
// strings of `maxMaxCode` codes: at least eight times as many slots as
// strings, so that a probe stays short (a string's home slot is seldom
// another's) and always meets an empty slot; 4,096 slots at least.
std::int16_t stringBitsFor(std::int32_t slotLimit, std::int32_t maxMaxCode) {
  std::int32_t strings = maxMaxCode - firstFreeCode;
  if (slotLimit < strings) strings = slotLimit;
  std::int16_t bits = 12;
  while ((std::int32_t{1} << bits) < 8 * strings) ++bits;
  return bits;
}

// --- The seeded string hash ---------------------------------------------------

std::uint64_t splitMix(std::uint64_t &state) {
  std::uint64_t z = (state += 0x9E3779B97F4A7C15u);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9u;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBu;
  return z ^ (z >> 31);
}

// The system's random source, asked once per record; 1 when it has none.
std::uint64_t systemRandom() {
  try {
    std::random_device source;
    return (std::uint64_t{source()} << 32 | source()) | 1;
  } catch (...) {
    return 1;
  }
}

// A seed no input can foresee: the system's random value, the clock and
// the addresses of this run.
std::uint64_t freshSeed(LzwEncoder &e) {
  if (e.drawn == 0) e.drawn = systemRandom();
  int here = 0;
  std::uint64_t state = e.drawn;
  state ^= static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
  state ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&here)) << 20;
  state ^= static_cast<std::uint64_t>(reinterpret_cast<std::uintptr_t>(&e));
  return splitMix(state);
}

// A string's home slot follows from its bytes alone, through a hash that
// grows with the string a byte at a time.  So the slot of the next longer
// string is known before the code of the present one has been read, and
// the reads of one string's slots overlap instead of waiting on each other.
// The hash is seeded (the byte values' numbers and the multiplier are
// drawn at the open), so no input can choose the slots its strings get.
inline std::uint32_t startHash(const LzwEncoder &e, std::uint32_t x) { return e.startHashes[x]; }

// A random number for every byte value, a random start and a random
// multiplier (5 modulo 8, so that its powers take long to repeat).  A
// string that starts after another one ends takes its hash from the table
// of one-byte strings' hashes: its chain of multiplies is one shorter.
void drawHash(LzwEncoder &e) {
  std::uint64_t state = e.seed != 0 ? e.seed : freshSeed(e);
  for (int b = 0; b < 256; b += 2) {
    std::uint64_t v = splitMix(state);
    e.byteMix[b] = static_cast<std::uint32_t>(v);
    e.byteMix[b + 1] = static_cast<std::uint32_t>(v >> 32);
  }
  std::uint64_t v = splitMix(state);
  auto start = static_cast<std::uint32_t>(v);
  e.hashMultiplier = (static_cast<std::uint32_t>(v >> 32) & ~std::uint32_t{7}) | 5;
  for (std::uint32_t x = 0; x < 256; ++x) e.startHashes[x] = (start ^ e.byteMix[x]) * e.hashMultiplier;
}

// --- Dictionary and stream -----------------------------------------------------

// Empties the dictionary and emits the clear code, which also ends the
// present group and restarts 9-bit codes.
int clearDictionary(LzwEncoder &e) {
  e.ratio = 0;
  clearHashTable(e, e.hashSize);
  e.freeEntry = firstFreeCode;
  e.clearPending = 1;
  return putCode(e, clearCode);
}

// A byte sink must take each header byte with 0; a block sink gets them
// with the block they start.
int writeHeader(LzwEncoder &e) {
  const std::uint8_t header[3] = {0x1F, 0x9D, static_cast<std::uint8_t>(e.maxBits | e.blockMode)};
  e.bytesOut = 0;
  e.streamBytes = 0;
  bool failed = false;
  if (hasBlockSink(e)) {
    failed = putBytes(e, header, 3) < 0;
  } else {
    ByteSink sink = e.sink;
    failed = sink(header[0]) != 0 || sink(header[1]) != 0 || sink(header[2]) != 0;
  }
  if (failed) {
    e.error = 9;
    return -1;
  }
  e.bytesOut = 3;
  e.streamBytes = 3;
  e.headerWritten = 1;
  return 0;
}

// A new string ends at byte `x`: the code of the string before it goes
// out, and the new string gets the next free code unless the dictionary
// is full.  A full dictionary waits for a ratio check; one that holds as
// many strings as the stream's classic table has slots is cleared, since
// that table would have no slot left for the new string.  Returns the
// code the new string gets, 0 when it gets none, -1 when the sink failed.
std::int32_t newStringCode(LzwEncoder &e, std::uint32_t x) {
  if (!putCodeInGroup(e, e.prefixCode) && putCode(e, e.prefixCode) < 0) return -1;
  e.prefixCode = static_cast<std::uint16_t>(x);
  if (e.slotsOccupied >= e.hashSize) return clearDictionary(e);
  if (e.freeEntry < e.maxMaxCode) {
    ++e.slotsOccupied;
    return e.freeEntry++;
  }
  if (e.inCount >= e.checkpoint && e.blockMode != 0) return checkRatio(e);
  return 0;
}

// A table that an earlier, cut-short open left missing is obtained now.
template <typename Entry>
void obtainTable(const LzwEncoder &e, Entry *&table, std::size_t bytes) {
  if (table == nullptr) table = static_cast<Entry *>(e.tableSource(bytes));
}

// The bytes of the bits of `slots` slots (see encoder_state.h), in words
// of 64.
std::size_t slotBitBytes(std::size_t slots) { return (slots + 63) / 64 * sizeof(std::uint64_t); }

// The string table's block: the slots, then their bits.
std::size_t stringBlockBytes(std::size_t slots) { return slots * sizeof(std::uint16_t) + slotBitBytes(slots); }

// The bits of a string table of `slots` slots, which follow them.
std::uint64_t *slotBits(std::uint16_t *strings, std::size_t slots) {
  return reinterpret_cast<std::uint64_t *>(strings + slots);
}

}  // namespace

std::int32_t encoderHashSize() { return lzwEncoder.hashSize; }
std::int16_t encoderHashShift() { return lzwEncoder.hashShift; }
std::int32_t encoderHashCapacity() { return lzwEncoder.hashCapacity; }
std::int16_t encoderMaxBits() { return lzwEncoder.maxBits; }

int allocEncoderTables(LzwEncoder &e, int width) {
  if (e.maxBits > width) {
    // Even below 9; a negative request counts as 0, so that the shifts by
    // maxBits stay defined.
    e.maxBits = static_cast<std::int16_t>(width < 0 ? 0 : width);
  } else if (e.maxBits < 9) {
    e.maxBits = 9;
  }
  e.maxMaxCode = std::int32_t{1} << e.maxBits;
  // Tables that exist are kept, with their capacity.  An open that an
  // out-of-memory stop cut short (the host resumed at its recovery point),
  // or whose table source had nothing, leaves a table missing: it is
  // obtained now.
  if (!tablesExist(e)) {
    e.hashCapacity = capacityForWidth(e.maxBits);
    e.stringSlots = std::int32_t{1} << stringBitsFor(e.hashCapacity, e.maxMaxCode);
  }
  obtainTable(e, e.pairs, encoderPairEntries * sizeof *e.pairs);
  obtainTable(e, e.strings, stringBlockBytes(static_cast<std::size_t>(e.stringSlots)));
  obtainTable(e, e.keys, 65536 * sizeof *e.keys);
  if (e.pairs == nullptr || e.strings == nullptr || e.keys == nullptr) return -1;
  return e.maxBits;
}

int allocEncoderTables(int width) { return allocEncoderTables(lzwEncoder, width); }

// Empties the dictionary when n is above 0.  Partial clears are not kept
// apart: whatever n, every string is forgotten.  A table that a cut-short
// open left missing is passed over.
namespace {

// Empties the pair table: entry by entry when the dictionary holds few
// strings (the key table holds the entry of every pair), else whole.
void forgetPairs(LzwEncoder &e) {
  if (e.pairs == nullptr) return;
  std::int32_t codes = e.freeEntry - firstFreeCode;
  if (e.keys == nullptr || codes < 0 || codes > encoderPairEntries / 8) {
    std::memset(e.pairs, 0, encoderPairEntries * sizeof *e.pairs);
    return;
  }
  for (std::int32_t code = firstFreeCode; code < e.freeEntry; ++code) {
    std::uint32_t key = e.keys[code];
    if (key < encoderPairEntries) e.pairs[key] = 0;
  }
}

}  // namespace

void clearHashTable(LzwEncoder &e, std::int32_t n) {
  if (n <= 0) return;
  forgetPairs(e);
  if (e.strings != nullptr) {
    std::size_t used = e.stringMask + 1;
    std::memset(e.strings, 0, used * sizeof *e.strings);
    std::memset(slotBits(e.strings, static_cast<std::size_t>(e.stringSlots)), 0, slotBitBytes(used));
  }
  e.slotsOccupied = 0;
}

void clearHashTable(std::int32_t n) { clearHashTable(lzwEncoder, n); }

namespace {

// Everything of an open but the sink.
int startStream(LzwEncoder &e, std::int32_t expectedSize, int width) {
  if (allocEncoderTables(e, width) < 0) {
    e.error = 1;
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
  e.hashShift = shiftForHashSize(e.hashSize);
  e.stringBits = stringBitsFor(e.hashSize, e.maxMaxCode);
  while ((std::int32_t{1} << e.stringBits) > e.stringSlots) --e.stringBits;
  e.stringMask = (std::uint32_t{1} << e.stringBits) - 1;
  // Whatever an earlier stream or a cut-short open left in the tables is
  // forgotten: no code counts as given, so the pair table is wiped whole.
  e.freeEntry = 0;
  clearHashTable(e, e.hashSize);
  e.freeEntry = firstFreeCode;
  drawHash(e);
  e.headerWritten = 0;
  return e.maxBits;
}

// The global operations report a failure of the engine's record in LzwError.
int reported(int result) {
  if (result < 0) LzwError = lzwEncoder.error;
  return result;
}

}  // namespace

int openEncoder(LzwEncoder &e, ByteSink sink, std::int32_t expectedSize, int width) {
  e.sink = sink;
  e.blockSink = nullptr;
  e.userSink = nullptr;
  return startStream(e, expectedSize, width);
}

int openEncoderBlocks(LzwEncoder &e, BlockSink sink, std::int32_t expectedSize, int width) {
  e.sink = nullptr;
  e.blockSink = sink;
  e.userSink = nullptr;
  return startStream(e, expectedSize, width);
}

int openEncoderBlocks(LzwEncoder &e, StreamWriter sink, void *user,
                      std::int32_t expectedSize, int width) {
  e.sink = nullptr;
  e.blockSink = nullptr;
  e.userSink = sink;
  e.sinkUser = user;
  return startStream(e, expectedSize, width);
}

int openEncoder(ByteSink sink, std::int32_t expectedSize, int width) {
  return reported(openEncoder(lzwEncoder, sink, expectedSize, width));
}

int openEncoderBlocks(BlockSink sink, std::int32_t expectedSize, int width) {
  return reported(openEncoderBlocks(lzwEncoder, sink, expectedSize, width));
}

namespace {

// The hot loop's view of the tables, copied out of the record once per
// call so that the compiler keeps it out of memory the loop writes.
struct LookupTables {
  std::uint16_t *pairs;
  std::uint16_t *strings;
  std::uint64_t *taken;  // a bit for each slot of `strings`, set while it holds a code
  std::uint32_t *keys;
  std::uint32_t byteMix[256];  // here, so that no register holds its address
  const std::uint32_t *startHashes;
  std::uint32_t multiplier;
  std::uint32_t stringMask;
};

void viewTables(LookupTables &t, const LzwEncoder &e) {
  t.pairs = e.pairs;
  t.strings = e.strings;
  t.taken = slotBits(e.strings, static_cast<std::size_t>(e.stringSlots));
  t.keys = e.keys;
  std::memcpy(t.byteMix, e.byteMix, sizeof t.byteMix);
  t.startHashes = e.startHashes;
  t.multiplier = e.hashMultiplier;
  t.stringMask = e.stringMask;
}

inline std::uint32_t startHash(const LookupTables &t, std::uint32_t x) { return t.startHashes[x]; }
inline std::uint32_t extendHash(const LookupTables &t, std::uint32_t hash, std::uint32_t x) {
  return (hash ^ t.byteMix[x]) * t.multiplier;
}

// The home slot comes from the hash's top 19 bits, as many of them as the
// present table needs: a shift by a constant.
constexpr unsigned homeShift = 32 - encoderStringBitsMost;
inline std::uint32_t homeSlot(const LookupTables &t, std::uint32_t hash) {
  return (hash >> homeShift) & t.stringMask;
}

// Whether slot `slot` holds a code, and its bit set once it does.
inline bool slotTaken(const LookupTables &t, std::uint32_t slot) {
  return ((t.taken[slot >> 6] >> (slot & 63)) & 1) != 0;
}
inline void takeSlot(const LookupTables &t, std::uint16_t *cell) {
  auto slot = static_cast<std::uint32_t>(cell - t.strings);
  t.taken[slot >> 6] |= std::uint64_t{1} << (slot & 63);
}

// The slot (its code) holds the string of `key`.  The loop goes on with
// a slot's code before its key is checked, so this read is off its path.
inline bool slotHolds(const LookupTables &t, std::uint32_t code, std::uint32_t key) {
  return code != 0 && t.keys[code] == key;
}

// The rest of a probe whose home slot `home` held another string: the
// slots after it, until the string or an empty slot turns up (the table is
// never more than an eighth full).  Returns that slot.  A string found there
// trades places with the one in its home slot, so that the strings asked
// for most are met first; the other string is still met before any empty
// slot, since every slot between the two is taken.
[[gnu::noinline]] std::uint16_t *probeOnward(const LookupTables &t, std::uint32_t key,
                                             std::uint32_t home) {
  std::uint32_t slot = home;
  for (;;) {
    slot = (slot + 1) & t.stringMask;
    std::uint16_t *cell = t.strings + slot;
    std::uint16_t found = *cell;
    if (found == 0) return cell;
    if (slotHolds(t, found, key)) {
      std::uint16_t *first = t.strings + home;
      *cell = *first;
      *first = found;
      return first;
    }
  }
}

// Follows the input from `next` (not `end`) through the string table
// while the strings it spells are known (`prefix` is a string of two bytes
// or more, `hash` its hash): returns the byte that ends a new string, or
// `end`.  `cell` is then the empty slot where the new string belongs.  The
// loop works on locals, its usual path falling through, so that a long
// string costs few instructions a byte.
const std::uint8_t *followStrings(const LookupTables &t, const std::uint8_t *next,
                                  const std::uint8_t *end, std::uint32_t &prefix,
                                  std::uint32_t &hash, std::uint16_t *&cell) {
  std::uint16_t *const strings = t.strings;
  const std::uint32_t *const keys = t.keys;
  std::uint32_t known = prefix;
  std::uint32_t knownHash = hash;
  std::uint16_t *slot;
  for (;;) {
    std::uint32_t x = *next;
    std::uint32_t key = (known << 8) | x;
    std::uint32_t grown = extendHash(t, knownHash, x);
    std::uint32_t home = homeSlot(t, grown);
    slot = strings + home;
    // An empty home slot, the usual end of a string, is learnt from its
    // bit, which lies in a nearer cache than the slot.
    if (!slotTaken(t, home)) [[unlikely]]
      break;
    std::uint32_t code = *slot;
    if (keys[code] != key) [[unlikely]] {
      slot = probeOnward(t, key, home);
      code = *slot;
      if (code == 0) break;
    }
    known = code;
    knownHash = grown;
    if (++next == end) [[unlikely]]
      break;
  }
  prefix = known;
  hash = knownHash;
  cell = slot;
  return next;
}

// --- Runs of plain codes ------------------------------------------------------

// Most codes only join the present group: the width stays, no clear comes,
// the dictionary gives the new string the next code (or, full, gives none
// and no ratio check is due), and the group's bytes fit the block.  A run
// puts such codes straight into the block, through bits held in a register,
// and brings the record up to date only where it ends.  With a byte sink the
// block is only a scratch area, and the last code of each group (whose
// bytes go to the sink) is left to newStringCode.
struct CodeRun {
  std::uint8_t *groupStart = nullptr;  // the present group's first byte
  std::uint8_t *out = nullptr;         // the byte the next code's bits start in
  std::uint64_t bits = 0;              // the bits of that byte so far,
  unsigned held = 0;                   // so many of them
  unsigned width = 9;
  std::int32_t freeEntry = 0;          // the next code to give (the record's
                                       // freeEntry stays where the run began)
  std::int32_t left = 0;               // codes the run may still put
  bool gives = false;                  // false: the dictionary is full
  const std::uint8_t *checkAt = nullptr;  // a string ending here is checked
};

// The codes a run may put from the record's present state, 0 when the
// next one needs newStringCode.  `room` is what the block allows.
std::int32_t codesForRun(const LzwEncoder &e, std::int32_t room) {
  if (e.clearPending != 0 || e.blockFailed != 0 || e.slotsOccupied >= e.hashSize ||
      e.freeEntry > e.maxCode)
    return 0;
  if (e.freeEntry >= e.maxMaxCode) return room;
  std::int32_t stop = e.maxCode < e.maxMaxCode ? e.maxCode : e.maxMaxCode;
  std::int32_t slots = e.freeEntry + (e.hashSize - e.slotsOccupied);
  if (slots < stop) stop = slots;
  return stop - e.freeEntry < room ? stop - e.freeEntry : room;
}

// Where a full dictionary's ratio check falls due: the first byte at or
// after `next` whose string, ending there, brings inCount (counted as
// newStringCode counts it) to the checkpoint; `end` when none does.
const std::uint8_t *ratioCheckAt(const LzwEncoder &e, const std::uint8_t *next,
                                 const std::uint8_t *end, std::uint32_t inCountAtNext) {
  if (e.freeEntry < e.maxMaxCode || e.blockMode == 0) return end;
  std::uint32_t here = inCountAtNext + 1;
  if (here >= e.checkpoint) return next;
  std::uint32_t distance = e.checkpoint - here;
  return distance < static_cast<std::size_t>(end - next) ? next + distance : end;
}

// Starts a run at the record's present state (one of no codes when the
// next code needs newStringCode); `next` is the input byte the next
// string starts at and `inCountAtNext` the count before it.
void beginRun(LzwEncoder &e, CodeRun &r, const std::uint8_t *next, const std::uint8_t *end,
              std::uint32_t inCountAtNext) {
  int byteAt = e.bitOffset >> 3;
  std::int32_t room = hasBlockSink(e)
                          ? (encoderBlockBytes - 8 - (e.blockFill + byteAt)) / 2
                          : 7 - e.bitOffset / e.codeWidth;
  r.freeEntry = e.freeEntry;
  r.left = codesForRun(e, room);
  r.groupStart = nullptr;
  if (r.left <= 0) {
    r.left = 0;
    return;
  }
  r.gives = e.freeEntry < e.maxMaxCode;
  r.checkAt = ratioCheckAt(e, next, end, inCountAtNext);
  r.groupStart = e.block + e.blockFill;
  std::memcpy(r.groupStart, e.outBuffer, static_cast<std::size_t>((e.bitOffset + 7) >> 3));
  r.out = r.groupStart + byteAt;
  r.held = static_cast<unsigned>(e.bitOffset & 7);
  r.bits = r.held == 0 ? 0 : (*r.out & writerMasks[r.held]);
  r.width = static_cast<unsigned>(e.codeWidth);
}

// Whether the string that ends at `next` may have its code put by the run.
inline bool runTakes(const CodeRun &r, const std::uint8_t *next) {
  return r.left > 0 && next < r.checkAt;
}

// Puts `code` in the run: eight bytes are stored, those past the code's
// last one rewritten by the codes that follow or ignored.
inline void putInRun(CodeRun &r, std::uint32_t code) {
  r.bits |= std::uint64_t{code} << r.held;
  r.held += r.width;
  std::memcpy(r.out, &r.bits, sizeof r.bits);
  r.out += r.held >> 3;
  r.bits >>= r.held & ~7u;
  r.held &= 7;
  --r.left;
}

// Ends a run: the groups it filled join the block as putCode would have
// added them, and the record's group buffer holds what putCode would have
// left there (the last whole group, then the present one's bytes so far).
void endRun(LzwEncoder &e, CodeRun &r) {
  if (r.groupStart == nullptr) return;
  auto bitsIn = static_cast<std::uint32_t>(r.out - r.groupStart) * 8 + r.held;
  std::uint32_t groups = bitsIn / (8 * r.width);
  auto whole = static_cast<std::int32_t>(groups * r.width);
  auto offset = static_cast<std::int32_t>(bitsIn - groups * 8 * r.width);
  if (groups > 0) std::memcpy(e.outBuffer, r.groupStart + whole - r.width, r.width);
  std::memcpy(e.outBuffer, r.groupStart + whole, static_cast<std::size_t>((offset + 7) >> 3));
  e.blockFill += whole;
  e.bytesOut += static_cast<std::uint32_t>(whole);
  e.streamBytes += static_cast<std::uint32_t>(whole);
  e.bitOffset = static_cast<std::int16_t>(offset);
  e.slotsOccupied += r.freeEntry - e.freeEntry;
  e.freeEntry = r.freeEntry;
  r.groupStart = nullptr;
  r.left = 0;
}

}  // namespace

// A first call without bytes has no first byte to start from: it does
// nothing, and the header waits for a call that brings data.
int compressBytes(LzwEncoder &e, const std::uint8_t *data, std::size_t count) {
  if (e.blockFailed != 0) {
    e.error = 9;
    return -1;
  }
  if (count == 0) return 0;
  const std::uint8_t *next = data;
  const std::uint8_t *end = data + count;
  if (e.headerWritten == 0) {
    if (writeHeader(e) < 0) return -1;
    e.prefixCode = *next;
    e.prefixHash = startHash(e, *next++);
  }
  LookupTables t;
  viewTables(t, e);
  std::uint32_t prefix = e.prefixCode;
  std::uint32_t hash = e.prefixHash;
  // inCount before the byte at `next`, found from the position when needed.
  const std::uint32_t countBase = e.inCount - static_cast<std::uint32_t>(next - data);
  CodeRun run;
  beginRun(e, run, next, end, e.inCount);
  while (next != end) {
    // A string of one byte goes on through the pair table, a longer one
    // through the string table; either way until a byte makes a new string.
    std::uint16_t *pair = nullptr;
    std::uint16_t *cell = nullptr;
    if (prefix < 256) {
      pair = t.pairs + ((prefix << 8) | *next);
      std::uint32_t code = *pair;
      if (code != 0) {
        prefix = code;
        hash = extendHash(t, hash, *next);
        pair = nullptr;
        if (++next == end) break;
      }
    }
    if (pair == nullptr) {
      next = followStrings(t, next, end, prefix, hash, cell);
      if (next == end) break;
    }
    std::uint32_t x = *next;
    std::int32_t code;
    if (runTakes(run, next)) {
      putInRun(run, prefix);
      code = run.gives ? run.freeEntry++ : 0;
    } else {
      endRun(e, run);
      e.inCount = countBase + static_cast<std::uint32_t>(next - data) + 1;
      e.prefixCode = static_cast<std::uint16_t>(prefix);
      code = newStringCode(e, x);
      if (code < 0) {
        e.error = 9;
        return -1;
      }
      beginRun(e, run, next + 1, end, e.inCount);
    }
    if (code > 0) {
      if (pair != nullptr) *pair = static_cast<std::uint16_t>(code);
      if (pair == nullptr) {
        *cell = static_cast<std::uint16_t>(code);
        takeSlot(t, cell);
      }
      t.keys[code] = (prefix << 8) | x;
    }
    prefix = x;
    hash = startHash(t, x);
    ++next;
  }
  endRun(e, run);
  e.prefixCode = static_cast<std::uint16_t>(prefix);
  e.prefixHash = hash;
  e.inCount = countBase + static_cast<std::uint32_t>(end - data);
  return 0;
}

int compressBytes(const std::uint8_t *data, std::uint16_t count) {
  if (reported(compressBytes(lzwEncoder, data, count)) < 0) return -1;
  return count;
}

// The rest of the block goes to a block sink last.
std::int32_t finishEncoder(LzwEncoder &e) {
  bool failed;
  if (e.headerWritten == 0) {
    // No byte came: the stream is the header alone, which reads as empty.
    failed = writeHeader(e) < 0;
  } else {
    failed = putCode(e, e.prefixCode) < 0 || flushLastGroup(e) < 0;
  }
  if (!failed && hasBlockSink(e)) failed = handOverBlock(e) < 0;
  if (failed) {
    e.error = 9;
    return -1;
  }
  return static_cast<std::int32_t>(e.bytesOut);
}

std::int32_t finishEncoder() { return reported(finishEncoder(lzwEncoder)); }

void closeEncoder(LzwEncoder &e) {
  std::free(e.pairs);
  std::free(e.strings);
  std::free(e.keys);
  e.pairs = nullptr;
  e.strings = nullptr;
  e.keys = nullptr;
  e.hashCapacity = 0;
  e.stringSlots = 0;
}

void closeEncoder() { closeEncoder(lzwEncoder); }

int checkRatio(LzwEncoder &e) {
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
  return clearDictionary(e);
}

int checkRatio() { return checkRatio(lzwEncoder); }

}  // namespace zunpak
