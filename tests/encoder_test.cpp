// The compressor: reference streams byte for byte, the header and width
// setting, the hash-table ladder, sink failures, and the guards for
// streams without data or longer than announced.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lzw/encoder_state.h"
#include "lzw/lzw.h"
#include "testdirs.h"

namespace {

std::string captured;
long sinkCalls = 0;
long failAtCall = 0;  // the sink fails on this call (counted from 1); 0 = never

int captureSink(int byte) {
  ++sinkCalls;
  if (failAtCall != 0 && sinkCalls >= failAtCall) return -1;
  captured.push_back(static_cast<char>(byte));
  return 0;
}

void resetSink(long failAt = 0) {
  captured.clear();
  sinkCalls = 0;
  failAtCall = failAt;
}

// Compresses `input` in chunks whose sizes come from `nextChunk`; returns
// the stream, and finishEncoder's result in `total`.
template <typename ChunkFn>
std::string compressInChunks(const std::string &input, int width, ChunkFn nextChunk,
                             std::int32_t *total = nullptr) {
  resetSink();
  openEncoder(captureSink, static_cast<std::int32_t>(input.size()), width);
  const auto *data = reinterpret_cast<const std::uint8_t *>(input.data());
  std::size_t done = 0;
  while (done < input.size()) {
    std::size_t n = nextChunk();
    if (n > input.size() - done) n = input.size() - done;
    EXPECT_EQ(compressBytes(data + done, static_cast<std::uint16_t>(n)), static_cast<int>(n));
    done += n;
  }
  std::int32_t result = finishEncoder();
  if (total != nullptr) *total = result;
  return captured;
}

std::string compressWhole(const std::string &input, int width = 16) {
  return compressInChunks(input, width, [] { return std::size_t{65535}; });
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

// --- Reference streams ---------------------------------------------------

struct Reference {
  const char *input;
  const char *stream;
  int width;
};

const Reference references[] = {
    {"lzw/words.txt", "lzw/words.b9.Z", 9},    {"lzw/words.txt", "lzw/words.b10.Z", 10},
    {"lzw/words.txt", "lzw/words.b11.Z", 11},  {"lzw/words.txt", "lzw/words.b12.Z", 12},
    {"lzw/words.txt", "lzw/words.b13.Z", 13},  {"lzw/words.txt", "lzw/words.b14.Z", 14},
    {"lzw/words.txt", "lzw/words.b15.Z", 15},  {"lzw/words.txt", "lzw/words.b16.Z", 16},
    {"lzw/mixed.bin", "lzw/mixed.b12.Z", 12},  {"lzw/mixed.bin", "lzw/mixed.b16.Z", 16},
};

// The first differing offset, for a readable failure.
std::size_t firstDifference(const std::string &a, const std::string &b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// maxBits only ever goes down within a process, so every stream is a test
// of its own (each test runs in a fresh process).
class EncoderReference : public testing::TestWithParam<Reference> {};

TEST_P(EncoderReference, ByteForByteWhateverTheChunks) {
  if (!fixturesPresent()) GTEST_SKIP() << "no reference data";
  const Reference &ref = GetParam();
  std::string input = readFile(fixturePath(ref.input));
  std::string expected = readFile(fixturePath(ref.stream));
  std::mt19937 random(ref.width);
  std::uniform_int_distribution<std::size_t> anySize(1, 65535), smallSize(1, 40);
  struct Chunking {
    const char *name;
    std::function<std::size_t()> next;
  } chunkings[] = {
      {"largest calls", [] { return std::size_t{65535}; }},
      {"one byte a call", [] { return std::size_t{1}; }},
      {"random sizes", [&] { return anySize(random); }},
      {"small random sizes", [&] { return smallSize(random); }},
  };
  for (const Chunking &c : chunkings) {
    std::int32_t total = 0;
    std::string got = compressInChunks(input, ref.width, c.next, &total);
    EXPECT_EQ(got.size(), expected.size()) << c.name;
    EXPECT_TRUE(got == expected) << c.name << ": differs at " << firstDifference(got, expected);
    EXPECT_EQ(total, static_cast<std::int32_t>(expected.size())) << c.name;
  }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, EncoderReference, testing::ValuesIn(references),
                         [](const testing::TestParamInfo<Reference> &param) {
                           std::string name = param.param.stream + 4;  // past "lzw/"
                           return name.substr(0, name.find(".Z")).replace(name.find('.'), 1, "_");
                         });

}  // namespace
