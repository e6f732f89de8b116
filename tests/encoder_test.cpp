// The compressor: reference streams byte for byte, the header and width
// setting, the hash-table ladder, sink failures, and the guards for
// streams without data or longer than announced.
#include <gtest/gtest.h>

#include <cstdint>
#include <algorithm>
#include <climits>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lzw/encoder_state.h"
#include "lzw/lzw.h"
#include "testdirs.h"

using namespace zunpak;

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
  if (!fixturesPresent()) return;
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
                           // "lzw/words.b9.Z" is called words_b9
                           std::string name;
                           for (const char *c = param.param.stream + 4; *c != 'Z'; ++c)
                             name.push_back(*c == '.' ? '_' : *c);
                           name.pop_back();
                           return name;
                         });

// --- Small streams --------------------------------------------------------

TEST(EncoderStream, ThreeEqualBytesInOneCallOrThree) {
  const std::string expected = bytes({0x1F, 0x9D, 0x90, 0x61, 0x02, 0x02});
  std::int32_t total = 0;
  EXPECT_EQ(compressInChunks("aaa", 16, [] { return std::size_t{3}; }, &total), expected);
  EXPECT_EQ(total, 6);
  EXPECT_EQ(compressInChunks("aaa", 16, [] { return std::size_t{1}; }, &total), expected);
  EXPECT_EQ(total, 6);
  EXPECT_EQ(LzwError, 0);
}

TEST(EncoderStream, OneByteIsOneCodeInTwoBytes) {
  std::int32_t total = 0;
  EXPECT_EQ(compressInChunks("A", 16, [] { return std::size_t{1}; }, &total),
            bytes({0x1F, 0x9D, 0x90, 0x41, 0x00}));
  EXPECT_EQ(total, 5);
}

// No byte at all: the header alone, which a reader takes for an empty
// stream.  A call with no bytes changes nothing, not even at the start.
TEST(EncoderStream, WithoutDataTheStreamIsTheHeaderAlone) {
  resetSink();
  ASSERT_EQ(openEncoder(captureSink, 0, 16), 16);
  EXPECT_EQ(finishEncoder(), 3);
  EXPECT_EQ(captured, bytes({0x1F, 0x9D, 0x90}));

  resetSink();
  openEncoder(captureSink, 0, 16);
  const std::uint8_t none[1] = {0x55};
  EXPECT_EQ(compressBytes(none, 0), 0);
  EXPECT_EQ(sinkCalls, 0);
  EXPECT_EQ(finishEncoder(), 3);
  EXPECT_EQ(captured, bytes({0x1F, 0x9D, 0x90}));

  // ... and a later call with data still starts the stream properly.
  resetSink();
  openEncoder(captureSink, 0, 16);
  EXPECT_EQ(compressBytes(none, 0), 0);
  EXPECT_EQ(compressBytes(reinterpret_cast<const std::uint8_t *>("aaa"), 3), 3);
  EXPECT_EQ(finishEncoder(), 6);
  EXPECT_EQ(captured, bytes({0x1F, 0x9D, 0x90, 0x61, 0x02, 0x02}));
}

// The 9-bit codes of a stream whose width never grows.
std::vector<int> nineBitCodes(const std::string &stream) {
  std::vector<int> codes;
  std::size_t bits = (stream.size() - 3) * 8;
  for (std::size_t at = 0; at + 9 <= bits; at += 9) {
    int code = 0;
    for (int k = 0; k < 9; ++k) {
      std::size_t bit = at + static_cast<std::size_t>(k);
      if ((static_cast<unsigned char>(stream[3 + bit / 8]) >> (bit % 8)) & 1) code |= 1 << k;
    }
    codes.push_back(code);
  }
  return codes;
}

// Widths below 9 leave no room for dictionary codes: every byte is a
// literal, 9 bits wide.
TEST(EncoderStream, WidthEightWritesLiteralsOnly) {
  std::string input(900, 'a');
  for (std::size_t i = 0; i < input.size(); i += 7) input[i] = static_cast<char>(i);
  std::string stream = compressWhole(input, 8);
  ASSERT_EQ(static_cast<unsigned char>(stream[2]), 0x88);
  EXPECT_EQ(stream.size(), 3 + (input.size() * 9 + 7) / 8);
  std::vector<int> codes = nineBitCodes(stream);
  ASSERT_EQ(codes.size(), input.size());
  for (std::size_t i = 0; i < input.size(); ++i)
    ASSERT_EQ(codes[i], static_cast<unsigned char>(input[i])) << i;
}

// --- The width setting ----------------------------------------------------

