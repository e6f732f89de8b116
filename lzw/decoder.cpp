// The decompressor: dictionary, decoding of codes into bytes, resumable
// delivery into caller buffers, and the decoder's memory.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "lzw/decoder_state.h"
#include "lzw/lzw.h"

namespace zunpak {

LzwDecoder lzwDecoder = {};

namespace {

// A string is at most one byte longer than the number of dictionary codes;
// at width 8, where there are none, the next free code is still a literal
// and its first byte again.
std::uint16_t stackSizeFor(int width) {
  std::int32_t size = (std::int32_t{1} << width) - 256 + 1;
  return static_cast<std::uint16_t>(size < 2 ? 2 : size);
}

// The codes the tables hold at a width: code 256 has a span at every
// width (at width 8 the clear code).
std::int32_t tableEntries(int width) {
  std::int32_t entries = std::int32_t{1} << width;
  return entries < 512 ? 512 : entries;
}

// --- Spans ---------------------------------------------------------------------

// Code c's two words: word 0 is its start (an output position), word 1
// its length | its prefix code << 16; its last byte is kept apart, in
// suffixes[c].  Works on the record or on the hot loop's copy of its
// block pointers (Tables).
template <typename Blocks>
inline std::uint32_t *spanOf(const Blocks &d, std::int32_t code) {
  return d.spans + 2 * std::size_t{static_cast<std::uint32_t>(code)};
}

inline std::uint32_t startOfSpan(const std::uint32_t *span) { return span[0]; }
inline std::uint32_t lengthOfSpan(const std::uint32_t *span) { return span[1] & 0xFFFF; }
inline std::int32_t prefixOfSpan(const std::uint32_t *span) {
  return static_cast<std::int32_t>(span[1] >> 16);
}

inline void setStart(std::uint32_t *span, std::uint32_t start) { span[0] = start; }

// A string written at `start` can still be copied from the window.  A
// start also tells the string's place in the ring, which its low bits
// give.
inline bool withinReach(std::uint32_t written, std::uint32_t start) {
  return written - start <= kWindowReach;
}

// A start just out of reach.
inline std::uint32_t outOfReach(std::uint32_t written) { return written - kWindowReach - 1; }

// Starts keep 32 bits, so that a start left behind long ago does not look
// recent again when the output position has moved 2^32 on, every start
// out of reach is set just out of reach once every kSweepInterval bytes:
// until the next sweep it then stays out of reach.
constexpr std::uint32_t kSweepInterval = std::uint32_t{1} << 30;

void sweepStarts(LzwDecoder &d) {
  d.outputBase += d.written - d.outputBaseAt;
  d.outputBaseAt = d.written;
  for (std::int32_t code = 0; code < d.freeEntry; ++code) {
    std::uint32_t *span = spanOf(d, code);
    if (!withinReach(d.written, startOfSpan(span))) setStart(span, outOfReach(d.written));
  }
  d.nextSweep = d.written + kSweepInterval;
}

// In block mode code 256 is the clear code: its start lies out of reach,
// so that the hot loop leaves it to the general path.
void markClearCode(LzwDecoder &d) {
  if (d.blockMode != 0) setStart(spanOf(d, 256), outOfReach(d.written));
}

// --- The strings held ---------------------------------------------------------

// bench/run.sh builds a copy of zunpak without the check for a string sent
// again, to tell what the check costs; every other build checks.
#ifdef ZUNPAK_UNCHECKED_STRINGS
constexpr bool kCheckStrings = false;
#else
constexpr bool kCheckStrings = true;
#endif

// The bit of the string of `prefix` followed by `last`.
struct StringBit {
  std::uint64_t *word;
  std::size_t at;  // the bit's number in the rows, whose low 6 bits number it in *word
};

template <typename Blocks>
inline StringBit stringBit(const Blocks &d, std::int32_t prefix, std::uint32_t last) {
  std::size_t at = (std::size_t{static_cast<std::uint32_t>(prefix)} << 8) | last;
  return {d.strings + (at >> 6), at};
}

inline bool isHeld(StringBit b) { return ((*b.word >> (b.at & 63)) & 1) != 0; }
inline void hold(StringBit b) { *b.word |= std::uint64_t{1} << (b.at & 63); }

// Code `code` is being defined: no string starts with it yet.
template <typename Blocks>
inline void emptyRow(const Blocks &d, std::int32_t code) {
  std::uint64_t *row = d.strings + kStringRowWords * std::size_t{static_cast<std::uint32_t>(code)};
  // Two 16-byte stores (a loop here may become a string instruction).
  static constexpr std::uint64_t kZero[2] = {0, 0};
  std::memcpy(row, kZero, 16);
  std::memcpy(row + 2, kZero, 16);
}

// A new dictionary: the literals' rows are emptied.
void emptyLiteralRows(LzwDecoder &d) {
  std::memset(d.strings, 0, 256 * kStringRowWords * sizeof(std::uint64_t));
}

// --- The window ----------------------------------------------------------------

inline std::uint32_t placeInWindow(std::uint32_t position) {
  return position & (kWindowBytes - 1);
}

template <typename Blocks>
inline std::uint8_t *windowAt(const Blocks &d, std::uint32_t position) {
  return d.window + placeInWindow(position);
}

// Where oldCode's string was written: it ends where the output is.
inline std::uint32_t oldStartOf(const LzwDecoder &d) { return d.written - d.oldLength; }

// True when `length` bytes from `position` on lie before the ring's end.
inline bool inOneBlock(std::uint32_t position, std::uint32_t length) {
  return placeInWindow(position) + length <= kWindowBytes;
}

// Sets the start of a string of `length` bytes written at `start`, the
// output being at `written`.  The hot loop copies no string that crosses
// the ring's end: such a start is recorded out of reach, for the general
// path, so that the loop need not look.
inline void placeString(std::uint32_t *span, std::uint32_t start, std::uint32_t length,
                        std::uint32_t written) {
  setStart(span, inOneBlock(start, length) ? start : outOfReach(written));
}

// Copies `length` bytes, a short string in 16-byte chunks: up to 15 bytes
// past the end of both are read and written too.  A source that ends where the target
// begins is copied correctly, as only the bytes past its end are met by
// the chunks' own writes.
[[gnu::always_inline]] inline void copyChunks(std::uint8_t *to, const std::uint8_t *from, std::uint32_t length) {
  std::uint8_t chunk[16];
  std::memcpy(chunk, from, 16);
  std::memcpy(to, chunk, 16);
  if (length <= 16) return;
  if (length > 64) {
    std::memcpy(to + 16, from + 16, length - 16);  // the two never overlap: the source ends first
    return;
  }
  for (std::uint32_t done = 16; done < length; done += 16) {
    std::memcpy(chunk, from + done, 16);
    std::memcpy(to + done, chunk, 16);
  }
}

// The bytes of the window from `from` on, written again at `to` (a later
// position, at least `length` bytes on), cut where either side crosses
// the ring's end.  With `exact`, no byte past the end is written.
void copyInWindow(const LzwDecoder &d, std::uint32_t from, std::uint32_t to, std::uint32_t length,
                  bool exact) {
  while (length > 0) {
    std::uint32_t n = length;
    std::uint32_t fromRoom = kWindowBytes - placeInWindow(from);
    std::uint32_t toRoom = kWindowBytes - placeInWindow(to);
    if (n > fromRoom) n = fromRoom;
    if (n > toRoom) n = toRoom;
    if (exact)
      std::memcpy(windowAt(d, to), windowAt(d, from), n);
    else
      copyChunks(windowAt(d, to), windowAt(d, from), n);
    from += n;
    to += n;
    length -= n;
  }
}

// `length` bytes of `bytes` into the window from `to` on.
void writeToWindow(const LzwDecoder &d, const std::uint8_t *bytes, std::uint32_t to,
                   std::uint32_t length) {
  while (length > 0) {
    std::uint32_t room = kWindowBytes - placeInWindow(to);
    std::uint32_t n = length < room ? length : room;
    std::memcpy(windowAt(d, to), bytes, n);
    bytes += n;
    to += n;
    length -= n;
  }
}

// `length` bytes of the window from `from` on into `buffer`.
void readFromWindow(const LzwDecoder &d, std::uint8_t *buffer, std::uint32_t from,
                    std::uint32_t length) {
  while (length > 0) {
    std::uint32_t room = kWindowBytes - placeInWindow(from);
    std::uint32_t n = length < room ? length : room;
    std::memcpy(buffer, windowAt(d, from), n);
    buffer += n;
    from += n;
    length -= n;
  }
}

// --- Strings -----------------------------------------------------------------

// Puts the string of `code` on the stack from the dictionary alone, its
// first byte on top; returns where its first byte lies, or 0 when the
// code is not defined or its chain does not end within the stack's
// stackSize bytes (only a damaged stream does either).  The stack has one
// byte more, at its start, that is never used.
std::uint32_t pushString(LzwDecoder &d, std::int32_t code) {
  std::uint8_t *stack = d.decodeStack;
  std::uint32_t top = d.stackSize + 1u;
  if (code >= d.freeEntry) {
    if (code > d.freeEntry) return 0;
    stack[--top] = static_cast<std::uint8_t>(d.firstChar);
    code = d.oldCode;
    if (code == d.freeEntry) {
      if (top == 1) return 0;
      stack[--top] = 0;  // see writeCode
      code = 0;
    }
  }
  while (code >= 256) {
    if (top == 1) return 0;
    const std::uint32_t *span = spanOf(d, code);
    stack[--top] = d.suffixes[code];
    code = prefixOfSpan(span);
  }
  if (top == 1) return 0;
  stack[--top] = static_cast<std::uint8_t>(code);
  return top;
}

// Rebuilds the string of `code` (`length` bytes) at `to` from the
// dictionary, back from its end to the longest prefix whose string is
// still within reach, which is copied.  Every prefix on the way now lies
// at `to`.  False when the chain does not match the lengths (a damaged
// stream).
bool rebuildString(const LzwDecoder &d, std::int32_t code, std::uint32_t length, std::uint32_t to) {
  std::uint32_t left = length;
  while (code >= 256) {
    std::uint32_t *span = spanOf(d, code);
    if (lengthOfSpan(span) != left) return false;
    if (withinReach(to, startOfSpan(span))) {
      copyInWindow(d, startOfSpan(span), to, left, true);
      return true;
    }
    placeString(span, to, left, to);
    *windowAt(d, to + left - 1) = d.suffixes[code];
    --left;
    code = prefixOfSpan(span);
  }
  if (left != 1) return false;
  *windowAt(d, to) = static_cast<std::uint8_t>(code);
  return true;
}

void clearDictionary(LzwDecoder &d) {
  d.clearPending = 1;
  d.freeEntry = 256;
  emptyLiteralRows(d);
}

// True when the string of `code`, a code defined, is NUL bytes only.
bool stringIsNul(const LzwDecoder &d, std::int32_t code) {
  for (std::int32_t steps = 0; code >= 256 && steps < d.maxMaxCode; ++steps) {
    if (d.suffixes[code] != 0) return false;
    code = prefixOfSpan(spanOf(d, code));
  }
  return code == 0;
}

// oldCode's string + `first`, the first byte of the code taken at `at`:
// damage when the dictionary holds it already (a writer would have sent
// that longer string), a run of NUL bytes excepted.  While entries are
// added it becomes entry freeEntry, whose row is emptied.  Entry 256 of
// block mode, defined after a clear from the string before it, is no
// string of the stream.
void checkEntry(LzwDecoder &d, std::uint8_t first, std::int64_t at) {
  if (!kCheckStrings) return;
  bool adding = d.freeEntry < d.maxMaxCode;
  if (adding) emptyRow(d, d.freeEntry);
  if (d.freeEntry == 256 && d.blockMode != 0) return;
  StringBit held = stringBit(d, d.oldCode, first);
  // A string held after oldCode's makes oldCode a code defined.
  if (isHeld(held) && !(first == 0 && stringIsNul(d, d.oldCode))) noteDamage(d, DamageRepeatedString, at);
  if (adding) hold(held);
}

enum Decoded { DecodedFull, DecodedEnd, DecodedInvalid };

// Decodes `code` from the dictionary alone and adds its entry.
bool decodeByDictionary(LzwDecoder &d, std::int32_t code, std::int64_t at) {
  std::uint32_t top = pushString(d, code);
  if (top == 0) return false;
  std::uint32_t length = d.stackSize + 1u - top;
  writeToWindow(d, d.decodeStack + top, d.written, length);
  d.firstChar = d.decodeStack[top];
  std::int32_t entry = d.freeEntry;
  if (entry < d.maxMaxCode) {
    checkEntry(d, d.decodeStack[top], at);
    std::uint32_t *span = spanOf(d, entry);
    span[0] = 0;
    span[1] = static_cast<std::uint32_t>(d.oldCode) << 16;
    d.suffixes[entry] = d.decodeStack[top];
    d.freeEntry = entry + 1;
  }
  d.oldCode = code;
  d.oldLength = length;
  d.written += length;
  return true;
}

// What writeCode does with a code it cannot write.
constexpr std::uint32_t kCodeLeft = 0;             // the clear code, for the general path
constexpr std::uint32_t kCodeRefused = 0xFFFFFFFF;  // names no entry

// Writes the string of `code` at d.written, wherever its bytes lie (the
// code must be defined, or the one this step defines); returns its length
// or one of the two values above.
std::uint32_t writeCode(const LzwDecoder &d, std::int32_t code) {
  std::uint32_t to = d.written;
  if (code < 256) {
    *windowAt(d, to) = static_cast<std::uint8_t>(code);
    setStart(spanOf(d, code), to);  // from here on the hot loop copies it
    return 1;
  }
  if (code == d.freeEntry && d.oldCode == code) {
    // Twice the next free code of a full dictionary: gzip -d takes the
    // previous one as an entry never defined, prefix 0 and last byte 0.
    // Three bytes: more than a string may take at width 8.
    if (d.stackSize < 3) return kCodeRefused;
    *windowAt(d, to) = 0;
    *windowAt(d, to + 1) = 0;
    *windowAt(d, to + 2) = static_cast<std::uint8_t>(d.firstChar);
    return 3;
  }
  if (code == d.freeEntry) {
    copyInWindow(d, oldStartOf(d), to, d.oldLength, false);
    *windowAt(d, to + d.oldLength) = *windowAt(d, oldStartOf(d));
    return d.oldLength + 1;
  }
  if (code == 256 && d.blockMode != 0) return kCodeLeft;
  std::uint32_t *span = spanOf(d, code);
  std::uint32_t length = lengthOfSpan(span);
  if (withinReach(to, startOfSpan(span))) {
    copyInWindow(d, startOfSpan(span), to, length, false);
    return length;
  }
  if (!rebuildString(d, code, length, to)) return kCodeRefused;
  placeString(span, to, length, to);
  return length;
}

// Entry freeEntry: oldCode's string and `first`, the first byte of the
// string just written after it.
void defineEntry(LzwDecoder &d, std::uint8_t first) {
  std::uint32_t *span = spanOf(d, d.freeEntry);
  placeString(span, oldStartOf(d), d.oldLength + 1, d.written);
  span[1] = (d.oldLength + 1) | (static_cast<std::uint32_t>(d.oldCode) << 16);
  d.suffixes[d.freeEntry] = first;
  ++d.freeEntry;
}

// One code by the general path: a clear code and the code after it, a
// code that names no entry, one whose bytes lie across blocks or out of
// reach, or any code while decoding from the dictionary alone.
// The input offset of the code just taken.
inline std::int64_t codeInputByte(const LzwDecoder &d) {
  return inputByteAt(d, d.group, d.bitOffset - d.codeWidth);
}

// A clear code, taken at `at`: the dictionary starts afresh and the next
// code is taken (-1 at the end of the input).  No writer clears before its
// dictionary is full, nor twice in a row.
std::int32_t clearAndTake(LzwDecoder &d, std::int64_t at) {
  if (d.freeEntry < d.maxMaxCode && !lzwTableFullClear(d.freeEntry))
    noteDamage(d, DamageEarlyClear, at);
  clearDictionary(d);
  std::int32_t code = takeCode(d);
  if (code == 256) {
    noteDamage(d, DamageDoubleClear, codeInputByte(d));
    d.byDictionary = 1;  // entry 256 would name itself
  }
  return code;
}

Decoded refuseCode(LzwDecoder &d, std::int64_t at) {
  noteDamage(d, DamageInvalidCode, at);
  return DecodedInvalid;
}

Decoded decodeOneCode(LzwDecoder &d) {
  std::int32_t code = takeCode(d);
  if (code < 0) return DecodedEnd;
  std::int64_t at = codeInputByte(d);
  if (code == 256 && d.blockMode != 0) {
    code = clearAndTake(d, at);
    if (code == -1) return DecodedEnd;
    at = codeInputByte(d);
  }
  d.inCode = code;
  if (d.byDictionary != 0) return decodeByDictionary(d, code, at) ? DecodedFull : refuseCode(d, at);
  // At a full dictionary, a code equal to freeEntry is still oldCode's
  // string and its first byte, though it defines nothing.
  if (code > d.freeEntry) return refuseCode(d, at);
  std::uint32_t length = writeCode(d, code);
  if (length == kCodeLeft || length == kCodeRefused) return refuseCode(d, at);
  checkEntry(d, *windowAt(d, d.written), at);
  if (d.freeEntry < d.maxMaxCode) {
    defineEntry(d, *windowAt(d, d.written));
    if (d.freeEntry == 257) markClearCode(d);
  }
  d.oldCode = code;
  d.oldLength = length;
  d.written += length;
  d.firstChar = *windowAt(d, oldStartOf(d));
  return DecodedFull;
}

// --- The hot loop ---------------------------------------------------------------


// The record's block pointers, copied for the hot loop: a byte stored into
// the window may alias any of the record's fields, but not these.
struct Tables {
  std::uint8_t *window;
  std::uint32_t *spans;
  std::uint64_t *strings;
  std::uint8_t *suffixes;
};

Tables tablesOf(const LzwDecoder &d) {
  Tables t;
  t.spans = d.spans;
  t.strings = d.strings;
  t.suffixes = d.suffixes;
  t.window = d.window;
  return t;
}

// The state of the hot loop, in locals so that it can stay in registers.
struct Run {
  const std::uint8_t *group;  // the current group, or the first of `groups` whole ones
  int groups;
  int offset;                 // from `group` on
  int width;
  int bitLimit;
  std::int32_t maxCode;
  std::int32_t freeEntry;
  std::int32_t oldCode;
  std::uint32_t oldLength;   // oldCode's string ends where `written` is
  std::uint32_t written;
  std::uint8_t *out;        // where byte `written` goes
  // Bytes the loop may still write from out on: to the ring's end, and no
  // further than one byte past `limit`.
  std::uint32_t outLeft;
  std::uint32_t *nextSpan;  // the span of freeEntry
};

// `limit` is not behind r.written.
inline void placeOutput(const Tables &t, Run &r, std::uint32_t limit) {
  r.out = windowAt(t, r.written);
  r.outLeft = kWindowBytes - placeInWindow(r.written);
  std::uint32_t beforeLimit = limit + 1 - r.written;
  if (beforeLimit < r.outLeft) r.outLeft = beforeLimit;
}

Run startRun(const LzwDecoder &d, const Tables &t, std::uint32_t limit) {
  Run r = {d.group,   1,           d.bitOffset, d.codeWidth, d.bitLimit, d.maxCode,
           d.freeEntry, d.oldCode,  d.oldLength, d.written,  nullptr,    0,
           nullptr};
  if (d.freeEntry < d.maxMaxCode) r.nextSpan = spanOf(t, d.freeEntry);
  placeOutput(t, r, limit);
  return r;
}

// Puts the record's code reading back on one group: the one of the run of
// whole groups that r.offset lies in (the last when all are used up).
void saveGroup(LzwDecoder &d, const Run &r) {
  if (r.groups == 1) {
    d.group = r.group;
    d.bitOffset = static_cast<std::int16_t>(r.offset);
    return;
  }
  int groupBits = 8 * r.width;
  int k = r.offset > 0 ? (r.offset - 1) / groupBits : 0;  // a group used up to its end is kept
  if (k > r.groups - 1) k = r.groups - 1;
  d.group = r.group + k * r.width;
  d.bitOffset = static_cast<std::int16_t>(r.offset - k * groupBits);
  d.groupBits = static_cast<std::int16_t>(groupBits);
  d.bitLimit = static_cast<std::int16_t>(groupBits - (r.width - 1));
  d.inputAt = static_cast<std::int32_t>(d.group - d.inputBlock) + r.width;
}

void saveRun(LzwDecoder &d, const Run &r) {
  saveGroup(d, r);
  d.freeEntry = r.freeEntry;
  d.oldCode = r.oldCode;
  d.inCode = r.oldCode;
  d.oldLength = r.oldLength;
  d.written = r.written;
  d.firstChar = *windowAt(d, oldStartOf(d));
}

// Where the codes of the current group stop, for the loop: at the group's
// end, or earlier where the width grows or the dictionary fills (the loop
// of a full dictionary defines nothing, the other one an entry each code).
inline int stopOffset(const Run &r, std::int32_t maxMaxCode) {
  if (r.freeEntry >= maxMaxCode) return r.bitLimit;
  std::int32_t end = r.maxCode < maxMaxCode ? r.maxCode + 1 : maxMaxCode;
  std::int32_t byWidth = r.offset + r.width * (end - r.freeEntry);
  return byWidth < r.bitLimit ? static_cast<int>(byWidth) : r.bitLimit;
}

// A new group when the current one is used up or the width grows; false
// at the end of the input.  The next whole group of an input block is
// taken in line.
inline bool groupGoesOn(LzwDecoder &d, Run &r) {
  if (r.offset < r.bitLimit && r.freeEntry <= r.maxCode) return true;
  // Whole groups of one width follow each other bit for bit: all those in
  // the input block are taken as one run.
  int whole = d.blockSource != nullptr ? (d.inputEnd - d.inputAt) / r.width : 0;
  if (r.freeEntry <= r.maxCode && whole > 0 && d.groupBits == 8 * r.width) {
    r.group = d.inputBlock + d.inputAt;
    r.groups = whole;
    d.inputAt += whole * r.width;
    r.offset = 0;
    r.bitLimit = 8 * r.width * whole - (r.width - 1);
    return true;
  }
  saveGroup(d, r);
  d.freeEntry = r.freeEntry;
  d.written = r.written;
  bool more = startCodeGroup(d);
  // The record's group is the run's now, at the end of the input too.
  r.group = d.group;
  r.groups = 1;
  r.offset = d.bitOffset;
  if (!more) return false;
  r.width = d.codeWidth;
  r.bitLimit = d.bitLimit;
  r.maxCode = d.maxCode;
  return true;
}

// The code at bit `offset` of a group: four bytes from the one holding its
// low bit cover it.
inline std::int32_t codeAtBit(const std::uint8_t *group, int offset, std::uint32_t mask) {
  const std::uint8_t *p = group + (offset >> 3);
  std::uint32_t bits;
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(&bits, p, 4);
  } else {
    bits = p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
  }
  return static_cast<std::int32_t>((bits >> (offset & 7)) & mask);
}

// Chains of prefixes the hot loop follows to rebuild a string at most.
constexpr int kInLineChain = 16;

// The string of `code` (`length` bytes), whose place has left the window,
// rebuilt at `out` (output position `written`, room for it before the
// ring's end) by the hot loop: back from its end through its prefixes to
// the nearest one still in reach, which is copied, or to its literal;
// every prefix on the way then starts at `out`.  Returns `length`; or 0,
// nothing changed, for the general path: a chain longer than kInLineChain,
// one that does not match the lengths (a damaged stream), entry 256 on
// the way (the clear code in block mode), or (Full) a string the rows hold
// already after oldCode's.  Its arguments are values, so that the loop's
// state stays in registers.
template <bool Full>
[[gnu::noinline]] std::uint32_t rebuildInLine(const Tables &t, std::uint32_t written, std::uint8_t *out,
                                             std::int32_t oldCode, std::int32_t code, std::uint32_t length) {
  std::int32_t chain[kInLineChain];
  int steps = 0;
  std::uint32_t left = length;
  const std::uint8_t *from = nullptr;  // the prefix in reach, `left` bytes
  while (code >= 256 && from == nullptr) {
    const std::uint32_t *span = spanOf(t, code);
    if (code == 256 || lengthOfSpan(span) != left) return 0;
    if (steps > 0 && withinReach(written, startOfSpan(span))) {
      from = windowAt(t, startOfSpan(span));
    } else {
      if (steps == kInLineChain) return 0;
      chain[steps++] = code;
      --left;
      code = prefixOfSpan(span);
    }
  }
  if (from == nullptr && left != 1) return 0;
  std::uint32_t first = from != nullptr ? from[0] : static_cast<std::uint32_t>(code);
  if (Full && kCheckStrings && isHeld(stringBit(t, oldCode, first))) return 0;
  if (from != nullptr)
    copyChunks(out, from, left);
  else
    out[0] = static_cast<std::uint8_t>(code);
  for (int k = steps - 1; k >= 0; --k) {
    out[left++] = t.suffixes[chain[k]];
    setStart(spanOf(t, chain[k]), written);
  }
  return length;
}

// Writes the string of `code` (below freeEntry, or equal to it while the
// dictionary is not Full) at r.out when its new place does not cross the
// ring's end: copied when its place is within reach (no string recorded
// in reach crosses the ring's end), else rebuilt (rebuildInLine); returns
// its length, or 0 when the general path must write it.  The string's
// start moves to r.out, its newest place.
template <int Width, bool Full>
[[gnu::always_inline]] inline std::uint32_t copyInLine(const Tables &t, const Run &r, std::int32_t code,
                                std::uint32_t *first) {
  // A full dictionary's codes all name an entry: the loop of a full
  // dictionary runs only at the width where every code is below freeEntry.
  if (!Full && code == r.freeEntry) {
    // oldCode's string and a byte lie before the ring's end: the loop
    // starts only where they do, and its own strings never cross it.
    std::uint32_t length = r.oldLength;
    std::uint32_t oldStart = r.written - length;
    if (r.oldCode == code || length >= r.outLeft) return 0;
    const std::uint8_t *from = windowAt(t, oldStart);
    *first = from[0];
    copyChunks(r.out, from, length);
    r.out[length] = from[0];
    return length + 1;
  }
  std::uint32_t *span = spanOf(t, code);
  // The next code checks this one's strings: fetched while it is copied
  // (the rows of 12 bits and fewer stay in the cache of a core).
  if constexpr (Full && kCheckStrings && Width > 12)
    __builtin_prefetch(t.strings + kStringRowWords * std::size_t{static_cast<std::uint32_t>(code)});
  std::uint32_t start = startOfSpan(span);
  std::uint32_t length = lengthOfSpan(span);
  if (length > r.outLeft) return 0;
  if (!withinReach(r.written, start)) [[unlikely]] {
    if (rebuildInLine<Full>(t, r.written, r.out, r.oldCode, code, length) == 0) return 0;
    setStart(span, r.written);
    *first = r.out[0];
    return length;
  }
  const std::uint8_t *from = windowAt(t, start);
  *first = from[0];
  // A string the rows hold already after oldCode's is left to the general
  // path, which notes the damage (or lets a run of NUL bytes pass); it is
  // asked before the copy, so that the byte need not be kept past it.
  if (Full && kCheckStrings && isHeld(stringBit(t, r.oldCode, *first))) return 0;
  copyChunks(r.out, from, length);
  setStart(span, r.written);
  return length;
}

// What became of a code in the hot loop.
enum Step { StepOn, StepLeft, StepFull };

// Entry freeEntry in the hot loop: oldCode's string and `first`.
[[gnu::always_inline]] inline void defineInLine(const Tables &t, Run &r, std::uint32_t first) {
  t.suffixes[r.freeEntry] = static_cast<std::uint8_t>(first);
  std::uint64_t words = (r.written - r.oldLength) |
                        (std::uint64_t{(r.oldLength + 1) | (static_cast<std::uint32_t>(r.oldCode) << 16)} << 32);
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(r.nextSpan, &words, 8);
  } else {
    r.nextSpan[0] = static_cast<std::uint32_t>(words);
    r.nextSpan[1] = static_cast<std::uint32_t>(words >> 32);
  }
  r.nextSpan += 2;
  ++r.freeEntry;
}

