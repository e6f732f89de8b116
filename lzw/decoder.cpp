// The decompressor: dictionary, decoding of codes into bytes, resumable
// delivery into caller buffers, and the decoder's memory.
#include <bit>
#include <cstdlib>
#include <cstring>

#include "lzw/decoder_state.h"
#include "lzw/lzw.h"
#include "support/memory.h"

LzwDecoder lzwDecoder = {};

namespace {

// Prefix table sizes: the compressor's hash table primes, never below 2^w.
std::int32_t prefixEntries(int width) {
  switch (width) {
    case 16: return 69001;
    case 15: return 35023;
    case 14: return 18013;
    case 13: return 9001;
    default: return 5003;
  }
}

// A string is at most one byte longer than the number of dictionary codes.
std::uint16_t stackSizeFor(int width) {
  return static_cast<std::uint16_t>((std::int32_t{1} << width) - 256 + 1);
}

std::uint16_t blockBytes(std::int32_t entries, int block, std::uint16_t entrySize) {
  std::int32_t left = entries - block * kTableBlockEntries;
  std::int32_t inBlock = left < kTableBlockEntries ? left : kTableBlockEntries;
  return static_cast<std::uint16_t>(inBlock * entrySize);
}

inline int blockOf(std::int32_t code) { return code >> kTableBlockShift; }
inline int placeOf(std::int32_t code) { return code & kTableBlockMask; }

inline std::uint16_t prefixOf(const LzwDecoder &d, std::int32_t code) {
  return d.prefixBlocks[blockOf(code)][placeOf(code)];
}

inline std::uint8_t suffixOf(const LzwDecoder &d, std::int32_t code) {
  return d.suffixBlocks[blockOf(code)][placeOf(code)];
}

LzwPieces literalPieces(int code) { return {1, 0, static_cast<std::uint64_t>(code)}; }

// Stores the 8 bytes of a piece at `out`, byte 0 first.
inline void putPiece(std::uint8_t *out, std::uint64_t piece) {
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(out, &piece, 8);
  } else {
    for (int i = 0; i < 8; ++i) out[i] = static_cast<std::uint8_t>(piece >> (8 * i));
  }
}

// A link holds a string's length in its low 16 bits and the code before
// its tail above them.
inline std::uint32_t linkOf(const LzwPieces &pieces) { return pieces.length | (pieces.head << 16); }

inline LzwPieces unpackLink(std::uint32_t link, const std::uint32_t *low, const std::uint32_t *high) {
  return {link & 0xFFFF, link >> 16, *low | (std::uint64_t{*high} << 32)};
}

inline void packPieces(std::uint32_t *link, std::uint32_t *low, std::uint32_t *high,
                       const LzwPieces &pieces) {
  *link = linkOf(pieces);
  *low = static_cast<std::uint32_t>(pieces.tail);
  *high = static_cast<std::uint32_t>(pieces.tail >> 32);
}

LzwPieces loadPieces(const LzwDecoder &d, std::int32_t code) {
  int block = blockOf(code);
  int place = placeOf(code);
  return unpackLink(d.linkBlocks[block][place], d.tailLowBlocks[block] + place,
                    d.tailHighBlocks[block] + place);
}

void storePieces(LzwDecoder &d, std::int32_t code, const LzwPieces &pieces) {
  int block = blockOf(code);
  int place = placeOf(code);
  packPieces(&d.linkBlocks[block][place], d.tailLowBlocks[block] + place,
             d.tailHighBlocks[block] + place, pieces);
}

// The pieces of the string of `old` and one byte more.
inline LzwPieces extendPieces(const LzwPieces &old, std::int32_t oldCode, std::uint32_t byte) {
  std::uint32_t used = old.length & 7;
  std::uint64_t added = std::uint64_t{byte & 0xFF} << (8 * used);
  bool fresh = used == 0;
  return {old.length + 1, fresh ? static_cast<std::uint32_t>(oldCode) : old.head,
          (fresh ? 0 : old.tail) | added};
}

void resetLiterals(LzwDecoder &d) {
  for (int code = 255; code >= 0; --code) {
    d.prefixBlocks[0][code] = 0;
    d.suffixBlocks[0][code] = static_cast<std::uint8_t>(code);
    storePieces(d, code, literalPieces(code));
  }
}

