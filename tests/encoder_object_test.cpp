// The compressor as objects (lzw/stream.h): each Encoder writes the
// bytes of the engine's global compressor, also from two threads at once
// and with two streams interleaved in one thread; a table source with
// nothing to give and a failing sink are errors the caller gets back.
// And the seeded string hash: whatever the seed, the same stream.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "lzw/encoder_state.h"
#include "lzw/lzw.h"
#include "lzw/stream.h"
#include "testdirs.h"

using namespace zunpak;

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes toBytes(const std::string &s) { return Bytes(s.begin(), s.end()); }

Bytes globalOut;
int collectGlobal(const std::uint8_t *bytes, int count) {
  globalOut.insert(globalOut.end(), bytes, bytes + count);
  return 0;
}

// The stream of the engine's own record, in calls of at most 65,535 bytes.
// The width setting of that record only falls, so the widths of one test
// go from the widest down.
Bytes globalStream(const Bytes &input, int width) {
  globalOut.clear();
  openEncoderBlocks(collectGlobal, static_cast<std::int32_t>(input.size()), width);
  for (std::size_t at = 0; at < input.size(); at += 65535) {
    std::size_t n = std::min<std::size_t>(65535, input.size() - at);
    EXPECT_EQ(compressBytes(input.data() + at, static_cast<std::uint16_t>(n)), static_cast<int>(n));
  }
  std::int32_t total = finishEncoder();  // the last block arrives in this call
  EXPECT_EQ(total, static_cast<std::int32_t>(globalOut.size()));
  return globalOut;
}

std::vector<Bytes> sampleInputs() {
  std::vector<Bytes> all;
  all.push_back(toBytes(randomBytes(300000, 256, 1)));  // past a dictionary clear
  all.push_back(toBytes(randomBytes(150000, 4, 2)));
  all.push_back(Bytes(200000, 0x41));
  all.push_back(toBytes(readFile(fixturePath("lzw/words.txt"))));
  all.push_back(toBytes(readFile(fixturePath("lzw/mixed.bin"))));
  all.push_back(Bytes{0x61});
  return all;
}

int appendTo(void *user, const std::uint8_t *bytes, std::size_t count) {
  auto &out = *static_cast<Bytes *>(user);
  out.insert(out.end(), bytes, bytes + count);
  return 0;
}

// One stream through an Encoder, written in pieces of random sizes.
Bytes objectStream(zunpak::Encoder &encoder, const Bytes &input, int width, unsigned seed) {
  Bytes out;
  EXPECT_EQ(encoder.open(appendTo, &out, static_cast<std::int64_t>(input.size()), width),
            width > 16 ? 16 : width);
  std::mt19937 random(seed);
  for (std::size_t at = 0; at < input.size();) {
    std::size_t n = std::min<std::size_t>(1 + random() % 100000, input.size() - at);
    EXPECT_EQ(encoder.write(input.data() + at, n), 0);
    at += n;
  }
  std::int64_t total = encoder.finish();  // the last block arrives in this call
  EXPECT_EQ(total, static_cast<std::int64_t>(out.size()));
  EXPECT_EQ(encoder.error(), 0);
  return out;
}

// --- The same bytes as the global path --------------------------------------

TEST(EncoderObject, OneShotAndStreamingGiveTheGlobalStreams) {
  ASSERT_TRUE(fixturesPresent());
  zunpak::Encoder reused;
  for (int width : {16, 13, 12, 9}) {
    for (const Bytes &input : sampleInputs()) {
      Bytes want = globalStream(input, width);
      Bytes oneShot;
      ASSERT_EQ(zunpak::compress(input.data(), input.size(), oneShot, width), 0);
      EXPECT_TRUE(oneShot == want) << input.size() << " bytes, width " << width;
      EXPECT_TRUE(objectStream(reused, input, width, 7) == want)
          << input.size() << " bytes, width " << width << ", reused object";
    }
  }
}