// One code in the hot loop: its string written, the entry it completes
// defined unless the dictionary is Full (the loop stops where it fills).
// The caller moves r.offset on.
template <int Width, bool Full>
[[gnu::always_inline]] inline Step decodeCode(const Tables &t, Run &r, std::int32_t code,
                                              std::uint32_t limit) {
  std::uint32_t length = 0;
  std::uint32_t first = 0;
  if (Full || code <= r.freeEntry) length = copyInLine<Width, Full>(t, r, code, &first);
  if (length == 0) return static_cast<std::int32_t>(r.written - limit) > 0 ? StepFull : StepLeft;
  // The entries made are checked once the batch is decoded (checkEntries),
  // the codes of a full dictionary as they are copied.
  if (!Full) defineInLine(t, r, first);
  r.oldCode = code;
  r.oldLength = length;
  r.written += length;
  r.out += length;
  r.outLeft -= length;
  return StepOn;
}

// Code K of the Width-bit group at `group`: where its bits lie is known
// when the loop is compiled.
template <int Width, int K>
inline std::int32_t codeOfGroup(const std::uint8_t *group) {
  return codeAtBit(group, K * Width, (std::uint32_t{1} << Width) - 1);
}

// Codes K to 7 of a whole group, one after another, until one is not
// taken; r.offset is then that code's.  `code` is code K, `next` code K + 1
// (each taken from the group once: a byte stored may alias the group).
template <int Width, bool Full, int K>
[[gnu::always_inline]] inline Step decodeGroupFrom(const Tables &t, Run &r, const std::uint8_t *group,
                                                  std::uint32_t limit, std::int32_t code,
                                                  std::int32_t next) {
  if constexpr (K == 8) {
    r.offset += 8 * Width;
    return StepOn;
  } else {
    // The span two codes on is fetched while this code is decoded.
    std::int32_t after = 0;
    if constexpr (K + 2 < 8) {
      after = codeOfGroup<Width, K + 2>(group);
      __builtin_prefetch(spanOf(t, after));
    }
    Step step = decodeCode<Width, Full>(t, r, code, limit);
    if (step != StepOn) {
      r.offset += K * Width;
      return step;
    }
    return decodeGroupFrom<Width, Full, K + 1>(t, r, group, limit, next, after);
  }
}

