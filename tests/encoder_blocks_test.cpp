// The compressor's output in blocks: the same streams as one byte at a
// time, whatever the input and its chunking, handed over in large blocks;
// a block sink that fails is reported at the call that handed the block
// over, or by finishEncoder at the latest, and the stream never finishes
// as a success after it.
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

// --- Sinks ---------------------------------------------------------------

std::string captured;
std::vector<int> blockSizes;
int failAtBlock = 0;      // the block sink fails on this call (from 1); 0 = never
int failWith = -1;        // what it answers then
int callInProgress = 0;   // the driver's call during which the sink runs
int failedDuringCall = 0; // the call during which it failed (0: none)

int captureBytes(int byte) {
  captured.push_back(static_cast<char>(byte));
  return 0;
}

int captureBlock(const std::uint8_t *bytes, int count) {
  blockSizes.push_back(count);
  if (failAtBlock != 0 && static_cast<int>(blockSizes.size()) >= failAtBlock) {
    if (failedDuringCall == 0) failedDuringCall = callInProgress;
    return failWith;
  }
  captured.append(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(count));
  return 0;
}

void resetSinks(int failAt = 0, int answer = -1) {
  captured.clear();
  blockSizes.clear();
  failAtBlock = failAt;
  failWith = answer;
  callInProgress = 0;
  failedDuringCall = 0;
}

// --- Inputs ----------------------------------------------------------------

struct Input {
  const char *name;
  std::string bytes;
};

std::vector<Input> inputs() {
  std::vector<Input> all;
  all.push_back({"one byte", "x"});
  all.push_back({"three equal bytes", "aaa"});
  all.push_back({"random 4,950", randomBytes(4950, 256, 1)});
  all.push_back({"random 200,000", randomBytes(200000, 256, 2)});
  all.push_back({"four letters 150,000", randomBytes(150000, 4, 3)});
  all.push_back({"run of 100,000", std::string(100000, '\0')});
  std::string cycle;
  for (int i = 0; i < 60000; ++i) cycle.push_back("abcab"[i % 5]);
  all.push_back({"short cycle", cycle});
  all.push_back({"words", readFile(fixturePath("lzw/words.txt"))});
  all.push_back({"mixed", readFile(fixturePath("lzw/mixed.bin"))});
  return all;
}

// --- Driving the compressor ---------------------------------------------------

// Chunk sizes of compressBytes calls: 0 the largest, else 1 to `most`.
struct Chunking {
  const char *name;
  std::size_t most;
};
const Chunking chunkings[] = {{"largest calls", 0}, {"up to 300", 300}, {"one byte", 1}};

// Compresses `input` through the open encoder; returns finishEncoder's
// result, or -1 as soon as a call fails (after checking that every later
// call of the stream fails as well without asking the sink).
std::int32_t feed(const std::string &input, std::size_t most, std::mt19937 &random) {
  const auto *data = reinterpret_cast<const std::uint8_t *>(input.data());
  int call = 0;
  for (std::size_t done = 0; done < input.size();) {
    std::size_t n = most == 0 ? 65535 : 1 + random() % most;
    if (n > input.size() - done) n = input.size() - done;
    callInProgress = ++call;
    int r = compressBytes(data + done, static_cast<std::uint16_t>(n));
    if (r < 0) return -1;
    EXPECT_EQ(r, static_cast<int>(n));
    done += n;
  }
  callInProgress = -1;  // finishEncoder
  return finishEncoder();
}

// The stream of `input` through the block sink, from the writer group
// `group` (the bytes a cut group's padding comes from).
// `width` is the request; the width in force comes back in `inForce` (a
// request of 8 gives 8 and 9 by turns).
std::string blockStream(const std::string &input, std::int32_t expected, int width,
                        const Chunking &c, const std::uint8_t *group, std::int32_t *total,
                        int *inForce = nullptr) {
  std::mt19937 random(static_cast<unsigned>(input.size()));
  resetSinks();
  std::memcpy(lzwEncoder.outBuffer, group, sizeof lzwEncoder.outBuffer);
  int opened = openEncoderBlocks(captureBlock, expected, width);
  if (inForce != nullptr) *inForce = opened;
  *total = feed(input, c.most, random);
  return captured;
}

