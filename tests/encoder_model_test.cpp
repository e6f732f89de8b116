// The compressor against the plain model of the classic algorithm
// (encodermodel.h): the same bytes for every input, announced size, width
// and chunking, including streams that bring more than they announced.
#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "encodermodel.h"
#include "lzw/encoder_state.h"
#include "lzw/lzw.h"
#include "testdirs.h"

using namespace zunpak;

namespace {

std::string captured;

int captureSink(int byte) {
  captured.push_back(static_cast<char>(byte));
  return 0;
}

std::mt19937 random(24122026);

std::string randomBytes(std::size_t n, int alphabet) {
  std::string s(n, '\0');
  for (char &c : s) c = static_cast<char>(random() % static_cast<unsigned>(alphabet));
  return s;
}

struct Input {
  const char *name;
  std::string bytes;
};

std::vector<Input> inputs() {
  std::vector<Input> all;
  all.push_back({"one byte", "x"});
  all.push_back({"random 4,950", randomBytes(4950, 256)});
  all.push_back({"random 30,000", randomBytes(30000, 256)});
  all.push_back({"random 200,000", randomBytes(200000, 256)});
  all.push_back({"four letters 150,000", randomBytes(150000, 4)});
  all.push_back({"run of 100,000", std::string(100000, '\0')});
  std::string cycle;
  for (int i = 0; i < 60000; ++i) cycle.push_back(static_cast<char>("abcab"[i % 5]));
  all.push_back({"short cycle", cycle});
  // Runs of zeros between bursts of noise, as in binaries.
  std::string gaps;
  while (gaps.size() < 300000) {
    gaps += std::string(random() % 3000, '\0');
    gaps += randomBytes(random() % 800, 256);
  }
  all.push_back({"runs and noise", gaps});
  if (fixturesPresent()) {
    all.push_back({"words", readFile(fixturePath("lzw/words.txt"))});
    all.push_back({"mixed", readFile(fixturePath("lzw/mixed.bin"))});
  }
  return all;
}

std::string compressInChunks(const std::string &input, std::int32_t expected, int width,
                             std::size_t chunkMost) {
  captured.clear();
  openEncoder(captureSink, expected, width);
  const auto *data = reinterpret_cast<const std::uint8_t *>(input.data());
  for (std::size_t done = 0; done < input.size();) {
    std::size_t n = chunkMost == 0 ? 65535 : 1 + random() % chunkMost;
    if (n > input.size() - done) n = input.size() - done;
    EXPECT_EQ(compressBytes(data + done, static_cast<std::uint16_t>(n)), static_cast<int>(n));
    done += n;
  }
  std::int32_t total = finishEncoder();
  EXPECT_EQ(total, static_cast<std::int32_t>(captured.size()));
  return captured;
}

std::size_t firstDifference(const std::string &a, const std::string &b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// Every input with every announced size (true, far too small, small, none,
// the largest) at `width`, in whole and in small random chunks.
void expectModelStreams(int width) {
  for (const Input &in : inputs()) {
    const std::int32_t honest = static_cast<std::int32_t>(in.bytes.size());
    for (std::int32_t expected : {honest, 100, 5000, -1, INT32_MAX}) {
      for (std::size_t chunkMost : {std::size_t{0}, std::size_t{300}}) {
        std::uint8_t group[16];
        std::memcpy(group, lzwEncoder.outBuffer, sizeof group);
        std::string got = compressInChunks(in.bytes, expected, width, chunkMost);
        std::string want = encodermodel::compress(in.bytes, expected, encoderMaxBits(), group);
        ASSERT_EQ(got.size(), want.size()) << in.name << ", announced " << expected;
        ASSERT_TRUE(got == want) << in.name << ", announced " << expected << ", width " << width
                                 << ": differs at " << firstDifference(got, want);
      }
    }
  }
}

// The width setting only falls within a process: one test per width.
class EncoderModel : public testing::TestWithParam<int> {};

TEST_P(EncoderModel, SameBytesAsTheClassicAlgorithm) {
  ASSERT_EQ(openEncoder(captureSink, 0, GetParam()), GetParam());
  finishEncoder();
  expectModelStreams(GetParam());
}

INSTANTIATE_TEST_SUITE_P(Widths, EncoderModel, testing::Values(16, 15, 14, 13, 12, 11, 10, 9, 8));

}  // namespace