template <int Width, bool Full>
[[gnu::always_inline]] inline Step decodeGroup(const Tables &t, Run &r, const std::uint8_t *group,
                                              std::uint32_t limit) {
  return decodeGroupFrom<Width, Full, 0>(t, r, group, limit, codeOfGroup<Width, 0>(group),
                                         codeOfGroup<Width, 1>(group));
}

// Codes of Width bits from r.offset up to `stop`: whole groups eight codes
// at a time, codes before the first whole group and after the last one by
// one.  The run and the tables are worked on in copies, so that they can
// stay in registers; each width's loop is a function of its own, which the
// compiler would otherwise merge into decodeRun, with more values in
// memory.
template <int Width, bool Full>
[[gnu::noinline]] Step decodeCodes(const Tables &tables, Run &run, int stop, std::uint32_t limit) {
  constexpr int groupBits = 8 * Width;
  constexpr std::uint32_t mask = (std::uint32_t{1} << Width) - 1;
  const Tables t = tables;
  Run r = run;
  Step step = StepOn;
  // A whole group lies before `stop` when its eighth code starts before it.
  while (step == StepOn && r.offset < stop &&
         (r.offset % groupBits != 0 || r.offset + 7 * Width >= stop)) {
    step = decodeCode<Width, Full>(t, r, codeAtBit(r.group, r.offset, mask), limit);
    if (step == StepOn) r.offset += Width;
  }
  while (step == StepOn && r.offset + 7 * Width < stop)
    step = decodeGroup<Width, Full>(t, r, r.group + r.offset / 8, limit);
  while (step == StepOn && r.offset < stop) {
    step = decodeCode<Width, Full>(t, r, codeAtBit(r.group, r.offset, mask), limit);
    if (step == StepOn) r.offset += Width;
  }
  run = r;
  return step;
}

