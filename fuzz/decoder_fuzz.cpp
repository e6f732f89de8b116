// The decompressor on any bytes.  The input is
//
//   k (1 byte), then k 16-bit counts, then the compressed stream
//
// The stream is decoded twice: once through buffers of 32,767 bytes, once
// through buffers of the drawn counts in turn; and once more with those
// counts from a BlockSource, and once more through views of the
// decoder's window of those sizes (viewDecoded): each must give exactly
// what the buffers of the ByteSource gave.  All must report the same
// header result, the same number of errors, the same truncation and the
// same damage (decoderDamage, found for every error and cut), and
// deliver the same bytes: all of them when the stream holds no invalid
// code, and one a prefix of the other up to the first error otherwise
// (the bytes of a call that fails are not delivered, and which bytes share
// that call depends on the buffer sizes).  The tables are released after
// each run, so that a leak shows at once.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "lzw/lzw.h"

using namespace zunpak;

namespace {

const std::uint8_t *streamBytes = nullptr;
std::size_t streamSize = 0;
std::size_t streamAt = 0;

int readFuzzByte() {
  if (streamAt >= streamSize) return -1;
  return streamBytes[streamAt++];
}

// The same bytes as a BlockSource, at most blockLimit a call.
int blockLimit = 1;

int readFuzzBlock(std::uint8_t *buffer, int count) {
  if (count <= 0) std::abort();
  std::size_t n = streamSize - streamAt;
  if (n > static_cast<std::size_t>(count)) n = static_cast<std::size_t>(count);
  if (n > static_cast<std::size_t>(blockLimit)) n = static_cast<std::size_t>(blockLimit);
  std::memcpy(buffer, streamBytes + streamAt, n);
  streamAt += n;
  return static_cast<int>(n);
}

// Enough to show every fault: a crafted stream of a few kilobytes can
// expand to many megabytes, and the comparison needs no more than this.
const std::size_t outputCap = 1 << 16;

// A crafted stream can tie its dictionary into a loop; every code that
// meets the loop then walks a whole decode stack before it is refused.
// Both runs stop after this many refusals, which is enough to see that
// the decoder goes on soundly after one.
const int errorCap = 4;

struct DecodeRun {
  int opened = 0;
  std::vector<std::uint8_t> bytes;
  std::vector<int> results;   // of every readDecoded call
  std::vector<int> stored;    // decoderStoredBeforeError after each -1
  std::size_t beforeFirstError = 0;  // bytes delivered before the first -1
  int errors = 0;
  int truncated = 0;
  bool capped = false;
  LzwDamage damage{};  // decoderDamage at the end, when not capped
};

bool sameDamage(const LzwDamage &a, const LzwDamage &b) {
  return a.kind == b.kind && a.inputByte == b.inputByte && a.outputByte == b.outputByte;
}

void fail() { std::abort(); }

// Decodes the stream with calls of `counts` in turn: readDecoded into a
// buffer, or (`byViews`) viewDecoded, whose bytes are copied out.
DecodeRun decode(const std::vector<std::int16_t> &counts, bool inBlocks, bool byViews = false) {
  DecodeRun run;
  streamAt = 0;
  run.opened = inBlocks ? openDecoderBlocks(readFuzzBlock) : openDecoder(readFuzzByte);
  if (run.opened != 0) {
    if (run.opened != -1 && (run.opened < 8 || run.opened > 16)) fail();
    // A refused stream leaves nothing to read.
    std::uint8_t probe[4];
    if (readDecoded(probe, 4) != -1 || LzwError != 0) fail();
    closeDecoder();
    return run;
  }
  static std::uint8_t buffer[32768];
  std::size_t turn = 0;
  for (;;) {
    std::int16_t count = counts[turn++ % counts.size()];
    std::memset(buffer, 0xA5, static_cast<std::size_t>(count));
    int n;
    if (byViews) {
      const std::uint8_t *view = nullptr;
      n = viewDecoded(&view, count);
      int shown = n < 0 ? decoderStoredBeforeError() : n;
      if (shown > 0) std::memcpy(buffer, view, static_cast<std::size_t>(shown));
    } else {
      n = readDecoded(buffer, count);
    }
    if (n < -1 || n > count) fail();
    run.results.push_back(n);
    if (n == -1) {
      if (LzwError != 5) fail();
      int stored = decoderStoredBeforeError();
      if (stored < 0 || stored > count) fail();
      run.stored.push_back(stored);
      if (run.errors++ == 0) run.beforeFirstError = run.bytes.size();
      if (run.errors == errorCap) {
        run.capped = true;
        break;
      }
      continue;
    }
    run.bytes.insert(run.bytes.end(), buffer, buffer + n);
    if (n < count) break;
    if (run.bytes.size() >= outputCap) {
      run.capped = true;
      break;
    }
  }
  if (!run.capped) {
    // After its end a stream stays ended.
    std::uint8_t after[8];
    if (readDecoded(after, 8) != 0) fail();
    run.truncated = decoderTruncated();
    // Damage is reported for every invalid code and cut, at a place
    // within the input and the output.
    int found = decoderDamage(&run.damage);
    if (found != (run.damage.kind != DamageNone ? 1 : 0)) fail();
    if ((run.errors > 0 || run.truncated != 0) && found == 0) fail();
    if (run.damage.kind < DamageNone || run.damage.kind >= kLzwDamageKinds) fail();
    std::size_t decoded = run.bytes.size();
    for (int stored : run.stored) decoded += static_cast<std::size_t>(stored);
    if (found != 0 && (run.damage.inputByte < 3 || run.damage.inputByte > static_cast<std::int64_t>(streamSize) ||
                       run.damage.outputByte < 0 || run.damage.outputByte > static_cast<std::int64_t>(decoded)))
      fail();
  }
  if (run.errors == 0) run.beforeFirstError = run.bytes.size();
  closeDecoder();
  std::uint8_t closed[2];
  if (readDecoded(closed, 2) != -1) fail();
  return run;
}

bool prefixOfOther(const std::uint8_t *a, std::size_t na, const std::uint8_t *b, std::size_t nb) {
  std::size_t n = na < nb ? na : nb;
  return n == 0 || std::memcmp(a, b, n) == 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 1) return 0;
  std::size_t k = static_cast<std::size_t>(data[0] % 8) + 1;
  if (size < 1 + 2 * k) return 0;
  std::vector<std::int16_t> counts;
  for (std::size_t i = 0; i < k; ++i) {
    unsigned raw = data[1 + 2 * i] | (unsigned{data[2 + 2 * i]} << 8);
    counts.push_back(static_cast<std::int16_t>(raw % 32767 + 1));
  }
  streamBytes = data + 1 + 2 * k;
  streamSize = size - 1 - 2 * k;

