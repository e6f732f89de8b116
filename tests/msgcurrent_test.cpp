// The current message file, its history of ten and the position text.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "msg/msgcurrent.h"
#include "msg/msgfile.h"

using namespace zunpak;

namespace {

// Zero-filled records named like opened files.
struct Files {
  // One more than the history holds, so that HistoryHoldsTen can push the oldest file out.
  MessageFile file[11] = {};
  char names[11][16] = {};
  Files() {
    for (int i = 0; i < 11; ++i) {
      std::snprintf(names[i], sizeof names[i], "F%d.MSG", i);
      // Points into this object's own names array, so a copied Files would still refer to the
      // original's names.
      file[i].fileName = names[i];
    }
  }
};

// Holds only while nothing has been selected in this process, because the position text outlives
// the selection it was made for.
TEST(CurrentMessageFile, NothingSelectedGivesAnEmptyPosition) {
  EXPECT_EQ(currentMessageFile, nullptr);
  EXPECT_STREQ(messagePositionText(), "");
}

TEST(CurrentMessageFile, SelectingResetsLastMessageAndNamesTheFile) {
  Files f;
  f.file[0].lastMessage = 12;
  // Selecting overwrites the 12 with -1. The later change to 7 shows up without a new selection
  // because the text is formatted afresh on each call.
  selectMessageFile(&f.file[0]);
  EXPECT_EQ(currentMessageFile, &f.file[0]);
  EXPECT_STREQ(messagePositionText(), "MSG:F0.MSG/-1");
  f.file[0].lastMessage = 7;
  EXPECT_STREQ(messagePositionText(), "MSG:F0.MSG/7");
}

TEST(CurrentMessageFile, RestoreGoesBackWithLastMessageKept) {
  Files f;
  selectMessageFile(&f.file[0]);
  f.file[0].lastMessage = 4;
  selectMessageFile(&f.file[1]);
  f.file[1].lastMessage = 9;
  // Going back must not reset lastMessage as selecting does, or the text would end in -1 instead
  // of 4.
  restorePreviousMessageFile();
  EXPECT_EQ(currentMessageFile, &f.file[0]);
  EXPECT_STREQ(messagePositionText(), "MSG:F0.MSG/4");
}

TEST(CurrentMessageFile, UnnamedFileKeepsThePreviousText) {
  Files f;
  selectMessageFile(&f.file[0]);
  EXPECT_STREQ(messagePositionText(), "MSG:F0.MSG/-1");
  f.file[1].fileName = nullptr;  // being opened
  // The file becomes current, but without a name there is nothing to format, so the text of F0.MSG
  // stays.
  selectMessageFile(&f.file[1]);
  EXPECT_STREQ(messagePositionText(), "MSG:F0.MSG/-1");
}

TEST(CurrentMessageFile, HistoryHoldsTen) {
  Files f;
  // The eleventh selection drops file 0. Each restore then moves the entries up by one and leaves
  // the last slot as it was, so nine restores fill all ten slots with file 1.
  for (int i = 0; i < 11; ++i) selectMessageFile(&f.file[i]);
  // Entries now 10, 9, ..., 1: file 0 is forgotten.
  for (int i = 9; i >= 1; --i) {
    restorePreviousMessageFile();
    EXPECT_EQ(currentMessageFile, &f.file[i]) << i;
  }
  // The oldest entry (file 1) now stands everywhere.
  for (int i = 0; i < 5; ++i) {
    restorePreviousMessageFile();
    EXPECT_EQ(currentMessageFile, &f.file[1]);
  }
}

TEST(CurrentMessageFile, RestoringPastAShortHistoryLeavesNone) {
  Files f;
  selectMessageFile(&f.file[0]);
  selectMessageFile(&f.file[1]);
  restorePreviousMessageFile();
  EXPECT_EQ(currentMessageFile, &f.file[0]);
  EXPECT_STREQ(messagePositionText(), "MSG:F0.MSG/-1");
  // Fewer than ten selections leave empty slots behind the oldest file, and moving one of them up
  // makes the current file null. A full history ends by repeating its oldest file instead.
  restorePreviousMessageFile();
  EXPECT_EQ(currentMessageFile, nullptr);
  // The text keeps the last formatting.
  EXPECT_STREQ(messagePositionText(), "MSG:F0.MSG/-1");
}

TEST(CurrentMessageFile, LongNameIsCutWithinThirtyBytes) {
  struct Guarded {
    MessageFile file;
    char name[80];
  } g = {};
  std::memset(g.name, 'N', 60);
  g.file.fileName = g.name;
  selectMessageFile(&g.file);
  g.file.lastMessage = 32767;
  const char *text = messagePositionText();
  // 29 characters and the terminator make 30 bytes. "MSG:" takes four, leaving 25 for the name, so
  // the slash and the number are lost altogether.
  EXPECT_EQ(std::strlen(text), 29u);
  EXPECT_EQ(std::string(text), "MSG:" + std::string(25, 'N'));
  // Short again: the whole text comes back.
  g.name[3] = '\0';
  // The name is read through its pointer again on each call, so shortening it to "NNN" leaves room
  // for the slash and all five digits.
  EXPECT_STREQ(messagePositionText(), "MSG:NNN/32767");
}

TEST(CurrentMessageFile, ForgottenFileLeavesHistoryAndCurrent) {
  Files f;
  selectMessageFile(&f.file[0]);
  selectMessageFile(&f.file[1]);
  selectMessageFile(&f.file[0]);
  EXPECT_STREQ(messagePositionText(), "MSG:F0.MSG/-1");
  // The history keeps pointers, not copies, so a record has to be forgotten before it goes away.
  // Both entries for file 0 are emptied in place, giving none, file 1, none: current is null, one
  // restore reaches file 1 and the next gives null again.
  forgetMessageFile(&f.file[0]);
  EXPECT_EQ(currentMessageFile, nullptr);
  EXPECT_STREQ(messagePositionText(), "MSG:F0.MSG/-1");  // last formatting kept
  restorePreviousMessageFile();
  EXPECT_EQ(currentMessageFile, &f.file[1]);
  restorePreviousMessageFile();
  EXPECT_EQ(currentMessageFile, nullptr);
}

}  // namespace