template <bool Full>
Step decodeCodesOf(const Tables &t, Run &r, int stop, std::uint32_t limit) {
  switch (r.width) {
    case 9: return decodeCodes<9, Full>(t, r, stop, limit);
    case 10: return decodeCodes<10, Full>(t, r, stop, limit);
    case 11: return decodeCodes<11, Full>(t, r, stop, limit);
    case 12: return decodeCodes<12, Full>(t, r, stop, limit);
    case 13: return decodeCodes<13, Full>(t, r, stop, limit);
    case 14: return decodeCodes<14, Full>(t, r, stop, limit);
    case 15: return decodeCodes<15, Full>(t, r, stop, limit);
    default: return decodeCodes<16, Full>(t, r, stop, limit);
  }
}

// Codes up to `stop`, all of them while the dictionary is full or all
// defining an entry (stopOffset stops where it fills).
Step decodeCodesOfWidth(const Tables &t, Run &r, int stop, std::int32_t maxMaxCode,
                        std::uint32_t limit) {
  if (r.freeEntry >= maxMaxCode) {
    // A writer whose codes grew past its dictionary's size (a full 9-bit
    // dictionary read at 10 bits) may send any code: the general path.
    if ((std::int32_t{1} << r.width) > maxMaxCode) return StepLeft;
    return decodeCodesOf<true>(t, r, stop, limit);
  }
  return decodeCodesOf<false>(t, r, stop, limit);
}