TEST(EncoderWidth, ARequestOnlyEverLowersTheSetting) {
  struct Step {
    int request;
    int inForce;
    int flags;
  } steps[] = {
      {20, 16, 0x90}, {16, 16, 0x90}, {12, 12, 0x8C}, {16, 12, 0x8C},
      {14, 12, 0x8C}, {8, 8, 0x88},   {16, 9, 0x89},  // below 9 lasts one stream
  };
  for (const Step &step : steps) {
    resetSink();
    EXPECT_EQ(openEncoder(captureSink, 3, step.request), step.inForce) << step.request;
    compressBytes(reinterpret_cast<const std::uint8_t *>("abc"), 3);
    std::int32_t total = finishEncoder();
    EXPECT_EQ(total, static_cast<std::int32_t>(captured.size()));
    ASSERT_GE(captured.size(), 3u);
    EXPECT_EQ(static_cast<unsigned char>(captured[2]), step.flags) << step.request;
  }
}

TEST(EncoderWidth, TablesFollowTheFirstWidth) {
  EXPECT_EQ(openEncoder(captureSink, 1000000, 12), 12);
  EXPECT_EQ(encoderHashCapacity(), 5003);
  EXPECT_EQ(encoderHashSize(), 5003);
  closeEncoder();
  EXPECT_EQ(openEncoder(captureSink, 1000000, 16), 12);  // closing keeps the setting
  EXPECT_EQ(encoderHashCapacity(), 5003);
  closeEncoder();
}

TEST(EncoderWidth, ANegativeRequestCountsAsZero) {
  resetSink();
  EXPECT_EQ(openEncoder(captureSink, 10, -5), 0);
  EXPECT_EQ(compressBytes(reinterpret_cast<const std::uint8_t *>("abab"), 4), 4);
  std::int32_t total = finishEncoder();
  EXPECT_EQ(total, static_cast<std::int32_t>(captured.size()));
  EXPECT_EQ(static_cast<unsigned char>(captured[2]), 0x80);
  std::vector<int> codes = nineBitCodes(captured);
  EXPECT_EQ(codes, (std::vector<int>{'a', 'b', 'a', 'b'}));
}

// --- Hash table ladder ------------------------------------------------------

TEST(EncoderHash, SizeAndShiftFollowTheExpectedSize) {
  struct Case {
    std::int32_t expected, hashSize;
    int shift;
  } cases[] = {
      {-1, 5003, 4},        {0, 5003, 4},         {4095, 5003, 4},     {4096, 9001, 5},
      {8191, 9001, 5},      {8192, 18013, 6},     {16383, 18013, 6},   {16384, 35023, 7},
      {20000, 35023, 7},    {32767, 35023, 7},    {32768, 50021, 7},   {40000, 50021, 7},
      {46999, 50021, 7},    {47000, 69001, 8},    {INT32_MAX, 69001, 8},
  };
  for (const Case &c : cases) {
    openEncoder(captureSink, c.expected, 16);
    EXPECT_EQ(encoderHashSize(), c.hashSize) << c.expected;
    EXPECT_EQ(encoderHashShift(), c.shift) << c.expected;
  }
  EXPECT_EQ(encoderHashCapacity(), 69001);
}

TEST(EncoderHash, SmallTablesCapTheSize) {
  openEncoder(captureSink, 100, 13);
  EXPECT_EQ(encoderHashCapacity(), 9001);
  EXPECT_EQ(encoderHashSize(), 5003);
  for (std::int32_t expected : {20000, 40000}) {
    openEncoder(captureSink, expected, 13);
    EXPECT_EQ(encoderHashSize(), 9001) << expected;
    EXPECT_EQ(encoderHashShift(), 5) << expected;
  }
}

// gzip reads .Z streams: a second opinion on what the compressor writes.
std::string gzipPath() {
  for (const char *dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/gzip";
    if (fileExists(path)) return path;
  }
  return "";
}

std::string randomBytes(std::size_t n, unsigned seed) {
  std::mt19937 random(seed);
  std::string s(n, '\0');
  for (char &c : s) c = static_cast<char>(random() & 0xFF);
  return s;
}

template <typename ChunkFn>
std::string compressAnnounced(const std::string &input, std::int32_t expected, ChunkFn nextChunk) {
  resetSink();
  openEncoder(captureSink, expected, 16);
  const auto *data = reinterpret_cast<const std::uint8_t *>(input.data());
  for (std::size_t done = 0; done < input.size();) {
    std::size_t n = std::min(nextChunk(), input.size() - done);
    EXPECT_EQ(compressBytes(data + done, static_cast<std::uint16_t>(n)), static_cast<int>(n));
    done += n;
  }
  std::int32_t total = finishEncoder();
  EXPECT_EQ(total, static_cast<std::int32_t>(captured.size()));
  return captured;
}