// Writes the string at `out`, last piece first; up to 7 bytes after its
// end are overwritten too.
inline void copyPieces(std::uint32_t *const *lows, std::uint32_t *const *highs,
                       std::uint32_t *const *links, const LzwPieces &pieces, std::uint8_t *out) {
  std::uint32_t at = (pieces.length - 1u) & ~std::uint32_t{7};
  putPiece(out + at, pieces.tail);
  std::int32_t code = static_cast<std::int32_t>(pieces.head);
  while (at != 0) {
    at -= 8;
    int block = blockOf(code);
    int place = placeOf(code);
    putPiece(out + at, lows[block][place] | (std::uint64_t{highs[block][place]} << 32));
    code = static_cast<std::int32_t>(links[block][place] >> 16);
  }
}

// Puts the string of `code` on the stack from the dictionary alone, its
// first byte on top.  False when the code is not defined or its chain does
// not end within the stack (only a damaged stream does either).
bool pushString(LzwDecoder &d, std::int32_t code) {
  std::uint8_t *stack = d.decodeStack;
  std::uint16_t top = d.stackTop;
  if (code >= d.freeEntry) {
    if (code > d.freeEntry || code >= d.maxMaxCode) return false;
    stack[--top] = static_cast<std::uint8_t>(d.firstChar);
    code = d.oldCode;
  }
  while (code >= 256) {
    if (top == 0) return false;
    stack[--top] = suffixOf(d, code);
    code = prefixOf(d, code);
  }
  if (top == 0) return false;
  d.firstChar = suffixOf(d, code);
  stack[--top] = static_cast<std::uint8_t>(d.firstChar);
  d.stackTop = top;
  return true;
}

// The pieces of the entry being defined: the string of oldCode and one
// byte more.
void addPieces(LzwDecoder &d, std::int32_t entry) {
  LzwPieces next = extendPieces(d.oldPieces, d.oldCode, d.firstChar);
  storePieces(d, entry, next);
  if (d.inCode == entry) d.inPieces = next;
}

// The step after a code's bytes have all been delivered.
void addEntry(LzwDecoder &d) {
  std::int32_t entry = d.freeEntry;
  if (entry < d.maxMaxCode) {
    d.prefixBlocks[blockOf(entry)][placeOf(entry)] = static_cast<std::uint16_t>(d.oldCode);
    d.suffixBlocks[blockOf(entry)][placeOf(entry)] = static_cast<std::uint8_t>(d.firstChar);
    if (d.byDictionary == 0) addPieces(d, entry);
    d.freeEntry = entry + 1;
  }
  d.oldCode = d.inCode;
  d.oldPieces = d.inPieces;
}

void clearDictionary(LzwDecoder &d) {
  for (int literal = 0; literal < 256; ++literal) d.prefixBlocks[0][literal] = 0;
  d.clearPending = 1;
  d.freeEntry = 256;
}

enum Decoded { DecodedEnd, DecodedDirect, DecodedOnStack, DecodedInvalid };

// Decodes `code` from its pieces: straight into the buffer when it fits
// with room to spare (*stored: how many bytes), else onto the empty stack.
Decoded decodeByPieces(LzwDecoder &d, std::int32_t code, std::uint8_t *buffer, std::uint32_t room,
                       std::uint32_t *stored) {
  const LzwPieces *pieces = &d.inPieces;
  std::uint32_t extra = 0;
  if (code >= d.freeEntry) {
    if (code > d.freeEntry || code >= d.maxMaxCode) return DecodedInvalid;
    pieces = &d.oldPieces;  // the previous string and its own first byte
    extra = 1;
  } else {
    d.inPieces = loadPieces(d, code);
  }
  std::uint32_t length = pieces->length + extra;
  if (length > d.stackSize) return DecodedInvalid;
  bool direct = room >= length + kStackSpare;
  std::uint8_t *out = direct ? buffer : d.decodeStack + d.stackSize - length;
  copyPieces(d.tailLowBlocks, d.tailHighBlocks, d.linkBlocks, *pieces, out);
  if (extra != 0) out[length - 1] = out[0];
  d.firstChar = out[0];
  d.previousOnStack = direct ? 0 : 1;
  if (direct) {
    *stored = length;
    return DecodedDirect;
  }
  d.stackTop = static_cast<std::uint16_t>(d.stackSize - length);
  return DecodedOnStack;
}

