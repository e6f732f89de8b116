// The decompressor and its code reader, fed from memory.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "lzw/lzw.h"
#include "support/codepacker.h"
#include "testdirs.h"

using namespace zunpak;

namespace {

std::string sourceBytes;
std::size_t sourcePosition = 0;
int sourceCalls = 0;

int memorySource() {
  ++sourceCalls;
  if (sourcePosition >= sourceBytes.size()) return -1;
  return static_cast<std::uint8_t>(sourceBytes[sourcePosition++]);
}

int openOn(const std::string &stream) {
  sourceBytes = stream;
  sourcePosition = 0;
  sourceCalls = 0;
  return openDecoder(memorySource);
}

// A BlockSource over the same bytes, giving at most `blockLimit` a call;
// `failAt`: the position at which the input cannot be read any more.
int blockLimit = 1;
std::size_t failAt = static_cast<std::size_t>(-1);
int lastBlockResult = 1;

int memoryBlocks(std::uint8_t *buffer, int count) {
  ++sourceCalls;
  if (count <= 0) return lastBlockResult = -2;  // never asked for nothing
  if (lastBlockResult <= 0) return lastBlockResult;  // stays ended
  if (sourcePosition >= failAt) return lastBlockResult = -1;
  std::size_t end = sourceBytes.size() < failAt ? sourceBytes.size() : failAt;
  std::size_t n = end - sourcePosition;
  if (n > static_cast<std::size_t>(count)) n = static_cast<std::size_t>(count);
  if (n > static_cast<std::size_t>(blockLimit)) n = static_cast<std::size_t>(blockLimit);
  if (n == 0) return lastBlockResult = 0;
  std::memcpy(buffer, sourceBytes.data() + sourcePosition, n);
  sourcePosition += n;
  return static_cast<int>(n);
}

int openOnBlocks(const std::string &stream, int limit) {
  sourceBytes = stream;
  sourcePosition = 0;
  sourceCalls = 0;
  blockLimit = limit;
  lastBlockResult = 1;
  return openDecoderBlocks(memoryBlocks);
}

struct Decoded {
  std::string out;
  std::vector<int> results;  // every readDecoded result, in order
};

// Calls readDecoded with the counts that `nextCount` gives until a call
// returns less than its count (or `maxCalls` calls were made).
Decoded readAll(const std::function<int()> &nextCount, int maxCalls = 1 << 30) {
  Decoded d;
  std::vector<std::uint8_t> buffer(32767);
  for (int call = 0; call < maxCalls; ++call) {
    int count = nextCount();
    int n = readDecoded(buffer.data(), static_cast<std::int16_t>(count));
    d.results.push_back(n);
    if (n > 0) d.out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(n));
    if (n != count) break;
  }
  return d;
}

std::function<int()> fixed(int count) {
  return [count] { return count; };
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s.push_back(static_cast<char>(v));
  return s;
}

std::vector<std::int32_t> literals(const std::string &text) {
  return std::vector<std::int32_t>(text.begin(), text.end());
}

