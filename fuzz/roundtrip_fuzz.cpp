// The compressor and the decompressor together: any bytes, any width from
// 9 to 16, any announced size and any chunking compress into a stream that
// decodes back to those bytes.  The input is
//
//   settings (1 byte): bits 0-2 width - 9; bits 3-4 the announced size
//                      (0 true, 1 none, 2 drawn, 3 far too large);
//                      bits 5-7 repeats - 1 (the data is taken 1-8 times,
//                      each copy varied, so that small inputs fill the
//                      narrow dictionaries and meet their ratio checks)
//   seed (4 bytes):    chunk sizes and the drawn size
//   data:              the rest
//
// The stream must be byte for byte the one the plain model of the classic
// algorithm writes (tests/encodermodel.h).  For one input in four (seed
// bits 0-1 both 0) a second pass gives the same input to a sink that fails
// after a drawn number of bytes: the compressor must say so with -1 and
// LzwError 9, and what the sink took must be the start of the full stream.
// For one input in two (seed bit 2 set) both passes go through a block
// sink instead of a byte sink; once that has failed, every later call of
// the stream must fail too, without handing it anything more.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "../tests/encodermodel.h"
#include "lzw/encoder_state.h"
#include "lzw/lzw.h"

using namespace zunpak;

namespace {

void fail() { std::abort(); }

std::vector<std::uint8_t> sunk;
std::size_t sinkLimit = SIZE_MAX;  // bytes the sink takes before failing
bool sinkFailed = false;
std::uint8_t groupAtStart[16];  // the writer's group bytes as a stream starts

int collect(int byte) {
  if (byte < 0 || byte > 255) fail();
  if (sunk.size() >= sinkLimit) {
    sinkFailed = true;
    return -1;
  }
  sunk.push_back(static_cast<std::uint8_t>(byte));
  return 0;
}

// The block sink: takes a whole block or, past the limit, what fits of it
// (as a short write would) and fails.
int collectBlock(const std::uint8_t *bytes, int count) {
  if (count < 1 || count > encoderBlockBytes || sinkFailed) fail();
  std::size_t room = sinkLimit - sunk.size();
  std::size_t n = static_cast<std::size_t>(count);
  if (n > room) {
    sunk.insert(sunk.end(), bytes, bytes + room);
    sinkFailed = true;
    return -1;
  }
  sunk.insert(sunk.end(), bytes, bytes + n);
  return 0;
}

bool useBlocks = false;

// After a block sink failed, the stream stays failed.
void expectStaysFailed(const std::vector<std::uint8_t> &input) {
  if (!useBlocks) return;
  std::size_t taken = sunk.size();
  LzwError = 0;
  std::uint16_t n = static_cast<std::uint16_t>(input.size() > 9 ? 9 : input.size());
  if (compressBytes(input.data(), n) != -1 || LzwError != 9) fail();
  LzwError = 0;
  if (finishEncoder() != -1 || LzwError != 9 || sunk.size() != taken) fail();
}

const std::uint8_t *sourceBytes = nullptr;
std::size_t sourceSize = 0;
std::size_t sourceAt = 0;

int readStreamByte() {
  if (sourceAt >= sourceSize) return -1;
  return sourceBytes[sourceAt++];
}

std::uint32_t nextRandom(std::uint32_t &state) {
  state ^= state << 13;
  state ^= state >> 17;
  state ^= state << 5;
  return state;
}

// Chunk sizes from 0 to 65,535, mostly small, sometimes whole.
std::uint16_t chunkSize(std::uint32_t &state, std::size_t left) {
  std::uint32_t r = nextRandom(state);
  std::size_t size;
  switch (r & 3) {
    case 0: size = (r >> 2) % 4; break;
    case 1: size = (r >> 2) % 300; break;
    case 2: size = (r >> 2) % 65536; break;
    default: size = left; break;
  }
  if (size > left) size = left;
  if (size > 65535) size = 65535;
  return static_cast<std::uint16_t>(size);
}

std::int32_t announcedSize(int mode, std::size_t actual, std::uint32_t seed) {
  switch (mode) {
    case 0: return static_cast<std::int32_t>(actual);
    case 1: return 0;
    case 2: return static_cast<std::int32_t>(seed % 70000) - 1000;
    default: return INT32_MAX;
  }
}

// Compresses `input`; returns the finished size, or -1 when the sink
// failed (checked against what the sink said).
std::int32_t compress(const std::vector<std::uint8_t> &input, int width, std::int32_t announced,
                      std::uint32_t seed) {
  sunk.clear();
  sinkFailed = false;
  // The width setting only ever falls; every run starts from the full one.
  lzwEncoder.maxBits = 16;
  std::memcpy(groupAtStart, lzwEncoder.outBuffer, sizeof groupAtStart);
  int opened = useBlocks ? openEncoderBlocks(collectBlock, announced, width)
                         : openEncoder(collect, announced, width);
  if (opened != width) fail();
  std::uint32_t state = seed | 1;
  std::size_t at = 0;
  while (at < input.size()) {
    std::uint16_t n = chunkSize(state, input.size() - at);
    int r = compressBytes(input.data() + at, n);
    if (r == -1) {
      if (LzwError != 9 || !sinkFailed) fail();
      expectStaysFailed(input);
      closeEncoder();
      return -1;
    }
    if (r != n) fail();
    at += n;
  }
  std::int32_t total = finishEncoder();
  if (total == -1 && (LzwError != 9 || !sinkFailed)) fail();
  if (total == -1) expectStaysFailed(input);
  if (total != -1 && (sinkFailed || static_cast<std::size_t>(total) != sunk.size())) fail();
  closeEncoder();
  return total;
}

void expectDecodesTo(const std::vector<std::uint8_t> &stream, const std::vector<std::uint8_t> &input) {
  sourceBytes = stream.data();
  sourceSize = stream.size();
  sourceAt = 0;
  if (openDecoder(readStreamByte) != 0) fail();
  std::vector<std::uint8_t> out;
  static std::uint8_t buffer[32767];
  int n;
  do {
    n = readDecoded(buffer, sizeof buffer);
    if (n < 0) fail();
    out.insert(out.end(), buffer, buffer + n);
  } while (n == static_cast<int>(sizeof buffer));
  if (decoderTruncated() != 0 || sourceAt != sourceSize) fail();
  closeDecoder();
  if (out != input) fail();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  if (size < 5) return 0;
  int width = 9 + (data[0] & 7);
  int sizeMode = (data[0] >> 3) & 3;
  int repeats = 1 + (data[0] >> 5);
  std::uint32_t seed = data[1] | (std::uint32_t{data[2]} << 8) | (std::uint32_t{data[3]} << 16) |
                       (std::uint32_t{data[4]} << 24);
  std::vector<std::uint8_t> input;
  for (int copy = 0; copy < repeats; ++copy)
    for (std::size_t i = 5; i < size; ++i)
      input.push_back(static_cast<std::uint8_t>(data[i] ^ (copy * (seed >> 24))));
  std::int32_t announced = announcedSize(sizeMode, input.size(), seed);

  useBlocks = (seed & 4) != 0;
  sinkLimit = SIZE_MAX;
  std::int32_t total = compress(input, width, announced, seed);
  if (total < 3 || sunk[0] != 0x1F || sunk[1] != 0x9D || sunk[2] != (0x80 | width)) fail();
  std::vector<std::uint8_t> stream = sunk;
  std::string model = encodermodel::compress(std::string(input.begin(), input.end()), announced,
                                             width, groupAtStart);
  if (model.size() != stream.size() || std::memcmp(model.data(), stream.data(), stream.size()) != 0)
    fail();
  expectDecodesTo(stream, input);

  // The same input into a sink that fails part way.
  if ((seed & 3) != 0) return 0;
  sinkLimit = seed % (stream.size() + 1);
  std::int32_t cut = compress(input, width, announced, seed);
  if (cut != -1 && sinkLimit < stream.size()) fail();
  if (!sunk.empty() && std::memcmp(sunk.data(), stream.data(), sunk.size()) != 0) fail();
  return 0;
}
