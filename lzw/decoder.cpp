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

// Bytes the last readDecoded call stored before the code it refused.
int storedBeforeError = 0;

}  // namespace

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

// Where code c's words of the piece table begin.  Its three words lie in
// one block for all but two codes in 8,192; the others are read and
// written word by word.
inline std::uint32_t *pieceWordsAt(const LzwDecoder &d, std::int32_t code) {
  std::int32_t word = code * kPieceWords;
  return d.pieceBlocks[blockOf(word)] + placeOf(word);
}

inline bool piecesInOneBlock(std::int32_t code) {
  return placeOf(code * kPieceWords) <= kTableBlockEntries - kPieceWords;
}

inline std::uint32_t &pieceWord(const LzwDecoder &d, std::int32_t word) {
  return d.pieceBlocks[blockOf(word)][placeOf(word)];
}

// The link and the tail of `code`.
inline std::uint32_t readPieces(const LzwDecoder &d, std::int32_t code, std::uint64_t *tail) {
  if (piecesInOneBlock(code)) [[likely]] {
    const std::uint32_t *w = pieceWordsAt(d, code);
    *tail = w[1] | (std::uint64_t{w[2]} << 32);
    return w[0];
  }
  std::int32_t word = code * kPieceWords;
  *tail = pieceWord(d, word + 1) | (std::uint64_t{pieceWord(d, word + 2)} << 32);
  return pieceWord(d, word);
}

inline void writePieces(const LzwDecoder &d, std::int32_t code, std::uint32_t link, std::uint64_t tail) {
  if (piecesInOneBlock(code)) [[likely]] {
    std::uint32_t *w = pieceWordsAt(d, code);
    w[0] = link;
    w[1] = static_cast<std::uint32_t>(tail);
    w[2] = static_cast<std::uint32_t>(tail >> 32);
    return;
  }
  std::int32_t word = code * kPieceWords;
  pieceWord(d, word) = link;
  pieceWord(d, word + 1) = static_cast<std::uint32_t>(tail);
  pieceWord(d, word + 2) = static_cast<std::uint32_t>(tail >> 32);
}

LzwPieces loadPieces(const LzwDecoder &d, std::int32_t code) {
  std::uint64_t tail;
  std::uint32_t link = readPieces(d, code, &tail);
  return {link & 0xFFFF, link >> 16, tail};
}