std::vector<std::int32_t> join(std::vector<std::int32_t> a, const std::vector<std::int32_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// --- The reference streams, read with every kind of call sequence ---------

class FixtureStream : public testing::TestWithParam<const char *> {
 protected:
  void SetUp() override {
    if (!fixturesPresent()) return;
    std::string name = GetParam();
    stream = readFile(fixturePath("lzw/" + name));
    if (name.rfind("words", 0) == 0) expected = readFile(fixturePath("lzw/words.txt"));
    else if (name.rfind("mixed", 0) == 0) expected = readFile(fixturePath("lzw/mixed.bin"));
    else expected = std::string(40000000, '\0');
  }
  void expectRestored(const std::function<int()> &counts) {
    ASSERT_EQ(openOn(stream), 0);
    Decoded d = readAll(counts);
    EXPECT_EQ(d.out.size(), expected.size());
    EXPECT_TRUE(d.out == expected) << "decoded bytes differ";
    EXPECT_GE(d.results.back(), 0);
    EXPECT_EQ(decoderTruncated(), 0);
    closeDecoder();
  }
  std::string stream;
  std::string expected;
};

TEST_P(FixtureStream, OneLargeBufferRestoresIt) { expectRestored(fixed(32767)); }

TEST_P(FixtureStream, RandomCountsRestoreIt) {
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> small(1, 40);
  std::uniform_int_distribution<int> large(1, 32767);
  expectRestored([&] { return random() % 2 ? small(random) : large(random); });
}

TEST_P(FixtureStream, CountOneRestoresIt) {
  expectRestored(fixed(1));
}

INSTANTIATE_TEST_SUITE_P(
    Reference, FixtureStream,
    testing::Values("words.b9.Z", "words.b10.Z", "words.b11.Z", "words.b12.Z", "words.b13.Z",
                    "words.b14.Z", "words.b15.Z", "words.b16.Z", "words.b10.other.Z",
                    "words.b11.other.Z", "words.b12.other.Z", "words.b13.other.Z",
                    "words.b14.other.Z", "words.nonblock12.Z", "words.nonblock16.Z",
                    "mixed.b12.Z", "mixed.b16.Z", "zeros40M.b16.Z"),
    [](const testing::TestParamInfo<const char *> &param) {
      std::string name = param.param;
      for (char &c : name)
        if (c == '.') c = '_';
      return name;
    });

// --- Headers -----------------------------------------------------------------

struct HeaderCase {
  const char *what;
  std::string stream;
  int opened;
  int bytesAsked;  // ByteSource calls made by openDecoder, -1: not checked
};

TEST(OpenDecoder, HeaderTable) {
  const HeaderCase cases[] = {
      {"empty input", "", -1, 1},
      {"one byte", bytes({0x1F}), -1, 2},
      {"other magic 1F 8B", bytes({0x1F, 0x8B, 0x08}), -1, 2},
      {"wrong first byte", bytes({0x1E, 0x9D, 0x90}), -1, 1},
      {"flags byte missing", bytes({0x1F, 0x9D}), 16, 3},
      {"17 bits", bytes({0x1F, 0x9D, 0x91}), 16, 3},
      {"31 bits", bytes({0x1F, 0x9D, 0x1F}), 16, 3},
      {"7 bits", bytes({0x1F, 0x9D, 0x87}), 8, 3},
      {"0 bits", bytes({0x1F, 0x9D, 0x80}), 8, 3},
      {"8 bits, header only", bytes({0x1F, 0x9D, 0x88}), 0, -1},
      {"9 bits, header only", bytes({0x1F, 0x9D, 0x89}), 0, -1},
      {"16 bits, header only", bytes({0x1F, 0x9D, 0x90}), 0, -1},
      {"bits 5-6 ignored", bytes({0x1F, 0x9D, 0xF0}), 0, -1},
  };
  for (const HeaderCase &c : cases) {
    EXPECT_EQ(openOn(c.stream), c.opened) << c.what;
    if (c.bytesAsked >= 0) {
      EXPECT_EQ(sourceCalls, c.bytesAsked) << c.what;
    }
    std::uint8_t buffer[4];
    int n = readDecoded(buffer, 4);
    if (c.opened == 0) {
      EXPECT_EQ(n, 0) << c.what;
      EXPECT_EQ(readDecoded(buffer, 4), 0) << c.what;
    } else if (c.opened > 0) {
      LzwError = 3;
      EXPECT_EQ(readDecoded(buffer, 4), -1) << c.what;
      EXPECT_EQ(LzwError, 0) << c.what;
    }
    closeDecoder();
  }
}

TEST(OpenDecoder, ReadBeforeAnyOpenFails) {
  std::uint8_t buffer[4];
  EXPECT_EQ(readDecoded(buffer, 4), -1);
  EXPECT_EQ(LzwError, 0);
}

TEST(OpenDecoder, TablesLeftOpenServeOnlyTheirWidth) {
  ASSERT_EQ(openOn(packCodes(0x8C, literals("abc"))), 0);  // 12-bit tables, not closed
  EXPECT_EQ(openOn(packCodes(0x90, literals("abc"))), 12);
  ASSERT_EQ(openOn(packCodes(0x8A, literals("xyz"))), 0);  // a narrower stream still fits
  EXPECT_EQ(readAll(fixed(100)).out, "xyz");
  closeDecoder();
  EXPECT_EQ(openOn(packCodes(0x90, literals("abc"))), 0);
  closeDecoder();
}

// --- Small streams -----------------------------------------------------------

struct StreamCase {
  const char *what;
  std::string stream;
  int count;
  std::vector<int> results;
  std::string out;
};

std::vector<StreamCase> streamCases() {
  std::string aaa = bytes({0x1F, 0x9D, 0x90, 0x61, 0x02, 0x02});
  std::string literals300;
  for (int i = 0; i < 300; ++i) literals300.push_back(static_cast<char>('A' + i % 26));
  std::string run255 = runOfAText(255);
  return {
      {"header only", bytes({0x1F, 0x9D, 0x90}), 100, {0}, ""},
      {"aaa, large buffer", aaa, 100, {3}, "aaa"},
      {"aaa, exact multiple of count", aaa, 3, {3, 0}, "aaa"},
      {"aaa, count 1", aaa, 1, {1, 1, 1, 0}, "aaa"},
      {"aaa, count 2 leaves a byte on the stack", aaa, 2, {2, 1}, "aaa"},
      {"packer agrees with the hand-made aaa", packCodes(0x90, {97, 257}), 100, {3}, "aaa"},
      {"clear code followed by a literal", packCodes(0x90, {97, 256, 98, 99, 257}), 100, {5},
       "abcbc"},
      {"clear at width 10 returns to 9 bits",
       packCodes(0x90, join(literals(literals300), {256, 98, 99, 257})), 400, {304},
       literals300 + "bcbc"},
      {"first code above 255 is a literal", packCodes(0x90, {300, 97}), 100, {2}, ",a"},
      {"without block mode 256 is a dictionary code", packCodes(0x10, {97, 98, 256}), 100, {4},
       "abab"},
      {"runs of one byte", packCodes(0x90, runOfA(100)), 32767, {5050}, runOfAText(100)},
      {"32,768 bytes in reads of 16,384",
       packCodes(0x90, join(runOfA(255), std::vector<std::int32_t>(128, 'b'))), 16384,
       {16384, 16384, 0}, run255 + std::string(128, 'b')},
      {"maximum width 9 grows to 10 bits and stays",
       packCodes(0x89, join(literals(literals300 + literals300), {257, 258})), 1000, {604},
       literals300 + literals300 + "ABBC"},
  };
}

TEST(ReadDecoded, StreamTable) {
  for (const StreamCase &c : streamCases()) {
    ASSERT_EQ(openOn(c.stream), 0) << c.what;
    Decoded d = readAll(fixed(c.count));
    EXPECT_EQ(d.results, c.results) << c.what;
    EXPECT_TRUE(d.out == c.out) << c.what << ": got " << d.out.size() << " bytes";
    EXPECT_EQ(decoderTruncated(), 0) << c.what;
    closeDecoder();
  }
}

TEST(ReadDecoded, EveryCountGivesTheSameBytes) {
  std::string text;
  for (int i = 0; i < 2000; ++i) text += "abracadabra "[i % 12];
  std::vector<std::int32_t> codes = join(runOfA(60), literals(text));
  codes.push_back(256);
  codes = join(codes, join(runOfA(40), literals("the end")));
  std::string stream = packCodes(0x90, codes);
  ASSERT_EQ(openOn(stream), 0);
  std::string expected = readAll(fixed(32767)).out;
  closeDecoder();
  for (int count : {1, 2, 3, 7, 59, 60, 61, 1830, 4096}) {
    ASSERT_EQ(openOn(stream), 0);
    EXPECT_TRUE(readAll(fixed(count)).out == expected) << "count " << count;
    closeDecoder();
  }
}

// --- Damaged streams ---------------------------------------------------------

TEST(ReadDecoded, CodeAboveTheNextFreeOneIsDroppedWithError5) {
  ASSERT_EQ(openOn(packCodes(0x90, {97, 300, 98})), 0);
  std::uint8_t buffer[100];
  EXPECT_EQ(readDecoded(buffer, 100), -1);
  EXPECT_EQ(LzwError, 5);
  EXPECT_EQ(readDecoded(buffer, 100), 1);  // goes on with the next code
  EXPECT_EQ(buffer[0], 'b');
  EXPECT_EQ(readDecoded(buffer, 100), 0);
  closeDecoder();
}

// After a clear code, the code that defines entry 256 may come only after a
// refused one; code 256 is still the clear code after that.
TEST(ReadDecoded, ClearCodeAfterARefusedCodeStillClears) {
  ASSERT_EQ(openOn(packCodes(0x90, {97, 98, 256, 300, 99, 100, 256, 101})), 0);
  std::uint8_t buffer[100];
  EXPECT_EQ(readDecoded(buffer, 100), -1);
  EXPECT_EQ(decoderStoredBeforeError(), 2);
  ASSERT_EQ(readDecoded(buffer, 100), 3);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), 3), "cde");
  closeDecoder();
}