// The default width is zpack's, and the reference stream is zpack's.
TEST(EncoderObject, OneShotWritesTheReferenceStream) {
  ASSERT_TRUE(fixturesPresent());
  Bytes words = toBytes(readFile(fixturePath("lzw/words.txt")));
  Bytes out;
  ASSERT_EQ(zunpak::compress(words.data(), words.size(), out), 0);
  EXPECT_TRUE(out == toBytes(readFile(fixturePath("lzw/words.b16.Z"))));
  ASSERT_EQ(zunpak::compress(nullptr, 0, out), 0);
  EXPECT_EQ(out, (Bytes{0x1F, 0x9D, 0x90}));
}

// An object's width lasts one stream: a narrow stream, then a wide one,
// then a narrow one again, each as a fresh object writes it.
TEST(EncoderObject, EachOpenTakesItsOwnWidth) {
  Bytes input = toBytes(randomBytes(120000, 16, 3));
  zunpak::Encoder encoder;
  for (int width : {12, 16, 9, 20, 14}) {
    Bytes fresh;
    ASSERT_EQ(zunpak::compress(input.data(), input.size(), fresh, width), 0);
    ASSERT_GE(fresh.size(), 3u);
    EXPECT_EQ(fresh[2], 0x80 | (width > 16 ? 16 : width));
    EXPECT_TRUE(objectStream(encoder, input, width, 11) == fresh) << width;
  }
}

// --- Independent objects ------------------------------------------------------

TEST(EncoderObject, TwoThreadsEachWithItsOwnEncoder) {
  ASSERT_TRUE(fixturesPresent());
  std::vector<Bytes> inputs = sampleInputs();
  std::vector<Bytes> want;
  for (const Bytes &input : inputs) want.push_back(globalStream(input, 16));
  int wrong[2] = {0, 0};
  auto work = [&](int which) {
    zunpak::Encoder encoder;
    for (int round = 0; round < 3; ++round) {
      for (std::size_t k = 0; k < inputs.size(); ++k) {
        // The two threads take the inputs in opposite orders.
        std::size_t i = which == 0 ? k : inputs.size() - 1 - k;
        if (objectStream(encoder, inputs[i], 16, static_cast<unsigned>(round * 10 + which)) !=
            want[i])
          ++wrong[which];
      }
    }
  };
  std::thread first(work, 0), second(work, 1);
  first.join();
  second.join();
  EXPECT_EQ(wrong[0], 0);
  EXPECT_EQ(wrong[1], 0);
}

TEST(EncoderObject, TwoStreamsInterleavedInOneThread) {
  Bytes a = toBytes(randomBytes(250000, 8, 4));
  Bytes b = toBytes(randomBytes(180000, 256, 5));
  Bytes wantA, wantB, outA, outB;
  ASSERT_EQ(zunpak::compress(a.data(), a.size(), wantA, 16), 0);
  ASSERT_EQ(zunpak::compress(b.data(), b.size(), wantB, 12), 0);
  zunpak::Encoder first, second;
  ASSERT_EQ(first.open(appendTo, &outA, static_cast<std::int64_t>(a.size()), 16), 16);
  ASSERT_EQ(second.open(appendTo, &outB, static_cast<std::int64_t>(b.size()), 12), 12);
  const std::size_t piece = 997;
  for (std::size_t at = 0; at < a.size() || at < b.size(); at += piece) {
    if (at < a.size()) {
      ASSERT_EQ(first.write(a.data() + at, std::min(piece, a.size() - at)), 0);
    }
    if (at < b.size()) {
      ASSERT_EQ(second.write(b.data() + at, std::min(piece, b.size() - at)), 0);
    }
  }
  EXPECT_EQ(first.finish(), static_cast<std::int64_t>(wantA.size()));
  EXPECT_EQ(second.finish(), static_cast<std::int64_t>(wantB.size()));
  EXPECT_TRUE(outA == wantA);
  EXPECT_TRUE(outB == wantB);
}

// --- Errors ---------------------------------------------------------------------

int requestsLeft = 0;  // the table source gives this many blocks, then none
void *rationedBlock(std::size_t bytes) {
  if (requestsLeft <= 0) return nullptr;
  --requestsLeft;
  return std::calloc(1, bytes);
}