// Takes the next code and decodes it.  With the stack empty on entry.
Decoded decodeNextCode(LzwDecoder &d, std::uint8_t *buffer, std::uint32_t room,
                       std::uint32_t *stored) {
  std::int32_t code = takeCode(d);
  if (code < 0) return DecodedEnd;
  if (code == 256 && d.blockMode != 0) {
    clearDictionary(d);
    code = takeCode(d);
    if (code == -1) return DecodedEnd;
    if (code == 256) d.byDictionary = 1;  // entry 256 would name itself
  }
  d.inCode = code;
  if (d.byDictionary == 0) return decodeByPieces(d, code, buffer, room, stored);
  return pushString(d, code) ? DecodedOnStack : DecodedInvalid;
}

// The decoder's hot loop, for the common case: decoding by pieces with the
// stack empty, each code taken from the current group and fitting the
// buffer with room to spare.  The state it uses is held in locals (stores
// into the buffer cannot touch them) and written back on return.  Every
// other case (a new group, a width change, a clear code, a string that
// does not fit, a code that is not defined) is left, untaken, to the
// general path.  Returns the new count of bytes in the buffer.
// Four bytes of a group from `p` on, the first lowest.
inline std::uint32_t bitsAt(const std::uint8_t *p) {
  if constexpr (std::endian::native == std::endian::little) {
    std::uint32_t bits;
    std::memcpy(&bits, p, 4);
    return bits;
  } else {
    return p[0] | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) | (std::uint32_t{p[3]} << 24);
  }
}

std::uint32_t decodeRun(LzwDecoder &d, std::uint8_t *buffer, std::uint32_t n, std::uint32_t limit) {
  if (d.byDictionary != 0 || d.clearPending > 0) return n;
  const std::int32_t maxMaxCode = d.maxMaxCode;
  const bool blockMode = d.blockMode != 0;
  std::int32_t freeEntry = d.freeEntry;
  std::int32_t oldCode = d.oldCode;
  std::uint32_t firstChar = d.firstChar;
  // The pieces of oldCode's string, as scalars so that they stay in registers.
  std::uint32_t oldLength = d.oldPieces.length;
  std::uint32_t oldHead = d.oldPieces.head;
  std::uint64_t oldTail = d.oldPieces.tail;
  int offset = d.bitOffset;
  int width = d.codeWidth;
  int bitLimit = d.bitLimit;
  std::int32_t maxCode = d.maxCode;
  // oldCode's string, where it was delivered whole
  const std::uint8_t *previous =
      d.previousOnStack != 0 ? d.decodeStack + d.stackSize - oldLength : nullptr;
  bool ran = false;
  // Where entry freeEntry goes in each table, moved along entry by entry.
  std::uint16_t *prefixAt = nullptr;
  std::uint8_t *suffixAt = nullptr;
  std::uint32_t *linkAt = nullptr;
  std::uint32_t *lowAt = nullptr;
  std::uint32_t *highAt = nullptr;
  auto aim = [&] {
    if (freeEntry >= maxMaxCode) return;
    int block = blockOf(freeEntry);
    int place = placeOf(freeEntry);
    prefixAt = d.prefixBlocks[block] + place;
    suffixAt = d.suffixBlocks[block] + place;
    linkAt = d.linkBlocks[block] + place;
    lowAt = d.tailLowBlocks[block] + place;
    highAt = d.tailHighBlocks[block] + place;
  };
  aim();
  for (;;) {
    if (offset >= bitLimit || freeEntry > maxCode) {
      d.bitOffset = static_cast<std::int16_t>(offset);
      d.freeEntry = freeEntry;
      if (!startCodeGroup(d)) break;
      offset = 0;
      width = d.codeWidth;
      bitLimit = d.bitLimit;
      maxCode = d.maxCode;
    }
    std::int32_t code = static_cast<std::int32_t>((bitsAt(d.codeBuffer + (offset >> 3)) >> (offset & 7)) &
                                                  ((std::uint32_t{1} << width) - 1));
    if (code == 256 && blockMode) break;
    std::uint32_t inLength;
    std::uint32_t inHead;
    std::uint64_t inTail;
    std::uint32_t length;
    bool repeat = code >= freeEntry;  // the entry this very step defines
    if (!repeat) {
      int block = blockOf(code);
      int place = placeOf(code);
      std::uint32_t link = d.linkBlocks[block][place];
      inLength = link & 0xFFFF;
      inHead = link >> 16;
      inTail = d.tailLowBlocks[block][place] | (std::uint64_t{d.tailHighBlocks[block][place]} << 32);
      length = inLength;
    } else {
      if (code > freeEntry || code >= maxMaxCode) break;
      length = oldLength + 1u;
      inLength = inHead = 0;
      inTail = 0;
    }
    bool fits = limit - n >= length + kStackSpare;
    if (!fits && length > d.stackSize) break;
    offset += width;
    // No room: onto the stack, and the entry waits until it is delivered.
    std::uint8_t *out = fits ? buffer + n : d.decodeStack + d.stackSize - length;
    if (repeat && previous != nullptr) {
      std::memmove(out, previous, length - 1);  // the string just delivered lies right before
    } else if (repeat) {
      copyPieces(d.tailLowBlocks, d.tailHighBlocks, d.linkBlocks, {oldLength, oldHead, oldTail}, out);
    } else {
      copyPieces(d.tailLowBlocks, d.tailHighBlocks, d.linkBlocks, {inLength, inHead, inTail}, out);
    }
    if (repeat) out[length - 1] = out[0];
    if (!fits) {
      d.stackTop = static_cast<std::uint16_t>(d.stackSize - length);
      d.bitOffset = static_cast<std::int16_t>(offset);
      d.freeEntry = freeEntry;
      if (ran) {
        d.oldCode = oldCode;
        d.oldPieces = {oldLength, oldHead, oldTail};
      }
      d.inCode = code;
      if (!repeat) d.inPieces = {inLength, inHead, inTail};
      d.firstChar = out[0];
      d.previousOnStack = 1;
      return n;
    }
    ran = true;
    previous = out;
    firstChar = out[0];
    n += length;
    if (freeEntry < maxMaxCode) {
      *prefixAt++ = static_cast<std::uint16_t>(oldCode);
      *suffixAt++ = static_cast<std::uint8_t>(firstChar);
      std::uint32_t used = oldLength & 7;
      std::uint64_t added = std::uint64_t{firstChar & 0xFF} << (8 * used);
      bool fresh = used == 0;
      std::uint32_t nextHead = fresh ? static_cast<std::uint32_t>(oldCode) : oldHead;
      std::uint64_t nextTail = (fresh ? 0 : oldTail) | added;
      *linkAt++ = (oldLength + 1) | (nextHead << 16);
      *lowAt++ = static_cast<std::uint32_t>(nextTail);
      *highAt++ = static_cast<std::uint32_t>(nextTail >> 32);
      if (repeat) {
        inLength = oldLength + 1;
        inHead = nextHead;
        inTail = nextTail;
      }
      if ((++freeEntry & kTableBlockMask) == 0) aim();
    }
    oldCode = code;
    oldLength = inLength;
    oldHead = inHead;
    oldTail = inTail;
  }
  d.bitOffset = static_cast<std::int16_t>(offset);
  d.freeEntry = freeEntry;
  if (ran) {
    d.previousOnStack = 0;
    d.oldCode = oldCode;
    d.inCode = oldCode;
    d.firstChar = static_cast<std::uint16_t>(firstChar);
    d.oldPieces = {oldLength, oldHead, oldTail};
    d.inPieces = d.oldPieces;
  }
  return n;
}

}  // namespace