// Streams no compressor writes, each of which would read or write outside
// a table or the stack, or loop for ever, if the decoder trusted it.
TEST(ReadDecoded, CraftedStreamsEndInError5) {
  std::string literals256(256, 'x');
  const std::pair<const char *, std::string> cases[] = {
      // entry 256 redefined after a second clear: 257 -> 256 -> 257 -> ...
      {"cycle through entry 256", packCodes(0x90, {97, 256, 256, 257, 256, 256, 257})},
      // width 9 is full at 512 entries (its codes 10 bits wide); 513 names
      // no entry, twice over
      {"code 513 at maximum width 9",
       packCodes(0x89, join(literals(literals256), {513, 513, 513}))},
  };
  for (const auto &[what, stream] : cases) {
    ASSERT_EQ(openOn(stream), 0) << what;
    std::uint8_t buffer[4096];
    int n = 0;
    int calls = 0;
    bool failed = false;
    while ((n = readDecoded(buffer, 4096)) != 0 && ++calls < 10) failed |= n < 0;
    EXPECT_TRUE(failed) << what;
    EXPECT_EQ(LzwError, 5) << what;
    closeDecoder();
  }
}

TEST(ReadDecoded, RandomBytesNeverLeaveTheBuffers) {
  std::mt19937 random(2024);
  const int flagsChoice[] = {0x89, 0x8C, 0x90, 0x10, 0x0C, 0x8F};
  for (int round = 0; round < 300; ++round) {
    std::string stream = bytes({0x1F, 0x9D, flagsChoice[round % 6]});
    int length = static_cast<int>(random() % 3000);
    for (int i = 0; i < length; ++i) stream.push_back(static_cast<char>(random()));
    ASSERT_EQ(openOn(stream), 0);
    std::vector<std::uint8_t> buffer(300);
    int calls = 0;
    for (;; ++calls) {
      int count = static_cast<int>(random() % 300) + 1;
      int n = readDecoded(buffer.data(), static_cast<std::int16_t>(count));
      ASSERT_LE(n, count);
      if (n >= 0 && n < count) break;
      ASSERT_LT(calls, 2000000) << "round " << round;
    }
    closeDecoder();
  }
}

// --- Cut streams -------------------------------------------------------------

struct CutCase {
  const char *what;
  std::vector<std::int32_t> codes;
  int cutBytes;  // bytes removed from the end of the stream
  std::size_t bytesOut;
  int truncated;
};

