// The decompressor on any stream: no access outside its tables, stack or
// the caller's buffer, every call within its count, and the same bytes
// whatever the counts when the stream holds no invalid code, equal to those
// of a plain byte-by-byte decoder kept here, whether the compressed bytes
// come one at a time or in blocks.  The first input byte is the header's
// flags byte, the second picks the small counts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "lzw/lzw.h"

using namespace zunpak;

namespace {

const std::uint8_t *streamBytes = nullptr;
std::size_t streamSize = 0;
std::size_t streamAt = 0;

int fuzzSource() { return streamAt < streamSize ? streamBytes[streamAt++] : -1; }

// The same bytes in blocks of all the sizes up to 200 in turn.
int nextBlock = 0;

int fuzzBlocks(std::uint8_t *buffer, int count) {
  std::size_t n = streamSize - streamAt;
  std::size_t most = static_cast<std::size_t>(1 + nextBlock++ % 200);
  if (n > most) n = most;
  if (n > static_cast<std::size_t>(count)) n = static_cast<std::size_t>(count);
  for (std::size_t i = 0; i < n; ++i) buffer[i] = streamBytes[streamAt++];
  return static_cast<int>(n);
}

// What decoderDamage said at the end of the last decodeAll.
LzwDamage lastDamage;

// The damage report agrees with the results: found when a call reported
// invalid data or the input was cut, within the input and the output.
void checkDamage(bool clean, std::size_t decoded) {
  LzwDamage w;
  int found = decoderDamage(&w);
  if (found != (w.kind != DamageNone ? 1 : 0)) std::abort();
  if ((!clean || decoderTruncated() != 0) && found == 0) std::abort();
  if (w.kind < DamageNone || w.kind >= kLzwDamageKinds) std::abort();
  if (found != 0 && (w.inputByte < 3 || w.inputByte > static_cast<std::int64_t>(streamSize) ||
                     w.outputByte < 0 || w.outputByte > static_cast<std::int64_t>(decoded)))
    std::abort();
  if (decoderDamage(nullptr) != found) std::abort();
  lastDamage = w;
}

bool sameDamage(const LzwDamage &a, const LzwDamage &b) {
  return a.kind == b.kind && a.inputByte == b.inputByte && a.outputByte == b.outputByte;
}

// Decodes the whole stream; false when a call reported invalid data.
// With `keepDamaged`, a call that reports invalid data adds the bytes it
// stored before the invalid code (decoderStoredBeforeError).
bool decodeAll(std::string &out, int smallCount, bool inBlocks = false, bool keepDamaged = false) {
  streamAt = 0;
  nextBlock = 0;
  if ((inBlocks ? openDecoderBlocks(fuzzBlocks) : openDecoder(fuzzSource)) != 0) {
    closeDecoder();
    return false;
  }
  bool clean = true;
  std::size_t decoded = 0;  // every byte the decoder has written so far
  std::vector<std::uint8_t> buffer(32767);
  for (int calls = 0; calls < 1000000; ++calls) {
    int count = smallCount > 0 ? 1 + (calls * 7 + smallCount) % smallCount : 32767;
    int n = readDecoded(buffer.data(), static_cast<std::int16_t>(count));
    if (n > count) std::abort();
    if (n < 0) {
      clean = false;
      decoded += static_cast<std::size_t>(decoderStoredBeforeError());
      if (keepDamaged)
        out.append(reinterpret_cast<const char *>(buffer.data()),
                   static_cast<std::size_t>(decoderStoredBeforeError()));
      continue;
    }
    decoded += static_cast<std::size_t>(n);
    out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(n));
    if (n < count) break;
  }
  checkDamage(clean, decoded);
  closeDecoder();
  return clean;
}


// A plain decoder over the whole stream: codes taken bit by bit, each
// string built on a stack from the prefix and suffix tables.  False at a
// code above the next free one.
struct Plain {
  const std::uint8_t *bytes;
  std::size_t size, at;
  int width, maxBits, offset, limit;
  long maxCode, maxMaxCode, freeEntry;
  bool clearPending;
  std::uint8_t group[16];
};

long plainCode(Plain &p) {
  if (p.clearPending || p.offset >= p.limit || p.freeEntry > p.maxCode) {
    if (p.freeEntry > p.maxCode) {
      ++p.width;
      p.maxCode = p.width == p.maxBits ? p.maxMaxCode : (1L << p.width) - 1;
    }
    if (p.clearPending) {
      p.width = 9;
      p.maxCode = 511;
      p.clearPending = false;
    }
    int got = 0;
    while (got < p.width && p.at < p.size) p.group[got++] = p.bytes[p.at++];
    if (got * 8 < p.width) {
      p.limit = 0;
      return -1;
    }
    p.offset = 0;
    p.limit = 8 * got - (p.width - 1);
  }
  long code = 0;
  for (int b = 0; b < p.width; ++b)
    code |= static_cast<long>((p.group[(p.offset + b) / 8] >> ((p.offset + b) % 8)) & 1) << b;
  p.offset += p.width;
  return code;
}