TEST(EncoderObject, NoMemoryForTheTablesIsAnError) {
  Bytes input = toBytes(randomBytes(50000, 256, 6));
  Bytes want;
  ASSERT_EQ(zunpak::compress(input.data(), input.size(), want), 0);
  for (int given : {0, 1, 2}) {
    requestsLeft = given;
    encoderObjectTables = rationedBlock;
    zunpak::Encoder encoder;
    Bytes out;
    EXPECT_EQ(encoder.open(appendTo, &out, 50000, 16), -1) << given;
    EXPECT_EQ(encoder.error(), 1) << given;
    EXPECT_EQ(encoder.write(input.data(), input.size()), -1);
    EXPECT_EQ(encoder.finish(), -1);
    EXPECT_TRUE(out.empty());
    // Once memory comes, the same object opens and writes the stream.
    requestsLeft = 3;
    EXPECT_TRUE(objectStream(encoder, input, 16, 1) == want) << given;
  }
}

int failingSink(void *user, const std::uint8_t *, std::size_t) {
  ++*static_cast<int *>(user);
  return -1;
}

TEST(EncoderObject, AFailingSinkIsAnError) {
  Bytes input = toBytes(randomBytes(200000, 256, 7));
  int calls = 0;
  zunpak::Encoder encoder;
  ASSERT_EQ(encoder.open(failingSink, &calls, 200000, 16), 16);
  EXPECT_EQ(encoder.write(input.data(), input.size()), -1);  // the first block fails
  EXPECT_EQ(encoder.error(), 9);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(encoder.finish(), -1);
  EXPECT_EQ(calls, 1);  // a failed sink is not asked again
  // A stream too small to fill a block fails at the finish.
  ASSERT_EQ(encoder.open(failingSink, &calls, 10, 16), 16);
  EXPECT_EQ(encoder.error(), 0);
  EXPECT_EQ(encoder.write(input.data(), 10), 0);
  EXPECT_EQ(encoder.finish(), -1);
  EXPECT_EQ(encoder.error(), 9);
  EXPECT_EQ(LzwError, 0);  // the engine's global code is not touched
}

// --- The seeded hash --------------------------------------------------------------

// Where a string lies in the table never shows in the stream: fixed seeds
// and drawn ones give the same bytes; and a seed of 0 draws a new hash at
// every open.
TEST(EncoderHashSeed, TheSeedNeverChangesTheStream) {
  ASSERT_TRUE(fixturesPresent());
  std::vector<Bytes> inputs = sampleInputs();
  for (int width : {16, 12}) {
    for (const Bytes &input : inputs) {
      lzwEncoder.seed = 0;
      Bytes drawn = globalStream(input, width);
      for (std::uint64_t seed : {std::uint64_t{1}, std::uint64_t{0xDEADBEEF}, ~std::uint64_t{0}}) {
        lzwEncoder.seed = seed;
        EXPECT_TRUE(globalStream(input, width) == drawn)
            << input.size() << " bytes, width " << width << ", seed " << seed;
      }
    }
  }
  lzwEncoder.seed = 0;
  openEncoderBlocks(collectGlobal, 100, 12);
  std::uint32_t firstMix[256];
  std::memcpy(firstMix, lzwEncoder.byteMix, sizeof firstMix);
  std::uint32_t firstMultiplier = lzwEncoder.hashMultiplier;
  openEncoderBlocks(collectGlobal, 100, 12);
  EXPECT_FALSE(std::memcmp(firstMix, lzwEncoder.byteMix, sizeof firstMix) == 0 &&
               firstMultiplier == lzwEncoder.hashMultiplier);
  lzwEncoder.seed = 42;
  openEncoderBlocks(collectGlobal, 100, 12);
  std::memcpy(firstMix, lzwEncoder.byteMix, sizeof firstMix);
  openEncoderBlocks(collectGlobal, 100, 12);
  EXPECT_EQ(std::memcmp(firstMix, lzwEncoder.byteMix, sizeof firstMix), 0);
  finishEncoder();
  closeEncoder();
}

}  // namespace