TEST(ReadDecoded, CutStreamTable) {
  std::vector<std::int32_t> nine = literals("abcdefghi");
  std::vector<std::int32_t> at10(262, 'z');  // 256 codes of 9 bits, 6 of 10
  const CutCase cases[] = {
      {"whole stream", nine, 0, 9, 0},
      // 8 codes in a group of 9 bytes, then 2 bytes for the ninth
      {"last read brings one byte", nine, 1, 8, 1},
      {"one byte after the header", literals("a"), 1, 0, 1},
      {"cut exactly after a group", nine, 2, 8, 0},
      // three 9-bit codes in 4 bytes; the first 3 hold two codes and 6 bits
      {"cut into the last byte, under 8 bits left", literals("abc"), 1, 2, 0},
      // six 10-bit codes in 8 bytes: 6 bytes hold four codes and 8 bits
      {"8 bits of a 10-bit code left over", at10, 2, 260, 1},
      {"cut between 10-bit codes", at10, 3, 260, 0},
      {"whole 10-bit stream", at10, 0, 262, 0},
  };
  for (const CutCase &c : cases) {
    std::string stream = packCodes(0x90, c.codes);
    stream.resize(stream.size() - static_cast<std::size_t>(c.cutBytes));
    ASSERT_EQ(openOn(stream), 0) << c.what;
    Decoded d = readAll(fixed(1000));
    EXPECT_EQ(d.out.size(), c.bytesOut) << c.what;
    EXPECT_EQ(d.results.back(), static_cast<int>(c.bytesOut)) << c.what;
    EXPECT_EQ(decoderTruncated(), c.truncated) << c.what;
    closeDecoder();
  }
}

// A cut anywhere gives a prefix of the original and never a byte from a
// code that was not read whole.
TEST(ReadDecoded, ReferenceStreamsCutAnywhereGiveAPrefix) {
  if (!fixturesPresent()) return;
  std::mt19937 random(7);
  for (const char *name : {"words.b12.other.Z", "words.b16.Z", "mixed.b16.Z"}) {
    std::string whole = readFile(fixturePath(std::string("lzw/") + name));
    std::string original = readFile(fixturePath(name[0] == 'w' ? "lzw/words.txt" : "lzw/mixed.bin"));
    for (int round = 0; round < 40; ++round) {
      std::size_t keep = 3 + random() % (whole.size() - 3);
      ASSERT_EQ(openOn(whole.substr(0, keep)), 0);
      Decoded d = readAll(fixed(16384));
      ASSERT_GE(d.results.back(), 0) << name << " cut at " << keep;
      ASSERT_TRUE(original.compare(0, d.out.size(), d.out) == 0) << name << " cut at " << keep;
      closeDecoder();
    }
  }
}

// --- Width 8 -------------------------------------------------------------------

// At width 8 the 256 literals are all the entries there are: no code
// defines another, and a code above 255 (other than a clear code in block
// mode) names nothing.
TEST(ReadDecoded, Width8Table) {
  struct Case {
    const char *what;
    std::string stream;
    std::string out;       // the bytes before the end or the first error
    bool refused;          // the stream holds a code that names no entry
  };
  const Case cases[] = {
      {"aaaa as the compressor writes it",
       bytes({0x1F, 0x9D, 0x88, 0x61, 0xC2, 0x84, 0x09, 0x03}), "aaaa", false},
      {"literals without block mode", packCodes(0x08, literals("abc")), "abc", false},
      {"a clear code then literals", packCodes(0x88, {97, 98, 256, 99, 100}), "abcd", false},
      // at a full table the next free code is still the previous string
      // and its first byte, as gzip -d reads it
      {"257 at a full table", packCodes(0x88, {97, 98, 257, 100}), "abbbd", false},
      {"256 at a full table without block mode", packCodes(0x08, {97, 256, 98}), "aaab", false},
      {"258 at a full table", packCodes(0x88, {97, 98, 258, 100}), "ab", true},
      // the second 257 follows a code that was never an entry, whose prefix
      // and last byte gzip -d takes as 0: three bytes, more than a string
      // takes at width 8
      {"257 twice at a full table", packCodes(0x88, {97, 257, 257, 98}), "aaa", true},
      // decoded as the next free code, as at every width
      {"256 right after a clear", packCodes(0x88, {97, 98, 256, 256, 99}), "abbbc", false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(openOn(c.stream), 0);
    std::uint8_t buffer[100];
    int n = readDecoded(buffer, 100);
    if (c.refused) {
      EXPECT_EQ(n, -1);
      EXPECT_EQ(LzwError, 5);
      ASSERT_EQ(decoderStoredBeforeError(), static_cast<int>(c.out.size()));
    } else {
      ASSERT_EQ(n, static_cast<int>(c.out.size()));
    }
    EXPECT_EQ(std::string(reinterpret_cast<char *>(buffer), c.out.size()), c.out);
    EXPECT_EQ(decoderTruncated(), 0);
    closeDecoder();
  }
}

// --- The bytes before an invalid code ----------------------------------------

// gzip reads .Z streams: its output on a damaged stream is every byte
// decoded before the first invalid code.
std::string gzipPath() {
  for (const char *dir : {"/usr/bin", "/bin", "/usr/local/bin"}) {
    std::string path = std::string(dir) + "/gzip";
    if (fileExists(path)) return path;
  }
  return "";
}

// The bytes that calls of `count` deliver up to the first -1, followed by
// the ones that call stored before the invalid code.
std::string bytesBeforeDamage(const std::string &stream, int count) {
  EXPECT_EQ(openOn(stream), 0);
  std::string out;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
  for (;;) {
    int n = readDecoded(buffer.data(), static_cast<std::int16_t>(count));
    if (n < 0) {
      EXPECT_EQ(LzwError, 5);
      int stored = decoderStoredBeforeError();
      EXPECT_GE(stored, 0);
      EXPECT_LE(stored, count);
      out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(stored));
      break;
    }
    EXPECT_EQ(decoderStoredBeforeError(), 0);
    out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(n));
    if (n < count) {
      ADD_FAILURE() << "no invalid code met";
      break;
    }
  }
  closeDecoder();
  return out;
}

