// Every allocation of the library's main paths made to fail in turn, in
// the process, with a recovery point registered: each stop must resume
// there with 49, the host must be able to release what the path had
// obtained and go on, and the attempt that meets no failing request must
// give the right result.  Under the sanitize preset a block left behind
// shows as a leak at the end of the test.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <string>

#include "lzw/lzw.h"
#include "msg/language.h"
#include "msg/msgcurrent.h"
#include "msg/msgfile.h"
#include "msg/tfscan.h"
#include "platform/heap.h"
#include "platform/keys.h"
#include "support/fatal.h"
#include "testdirs.h"
#include "msg/language_testing.h"
#include "platform/keys_testing.h"

using namespace zunpak;

namespace {

const int walkLimit = 200;

// The stop draws its alert and logs to CATASTRO.TXT in the current
// directory: the walk runs in a scratch folder, and never waits for a key.
struct Scratch {
  TempDir dir;
  std::string start;
  Scratch() {
    char here[4096];
    start = getcwd(here, sizeof here) != nullptr ? here : ".";
    EXPECT_EQ(chdir(dir.root.c_str()), 0);
    keysFeedBytes("", 0);
  }
  ~Scratch() { EXPECT_EQ(chdir(start.c_str()), 0); }
};

// Runs `attempt` with heap request n failing, n = 1, 2, ... until an
// attempt ends without a stop; after each stop `afterStop` releases what
// the host can.  Returns the number of stops (the path's allocation
// points).  What the attempt keeps lives in globals: the jump runs no
// destructors.
int walkWithRecovery(void (*attempt)(), void (*afterStop)()) {
  // n does not change between the registration and a jump back to it.
  for (int n = 1; n <= walkLimit; ++n) {
    fatalDepth = 0;  // test only: the handler's depth never falls by itself
    heapFailRequest(n);
    volatile bool stopped = false;
    int resumed = FATAL_RECOVERY_POINT();
    if (resumed == 0) {
      attempt();
    } else {
      stopped = true;
      EXPECT_EQ(resumed, 49) << "request " << n;
    }
    fatalForgetRecoveryPoint();
    heapFailRequest(0);
    if (!stopped) return n - 1;
    afterStop();
  }
  ADD_FAILURE() << "still stopping after " << walkLimit << " requests";
  return -1;
}

void report(const char *label, int points) {
  std::cout << "[ walk ] " << label << ": " << points << " allocation points\n";
  ::testing::Test::RecordProperty(label, points);
}

// --- The decoder ------------------------------------------------------------

std::string compressed;
std::size_t compressedAt = 0;
std::string decoded;
int decodeResult = 0;

int readCompressed() {
  if (compressedAt >= compressed.size()) return -1;
  return static_cast<unsigned char>(compressed[compressedAt++]);
}

void decodeAll() {
  decoded.clear();
  compressedAt = 0;
  decodeResult = openDecoder(readCompressed);
  if (decodeResult != 0) return;
  static std::uint8_t buffer[16384];
  int n;
  do {
    n = readDecoded(buffer, sizeof buffer);
    if (n > 0) decoded.append(reinterpret_cast<char *>(buffer), static_cast<std::size_t>(n));
  } while (n == static_cast<int>(sizeof buffer));
  if (n < 0) decodeResult = n;
  closeDecoder();
}

void releaseDecoder() { closeDecoder(); }
void keepDecoder() {}

// --- The encoder ------------------------------------------------------------

std::string plain;
std::string packed;

int collect(int byte) {
  packed.push_back(static_cast<char>(byte));
  return 0;
}

void encodeAll() {
  packed.clear();
  openEncoder(collect, static_cast<std::int32_t>(plain.size()), 16);
  compressBytes(reinterpret_cast<const std::uint8_t *>(plain.data()),
                static_cast<std::uint16_t>(plain.size()));
  finishEncoder();
  closeEncoder();
}

void releaseEncoder() { closeEncoder(); }
void keepEncoder() {}

}  // namespace

TEST(RecoveryWalk, DecoderReleasedAfterEachStop) {
  Scratch scratch;
  compressed = readFile(sourcePath("samples/README.TXT.Z"));
  int points = walkWithRecovery(decodeAll, releaseDecoder);
  EXPECT_GE(points, 3);  // the stack, the block of the large tables, the input block
  EXPECT_EQ(decodeResult, 0);
  EXPECT_TRUE(decoded == readFile(sourcePath("samples/README.TXT")));
  report("decoder, released after each stop", points);
}

// A host that goes on without closeDecoder keeps what the stopped open had
// obtained; the next open must complete those tables, not use them half
// made.
TEST(RecoveryWalk, DecoderReopenedWithoutRelease) {
  Scratch scratch;
  compressed = readFile(sourcePath("samples/README.TXT.Z"));
  int points = walkWithRecovery(decodeAll, keepDecoder);
  EXPECT_GT(points, 0);
  EXPECT_EQ(decodeResult, 0);
  EXPECT_TRUE(decoded == readFile(sourcePath("samples/README.TXT")));
  report("decoder, reopened without release", points);
}

TEST(RecoveryWalk, EncoderReleasedAfterEachStop) {
  Scratch scratch;
  plain = readFile(sourcePath("samples/README.TXT"));
  int points = walkWithRecovery(encodeAll, releaseEncoder);
  EXPECT_EQ(points, 3);  // the pair, string and key tables
  EXPECT_TRUE(packed == readFile(sourcePath("samples/README.TXT.Z")));
  report("encoder, released after each stop", points);
}

TEST(RecoveryWalk, EncoderReopenedWithoutRelease) {
  Scratch scratch;
  plain = readFile(sourcePath("samples/README.TXT"));
  int points = walkWithRecovery(encodeAll, keepEncoder);
  EXPECT_GT(points, 0);
  EXPECT_TRUE(packed == readFile(sourcePath("samples/README.TXT.Z")));
  report("encoder, reopened without release", points);
}

// --- Message files ----------------------------------------------------------

namespace {

std::string shownText;

void openAndRead() {
  shownText.clear();
  readLanguageConfig();
  currentLanguage = 1;
  MessageFile *file = openMessageFile("T.MSG");
  const char *text = readMessage(1);
  shownText.assign(text, messageLength());
  closeMessageFile(file);
}

// What a host releases after a stop inside these calls: the scan's open
// file, the record of a message file that was being opened (its fields as
// far as they were filled; closeMessageFile takes only whole records), and
// here also the configuration, so that the next attempt reads it again.
void releaseMessageFiles() {
  scanClose();
  releaseCurrentMessageFile();
  resetLanguageConfigForTest();
}

}  // namespace

TEST(RecoveryWalk, ConfigurationAndMessageFile) {
  Scratch scratch;
  writeFile("src.txt",
            "language English/ANSI\nlanguage French/ANSI\n"
            "message 0\n  English/ANSI \"Zero\"\n"
            "message 1\n  English/ANSI \"One\"\n  French/ANSI \"Un\"\n");
  ASSERT_EQ(runCommand({toolPath("zmsg"), "build", "src.txt", "T.MSG"}, "", scratch.dir.root).status, 0);
  writeFile("TELVANE.CFG", "NLingo=2\r\nLNG=English/ANSI\r\nLNG=French/ANSI\r\n");
  INIMSG(100);
  int points = walkWithRecovery(openAndRead, releaseMessageFiles);
  // Table, the page of record addresses, two records; file record, language
  // map, pointer array, length table, name.
  EXPECT_EQ(points, 9);
  EXPECT_EQ(shownText, "Un");
  report("configuration and message file", points);
  releaseMessageFiles();
}