// The stream depends only on the strings in the dictionary, not on how the
// table finds them: inputs just under a rung of the ladder, whose primary
// slots run past the small table, give the same stream as with the whole
// table.
TEST(EncoderHash, TheTableSizeNeverChangesTheStream) {
  auto whole = [] { return std::size_t{65535}; };
  for (std::size_t n : {std::size_t{4095}, std::size_t{8191}, std::size_t{32767},
                        std::size_t{46999}}) {
    for (unsigned seed : {1u, 2u}) {
      std::string input = randomBytes(n, seed);
      if (seed == 2) {
        for (std::size_t i = 0; i < n; ++i) input[i] = static_cast<char>(input[i] & 0x0F);
      }
      std::string small = compressAnnounced(input, static_cast<std::int32_t>(n), whole);
      std::string large = compressAnnounced(input, INT32_MAX, whole);
      EXPECT_TRUE(small == large) << n << " bytes, seed " << seed;
    }
  }
}

// A stream that brings far more than it announced cannot fill the small
// table it was given; it ends, and holds clear codes that the full table
// would not need.
TEST(EncoderHash, MoreThanAnnouncedStillEnds) {
  std::string input = randomBytes(300000, 7);
  std::string announced = compressAnnounced(input, 100, [] { return std::size_t{65535}; });
  std::string honest = compressAnnounced(input, INT32_MAX, [] { return std::size_t{65535}; });
  EXPECT_GT(announced.size(), 3u);
  EXPECT_FALSE(announced == honest);
  ASSERT_FALSE(gzipPath().empty()) << "gzip is missing (apt-get install gzip)";
  RunResult r = runCommand({gzipPath(), "-dc"}, announced);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == input);
  // ... and with zunpak.
  TempDir dir;
  writeFile(dir.path("far.Z"), announced);
  RunResult z = runCommand({toolPath("zunpak"), dir.path("far.Z"), dir.path("far")});
  EXPECT_EQ(z.status, 0) << z.err;
  EXPECT_TRUE(readFile(dir.path("far")) == input);
}

// Random bytes make a new string at almost every byte: 4,950 of them
// announced as 100 bring 4,949 strings to a stream sized for 5,003, which
// has room for them all.  Nothing is cleared: the stream is the one an
// honest announcement gives.
TEST(EncoderHash, MoreThanAnnouncedWithinTheTableChangesNothing) {
  std::string input = randomBytes(4950, 4950);
  auto whole = [] { return std::size_t{65535}; };
  std::string announced = compressAnnounced(input, 100, whole);
  EXPECT_EQ(announced.size(), 6913u);
  EXPECT_TRUE(announced == compressAnnounced(input, INT32_MAX, whole));
  RunResult r = runCommand({gzipPath(), "-dc"}, announced);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(r.out == input);
}

// Compresses `input` one byte a call with an honest announcement and
// returns the position of the byte that makes string number `strings`.
std::size_t byteMakingString(const std::string &input, int width, std::int32_t strings) {
  resetSink();
  openEncoder(captureSink, INT32_MAX, width);
  const auto *data = reinterpret_cast<const std::uint8_t *>(input.data());
  for (std::size_t i = 0; i < input.size(); ++i) {
    compressBytes(data + i, 1);
    if (lzwEncoder.freeEntry - 257 == strings) return i;
  }
  ADD_FAILURE() << "the input makes fewer than " << strings << " strings";
  return input.size();
}

std::string compressAtWidth(const std::string &input, std::int32_t expected, int width) {
  resetSink();
  openEncoder(captureSink, expected, width);
  compressBytes(reinterpret_cast<const std::uint8_t *>(input.data()),
                static_cast<std::uint16_t>(input.size()));
  std::int32_t total = finishEncoder();
  EXPECT_EQ(total, static_cast<std::int32_t>(captured.size()));
  return captured;
}

std::string decodeStream(const std::string &stream) {
  static std::string source;
  static std::size_t at;
  source = stream;
  at = 0;
  EXPECT_EQ(openDecoder([]() -> int {
              return at < source.size() ? static_cast<unsigned char>(source[at++]) : -1;
            }),
            0);
  std::string out;
  std::uint8_t buffer[4096];
  int n;
  while ((n = readDecoded(buffer, sizeof buffer)) > 0)
    out.append(reinterpret_cast<char *>(buffer), static_cast<std::size_t>(n));
  EXPECT_EQ(n, 0) << "LzwError " << LzwError;
  closeDecoder();
  return out;
}