namespace {

template <typename Entry>
void obtainBlocks(Entry **blocks, std::int32_t entries, std::uint16_t entrySize, bool zeroed) {
  for (int b = 0; b * kTableBlockEntries < entries; ++b) {
    if (blocks[b] != nullptr) continue;  // kept from an open a stop cut short
    std::uint16_t size = blockBytes(entries, b, entrySize);
    blocks[b] = static_cast<Entry *>(zeroed ? allocZeroedOrStop(size) : allocOrStop(size));
  }
}

template <typename Entry, int n>
void releaseBlocks(Entry *(&blocks)[n]) {
  for (Entry *&block : blocks) {
    std::free(block);
    block = nullptr;
  }
}

}  // namespace

// The pieces are written before they are read, so their blocks are not
// cleared (their pages stay untouched until the dictionary grows there).
// Tables that exist are kept.  An open that an out-of-memory stop cut
// short (the host resumed at its recovery point) leaves some blocks
// missing: those are obtained now, so no half-made table is ever used.
int allocDecoderTables(int width) {
  LzwDecoder &d = lzwDecoder;
  if (d.decodeStack == nullptr) {
    int w = width > 16 ? 16 : width;
    d.maxBitsSupported = static_cast<std::int16_t>(w);
    d.stackSize = stackSizeFor(w);
    d.decodeStack = static_cast<std::uint8_t *>(allocZeroedOrStop(d.stackSize + kStackSpare));
    d.stackTop = d.stackSize;
  }
  int w = d.maxBitsSupported;
  std::int32_t entries = std::int32_t{1} << w;
  obtainBlocks(d.suffixBlocks, entries, 1, true);
  obtainBlocks(d.prefixBlocks, prefixEntries(w), 2, true);
  obtainBlocks(d.linkBlocks, entries, 4, false);
  obtainBlocks(d.tailLowBlocks, entries, 4, false);
  obtainBlocks(d.tailHighBlocks, entries, 4, false);
  return w;
}