TEST(ReadDecoded, BytesBeforeAnInvalidCodeAreThoseGzipWrites) {
  std::string gzip = gzipPath();
  ASSERT_FALSE(gzip.empty()) << "gzip is missing (apt-get install gzip)";
  std::vector<std::int32_t> hello = literals("hello world, hello world, hello world, ");
  std::vector<std::int32_t> varied;
  for (int i = 0; i < 600; ++i) varied.push_back((i * 37) % 256);
  const std::pair<const char *, std::string> cases[] = {
      {"second code", packCodes(0x90, {97, 300, 98})},
      {"after literals", packCodes(0x90, join(hello, join({400}, hello)))},
      {"after a run of long strings", packCodes(0x90, join(runOfA(200), {1000, 97}))},
      {"at width 10", packCodes(0x90, join(varied, join({1023}, hello)))},
      {"after a clear code", packCodes(0x90, join(hello, {256, 120, 121, 300, 122}))},
      {"without block mode", packCodes(0x0C, join(hello, {500, 97}))},
  };
  for (const auto &[what, stream] : cases) {
    SCOPED_TRACE(what);
    RunResult r = runCommand({gzip, "-dc"}, stream);
    ASSERT_NE(r.status, 0) << "gzip took the stream as sound";
    for (int count : {32767, 1, 5, 64, 211}) {
      EXPECT_TRUE(bytesBeforeDamage(stream, count) == r.out) << "count " << count;
    }
  }
}

// --- Cut padded groups and filler -----------------------------------------------

// A group that ends early (after a clear code, or where the width grows
// without block mode) is written whole: a stream that ends inside it was
// cut, though its codes up to there are whole.
TEST(ReadDecoded, CutInsideAPaddedGroupTable) {
  // 97 98 256 in a group of 9 bytes, then 99 100 in 3: 15 bytes in all
  std::string abcd = packCodes(0x90, {97, 98, 256, 99, 100});
  // without block mode code 257 is alone in the last 9-bit group
  std::string wider = packCodes(0x10, std::vector<std::int32_t>(258, 'w'));
  struct Case {
    const char *what;
    const std::string *stream;
    std::size_t keep;  // bytes of the stream kept
    std::size_t bytesOut;
    int truncated;
  };
  const Case cases[] = {
      {"whole abcd", &abcd, 15, 4, 0},
      {"cut to 8 bytes", &abcd, 8, 2, 1},
      {"clear code the last whole code", &abcd, 7, 2, 1},
      {"cut one byte short of the group", &abcd, 11, 2, 1},
      {"cut after the padded group", &abcd, 12, 2, 0},
      {"one byte after the padded group", &abcd, 13, 2, 1},
      {"whole wider stream", &wider, 302, 258, 0},
      {"group before the width change cut", &wider, 3 + 288 + 4, 257, 1},
      {"group before the width change whole", &wider, 3 + 288 + 9, 257, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_GE(c.stream->size(), c.keep);
    ASSERT_EQ(openOn(c.stream->substr(0, c.keep)), 0);
    Decoded d = readAll(fixed(1000));
    EXPECT_EQ(d.results.back(), static_cast<int>(c.bytesOut));
    EXPECT_EQ(decoderTruncated(), c.truncated);
    closeDecoder();
  }
}

// Bytes of 0x00 or 0x1A appended after a stream (XMODEM or DOS filler) are
// read as codes like any others, but what is left of them is no cut.
TEST(ReadDecoded, FillerAfterTheStreamTable) {
  std::string eight = packCodes(0x90, literals("abcdefgh"));  // one whole group
  std::string shortEnd = packCodes(0x90, join(runOfA(300), literals("xyz")));
  struct Case {
    const char *what;
    const std::string *stream;
    std::string added;
    int truncated;
  };
  const Case cases[] = {
      {"one 0x1A after a whole group", &eight, "\x1A", 0},
      {"one 0x00 after a whole group", &eight, std::string(1, '\0'), 0},
      {"several 0x1A after a whole group", &eight, std::string(5, '\x1A'), 0},
      {"several 0x00 after a whole group", &eight, std::string(5, '\0'), 0},
      {"one 0x1A after a short group", &shortEnd, "\x1A", 0},
      {"several 0x1A after a short group", &shortEnd, std::string(40, '\x1A'), 0},
      {"several 0x00 after a short group", &shortEnd, std::string(40, '\0'), 0},
      {"one 0xFF after a whole group", &eight, "\xFF", 0},
      {"one 0xFF after a short group", &shortEnd, "\xFF", 0},
      {"several 0xFF after a short group", &shortEnd, std::string(40, '\xFF'), 0},
      {"one 0xFE is part of a cut code", &eight, "\xFE", 1},
      {"one other byte is part of a cut code", &eight, "A", 1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    std::string stream = *c.stream + c.added;
    ASSERT_EQ(openOn(*c.stream), 0);
    std::string original = readAll(fixed(32767)).out;
    closeDecoder();
    ASSERT_EQ(openOn(stream), 0);
    std::string out;
    std::vector<std::uint8_t> buffer(4096);
    for (int calls = 0; calls < 100; ++calls) {
      int n = readDecoded(buffer.data(), 4096);
      if (n < 0) {
        // filler may read as a code that names nothing
        out.append(reinterpret_cast<const char *>(buffer.data()),
                   static_cast<std::size_t>(decoderStoredBeforeError()));
        continue;
      }
      out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(n));
      if (n < 4096) break;
    }
    EXPECT_EQ(out.compare(0, original.size(), original), 0);
    EXPECT_EQ(decoderTruncated(), c.truncated);
    closeDecoder();
  }
}

// --- Compressed bytes in blocks ------------------------------------------------

// Everything a caller sees of one decoding: every result, the bytes, the
// bytes stored before each refusal, the error and the truncation.
struct Observed {
  int opened = 0;
  std::vector<int> results;
  std::string out;
  std::vector<int> storedBeforeErrors;
  int truncated = -1;
  bool operator==(const Observed &) const = default;
};

Observed observe(int opened, const std::function<int()> &nextCount) {
  Observed o;
  o.opened = opened;
  if (opened != 0) {
    std::uint8_t probe[4];
    o.results.push_back(readDecoded(probe, 4));
    closeDecoder();
    return o;
  }
  std::vector<std::uint8_t> buffer(32767);
  for (int call = 0; call < 200000; ++call) {
    int count = nextCount();
    int n = readDecoded(buffer.data(), static_cast<std::int16_t>(count));
    o.results.push_back(n);
    if (n < 0) {
      EXPECT_EQ(LzwError, 5);
      o.storedBeforeErrors.push_back(decoderStoredBeforeError());
      if (o.storedBeforeErrors.size() > 20) break;
      continue;
    }
    o.out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(n));
    if (n < count) {
      // an ended stream stays ended
      o.results.push_back(readDecoded(buffer.data(), 100));
      o.results.push_back(readDecoded(buffer.data(), 32767));
      break;
    }
  }
  o.truncated = decoderTruncated();
  closeDecoder();
  return o;
}