// --- The check of the entries made -------------------------------------------

// Where a batch of entries of the hot loop began: the codes that made them
// lie one after another from bit `offset` of `group`, all of `width` bits.
struct Batch {
  const std::uint8_t *group;
  int offset;
  int width;
  std::uint32_t written;
  std::int32_t freeEntry;
};

// Entry e of the batch repeats a string: noted at the code that made it.
// That code's string starts where those before it end, each one byte
// shorter than the entry the code after it made.
void noteRepeatedEntry(LzwDecoder &d, const Batch &b, std::int32_t e) {
  if (d.damage.kind != DamageNone) return;
  std::uint32_t at = b.written;
  for (std::int32_t j = b.freeEntry + 1; j <= e; ++j) at += lengthOfSpan(spanOf(d, j)) - 1;
  std::int64_t inputByte = inputByteAt(d, b.group, b.offset + (e - b.freeEntry) * b.width);
  noteDamageAt(d, DamageRepeatedString, inputByte, at);
}

// Marks the strings of entries [from, end) held, up to the first one held
// already, which is returned (end when there is none) and left unmarked.
std::int32_t holdEntries(const Tables &t, std::int32_t from, std::int32_t end) {
  for (std::int32_t e = from; e < end; ++e) {
    std::uint32_t last = t.suffixes[e];
    std::uint64_t *word = t.strings + kStringRowWords * std::size_t{spanOf(t, e)[1] >> 16} + (last >> 6);
    std::uint64_t bit = std::uint64_t{1} << (last & 63);
    if ((*word & bit) != 0) return e;
    *word |= bit;
  }
  return end;
}