std::string byteStream(const std::string &input, std::int32_t expected, int width,
                       const std::uint8_t *group, int *inForce) {
  std::mt19937 random(1);
  resetSinks();
  std::memcpy(lzwEncoder.outBuffer, group, sizeof lzwEncoder.outBuffer);
  *inForce = openEncoder(captureBytes, expected, width);
  feed(input, 0, random);
  return captured;
}

// What the classic algorithm writes for the stream.
std::string modelStream(const std::string &input, std::int32_t expected, int inForce,
                        const std::uint8_t *group) {
  std::uint8_t modelGroup[16];
  std::memcpy(modelGroup, group, sizeof modelGroup);
  return encodermodel::compress(input, expected, inForce, modelGroup);
}

std::size_t firstDifference(const std::string &a, const std::string &b) {
  std::size_t i = 0;
  while (i < a.size() && i < b.size() && a[i] == b[i]) ++i;
  return i;
}

// --- Same streams ------------------------------------------------------------

// The width setting only falls within a process: one test per width.
class EncoderBlocks : public testing::TestWithParam<int> {};

TEST_P(EncoderBlocks, SameStreamsAsByteByByte) {
  ASSERT_TRUE(fixturesPresent());
  const int width = GetParam();
  ASSERT_EQ(openEncoder(captureBytes, 0, width), width);
  std::uint8_t group[16];
  for (int k = 0; k < 16; ++k) group[k] = static_cast<std::uint8_t>(0xA5 ^ (k * 29));
  for (const Input &in : inputs()) {
    const auto honest = static_cast<std::int32_t>(in.bytes.size());
    for (std::int32_t expected : {honest, 100, INT32_MAX}) {
      int inForce = 0;
      std::string bytewise = byteStream(in.bytes, expected, width, group, &inForce);
      std::string model = modelStream(in.bytes, expected, inForce, group);
      ASSERT_TRUE(bytewise == model) << in.name << ": the byte path differs at "
                                     << firstDifference(bytewise, model);
      for (const Chunking &c : chunkings) {
        std::int32_t total = 0;
        std::string got = blockStream(in.bytes, expected, width, c, group, &total, &inForce);
        model = modelStream(in.bytes, expected, inForce, group);
        ASSERT_EQ(got.size(), model.size()) << in.name << ", " << c.name << ", " << expected;
        ASSERT_TRUE(got == model) << in.name << ", " << c.name << ", announced " << expected
                                  << ": differs at " << firstDifference(got, model);
        EXPECT_EQ(total, static_cast<std::int32_t>(model.size())) << in.name << ", " << c.name;
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Widths, EncoderBlocks, testing::Values(16, 14, 12, 9, 8));

// Blocks are large: every one but the last is nearly the whole block, and
// the stream takes as few calls as its size allows.
TEST(EncoderBlockSizes, LargeBlocksAndTheRestAtTheEnd) {
  const Input cases[] = {
      {"random 200,000", randomBytes(200000, 256, 2)},
      {"words", readFile(fixturePath("lzw/words.txt"))},
      {"one byte", "x"},
  };
  const std::uint8_t group[16] = {};
  for (const Input &in : cases) {
    std::int32_t total = 0;
    std::string got =
        blockStream(in.bytes, static_cast<std::int32_t>(in.bytes.size()), 16, chunkings[1], group,
                    &total);
    ASSERT_EQ(total, static_cast<std::int32_t>(got.size())) << in.name;
    ASSERT_FALSE(blockSizes.empty()) << in.name;
    const std::size_t fewest = (got.size() + encoderBlockBytes - 1) / encoderBlockBytes;
    EXPECT_LE(blockSizes.size(), fewest + 1) << in.name;
    for (std::size_t b = 0; b + 1 < blockSizes.size(); ++b) {
      EXPECT_GT(blockSizes[b], encoderBlockBytes - 16) << in.name << ", block " << b;
      EXPECT_LE(blockSizes[b], encoderBlockBytes) << in.name << ", block " << b;
    }
    EXPECT_GE(blockSizes.back(), 1) << in.name;
  }
}

TEST(EncoderBlockSizes, WithoutDataTheHeaderGoesAtTheFinish) {
  resetSinks();
  openEncoderBlocks(captureBlock, 0, 16);
  EXPECT_EQ(compressBytes(nullptr, 0), 0);
  EXPECT_TRUE(blockSizes.empty()) << "nothing goes before the finish";
  EXPECT_EQ(finishEncoder(), 3);
  EXPECT_EQ(captured, std::string("\x1F\x9D\x90", 3));
  EXPECT_EQ(blockSizes.size(), 1u);
}

// --- Failing sinks -------------------------------------------------------------

struct Failure {
  const char *name;
  const char *input;  // "random" or "aaa"
  int failAt;         // 1 the first call, 0 the last, -2 a middle one
  int answer;         // what the sink answers when it fails
};

const Failure failures[] = {
    {"first of many", "random", 1, -1},
    {"a middle one", "random", -2, -1},
    {"the last of many", "random", 0, -1},
    {"the only one", "aaa", 1, -1},
    {"first, answering 1", "random", 1, 1},
    {"the last, answering 2", "random", 0, 2},
};

TEST(EncoderBlockSink, FailuresAreReportedAndNothingSucceeds) {
  const std::string random = randomBytes(200000, 256, 9);
  std::mt19937 chunks(4);
  for (const Failure &f : failures) {
    const std::string input = std::strcmp(f.input, "aaa") == 0 ? "aaa" : random;
    const auto announced = static_cast<std::int32_t>(input.size());
    const std::uint8_t group[16] = {};
    std::int32_t total = 0;
    const std::string full = blockStream(input, announced, 16, chunkings[0], group, &total);
    const int calls = static_cast<int>(blockSizes.size());
    int failAt = f.failAt == 0 ? calls : f.failAt == -2 ? calls / 2 : f.failAt;
    ASSERT_GE(failAt, 1) << f.name;

    LzwError = 0;
    resetSinks(failAt, f.answer);
    std::memcpy(lzwEncoder.outBuffer, group, sizeof group);
    openEncoderBlocks(captureBlock, announced, 16);
    EXPECT_EQ(feed(input, 0, chunks), -1) << f.name;
    EXPECT_EQ(LzwError, 9) << f.name;
    ASSERT_NE(failedDuringCall, 0) << f.name;
    // The call that handed the failing block over is the one that failed:
    // feed stopped at it.
    EXPECT_EQ(failedDuringCall, callInProgress) << f.name;
    if (failAt == calls) {
      EXPECT_EQ(failedDuringCall, -1) << f.name << ": the last block";
    }
    EXPECT_TRUE(full.compare(0, captured.size(), captured) == 0) << f.name;

    // The stream stays failed: nothing more goes to the sink.
    LzwError = 0;
    EXPECT_EQ(compressBytes(reinterpret_cast<const std::uint8_t *>("more"), 4), -1) << f.name;
    EXPECT_EQ(LzwError, 9) << f.name;
    LzwError = 0;
    EXPECT_EQ(finishEncoder(), -1) << f.name;
    EXPECT_EQ(LzwError, 9) << f.name;
    EXPECT_EQ(static_cast<int>(blockSizes.size()), failAt) << f.name << ": asked again";

    // The next stream starts afresh.
    std::string again = blockStream(input, announced, 16, chunkings[0], group, &total);
    EXPECT_TRUE(again == full) << f.name;
    EXPECT_EQ(total, static_cast<std::int32_t>(full.size())) << f.name;
  }
}

}  // namespace