std::vector<std::pair<std::string, std::string>> streamsForBlocks() {
  std::vector<std::pair<std::string, std::string>> streams;
  std::string abcd = packCodes(0x90, {97, 98, 256, 99, 100});
  for (std::size_t keep = 0; keep <= abcd.size(); ++keep)
    streams.push_back({"abcd cut to " + std::to_string(keep), abcd.substr(0, keep)});
  streams.push_back({"width 8", bytes({0x1F, 0x9D, 0x88, 0x61, 0xC2, 0x84, 0x09, 0x03})});
  streams.push_back({"width 7", bytes({0x1F, 0x9D, 0x87, 0x61})});
  streams.push_back({"17 bits", bytes({0x1F, 0x9D, 0x91, 0x61})});
  streams.push_back({"runs", packCodes(0x90, join(runOfA(300), literals("end")))});
  streams.push_back({"invalid codes", packCodes(0x90, {97, 300, 98, 99, 400, 100})});
  streams.push_back({"cycle through entry 256", packCodes(0x90, {97, 256, 256, 257, 256, 256, 257})});
  streams.push_back({"filler", packCodes(0x90, literals("abcdefgh")) + std::string(5, '\x1A')});
  streams.push_back({"no block mode", packCodes(0x10, std::vector<std::int32_t>(600, 'n'))});
  std::mt19937 random(99);
  for (int i = 0; i < 20; ++i) {
    std::string noise = bytes({0x1F, 0x9D, i % 2 ? 0x90 : 0x8B});
    for (int k = 0; k < 400; ++k) noise.push_back(static_cast<char>(random()));
    streams.push_back({"random " + std::to_string(i), noise});
  }
  if (fixturesPresent()) {
    for (const char *name : {"words.b9.Z", "words.b12.other.Z", "words.nonblock16.Z", "mixed.b16.Z"}) {
      std::string whole = readFile(fixturePath(std::string("lzw/") + name));
      streams.push_back({name, whole});
      streams.push_back({std::string(name) + " cut", whole.substr(0, whole.size() * 2 / 3)});
    }
  }
  return streams;
}

// A BlockSource gives what a ByteSource gives, whatever the sizes of its
// blocks and of the caller's buffers.
TEST(OpenDecoderBlocks, EveryBlockSizeGivesWhatByteReadingGives) {
  for (const auto &[what, stream] : streamsForBlocks()) {
    for (int count : {1, 9, 4096, 32767}) {
      Observed byBytes = observe(openOn(stream), fixed(count));
      for (int limit : {1, 2, 3, 13, 4096, 1 << 30}) {
        SCOPED_TRACE(what + ", count " + std::to_string(count) + ", blocks of " +
                     std::to_string(limit));
        Observed byBlocks = observe(openOnBlocks(stream, limit), fixed(count));
        EXPECT_EQ(byBlocks.opened, byBytes.opened);
        EXPECT_EQ(byBlocks.results, byBytes.results);
        EXPECT_TRUE(byBlocks.out == byBytes.out);
        EXPECT_EQ(byBlocks.storedBeforeErrors, byBytes.storedBeforeErrors);
        EXPECT_EQ(byBlocks.truncated, byBytes.truncated);
      }
    }
  }
}

