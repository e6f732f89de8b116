// The .Z stream format: header, error texts and code packing, shared by both
// directions.
#include "lzw/lzw.h"

#include "lzw/decoder_state.h"
#include "lzw/encoder_state.h"

std::int16_t LzwError = 0;

const char *const lzwErrorMessages[11] = {
    "uninitialized zip processing",
    "not enough memory",
    "bad magic header",
    "reserved field or compression method",
    "EOF while processing header",
    "Invalid compressed data",
    "More data to process at close",
    "uncompressed size differs from recorded",
    "bad CRC",
    "write error",
    "generic/internal error",
};

// --- Reading side: readCodeBytes, nextCode ------------------------------

int readCodeBytes(std::uint8_t *buffer, int count) {
  ByteSource source = lzwDecoder.source;
  if (source == nullptr) return 0;
  int stored = 0;
  while (stored < count) {
    int byte = source();
    if (byte < 0) break;
    buffer[stored++] = static_cast<std::uint8_t>(byte);
  }
  return stored;
}

// Starts the next group: applies a pending width change or reset, then
// reads codeWidth bytes.  False at the end of the input.  A group that
// ended only because its bytes were used up and left 8 or more bits behind
// was cut inside a code; so was a last read too short for one code.
bool startCodeGroup(LzwDecoder &d) {
  bool usedUp = d.clearPending <= 0 && d.freeEntry <= d.maxCode;
  int leftover = d.groupBits - d.bitOffset;
  if (d.freeEntry > d.maxCode) {
    ++d.codeWidth;
    d.maxCode = d.codeWidth == d.maxBits ? d.maxMaxCode : (std::int32_t{1} << d.codeWidth) - 1;
  }
  if (d.clearPending > 0) {
    d.codeWidth = 9;
    d.maxCode = 511;
    d.clearPending = 0;
  }
  int stored = readCodeBytes(d.codeBuffer, d.codeWidth);
  if (stored * 8 < d.codeWidth) {
    if (stored > 0 || (usedUp && leftover >= 8)) d.truncated = 1;
    d.bitLimit = 0;
    d.groupBits = 0;
    return false;
  }
  d.bitOffset = 0;
  d.groupBits = static_cast<std::int16_t>(8 * stored);
  d.bitLimit = static_cast<std::int16_t>(8 * stored - (d.codeWidth - 1));
  return true;
}

std::int32_t nextCode() {
  LzwDecoder &d = lzwDecoder;
  if (d.clearPending > 0 || d.bitOffset >= d.bitLimit || d.freeEntry > d.maxCode) {
    if (!startCodeGroup(d)) return -1;
  }
  return codeAtOffset(d);
}

// --- Writing side: putCode, putBytes ------------------------------------

namespace {

// The group ends after this code: the width grows, or returns to 9 after a
// clear code.
void nextGroupWidth() {
  LzwEncoder &e = lzwEncoder;
  if (e.clearPending != 0) {
    e.codeWidth = 9;
    e.maxCode = 511;
    e.clearPending = 0;
    return;
  }
  ++e.codeWidth;
  e.maxCode = e.codeWidth == e.maxBits ? e.maxMaxCode : (std::int32_t{1} << e.codeWidth) - 1;
}

}  // namespace

int putCode(std::int32_t code) {
  LzwEncoder &e = lzwEncoder;
  storeCodeBits(e, static_cast<std::uint32_t>(code));
  e.bitOffset = static_cast<std::int16_t>(e.bitOffset + e.codeWidth);
  if (e.bitOffset == 8 * e.codeWidth && putBytes(e.outBuffer, e.codeWidth) < 0) return -1;
  if (e.freeEntry > e.maxCode || e.clearPending > 0) {
    // A cut group still goes out whole, padding included.
    if (e.bitOffset > 0 && putBytes(e.outBuffer, e.codeWidth) < 0) return -1;
    nextGroupWidth();
  }
  return 0;
}

int handOverBlock() {
  LzwEncoder &e = lzwEncoder;
  if (e.blockFailed != 0) return -1;
  int count = e.blockFill;
  e.blockFill = 0;
  if (count > 0 && e.blockSink(e.block, count) != 0) {
    e.blockFailed = 1;
    return -1;
  }
  return 0;
}

namespace {

// putBytes to a block sink: the bytes join the block, which is handed over
// first when they do not fit (so a group is never split between blocks).
int appendToBlock(LzwEncoder &e, const std::uint8_t *bytes, int count) {
  if (e.blockFailed != 0) return -1;
  while (count > 0) {
    if (count > encoderBlockBytes - e.blockFill && handOverBlock() < 0) return -1;
    int room = encoderBlockBytes - e.blockFill;
    int n = count < room ? count : room;
    std::memcpy(e.block + e.blockFill, bytes, static_cast<std::size_t>(n));
    e.blockFill += n;
    bytes += n;
    count -= n;
  }
  return 0;
}

}  // namespace

int putBytes(const std::uint8_t *bytes, int count) {
  LzwEncoder &e = lzwEncoder;
  e.bitOffset = 0;
  e.bytesOut += static_cast<std::uint32_t>(count);
  if (e.blockSink != nullptr) return appendToBlock(e, bytes, count);
  ByteSink sink = e.sink;
  for (int k = 0; k < count; ++k) {
    if (sink(bytes[k]) == -1) return -1;
  }
  return 0;
}

int flushLastGroup() {
  LzwEncoder &e = lzwEncoder;
  return putBytes(e.outBuffer, (e.bitOffset + 7) / 8);
}
