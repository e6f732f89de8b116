// Compressor and decompressor together: whatever goes in, in whatever
// chunks, comes back out in whatever counts, at every width.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <random>
#include <string>

#include "lzw/encoder_state.h"
#include "lzw/lzw.h"
#include "testdirs.h"

using namespace zunpak;

namespace {

std::string stream;
std::size_t streamAt = 0;

int collect(int byte) {
  stream.push_back(static_cast<char>(byte));
  return 0;
}

int replay() {
  if (streamAt >= stream.size()) return -1;
  return static_cast<unsigned char>(stream[streamAt++]);
}

std::mt19937 random(20261222);

std::size_t randomUpTo(std::size_t most) {
  return std::uniform_int_distribution<std::size_t>(1, most)(random);
}

// Compresses in random chunks of at most `chunkMost` bytes.
void compress(const std::string &input, int width, std::size_t chunkMost,
              std::int32_t expected = -2) {
  stream.clear();
  if (expected == -2) expected = static_cast<std::int32_t>(input.size());
  ASSERT_GT(openEncoder(collect, expected, width), 0);
  const auto *data = reinterpret_cast<const std::uint8_t *>(input.data());
  for (std::size_t done = 0; done < input.size();) {
    std::size_t n = std::min(randomUpTo(chunkMost), input.size() - done);
    ASSERT_EQ(compressBytes(data + done, static_cast<std::uint16_t>(n)), static_cast<int>(n));
    done += n;
  }
  std::int32_t total = finishEncoder();
  ASSERT_EQ(total, static_cast<std::int32_t>(stream.size()));
}

// Decodes the stream with random counts of at most `countMost`.
std::string decompress(std::int16_t countMost) {
  streamAt = 0;
  EXPECT_EQ(openDecoder(replay), 0);
  std::string out;
  std::uint8_t buffer[32767];
  for (;;) {
    auto count = static_cast<std::int16_t>(randomUpTo(static_cast<std::size_t>(countMost)));
    int n = readDecoded(buffer, count);
    EXPECT_GE(n, 0) << "LzwError " << LzwError;
    if (n <= 0) break;
    out.append(reinterpret_cast<char *>(buffer), static_cast<std::size_t>(n));
  }
  EXPECT_EQ(readDecoded(buffer, 100), 0);
  closeDecoder();
  return out;
}

struct Sample {
  const char *name;
  std::string bytes;
};

std::vector<Sample> samples() {
  std::vector<Sample> s;
  s.push_back({"one byte", "Q"});
  s.push_back({"two bytes", "QQ"});
  s.push_back({"run of 300,000", std::string(300000, 'x')});
  std::string pattern;
  for (int i = 0; i < 70000; ++i) pattern.push_back(static_cast<char>((i * 7) % 13 + 'a'));
  s.push_back({"short cycle", pattern});
  s.push_back({"random 100,000", randomBytes(100000, 256, 5)});
  std::string alphabet = randomBytes(60000, 256, 6);
  for (char &c : alphabet) c = static_cast<char>('A' + (c & 3));
  s.push_back({"four letters", alphabet});
  // Long strings over several window lengths of output, so that some of
  // them lie across the end of the decoder's ring and are copied again.
  std::string block = randomBytes(2900, 256, 7);
  std::string repeats;
  for (int i = 0; repeats.size() < 3500000; ++i) {
    block[static_cast<std::size_t>(i * 977) % block.size()] ^= 0x5A;
    repeats += block;
  }
  s.push_back({"long repeats", repeats});
  if (fixturesPresent()) {
    s.push_back({"text", readFile(fixturePath("lzw/words.txt"))});
    // Text, random, text: fills the dictionary and clears it at ratio checks.
    s.push_back({"mixed", readFile(fixturePath("lzw/mixed.bin"))});
  }
  return s;
}

// Widths only go down within a process, so they are visited from 16 down.
TEST(RoundTrip, EverySampleAtEveryWidth) {
  std::vector<Sample> all = samples();
  for (int width = 16; width >= 9; --width) {
    for (const Sample &sample : all) {
      compress(sample.bytes, width, 65535);
      std::string back = decompress(32767);
      EXPECT_EQ(back.size(), sample.bytes.size()) << sample.name << ", width " << width;
      EXPECT_TRUE(back == sample.bytes) << sample.name << ", width " << width;
    }
  }
}

TEST(RoundTrip, SmallChunksAndSmallCounts) {
  for (const Sample &sample : samples()) {
    compress(sample.bytes, 16, 17);
    std::string back = decompress(23);
    EXPECT_TRUE(back == sample.bytes) << sample.name;
  }
}

TEST(RoundTrip, NoDataReadsAsAnEmptyStream) {
  compress("", 16, 1);
  EXPECT_EQ(stream.size(), 3u);
  EXPECT_EQ(decompress(100), "");
}

// Far more than announced: the small table it was given is cleared before
// it fills, and the stream still decodes.
TEST(RoundTrip, MoreThanAnnounced) {
  std::string input = randomBytes(200000, 256, 8);
  input += std::string(100000, 'z');
  for (std::int32_t expected : {-1, 0, 100, 5000, 40000}) {
    compress(input, 16, 65535, expected);
    EXPECT_TRUE(decompress(32767) == input) << expected;
  }
}

// Past 2 GB (and 4 GB) of input the counters must neither overflow nor stop
// the ratio checks from working; the stream still decodes.  The counters
// are set forward instead of feeding gigabytes.
TEST(RoundTrip, CountsPastTwoAndFourGigabytes) {
  std::string input =
      randomBytes(150000, 256, 11) + std::string(300000, 'k') + randomBytes(150000, 256, 12);
  for (std::uint32_t start : {0x7FFF0000u, 0xFFFF0000u}) {
    stream.clear();
    openEncoder(collect, INT32_MAX, 16);
    lzwEncoder.inCount = start;
    lzwEncoder.checkpoint = start + 10000;
    const auto *data = reinterpret_cast<const std::uint8_t *>(input.data());
    for (std::size_t done = 0; done < input.size(); done += 50000)
      ASSERT_EQ(compressBytes(data + done, 50000), 50000);
    ASSERT_GT(finishEncoder(), 0);
    EXPECT_TRUE(decompress(32767) == input) << start;
  }
}

}  // namespace