TEST(OpenDecoderBlocks, HeaderIsReadOneByteACall) {
  struct Case {
    const char *what;
    std::string stream;
    int opened;
    int calls;
  };
  const Case cases[] = {
      {"empty", "", -1, 1},
      {"other magic", bytes({0x1F, 0x8B, 0x08}), -1, 2},
      {"flags missing", bytes({0x1F, 0x9D}), 16, 3},
      {"16 bits", bytes({0x1F, 0x9D, 0x90, 0x61}), 0, -1},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(openOnBlocks(c.stream, 1 << 30), c.opened);
    if (c.calls >= 0) {
      EXPECT_EQ(sourceCalls, c.calls);
    }
    closeDecoder();
  }
}

// A source that cannot be read any more ends the stream there, like the
// end of the input.
TEST(OpenDecoderBlocks, ReadFailureEndsTheStream) {
  std::string stream = packCodes(0x90, std::vector<std::int32_t>(16, 'f'));  // two whole groups
  failAt = 3 + 9;
  ASSERT_EQ(openOnBlocks(stream, 1 << 30), 0);
  Decoded d = readAll(fixed(100));
  failAt = static_cast<std::size_t>(-1);
  EXPECT_EQ(d.results, std::vector<int>{8});
  EXPECT_EQ(readDecoded(reinterpret_cast<std::uint8_t *>(d.out.data()), 1), 0);
  closeDecoder();
}

// Strings far apart: without block mode a dictionary filled by the first
// codes is kept to the end, and codes long after name entries whose
// strings were written further back than any window of recent output
// holds.  Entry 256 + i is then literal i and literal i + 1.
TEST(ReadDecoded, StringsFromLongAgoAreRebuilt) {
  std::mt19937 random(5);
  std::vector<std::int32_t> codes;
  for (int i = 0; i < 70000; ++i) codes.push_back('a' + static_cast<std::int32_t>(random() % 26));
  std::string expected(codes.begin(), codes.end());
  for (int i = 0; i < 1500000; ++i) {
    std::int32_t entry = 256 + static_cast<std::int32_t>(random() % 65280);
    codes.push_back(entry);
    expected.push_back(static_cast<char>(codes[static_cast<std::size_t>(entry - 256)]));
    expected.push_back(static_cast<char>(codes[static_cast<std::size_t>(entry - 255)]));
  }
  std::string stream = packCodes(0x10, codes);
  ASSERT_EQ(openOn(stream), 0);
  EXPECT_TRUE(readAll(fixed(32767)).out == expected);
  closeDecoder();
  for (int limit : {1 << 30, 5}) {
    ASSERT_EQ(openOnBlocks(stream, limit), 0);
    EXPECT_TRUE(readAll(fixed(16384)).out == expected) << "blocks of " << limit;
    closeDecoder();
  }
}

// Long strings far back.  Two runs of one letter, sent as a writer sends
// them, make entries of 2, 3, ... bytes, each one the one before and a
// byte; more than 1 MB of other letters follows, so that both runs lie out
// of the window's reach.  Then strings of the runs whose chains of
// prefixes out of reach are shorter than, as long as and longer than what
// the hot loop rebuilds itself (16), each followed by a 'b' and sent again
// (from its new place), and shorter ones after longer ones (their places
// moved with them).  Last, a string of 72 bytes that the loop rebuilds
// sent after 'a': "aa" is entry 256, so the string is one sent again, and
// the general path, which notes that, must find it as it was.  Block mode
// off: no clear code, entry 256 a string.
TEST(ReadDecoded, LongChainsFarBackAreRebuilt) {
  std::vector<std::string> strings;
  for (int c = 0; c < 256; ++c) strings.emplace_back(1, static_cast<char>(c));
  std::vector<std::int32_t> codes = {'a'};
  std::string expected = "a";
  std::size_t lastLength = 1;
  auto send = [&](std::int32_t code) {
    std::string previous = expected.substr(expected.size() - lastLength);
    std::string now = static_cast<std::size_t>(code) < strings.size() ? strings[static_cast<std::size_t>(code)]
                                                                       : previous + previous[0];
    if (strings.size() < 65536) strings.push_back(previous + now[0]);
    codes.push_back(code);
    expected += now;
    lastLength = now.size();
  };
  auto run = [&](int length) {  // entries of 2 .. length + 1 bytes; the first returned
    auto first = static_cast<std::int32_t>(strings.size());
    for (int k = 0; k < length; ++k) send(static_cast<std::int32_t>(strings.size()));
    return first;
  };
  std::int32_t a = run(80);  // entry a + k: k + 2 bytes 'a'
  send('z');
  std::int32_t z = run(40);
  auto others = static_cast<std::int32_t>(strings.size()) + 1;  // no 'a' nor 'z' in them
  std::mt19937 random(23);
  while (expected.size() < 1300000) {
    auto made = static_cast<std::int32_t>(strings.size());
    send(made < others + 300 ? 'b' + static_cast<std::int32_t>(random() % 24)
                             : others + static_cast<std::int32_t>(random() % static_cast<std::uint32_t>(made - others)));
  }
  for (std::int32_t code : {a + 3, a + 19, a + 3, a + 39, a + 30, z + 20, z + 25, z + 2, z + 37, a + 60}) {
    send('b');
    send(code);
    send('b');
    send(code);
  }
  send('a');
  send(a + 70);
  std::string stream = packCodes(0x10, codes);
  for (int limit : {1 << 30, 7}) {
    ASSERT_EQ(openOnBlocks(stream, limit), 0);
    EXPECT_TRUE(readAll(fixed(16384)).out == expected) << "blocks of " << limit;
    closeDecoder();
  }
  ASSERT_EQ(openOn(stream), 0);
  EXPECT_TRUE(readAll(fixed(32767)).out == expected);
  closeDecoder();
}