  DecodeRun whole = decode({32767}, false);
  DecodeRun pieces = decode(counts, false);
  // Taken in blocks of any size, the stream gives exactly what it gives
  // byte by byte.
  blockLimit = 1 + counts[0] % 97;
  DecodeRun blocks = decode(counts, true);
  if (blocks.opened != pieces.opened || blocks.bytes != pieces.bytes ||
      blocks.results != pieces.results || blocks.stored != pieces.stored ||
      blocks.truncated != pieces.truncated || !sameDamage(blocks.damage, pieces.damage))
    fail();
  // Views of the same sizes hand out the same bytes with the same results
  // (the output stays far short of the window's ring, whose end alone
  // may cut a view short).
  DecodeRun views = decode(counts, false, true);
  if (views.opened != pieces.opened || views.bytes != pieces.bytes ||
      views.results != pieces.results || views.stored != pieces.stored ||
      views.truncated != pieces.truncated || !sameDamage(views.damage, pieces.damage))
    fail();
  if (whole.opened != pieces.opened) fail();
  if (whole.capped || pieces.capped) {
    if (!prefixOfOther(whole.bytes.data(), whole.beforeFirstError, pieces.bytes.data(),
                       pieces.beforeFirstError))
      fail();
    return 0;
  }
  if (whole.errors != pieces.errors || whole.truncated != pieces.truncated ||
      !sameDamage(whole.damage, pieces.damage))
    fail();
  if (whole.errors == 0) {
    if (whole.bytes != pieces.bytes) fail();
  } else if (!prefixOfOther(whole.bytes.data(), whole.beforeFirstError, pieces.bytes.data(),
                            pieces.beforeFirstError)) {
    fail();
  }
  return 0;
}