// The entries the hot loop made in a batch, [b.freeEntry, end): their rows
// emptied (they lie side by side), then each one's string marked held; one
// held already is damage, a run of NUL bytes excepted.  Run before any
// other code is decoded, so that the first place found is the first in
// the stream, and the rows are whole when the next code is checked.
[[gnu::noinline]] void checkEntries(LzwDecoder &d, const Batch &b, std::int32_t end) {
  if (!kCheckStrings || end <= b.freeEntry) return;
  const Tables t = tablesOf(d);  // copies, which the rows' stores cannot alias
  std::memset(t.strings + kStringRowWords * std::size_t{static_cast<std::uint32_t>(b.freeEntry)}, 0,
              static_cast<std::size_t>(end - b.freeEntry) * kStringRowWords * sizeof(std::uint64_t));
  for (std::int32_t e = holdEntries(t, b.freeEntry, end); e < end; e = holdEntries(t, e + 1, end)) {
    std::int32_t prefix = prefixOfSpan(spanOf(t, e));
    if (!(d.suffixes[e] == 0 && stringIsNul(d, prefix))) noteRepeatedEntry(d, b, e);
  }
}

// The decoder's hot loop: one code after another into the window, while
// the bytes not yet handed out reach no further than `limit`.  A clear
// code, a code that names no entry and one whose bytes the loop does not
// copy itself are left, untaken, to the general path; so is one that
// starts before `limit` and ends past it, as the loop writes no further
// than one byte past it.
Decoded decodeRun(LzwDecoder &d, std::uint32_t limit, bool *leftCode) {
  const Tables t = tablesOf(d);
  Run r = startRun(d, t, limit);
  const std::int32_t maxMaxCode = d.maxMaxCode;
  *leftCode = false;
  Decoded result = DecodedEnd;
  while (groupGoesOn(d, r)) {
    Batch batch = {r.group, r.offset, r.width, r.written, r.freeEntry};
    Step step = decodeCodesOfWidth(t, r, stopOffset(r, maxMaxCode), maxMaxCode, limit);
    checkEntries(d, batch, r.freeEntry);
    if (step == StepFull) result = DecodedFull;
    if (step == StepLeft) *leftCode = true;
    if (step != StepOn) break;
  }
  saveRun(d, r);
  return result;
}

// Decodes codes into the window until the bytes not yet handed out reach
// past `limit`, the input ends, or a code is refused.
Decoded decodeUntil(LzwDecoder &d, std::uint32_t limit) {
  if (static_cast<std::int32_t>(d.written - d.nextSweep) >= 0) sweepStarts(d);
  for (;;) {
    if (static_cast<std::int32_t>(d.written - limit) > 0) return DecodedFull;
    // Entry 256 of block mode is defined by the general path, which keeps
    // code 256 the clear code for the hot loop.
    bool entry256 = d.blockMode != 0 && d.freeEntry == 256;
    // The loop's first entry, oldCode's string and a byte, must not
    // cross the ring's end either (the loop's own strings never do).
    bool crossing = !inOneBlock(d.written - d.oldLength, d.oldLength + 1);
    if (d.byDictionary == 0 && d.clearPending <= 0 && !entry256 && !crossing) {
      bool leftCode = false;
      Decoded result = decodeRun(d, limit, &leftCode);
      if (!leftCode) return result;
    }
    Decoded one = decodeOneCode(d);
    if (one != DecodedFull) return one;
  }
}