// With `goOn`, a refused code is dropped and decoding goes on with the next
// one, the previous code kept.  Refused: a code above the next free one
// (the next free one is the previous string and its first byte, whether
// or not an entry can still be added), and a string longer than the
// decoder's stack, one byte more than the codes the width allows, two at
// width 8 (only a dictionary tied into a loop has one).
bool plainDecode(const std::uint8_t *stream, std::size_t size, std::string &out, bool goOn = false) {
  int flags = stream[2];
  int served = (flags & 0x1F) > 16 ? 16 : flags & 0x1F;
  std::size_t stackLimit = (std::size_t{1} << served) - 255;
  if (stackLimit < 2) stackLimit = 2;  // width 8: a literal and its byte again
  bool clean = true;
  Plain p = {stream + 3, size - 3, 0, 9, flags & 0x1F, 0, 0, 511, 1L << (flags & 0x1F), 0, false, {}};
  bool blockMode = (flags & 0x80) != 0;
  p.freeEntry = blockMode ? 257 : 256;
  std::vector<std::uint16_t> prefix(69001, 0);
  std::vector<std::uint8_t> suffix(65536, 0);
  for (int c = 0; c < 256; ++c) suffix[c] = static_cast<std::uint8_t>(c);
  long oldCode = plainCode(p);
  if (oldCode < 0) return true;
  std::uint8_t firstChar = static_cast<std::uint8_t>(oldCode);
  out.push_back(static_cast<char>(firstChar));
  std::string stack;
  for (;;) {
    long code = plainCode(p);
    if (code < 0) return clean;
    if (code == 256 && blockMode) {
      for (int c = 0; c < 256; ++c) prefix[c] = 0;
      p.clearPending = true;
      p.freeEntry = 256;
      code = plainCode(p);
      if (code < 0) return clean;
    }
    long inCode = code;
    stack.clear();
    bool refused = false;
    if (code >= p.freeEntry) {
      refused = code > p.freeEntry;
      stack.push_back(static_cast<char>(firstChar));
      code = oldCode;
    }
    for (; !refused && code >= 256; code = prefix[code]) {
      stack.push_back(static_cast<char>(suffix[code]));
      refused = stack.size() >= stackLimit;
    }
    if (refused) {
      if (!goOn) return false;
      clean = false;
      continue;
    }
    firstChar = suffix[code];
    stack.push_back(static_cast<char>(firstChar));
    out.append(stack.rbegin(), stack.rend());
    if (p.freeEntry < p.maxMaxCode) {
      prefix[p.freeEntry] = static_cast<std::uint16_t>(oldCode);
      suffix[p.freeEntry] = firstChar;
      ++p.freeEntry;
    }
    oldCode = inCode;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 2) return 0;
  std::vector<std::uint8_t> stream = {0x1F, 0x9D, data[0]};
  stream.insert(stream.end(), data + 2, data + size);
  streamBytes = stream.data();
  streamSize = stream.size();
  std::string large;
  std::string small;
  bool cleanLarge = decodeAll(large, 0);
  LzwDamage damageLarge = lastDamage;
  bool cleanSmall = decodeAll(small, 1 + data[1] % 64);
  if (cleanLarge && cleanSmall && large != small) std::abort();
  // The damage found does not depend on the counts or the kind of source.
  if (!sameDamage(lastDamage, damageLarge)) std::abort();
  std::string blocks;
  bool cleanBlocks = decodeAll(blocks, 1 + data[1] % 64, true);
  if (cleanBlocks != cleanSmall || (cleanSmall && blocks != small)) std::abort();
  if (!sameDamage(lastDamage, damageLarge)) std::abort();
  std::string plain;
  int maxBits = data[0] & 0x1F;
  if (cleanLarge && maxBits >= 8 && maxBits <= 16 && plainDecode(stream.data(), stream.size(), plain) &&
      plain != large)
    std::abort();
  // Damaged or not, the bytes of every code the decoder takes, those before
  // an invalid code included, are the plain decoder's.
  if (maxBits >= 8 && maxBits <= 16) {
    std::string ours;
    std::string plainWhole;
    decodeAll(ours, 0, true, true);
    plainDecode(stream.data(), stream.size(), plainWhole, true);
    if (ours != plainWhole) std::abort();
  }
  return 0;
}
