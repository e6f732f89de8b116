// Memory services: blocks come back usable, or the program stops.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "lzw/tablememory.h"
#include "platform/clock.h"
#include "platform/heap.h"
#include "platform/keys.h"
#include "platform/terminal.h"
#include "support/memory.h"
#include "platform/keys_testing.h"
#include "platform/terminal_testing.h"

using namespace zunpak;

namespace {

// Each test drives the allocation helpers and checks either the returned bytes or the exit status
// of a stop. Stops run inside EXPECT_EXIT, which executes its statement in a child process, so the
// test process survives and keeps its own blocks and heap settings. Failures are provoked by
// arming heapFailRequest with the number of the coming request that is to fail, so its place
// relative to the allocations matters.
const int kOutOfMemoryStatus = 90;

// The stop waits for a key: the input has ended, so it answers at once,
// whatever standard input the test was given.
class MemoryServices : public testing::Test {
 protected:
  void SetUp() override {
    keysFeedBytes("", 0);
    // Waits are skipped and no terminal is attached, so a stop in a child process neither sleeps
    // nor draws on the tester's screen.
    clockSkipWaits(true);
    terminalAttach(-1);
  }
};

TEST_F(MemoryServices, ZeroSizedRequestsTakeTheOutOfMemoryPath) {
  EXPECT_EXIT(allocOrStop(0), testing::ExitedWithCode(kOutOfMemoryStatus), "");
  EXPECT_EXIT(allocZeroedOrStop(0), testing::ExitedWithCode(kOutOfMemoryStatus), "");
  EXPECT_EXIT(resizeOrStop(nullptr, 10, 0), testing::ExitedWithCode(kOutOfMemoryStatus), "");
}

TEST_F(MemoryServices, FailedRequestStopsTheProgram) {
  // Request 1 is the block below, which must succeed; request 2 is made in the child and fails
  // there.
  heapFailRequest(2);
  void *first = allocOrStop(16);
  ASSERT_NE(first, nullptr);
  EXPECT_EXIT(allocOrStop(16), testing::ExitedWithCode(kOutOfMemoryStatus), "");
  std::free(first);
}

TEST_F(MemoryServices, ZeroedBlockIsAllZero) {
  auto *block = static_cast<unsigned char *>(allocZeroedOrStop(65535));
  for (unsigned i = 0; i < 65535; ++i) ASSERT_EQ(block[i], 0) << i;
  std::free(block);
}

TEST_F(MemoryServices, ResizeCopiesTheSmallerSize) {
  auto *old = static_cast<char *>(allocOrStop(8));
  std::memcpy(old, "abcdefgh", 8);
  auto *shrunk = static_cast<char *>(resizeOrStop(old, 8, 3));
  EXPECT_EQ(std::memcmp(shrunk, "abc", 3), 0);
  // Growing from 3 to 100 carries over 3 bytes, so only those are compared. Each resize releases
  // the block it was given, which leaves just the last one to free.
  auto *grown = static_cast<char *>(resizeOrStop(shrunk, 3, 100));
  EXPECT_EQ(std::memcmp(grown, "abc", 3), 0);
  std::free(grown);
}

TEST_F(MemoryServices, ResizeOfNullReleasesNothing) {
  void *fresh = resizeOrStop(nullptr, 0, 32);
  ASSERT_NE(fresh, nullptr);
  std::free(fresh);
}

TEST_F(MemoryServices, ResizeFromSizeZeroKeepsTheOldBlock) {
  auto *old = static_cast<char *>(allocOrStop(4));
  std::memcpy(old, "keep", 4);
  // An old size of 0 means nothing is copied or released, so both blocks are freed below.
  void *fresh = resizeOrStop(old, 0, 16);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(std::memcmp(old, "keep", 4), 0);  // still the caller's, still intact
  std::free(old);
  std::free(fresh);
}

TEST_F(MemoryServices, ResizeOnExhaustionLeavesTheOldBlock) {
  auto *old = static_cast<char *>(allocOrStop(4));
  std::memcpy(old, "safe", 4);
  // Armed only once the old block exists; any earlier, allocOrStop(4) would take the failure and
  // end the test process itself.
  heapFailRequest(1);
  EXPECT_EXIT(resizeOrStop(old, 4, 8), testing::ExitedWithCode(kOutOfMemoryStatus), "");
  EXPECT_EQ(std::memcmp(old, "safe", 4), 0);
  std::free(old);
}

TEST_F(MemoryServices, DuplicateStringCopiesTheTerminator) {
  // The empty string still needs one byte for its terminator; a request for zero bytes would stop
  // the program.
  char *empty = duplicateString("");
  EXPECT_EQ(empty[0], '\0');
  char *copy = duplicateString("Pellorin");
  EXPECT_STREQ(copy, "Pellorin");
  std::free(empty);
  std::free(copy);
}

// A host that prefers large pages gets the engine's large tables on
// large-page boundaries, zeroed when asked, and still the stop when the
// heap has nothing.
TEST_F(MemoryServices, EngineTablesOnLargePagesWhenPreferred) {
  constexpr std::size_t size = std::size_t{3} << 20;
  preferLargePages(true);
  auto *block = static_cast<unsigned char *>(zunpak_lzw_default_table_block(size, true));
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % (std::uintptr_t{2} << 20), 0u);
  for (std::size_t i = 0; i < size; i += 4093) ASSERT_EQ(block[i], 0) << i;
  // The stride of 4093 last lands on 768 * 4093 = 3143424, short of the final byte at 3145727.
  EXPECT_EQ(block[size - 1], 0);
  std::free(block);
  heapFailRequest(1);
  EXPECT_EXIT(zunpak_lzw_default_table_block(size, false), testing::ExitedWithCode(kOutOfMemoryStatus), "");
  // The armed failure was used up only in the child; this process still holds it, and a later
  // allocation here would meet it.
  heapFailRequest(0);
  preferLargePages(false);
}

TEST(HeapSeam, MemoryFreeIsAPositiveFigure) { EXPECT_GT(heapBytesFree(), 0); }

}  // namespace