// A stream whose first code names an entry decodes from the dictionary
// alone and may follow the prefix of a code it never defined: every span
// is set to zero, so that such a chain ends at once, at code 0.  (Spans
// are otherwise written before they are read.)
void clearSpans(LzwDecoder &d) {
  std::memset(d.spans, 0, 2 * tableEntries(d.maxBitsSupported) * sizeof(std::uint32_t));
  std::memset(d.suffixes, 0, static_cast<std::size_t>(tableEntries(d.maxBitsSupported)));
}

// The header byte from either kind of source, -1 at the end of the input.
int headerByte(LzwDecoder &d) {
  if (d.blockSource == nullptr) return d.source();
  std::uint8_t byte = 0;
  return readInputBlock(d, &byte, 1) == 1 ? byte : -1;
}

int obtainTables(LzwDecoder &d, int width);

// openDecoder and the other opens, once the source is in place.
int openStream(LzwDecoder &d) {
  d.clearPending = 0;
  d.started = 0;
  d.refusedWaiting = 0;
  d.truncated = 0;
  d.damage = LzwDamage{DamageNone, 0, 0};
  d.storedBeforeError = 0;
  if (headerByte(d) != 0x1F) return -1;
  if (headerByte(d) != 0x9D) return -1;
  int flags = headerByte(d);
  d.blockMode = static_cast<std::int16_t>(flags & 0x80);
  d.maxBits = static_cast<std::int16_t>(flags & 0x1F);
  if (d.maxBits < 8) {
    d.source = nullptr;
    d.blockSource = nullptr;
    return 8;
  }
  int served = obtainTables(d, d.maxBits);
  if (served < d.maxBits) {
    d.source = nullptr;
    d.blockSource = nullptr;
    return served >= 9 ? served : 8;
  }
  d.maxMaxCode = std::int32_t{1} << d.maxBits;
  d.codeWidth = 9;
  d.maxCode = 511;
  for (int code = 0; code < 256; ++code) {
    std::uint32_t *span = spanOf(d, code);
    // A literal's string is copied from where it was last written: until it
    // has been, the general path writes it.
    span[0] = outOfReach(0);
    span[1] = 1;
    d.suffixes[code] = static_cast<std::uint8_t>(code);
  }
  d.freeEntry = d.blockMode != 0 ? 257 : 256;
  d.written = 0;
  d.delivered = 0;
  d.nextSweep = kSweepInterval;
  d.inputBase = 3;
  d.outputBase = 0;
  d.outputBaseAt = 0;
  emptyLiteralRows(d);
  // The rows of the codes one past a full dictionary, read and never
  // written: maxMaxCode, and at width 8 in block mode (full from the
  // start, with code 256 the clear code) the next free code 257 as well.
  emptyRow(d, d.maxMaxCode);
  if (d.freeEntry > d.maxMaxCode) emptyRow(d, d.freeEntry);
  d.inputAt = 0;
  d.inputEnd = 0;
  d.group = d.blockSource != nullptr ? d.inputBlock : d.codeBuffer;
  d.bitOffset = 0;
  d.bitLimit = 0;
  d.groupBits = 0;
  d.oldCode = nextCode(d);
  if (d.oldCode >= 256) noteDamage(d, DamageFirstCode, codeInputByte(d));
  d.firstChar = static_cast<std::uint16_t>(d.oldCode);
  d.byDictionary = d.oldCode >= 256 ? 1 : 0;  // names an entry that does not exist
  if (d.byDictionary != 0) clearSpans(d);
  d.oldLength = 1;  // the first code's byte, stored at 0 by the first read
  markClearCode(d);
  return 0;
}

}  // namespace

// Tables that exist are kept.  An open that an out-of-memory stop cut
// short (the host resumed at its recovery point) leaves some blocks
// missing: those are obtained now, so no half-made table is ever used.
void *obtainTableMemory(LzwDecoder &d, std::size_t size, bool zeroed) {
  return d.tableSource != nullptr ? d.tableSource(size, zeroed) : lzwDefaultTableBlock(size, zeroed);
}

void noteDamage(LzwDecoder &d, int kind, std::int64_t inputByte) {
  noteDamageAt(d, kind, inputByte, d.written);
}

void noteDamageAt(LzwDecoder &d, int kind, std::int64_t inputByte, std::uint32_t at) {
  if (d.damage.kind != DamageNone) return;
  d.damage.kind = kind;
  d.damage.inputByte = inputByte;
  d.damage.outputByte = d.outputBase + (at - d.outputBaseAt);
}

namespace {

// The decoder's large tables lie in one block, so that a host that backs
// large blocks with large pages gets them all on a few: the spans, the
// rows, the suffixes and the window, each at a multiple of 64 bytes.
struct TableLayout {
  std::size_t rows, suffixes, window, total;
};

constexpr std::size_t roundTo64(std::size_t n) { return (n + 63) & ~std::size_t{63}; }

TableLayout tableLayout(std::int32_t entries) {
  auto n = static_cast<std::size_t>(entries);
  TableLayout l{};
  l.rows = roundTo64(2 * n * sizeof(std::uint32_t));
  // One row more, for the code one past a full dictionary.
  l.suffixes = l.rows + roundTo64((n + 1) * kStringRowWords * sizeof(std::uint64_t));
  l.window = l.suffixes + roundTo64(n);
  l.total = l.window + kWindowBytes + kWindowSpare;
  return l;
}

// allocDecoderTables for the record.  Tables that exist are kept.  An open
// that an out-of-memory stop cut short (the host resumed at its recovery
// point), or that found no memory for a table, leaves some blocks missing:
// those are obtained now, so no half-made table is ever used.
int obtainTables(LzwDecoder &d, int width) {
  if (d.decodeStack == nullptr) {
    int w = width > 16 ? 16 : width;
    d.maxBitsSupported = static_cast<std::int16_t>(w);
    d.stackSize = stackSizeFor(w);
    d.decodeStack = static_cast<std::uint8_t *>(obtainTableMemory(d, d.stackSize + 1u, false));
    if (d.decodeStack == nullptr) return 0;
  }
  int w = d.maxBitsSupported;
  if (d.spans == nullptr) {
    TableLayout layout = tableLayout(tableEntries(w));
    auto *block = static_cast<std::uint8_t *>(obtainTableMemory(d, layout.total, false));
    if (block == nullptr) return 0;
    d.spans = reinterpret_cast<std::uint32_t *>(block);
    d.strings = reinterpret_cast<std::uint64_t *>(block + layout.rows);
    d.suffixes = block + layout.suffixes;
    d.window = block + layout.window;
  }
  if (d.inputBlock == nullptr)
    d.inputBlock = static_cast<std::uint8_t *>(obtainTableMemory(d, kInputBlockBytes + kInputSpare, true));
  return d.inputBlock != nullptr ? w : 0;
}

}  // namespace