// --- Views of the decoded bytes ------------------------------------------------

// Every byte a stream gives before its end or first invalid code (with
// those stored before it), taken by readDecoded calls of `count`.
std::string readToEnd(int count, int *lastResult) {
  std::string out;
  std::vector<std::uint8_t> buffer(static_cast<std::size_t>(count));
  for (;;) {
    int n = readDecoded(buffer.data(), static_cast<std::int16_t>(count));
    int keep = n < 0 ? decoderStoredBeforeError() : n;
    out.append(reinterpret_cast<const char *>(buffer.data()), static_cast<std::size_t>(keep));
    *lastResult = n;
    if (n != count) return out;
  }
}

// The same through views of at most `most` bytes, each checked against
// the bound and copied before the next call.
std::string viewToEnd(std::int32_t most, int *lastResult) {
  std::string out;
  for (;;) {
    const std::uint8_t *bytes = nullptr;
    int n = viewDecoded(&bytes, most);
    int keep = n < 0 ? decoderStoredBeforeError() : n;
    EXPECT_LE(keep, most < 1 ? 1 : most);
    if (keep > 0) out.append(reinterpret_cast<const char *>(bytes), static_cast<std::size_t>(keep));
    *lastResult = n;
    if (n <= 0) return out;
  }
}

// Streams whose output crosses the end of the decoder's ring (1 MB) more
// than once, with an invalid code just before, at or after a crossing.
std::vector<std::pair<std::string, std::string>> streamsAcrossTheRing() {
  std::vector<std::pair<std::string, std::string>> streams;
  std::mt19937 random(17);
  std::vector<std::int32_t> text;
  for (int i = 0; i < 2500000; ++i) text.push_back('a' + static_cast<std::int32_t>(random() % 4));
  streams.push_back({"2.5 MB of four letters", packCodes(0x90, text)});
  for (int at : {1048576 - 3, 1048576, 1048576 + 1, 1048576 + 5000, 2 * 1048576 + 77}) {
    // A clear code just before, so that code 400 names no entry yet.
    std::vector<std::int32_t> codes(static_cast<std::size_t>(at - 5), 'x');
    for (std::int32_t c : std::vector<std::int32_t>{256, 'a', 'b', 'c', 'd', 'e', 400, 'f', 'g'}) codes.push_back(c);
    streams.push_back({"invalid code at output byte " + std::to_string(at), packCodes(0x90, codes)});
  }
  streams.push_back({"run across the ring", packCodes(0x90, runOfA(2000))});
  return streams;
}

// A view hands out exactly what readDecoded stores, in the same order,
// whatever its size, and ends with 0 at the end or -1 where readDecoded
// does; the bytes decoded before an invalid code are all handed out, also
// where the ring's end cuts a view short.
TEST(ViewDecoded, GivesWhatReadingGives) {
  auto streams = streamsForBlocks();
  for (auto &s : streamsAcrossTheRing()) streams.push_back(s);
  for (const auto &[what, stream] : streams) {
    int opened = openOn(stream);
    int readLast = 0;
    std::string read = opened == 0 ? readToEnd(32767, &readLast) : "";
    closeDecoder();
    for (std::int32_t most : {1, 7, 4096, 100000, 262144, 1 << 30}) {
      SCOPED_TRACE(what + ", views of " + std::to_string(most));
      ASSERT_EQ(openOn(stream), opened);
      if (opened != 0) continue;
      int viewLast = 0;
      std::string viewed = viewToEnd(most, &viewLast);
      EXPECT_EQ(viewLast < 0, readLast < 0);
      EXPECT_TRUE(viewed == read) << viewed.size() << " bytes against " << read.size();
      closeDecoder();
    }
  }
}

// A negative count would be a huge one taken as unsigned: it is refused,
// nothing is stored, and the stream goes on whole with the next call.
TEST(ReadDecoded, NegativeCountStoresNothing) {
  std::string text = "hello world, hello world, hello world, and more";
  ASSERT_EQ(openOn(packCodes(0x90, literals(text))), 0);
  std::vector<std::uint8_t> buffer(4096, 0xEE);
  ASSERT_EQ(readDecoded(buffer.data(), 5), 5);
  for (int count : {-1, -2, -32768}) {
    LzwError = 9;
    EXPECT_EQ(readDecoded(buffer.data() + 5, static_cast<std::int16_t>(count)), -1);
    EXPECT_EQ(LzwError, 0);
    EXPECT_EQ(buffer[5], 0xEE) << "count " << count;
  }
  int n = readDecoded(buffer.data() + 5, 4000);
  EXPECT_EQ(std::string(buffer.begin(), buffer.begin() + 5 + (n > 0 ? n : 0)), text);
  closeDecoder();
}

TEST(ViewDecoded, WithoutAStreamFails) {
  closeDecoder();
  const std::uint8_t *bytes = nullptr;
  LzwError = 7;
  EXPECT_EQ(viewDecoded(&bytes, 100), -1);
  EXPECT_EQ(LzwError, 0);
}

}  // namespace
