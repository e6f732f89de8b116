// The decompressor: dictionary, decoding of codes into bytes, resumable
// delivery into caller buffers, and the decoder's memory.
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

inline std::uint16_t prefixOf(const LzwDecoder &d, std::int32_t code) {
  return d.prefixBlocks[code >> kTableBlockShift][code & kTableBlockMask];
}

inline std::uint8_t suffixOf(const LzwDecoder &d, std::int32_t code) {
  return d.suffixBlocks[code >> kTableBlockShift][code & kTableBlockMask];
}

void resetLiterals(LzwDecoder &d) {
  for (int code = 255; code >= 0; --code) {
    d.prefixBlocks[0][code] = 0;
    d.suffixBlocks[0][code] = static_cast<std::uint8_t>(code);
  }
}

// Puts the string of `code` on the stack, its first byte on top.  False
// when the code is not defined or its chain does not end within the
// stack (only a damaged stream does either).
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

// Takes the next code and decodes it onto the empty stack.  1 when it is
// there, 0 at the end of the stream, -1 on invalid data.
int decodeNextCode(LzwDecoder &d) {
  std::int32_t code = nextCode();
  if (code < 0) return 0;
  if (code == 256 && d.blockMode != 0) {
    for (int literal = 0; literal < 256; ++literal) d.prefixBlocks[0][literal] = 0;
    d.clearPending = 1;
    d.freeEntry = 256;
    code = nextCode();
    if (code == -1) return 0;
  }
  d.inCode = code;
  if (!pushString(d, code)) {
    d.stackTop = d.stackSize;
    return -1;
  }
  return 1;
}

// The step after a code's bytes have all been delivered.
void addEntry(LzwDecoder &d) {
  if (d.freeEntry < d.maxMaxCode) {
    d.prefixBlocks[d.freeEntry >> kTableBlockShift][d.freeEntry & kTableBlockMask] =
        static_cast<std::uint16_t>(d.oldCode);
    d.suffixBlocks[d.freeEntry >> kTableBlockShift][d.freeEntry & kTableBlockMask] =
        static_cast<std::uint8_t>(d.firstChar);
    ++d.freeEntry;
  }
  d.oldCode = d.inCode;
}

}  // namespace

// Tables that exist are kept.  An open that an out-of-memory stop cut
// short (the host resumed at its recovery point) leaves some blocks
// missing: those are obtained now, so no half-made table is ever used.
int allocDecoderTables(int width) {
  LzwDecoder &d = lzwDecoder;
  if (d.decodeStack == nullptr) {
    int w = width > 16 ? 16 : width;
    d.maxBitsSupported = static_cast<std::int16_t>(w);
    d.stackSize = stackSizeFor(w);
    d.decodeStack = static_cast<std::uint8_t *>(allocZeroedOrStop(d.stackSize));
    d.stackTop = d.stackSize;
  }
  int w = d.maxBitsSupported;
  std::int32_t suffixEntries = std::int32_t{1} << w;
  for (int b = 0; b * kTableBlockEntries < suffixEntries; ++b)
    if (d.suffixBlocks[b] == nullptr)
      d.suffixBlocks[b] = static_cast<std::uint8_t *>(allocZeroedOrStop(blockBytes(suffixEntries, b, 1)));
  std::int32_t prefixCount = prefixEntries(w);
  for (int b = 0; b * kTableBlockEntries < prefixCount; ++b)
    if (d.prefixBlocks[b] == nullptr)
      d.prefixBlocks[b] = static_cast<std::uint16_t *>(allocZeroedOrStop(blockBytes(prefixCount, b, 2)));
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
  return 0;
}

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
    if (d.stackTop == d.stackSize) {
      int got = decodeNextCode(d);
      if (got == 0) return static_cast<int>(n);
      if (got < 0) {
        LzwError = 5;
        return -1;
      }
    }
    std::uint32_t pending = d.stackSize - d.stackTop;
    std::uint32_t room = n < limit ? limit - n : 0;
    std::uint32_t take = pending < room ? pending : room;
    std::memcpy(buffer + n, d.decodeStack + d.stackTop, take);
    n += take;
    d.stackTop = static_cast<std::uint16_t>(d.stackTop + take);
    if (take < pending) return static_cast<int>(n);
    addEntry(d);
  }
}

void closeDecoder() {
  LzwDecoder &d = lzwDecoder;
  if (d.decodeStack == nullptr) return;
  std::free(d.decodeStack);
  d.decodeStack = nullptr;
  for (auto &block : d.suffixBlocks) {
    std::free(block);
    block = nullptr;
  }
  for (auto &block : d.prefixBlocks) {
    std::free(block);
    block = nullptr;
  }
}

int decoderTruncated() { return lzwDecoder.truncated; }