void storePieces(LzwDecoder &d, std::int32_t code, const LzwPieces &pieces) {
  writePieces(d, code, linkOf(pieces), pieces.tail);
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
inline void copyPieces(const LzwDecoder &d, const LzwPieces &pieces, std::uint8_t *out) {
  std::uint32_t at = (pieces.length - 1u) & ~std::uint32_t{7};
  putPiece(out + at, pieces.tail);
  std::int32_t code = static_cast<std::int32_t>(pieces.head);
  while (at != 0) {
    at -= 8;
    std::uint64_t piece;
    code = static_cast<std::int32_t>(readPieces(d, code, &piece) >> 16);
    putPiece(out + at, piece);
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
  copyPieces(d, *pieces, out);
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

// The code at bit `offset` of the current group.
inline std::int32_t codeAtBit(const LzwDecoder &d, int offset, std::uint32_t mask) {
  return static_cast<std::int32_t>((bitsAt(d.codeBuffer + (offset >> 3)) >> (offset & 7)) & mask);
}

// The state of the hot loop, in locals so that it can stay in registers:
// stores into the caller's buffer cannot touch a local.
struct Run {
  int offset;
  int width;
  int bitLimit;
  std::int32_t maxCode;
  std::int32_t freeEntry;
  std::int32_t oldCode;
  std::uint32_t oldLink;  // oldCode's length | code before its tail << 16
  std::uint64_t oldTail;
  std::uint32_t firstChar;
  std::uint8_t *out;         // where the next string goes
  std::uint8_t *start;       // out when the run began
  const std::uint8_t *previousAtStart;  // oldCode's string then, when it lay whole in memory
};

// Where the codes of the current group stop, for the loop: at the group's
// end, or earlier where the width grows.
inline int stopOffset(const Run &r, std::int32_t maxMaxCode) {
  if (r.maxCode >= maxMaxCode) return r.bitLimit;
  std::int32_t byWidth = r.offset + r.width * (r.maxCode - r.freeEntry + 1);
  return byWidth < r.bitLimit ? static_cast<int>(byWidth) : r.bitLimit;
}

// A new group when the current one is used up or the width grows; false
// at the end of the input.
inline bool groupGoesOn(LzwDecoder &d, Run &r) {
  if (r.offset < r.bitLimit && r.freeEntry <= r.maxCode) return true;
  d.bitOffset = static_cast<std::int16_t>(r.offset);
  d.freeEntry = r.freeEntry;
  if (!startCodeGroup(d)) return false;
  r.offset = 0;
  r.width = d.codeWidth;
  r.bitLimit = d.bitLimit;
  r.maxCode = d.maxCode;
  return true;
}

// Writes a string of more than one piece at `out` from its last piece
// back; returns its first byte.
std::uint32_t copyLongString(const LzwDecoder &d, std::uint32_t link, std::uint64_t tail,
                             std::uint8_t *out) {
  std::uint32_t at = ((link & 0xFFFF) - 1u) & ~std::uint32_t{7};
  putPiece(out + at, tail);
  std::int32_t code = static_cast<std::int32_t>(link >> 16);
  std::uint64_t piece = tail;
  while (at != 0) {
    at -= 8;
    code = static_cast<std::int32_t>(readPieces(d, code, &piece) >> 16);
    putPiece(out + at, piece);
  }
  return static_cast<std::uint32_t>(piece & 0xFF);
}

// Writes the string whose link and tail are given at `out` (up to 7 bytes
// past its end are overwritten too); returns its first byte.
inline std::uint32_t copyString(const LzwDecoder &d, std::uint32_t link, std::uint64_t tail,
                                std::uint8_t *out) {
  if ((link & 0xFFFF) <= 8) {
    putPiece(out, tail);
    return static_cast<std::uint32_t>(tail & 0xFF);
  }
  return copyLongString(d, link, tail, out);
}

// oldCode's string and its own first byte again (the code that this very
// step defines), written at `out`.
void copyRepeat(const LzwDecoder &d, const Run &r, std::uint8_t *out) {
  std::uint32_t length = r.oldLink & 0xFFFF;
  const std::uint8_t *previous = r.out != r.start ? r.out - length : r.previousAtStart;
  if (previous != nullptr)
    std::memmove(out, previous, length);
  else
    copyString(d, r.oldLink, r.oldTail, out);
  out[length] = out[0];
}

// Entry freeEntry: oldCode's string and the first byte of the one just
// delivered, in the dictionary and in pieces.  Returns its link; *tail
// gets its last piece.
inline std::uint32_t defineEntry(const LzwDecoder &d, const Run &r, std::uint64_t *tail) {
  std::uint32_t length = r.oldLink & 0xFFFF;
  std::uint32_t used = length & 7;
  std::uint64_t kept = used != 0 ? r.oldTail : 0;
  std::uint32_t head = used != 0 ? (r.oldLink & 0xFFFF0000u) : static_cast<std::uint32_t>(r.oldCode) << 16;
  std::uint32_t link = (length + 1) | head;
  std::uint64_t last = kept | (std::uint64_t{r.firstChar} << (8 * used));
  *tail = last;
  int block = blockOf(r.freeEntry);
  int place = placeOf(r.freeEntry);
  std::uint16_t *prefixes = d.prefixBlocks[block];
  std::uint8_t *suffixes = d.suffixBlocks[block];
  writePieces(d, r.freeEntry, link, last);
  prefixes[place] = static_cast<std::uint16_t>(r.oldCode);
  suffixes[place] = static_cast<std::uint8_t>(r.firstChar);
  return link;
}

inline LzwPieces piecesOfLink(std::uint32_t link, std::uint64_t tail) {
  return {link & 0xFFFF, link >> 16, tail};
}

void saveRun(LzwDecoder &d, const Run &r) {
  d.bitOffset = static_cast<std::int16_t>(r.offset);
  d.freeEntry = r.freeEntry;
  if (r.out == r.start) return;
  d.previousOnStack = 0;
  d.oldCode = r.oldCode;
  d.inCode = r.oldCode;
  d.firstChar = static_cast<std::uint16_t>(r.firstChar);
  d.oldPieces = piecesOfLink(r.oldLink, r.oldTail);
  d.inPieces = d.oldPieces;
}

// A string with no room in the buffer goes onto the stack; its entry waits
// until it has been delivered.
void stackString(LzwDecoder &d, const Run &r, std::int32_t code, bool repeat, std::uint32_t link,
                 std::uint64_t tail) {
  std::uint32_t length = repeat ? (r.oldLink & 0xFFFF) + 1 : link & 0xFFFF;
  std::uint8_t *out = d.decodeStack + d.stackSize - length;
  if (repeat)
    copyRepeat(d, r, out);
  else
    copyString(d, link, tail, out);
  saveRun(d, r);
  d.stackTop = static_cast<std::uint16_t>(d.stackSize - length);
  d.inCode = code;
  if (!repeat) d.inPieces = piecesOfLink(link, tail);
  d.firstChar = out[0];
  d.previousOnStack = 1;
}

Run startRun(const LzwDecoder &d, std::uint8_t *out) {
  Run r = {d.bitOffset, d.codeWidth, d.bitLimit, d.maxCode, d.freeEntry, d.oldCode,
           linkOf(d.oldPieces), d.oldPieces.tail, d.firstChar, out, out, nullptr};
  if (d.previousOnStack != 0) r.previousAtStart = d.decodeStack + d.stackSize - d.oldPieces.length;
  return r;
}

// The decoder's hot loop, for the common case: decoding by pieces with the
// stack empty, one code after another, straight into the buffer.  A clear
// code or a code that is not defined is left, untaken, to the general
// path; a string without room goes onto the stack.  Returns the new count
// of bytes in the buffer.
std::uint32_t decodeRun(LzwDecoder &d, std::uint8_t *buffer, std::uint32_t n, std::uint32_t limit) {
  if (d.byDictionary != 0 || d.clearPending > 0) return n;
  Run r = startRun(d, buffer + n);
  std::uint8_t *const end = buffer + limit;
  const std::int32_t maxMaxCode = d.maxMaxCode;
  const std::int32_t clearCode = d.blockMode != 0 ? 256 : -1;
  while (groupGoesOn(d, r)) {
    const std::uint32_t mask = (std::uint32_t{1} << r.width) - 1;
    const int stop = stopOffset(r, maxMaxCode);
    std::int32_t next = codeAtBit(d, r.offset, mask);
    do {
      std::int32_t code = next;
      int ahead = r.offset + r.width;
      if (ahead < stop) {
        next = codeAtBit(d, ahead, mask);
        const std::uint32_t *words = pieceWordsAt(d, next);
        __builtin_prefetch(words);
        __builtin_prefetch(words + kPieceWords - 1);
      }
      std::uint32_t link;
      std::uint64_t tail = 0;
      std::uint32_t length;
      bool repeat = code >= r.freeEntry;
      if (repeat || code == clearCode) {
        if (code != r.freeEntry || code >= maxMaxCode) goto done;
        link = 0;
        length = (r.oldLink & 0xFFFF) + 1;
      } else {
        link = readPieces(d, code, &tail);
        length = link & 0xFFFF;
      }
      if (static_cast<std::uint32_t>(end - r.out) < length + kStackSpare) {
        if (length > d.stackSize) goto done;
        r.offset += r.width;
        stackString(d, r, code, repeat, link, tail);
        return static_cast<std::uint32_t>(r.out - buffer);
      }
      r.offset += r.width;
      if (!repeat) {
        r.firstChar = copyString(d, link, tail, r.out);
      } else {
        copyRepeat(d, r, r.out);
        r.firstChar = r.out[0];
      }
      if (r.freeEntry < maxMaxCode) {
        std::uint64_t definedTail;
        std::uint32_t defined = defineEntry(d, r, &definedTail);
        if (repeat) {
          link = defined;
          tail = definedTail;
        }
        ++r.freeEntry;
      }
      r.out += length;
      r.oldCode = code;
      r.oldLink = link;
      r.oldTail = tail;
    } while (r.offset < stop);
  }
done:
  saveRun(d, r);
  return static_cast<std::uint32_t>(r.out - buffer);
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
  obtainBlocks(d.pieceBlocks, entries * kPieceWords, 4, false);
  return w;
}

// Widths below 8 are refused like those above 16: the 256 literals that
// every stream starts from would not all be codes of the stream.  At width
// 8 they are its only entries.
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
  if (d.maxBits < 8) {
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
  storedBeforeError = 0;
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
        storedBeforeError = static_cast<int>(n);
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
  releaseBlocks(d.pieceBlocks);
}

int decoderTruncated() { return lzwDecoder.truncated; }

int decoderStoredBeforeError() { return storedBeforeError; }