int allocDecoderTables(int width) { return obtainTables(lzwDecoder, width); }

// Widths below 8 are refused like those above 16: the 256 literals that
// every stream starts from would not all be codes of the stream.  At width
// 8 they are its only entries.
int openDecoder(ByteSource source) {
  LzwDecoder &d = lzwDecoder;
  d.source = source;
  d.blockSource = nullptr;
  d.reader = nullptr;
  return openStream(d);
}

int openDecoderBlocks(BlockSource source) {
  LzwDecoder &d = lzwDecoder;
  d.source = nullptr;
  d.blockSource = source;
  d.reader = nullptr;
  return openStream(d);
}

int openDecoderRecord(LzwDecoder &d) { return openStream(d); }

// Codes are decoded into the window while the bytes not yet handed out
// fit the buffer (so a code that begins just where the buffer ends is
// decoded by this call, and its bytes handed out by the next); then as
// many as fit are copied into the buffer.
int readDecoded(std::uint8_t *buffer, std::int16_t count) {
  if (count < 0) {
    // Taken as unsigned, it would let up to 65,535 bytes into the buffer.
    LzwError = 0;
    return -1;
  }
  int error = 0;
  int n = readDecodedFrom(lzwDecoder, buffer, static_cast<std::uint16_t>(count), &error);
  if (n < 0) LzwError = static_cast<std::int16_t>(error);
  return n;
}

int viewDecoded(const std::uint8_t **bytes, std::int32_t most) {
  int error = 0;
  int n = viewDecodedFrom(lzwDecoder, bytes, most > 0 ? static_cast<std::uint32_t>(most) : 0, &error);
  if (n < 0) LzwError = static_cast<std::int16_t>(error);
  return n;
}

namespace {

// Decodes for a hand-out of up to `room` bytes from d.delivered on: how
// many wait there for it (at most `room`), or -1 when no stream is open.
std::int64_t prepareHandOut(LzwDecoder &d, std::uint32_t room, Decoded *result) {
  d.storedBeforeError = 0;
  if ((d.source == nullptr && d.blockSource == nullptr) || d.decodeStack == nullptr) return -1;
  *result = DecodedEnd;
  if (d.started == 0) {
    d.started = 1;
    if (d.oldCode == -1) return 0;
    *windowAt(d, 0) = static_cast<std::uint8_t>(d.firstChar);
    d.written = 1;
    if (room == 0) room = 1;  // the first byte is stored whatever the count
  }
  if (d.refusedWaiting != 0) {
    d.refusedWaiting = 0;
    *result = DecodedInvalid;
  } else {
    *result = decodeUntil(d, d.delivered + room);
  }
  std::uint32_t pending = d.written - d.delivered;
  return pending < room ? pending : room;
}

// Hands out `take` bytes.  A refused code is reported (-1, error 5) by
// the call that hands out the last byte decoded before it.
int finishHandOut(LzwDecoder &d, std::uint32_t take, Decoded result, int *error) {
  bool more = d.written - d.delivered > take;
  d.delivered += take;
  if (result == DecodedInvalid && more) {
    d.refusedWaiting = 1;
  } else if (result == DecodedInvalid) {
    d.storedBeforeError = static_cast<int>(take);
    *error = 5;
    return -1;
  }
  return static_cast<int>(take);
}

}  // namespace

int readDecodedFrom(LzwDecoder &d, std::uint8_t *buffer, std::uint32_t room, int *error) {
  Decoded result = DecodedEnd;
  std::int64_t take = prepareHandOut(d, room, &result);
  if (take < 0) {
    *error = 0;
    return -1;
  }
  readFromWindow(d, buffer, d.delivered, static_cast<std::uint32_t>(take));
  return finishHandOut(d, static_cast<std::uint32_t>(take), result, error);
}

int viewDecodedFrom(LzwDecoder &d, const std::uint8_t **bytes, std::uint32_t most, int *error) {
  if (most < 1) most = 1;
  if (most > kViewMost) most = kViewMost;
  Decoded result = DecodedEnd;
  std::int64_t take = prepareHandOut(d, most, &result);
  if (take < 0) {
    *error = 0;
    return -1;
  }
  // The bytes lie in one piece up to the ring's end.
  std::uint32_t toEnd = kWindowBytes - placeInWindow(d.delivered);
  if (take > toEnd) take = toEnd;
  *bytes = windowAt(d, d.delivered);
  return finishHandOut(d, static_cast<std::uint32_t>(take), result, error);
}

void closeDecoder() { closeDecoderRecord(lzwDecoder); }

void closeDecoderRecord(LzwDecoder &d) {
  if (d.decodeStack == nullptr) return;
  std::free(d.decodeStack);
  d.decodeStack = nullptr;
  std::free(d.spans);  // the block of the large tables
  d.spans = nullptr;
  d.window = nullptr;
  d.strings = nullptr;
  d.suffixes = nullptr;
  std::free(d.inputBlock);
  d.inputBlock = nullptr;
}

int decoderTruncated() { return lzwDecoder.truncated; }

int decoderStoredBeforeError() { return lzwDecoder.storedBeforeError; }

int decoderDamage(LzwDamage *where) {
  const LzwDamage &damage = lzwDecoder.damage;
  if (where != nullptr) *where = damage;
  return damage.kind != DamageNone ? 1 : 0;
}

const char *lzwDamageText(int kind) {
  static const char *const texts[kLzwDamageKinds] = {
      "no damage found",
      "a string the dictionary already holds is sent again",
      "a clear code comes before the dictionary is full",
      "bits skipped where the code width grows are not zero",
      "the first code names no string",
      "a clear code follows a clear code",
      "a code names no entry",
      "the input is cut short",
  };
  return kind >= 0 && kind < kLzwDamageKinds ? texts[kind] : "";
}

}  // namespace zunpak