// A stream sized for H slots may hold H strings.  Up to the byte before
// the one that would make string H + 1 it is written as if it had room
// for all; that byte clears the dictionary instead, after the code of the
// string it ends, and the stream still decodes.
TEST(EncoderHash, TheDictionaryIsClearedWhenItsTableHasNoSlotLeft) {
  struct Case {
    std::int32_t announced, hashSize;
    int width;
  } cases[] = {{100, 5003, 16}, {5000, 9001, 16}, {100, 5003, 13}};  // widths only fall
  std::string input = randomBytes(12000, 12000);
  for (const Case &c : cases) {
    std::size_t last = byteMakingString(input, c.width, c.hashSize + 1);
    std::string fits = input.substr(0, last);
    std::string over = input.substr(0, last + 1);
    EXPECT_TRUE(compressAtWidth(fits, c.announced, c.width) ==
                compressAtWidth(fits, INT32_MAX, c.width))
        << c.hashSize << " slots, width " << c.width;
    std::string cleared = compressAtWidth(over, c.announced, c.width);
    std::string honest = compressAtWidth(over, INT32_MAX, c.width);
    EXPECT_FALSE(cleared == honest) << c.hashSize << " slots, width " << c.width;
    EXPECT_TRUE(decodeStream(cleared) == over) << c.hashSize << " slots, width " << c.width;
  }
}

// The tables stay from stream to stream, and a stream sized small uses a
// part of them: no string of one stream may be found in a later one.
TEST(EncoderHash, TablesKeptFromStreamToStreamKeepNoStrings) {
  std::string letters = randomBytes(200000, 9);
  for (char &c : letters) c = static_cast<char>('a' + (c & 3));
  std::string small = letters.substr(1000, 3000);
  auto whole = [] { return std::size_t{65535}; };
  std::string small1 = compressAnnounced(small, 3000, whole);
  std::string large1 = compressAnnounced(letters, INT32_MAX, whole);
  std::string small2 = compressAnnounced(small, 3000, whole);
  std::string large2 = compressAnnounced(letters, INT32_MAX, whole);
  EXPECT_TRUE(small1 == small2);
  EXPECT_TRUE(large1 == large2);
  EXPECT_TRUE(decodeStream(small2) == small);
  EXPECT_TRUE(decodeStream(large2) == letters);
}

// --- Sink failures -----------------------------------------------------------

TEST(EncoderSink, FailureAtTheHeaderInAGroupOrAtTheLastFlush) {
  const std::string input = randomBytes(2000, 3);
  const auto *data = reinterpret_cast<const std::uint8_t *>(input.data());
  for (long failAt : {1L, 2L, 3L, 4L, 12L, 500L}) {
    LzwError = 0;
    resetSink(failAt);
    openEncoder(captureSink, 2000, 16);
    EXPECT_EQ(compressBytes(data, 2000), -1) << failAt;
    EXPECT_EQ(LzwError, 9) << failAt;
    EXPECT_EQ(sinkCalls, failAt) << "bytes offered after the failure";
  }
  // The last group goes out in finishEncoder: "aaa" leaves 3 bytes to it.
  for (long failAt : {4L, 6L}) {
    LzwError = 0;
    resetSink(failAt);
    openEncoder(captureSink, 3, 16);
    EXPECT_EQ(compressBytes(reinterpret_cast<const std::uint8_t *>("aaa"), 3), 3);
    EXPECT_EQ(LzwError, 0);
    EXPECT_EQ(finishEncoder(), -1) << failAt;
    EXPECT_EQ(LzwError, 9) << failAt;
  }
  // A header that cannot be written when the stream has no data.
  LzwError = 0;
  resetSink(2);
  openEncoder(captureSink, 0, 16);
  EXPECT_EQ(finishEncoder(), -1);
  EXPECT_EQ(LzwError, 9);
}

// The header counts any nonzero answer as failure, later bytes only -1.
int oddSink(int byte) {
  captured.push_back(static_cast<char>(byte));
  return captured.size() > 3 ? 1 : 0;
}
int oddHeaderSink(int byte) {
  captured.push_back(static_cast<char>(byte));
  return 2;
}

TEST(EncoderSink, OnlyMinusOneFailsAfterTheHeader) {
  captured.clear();
  openEncoder(oddSink, 3, 16);
  EXPECT_EQ(compressBytes(reinterpret_cast<const std::uint8_t *>("aaa"), 3), 3);
  EXPECT_EQ(finishEncoder(), 6);
  captured.clear();
  LzwError = 0;
  openEncoder(oddHeaderSink, 3, 16);
  EXPECT_EQ(compressBytes(reinterpret_cast<const std::uint8_t *>("aaa"), 3), -1);
  EXPECT_EQ(LzwError, 9);
  EXPECT_EQ(captured.size(), 1u);
}

}  // namespace