// Widths below 9 are refused like those above 16: their tables would not
// hold the 256 literals that every stream starts from.
int openDecoder(ByteSource source) {
  LzwDecoder &d = lzwDecoder;
  d.source = source;
  d.clearPending = 0;
  d.started = 0;
  d.truncated = 0;
  if (source() != 0x1F) return -1;
  if (source() != 0x9D) return -1;
  int flags = source();
  d.blockMode = static_cast<std::int16_t>(flags & 0x80);
  d.maxBits = static_cast<std::int16_t>(flags & 0x1F);
  if (d.maxBits < 9) {
    d.source = nullptr;
    return 8;
  }
  int served = allocDecoderTables(d.maxBits);
  if (served < d.maxBits) {
    d.source = nullptr;
    return served >= 9 ? served : 8;
  }
  d.maxMaxCode = std::int32_t{1} << d.maxBits;
  d.codeWidth = 9;
  d.maxCode = 511;
  resetLiterals(d);
  d.freeEntry = d.blockMode != 0 ? 257 : 256;
  d.stackTop = d.stackSize;
  d.bitOffset = 0;
  d.bitLimit = 0;
  d.groupBits = 0;
  d.oldCode = nextCode();
  d.firstChar = static_cast<std::uint16_t>(d.oldCode);
  d.byDictionary = d.oldCode >= 256 ? 1 : 0;  // names an entry that does not exist
  d.previousOnStack = 0;
  d.oldPieces = literalPieces(d.oldCode & 0xFF);
  return 0;
}

// The stack is emptied into the buffer first; then codes are decoded
// straight into the buffer while they fit, and the first that does not
// goes onto the stack.
int readDecoded(std::uint8_t *buffer, std::int16_t count) {
  LzwDecoder &d = lzwDecoder;
  const std::uint32_t limit = static_cast<std::uint16_t>(count);
  std::uint32_t n = 0;
  if (d.started == 0) {
    if (d.source == nullptr || d.decodeStack == nullptr) {
      LzwError = 0;
      return -1;
    }
    d.started = 1;
    if (d.oldCode == -1) return 0;
    buffer[0] = static_cast<std::uint8_t>(d.firstChar);
    n = 1;
  }
  if (d.decodeStack == nullptr) {
    LzwError = 0;
    return -1;
  }
  for (;;) {
    if (d.stackTop != d.stackSize) {
      std::uint32_t pending = d.stackSize - d.stackTop;
      std::uint32_t room = n < limit ? limit - n : 0;
      std::uint32_t take = pending < room ? pending : room;
      std::memcpy(buffer + n, d.decodeStack + d.stackTop, take);
      n += take;
      d.stackTop = static_cast<std::uint16_t>(d.stackTop + take);
      if (take < pending) return static_cast<int>(n);
      addEntry(d);
    }
    if (n < limit) {
      n = decodeRun(d, buffer, n, limit);
      if (d.stackTop != d.stackSize) continue;
    }
    std::uint32_t room = n < limit ? limit - n : 0;
    std::uint32_t stored = 0;
    switch (decodeNextCode(d, buffer + n, room, &stored)) {
      case DecodedEnd:
        return static_cast<int>(n);
      case DecodedInvalid:
        d.stackTop = d.stackSize;
        LzwError = 5;
        return -1;
      case DecodedDirect:
        n += stored;
        addEntry(d);
        break;
      case DecodedOnStack:
        break;
    }
  }
}

void closeDecoder() {
  LzwDecoder &d = lzwDecoder;
  if (d.decodeStack == nullptr) return;
  std::free(d.decodeStack);
  d.decodeStack = nullptr;
  releaseBlocks(d.suffixBlocks);
  releaseBlocks(d.prefixBlocks);
  releaseBlocks(d.linkBlocks);
  releaseBlocks(d.tailLowBlocks);
  releaseBlocks(d.tailHighBlocks);
}

int decoderTruncated() { return lzwDecoder.truncated; }
