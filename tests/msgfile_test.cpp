// Message files: the MCVPATH joins, reading by number and language with
// fall-back and truncation, and every fatal stop, on files put together byte
// by byte.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "msg/language.h"
#include "msg/msgcurrent.h"
#include "msg/msgfile.h"
#include "support/msgfixtures.h"

using namespace zunpak;

namespace {

// Status of the fatal stop. EXPECT_EXIT runs its statement in a child process, so the stop ends
// only that child, and changes to the buffer, MCVPATH or the current language do not reach the
// test around it.
const int kFatalStatus = 90;

// Takes the length from messageLength() because readMessage() puts no terminator behind a short
// text: older bytes stay in the buffer, and a plain C string would run into them. The read has to
// come first.
std::string readText(std::int16_t n) {
  const char *buffer = readMessage(n);
  return std::string(buffer, messageLength());
}

// One language, texts at 100, 130, 130, 170: lengths 30, 0 and 40.
std::string offsetsFile() {
  std::string file(100, '.');
  file += std::string(30, 'a');
  file += std::string(40, 'c');
  std::uint32_t languages = static_cast<std::uint32_t>(file.size());  // 170
  // The explicit 13 keeps the name's terminating NUL (12 characters and the NUL), which puts the
  // pointer array at 170 + 13 = 183.
  file += std::string("English/ANSI", 13);
  std::uint32_t pointers = static_cast<std::uint32_t>(file.size());
  // Three messages need four pointers: a length is the next pointer minus its own, so 130 - 100 =
  // 30, 130 - 130 = 0 and 170 - 130 = 40. The last entry only closes message 2.
  file += le32(100) + le32(130) + le32(130) + le32(170);
  return file + messageTrailer(languages, 0, pointers, 1, 3);
}

// locateMessage() returns 0 for an empty text, while readMessage() makes the same text a fatal
// stop, as no other language can supply it. With one language there is no length table; the
// lengths come from the pointers.
TEST(MessageFile, OneLanguageOffsets) {
  InTempDir here;
  here.write("ONE.MSG", offsetsFile());
  INIMSG(100);
  MessageFile *file = openMessageFile("ONE.MSG");
  EXPECT_EQ(currentMessageFile, file);
  EXPECT_EQ(file->trailer.languageTotal, 1);
  EXPECT_EQ(file->trailer.messageTotal, 3);
  EXPECT_EQ(file->lengths, nullptr);
  EXPECT_EQ(file->languageMap, nullptr);
  EXPECT_EQ(locateMessage(0), 30);
  EXPECT_EQ(locateMessage(1), 0);
  EXPECT_EQ(locateMessage(2), 40);
  EXPECT_EQ(readText(0), std::string(30, 'a'));
  EXPECT_EQ(readText(2), std::string(40, 'c'));
  EXPECT_EQ(messageFileLanguage, 0);
  EXPECT_EXIT(readMessage(1), testing::ExitedWithCode(kFatalStatus),
              literally("CANNOT READ MESSAGE NUMBER 1 (LANGUAGE 0) IN ONE.MSG"));
  EXPECT_EXIT(readMessage(3), testing::ExitedWithCode(kFatalStatus),
              literally("MESSAGE NUMBER 3 OUT OF RANGE IN ONE.MSG"));
  EXPECT_EXIT(readMessage(-1), testing::ExitedWithCode(kFatalStatus),
              literally("MESSAGE NUMBER -1 OUT OF RANGE IN ONE.MSG"));
  closeMessageFile(file);
}

TEST(MessageFile, PositionTextFollowsReads) {
  InTempDir here;
  here.write("ONE.MSG", offsetsFile());
  INIMSG(64);
  MessageFile *file = openMessageFile("ONE.MSG");
  EXPECT_STREQ(messagePositionText(), "MSG:ONE.MSG/-1");
  readMessage(2);
  EXPECT_EQ(file->lastMessage, 2);
  EXPECT_STREQ(messagePositionText(), "MSG:ONE.MSG/2");
  closeMessageFile(file);
  // Closing the current file leaves none current, but the position text is not cleared with it.
  EXPECT_EQ(currentMessageFile, nullptr);
  EXPECT_STREQ(messagePositionText(), "MSG:ONE.MSG/2");
  closeMessageFile(nullptr);  // none is ignored
}

TEST(MessageFile, TruncationAndBufferGrowth) {
  InTempDir here;
  here.write("T.MSG", buildMessageFile({"English/ANSI"}, {{"abcdefghijklmnopqrst"},  // 20
                                                          {"0123456789ABCDEF"},      // 16
                                                          {"xy"}}));
  INIMSG(16);
  openMessageFile("T.MSG");
  const char *buffer = readMessage(0);
  EXPECT_EQ(messageWasTruncated(), 1);
  // A cut text gives up its last two bytes for the mark and a NUL: 16 - 2 = 14 letters, a to n,
  // then '*' and the terminator.
  EXPECT_EQ(std::string(buffer, 16), std::string("abcdefghijklmn*\0", 16));
  // A text exactly as long as the buffer is not cut: all 16 bytes are text and no terminator
  // follows, so a caller must go by the length.
  buffer = readMessage(1);
  EXPECT_EQ(messageWasTruncated(), 0);
  EXPECT_EQ(std::string(buffer, 16), "0123456789ABCDEF");
  buffer = readMessage(2);  // no terminator: the rest stays from before
  EXPECT_EQ(std::string(buffer, 16), "xy23456789ABCDEF");
  // The second call asks for less than the buffer holds and changes nothing: the size stays at
  // 500.
  INIMSG(500);
  INIMSG(200);
  EXPECT_EQ(messageBufferSize(), 500);
  // The grown buffer kept what the old one held behind the short text.
  EXPECT_EQ(std::string(readMessage(2), 16), "xy23456789ABCDEF");
  EXPECT_EQ(std::string(readMessage(0), 20), "abcdefghijklmnopqrst");
}

// INIMSG(0) asks for no more than the (absent) buffer holds: it makes none,
// and a read then stops as if INIMSG had not been called.
TEST(MessageFileDeath, SizeZeroMakesNoBuffer) {
  EXPECT_EXIT(
      {
        InTempDir here;
        here.write("T.MSG", buildMessageFile({"English/ANSI"}, {{"abc"}}));
        INIMSG(0);
        if (messageBufferSize() != 0) std::exit(1);
        openMessageFile("T.MSG");
        readMessage(0);
      },
      testing::ExitedWithCode(kFatalStatus), literally("INIMSG NOT CALLED"));
}

TEST(MessageFile, TinyBuffersStillHoldTheMark) {
  // Both sizes give a buffer of 2, just enough for the mark and its NUL: "abc" keeps no letter (2
  // - 2 = 0), while "z" fits. Each check leaves with its own status, because a failed EXPECT
  // inside the child would not count in the parent.
  for (std::uint16_t size : {1, 2}) {
    EXPECT_EXIT(
        {
          InTempDir here;
          here.write("T.MSG", buildMessageFile({"English/ANSI"}, {{"abc"}, {"z"}}));
          INIMSG(size);
          if (messageBufferSize() != 2) std::exit(1);
          openMessageFile("T.MSG");
          const char *b = readMessage(0);
          if (b[0] != '*' || b[1] != '\0') std::exit(2);
          b = readMessage(1);
          if (b[0] != 'z') std::exit(3);
          std::exit(0);
        },
        testing::ExitedWithCode(0), "")
        << size;
  }
}

// Texts of message n: "m<n>-<language>"; some left out.
std::vector<std::vector<std::string>> threeLanguageTexts() {
  // The columns follow the order of the languages given to buildMessageFile(). An empty string
  // becomes a text of length 0, which sends a read on to the next language of the fall-back chain.
  return {
      {"m0-en", "m0-fr", "m0-tty"},
      {"m1-en", "", "m1-tty"},
      {"m2-en", "", ""},
      {"", "m3-fr", ""},
  };
}

// Host language numbers come from the configuration, file language numbers from the message file,
// and languageMap leads from the first to the second: host 3, English/TTY, is file language 2.
TEST(MessageFile, FallBackAlongTheChain) {
  InTempDir here;
  here.write("TELVANE.CFG",
             languageConfig({"English/ANSI", "French/ANSI", "French/TTY", "English/TTY"}));
  readLanguageConfig();
  // The file holds host languages 0, 1 and 3 (not French/TTY).
  here.write("F.MSG", buildMessageFile({"English/ANSI", "French/ANSI", "English/TTY"},
                                       threeLanguageTexts()));
  INIMSG(64);
  MessageFile *file = openMessageFile("F.MSG");
  EXPECT_EQ(messageLanguageMismatch, 0);
  ASSERT_NE(file->languageMap, nullptr);
  EXPECT_EQ(file->languageMap[0], 0);
  EXPECT_EQ(file->languageMap[1], 1);
  // This 0 means that the file lacks French/TTY, not that English is its text: the reads below try
  // the fall-back languages before file language 0.
  EXPECT_EQ(file->languageMap[2], 0);
  EXPECT_EQ(file->languageMap[3], 2);
  struct Case {
    std::int16_t host;
    std::int16_t message;
    const char *text;
    std::int16_t fileLanguage;
  } cases[] = {
      {0, 0, "m0-en", 0},  {1, 0, "m0-fr", 1},  {2, 0, "m0-fr", 1},  {3, 0, "m0-tty", 2},
      {1, 1, "m1-en", 0},  {2, 1, "m1-tty", 2}, {3, 1, "m1-tty", 2}, {2, 2, "m2-en", 0},
      {3, 2, "m2-en", 0},  {1, 3, "m3-fr", 1},  {2, 3, "m3-fr", 1},
  };
  // The results show the chains. Host 2 tries French/ANSI, then English/TTY, then English/ANSI:
  // message 1 gives m1-tty and message 2 gives m2-en. Host 1 goes on to English/ANSI, so its
  // message 1 is m1-en although an English/TTY text exists.
  for (const Case &c : cases) {
    currentLanguage = c.host;
    EXPECT_EQ(readText(c.message), c.text) << c.host << "/" << c.message;
    EXPECT_EQ(messageFileLanguage, c.fileLanguage) << c.host << "/" << c.message;
  }
  // Message 3 has no English text: from English/TTY the chain ends at
  // language 0, whose length is 0.
  currentLanguage = 3;
  EXPECT_EXIT(readMessage(3), testing::ExitedWithCode(kFatalStatus),
              literally("CANNOT READ MESSAGE NUMBER 3 (LANGUAGE 0) IN F.MSG"));
  currentLanguage = 4;
  EXPECT_EXIT(readMessage(0), testing::ExitedWithCode(kFatalStatus),
              literally("CURRENT LANGUAGE 4 OUT OF RANGE IN F.MSG"));
  currentLanguage = -1;
  EXPECT_EXIT(readMessage(0), testing::ExitedWithCode(kFatalStatus),
              literally("CURRENT LANGUAGE -1 OUT OF RANGE IN F.MSG"));
}

// Without a configuration there is no map and no chain: host language 1 still gets the English
// texts, and message 3 stops although the file has it in French.
TEST(MessageFile, WithoutConfigurationLanguageZeroIsRead) {
  InTempDir here;
  here.write("F.MSG", buildMessageFile({"English/ANSI", "French/ANSI", "English/TTY"},
                                       threeLanguageTexts()));
  INIMSG(64);
  MessageFile *file = openMessageFile("F.MSG");
  EXPECT_EQ(file->languageMap, nullptr);
  currentLanguage = 1;
  EXPECT_EQ(readText(0), "m0-en");
  EXPECT_EQ(readText(2), "m2-en");
  EXPECT_EXIT(readMessage(3), testing::ExitedWithCode(kFatalStatus),
              literally("CANNOT READ MESSAGE NUMBER 3 (LANGUAGE 0) IN F.MSG"));
}

TEST(MessageFile, UnmatchedLanguagesSetTheMismatchFlag) {
  struct Case {
    const char *what;
    std::vector<std::string> languages;
    int mismatch;
    std::vector<int> map;  // for host languages 0..2
  } cases[] = {
      {"all known", {"English/ANSI", "French/ANSI"}, 0, {0, 1, 0}},
      {"host 0 listed second", {"French/ANSI", "English/ANSI"}, 1, {0, 0, 0}},
      {"unknown name", {"English/ANSI", "Klingon/ANSI", "French/TTY"}, 1, {0, 0, 2}},
      {"name too long shifts the rest", {"English/ANSI", "Portuguese/ANSI2", "French/ANSI"}, 1, {0, 0, 0}},
      {"ambiguous prefix", {"English/ANSI", "French"}, 1, {0, 0, 0}},
  };
  // An unknown name still counts as a place, so French/TTY behind "Klingon/ANSI" is file language
  // 2. Behind the 16-character name French/ANSI is not found, and "French" fits two host names and
  // is given to neither. A 0 in the map can mean file language 0 or no match.
  for (const Case &c : cases) {
    EXPECT_EXIT(
        {
          InTempDir here;
          here.write("TELVANE.CFG", languageConfig({"English/ANSI", "French/ANSI", "French/TTY"}));
          readLanguageConfig();
          std::vector<std::vector<std::string>> texts = {std::vector<std::string>(c.languages.size(), "t")};
          here.write("M.MSG", buildMessageFile(c.languages, texts));
          MessageFile *file = openMessageFile("M.MSG");
          if (messageLanguageMismatch != c.mismatch) std::exit(1);
          for (int h = 0; h < 3; ++h) {
            if (file->languageMap[h] != c.map[h]) std::exit(10 + h);
          }
          std::exit(0);
        },
        testing::ExitedWithCode(0), "")
        << c.what;
  }
}

// None of these files exists, so the fatal message quotes the joined path and serves as the
// result. A backslash is added unless the directory ends in one or in a colon. A name with its own
// colon or backslash is taken as it stands; a forward slash does not count.
TEST(MessageDirectory, McvpathJoins) {
  struct Case {
    const char *mcvpath;  // null: unset
    const char *name;
    const char *path;
  } cases[] = {
      {"C:\\MSGS", "APP.MSG", "C:\\MSGS\\APP.MSG"},
      {"C:\\MSGS\\", "APP.MSG", "C:\\MSGS\\APP.MSG"},
      {"D:", "APP.MSG", "D:APP.MSG"},
      {"C:\\MSGS", "A:TEXTS", "A:TEXTS"},
      {"C:\\MSGS", "SUB\\TEXTS", "SUB\\TEXTS"},
      {"C:\\MSGS", "sub/x.msg", "C:\\MSGS\\sub/x.msg"},
      {nullptr, "APP.MSG", "APP.MSG"},
      {"", "APP.MSG", "APP.MSG"},
  };
  for (const Case &c : cases) {
    // Each case needs its own process, since a change of MCVPATH after the first open is not seen.
    EXPECT_EXIT(
        {
          InTempDir here;
          if (c.mcvpath == nullptr) {
            unsetenv("MCVPATH");
          } else {
            setenv("MCVPATH", c.mcvpath, 1);
          }
          openMessageFile(c.name);
        },
        testing::ExitedWithCode(kFatalStatus), literally(std::string("CANNOT FIND \"") + c.path + "\""))
        << c.name;
  }
}

TEST(MessageDirectory, TextsDirectoryOpensOnTheHost) {
  InTempDir here;
  mkdir(here.path("texts").c_str(), 0755);
  here.write("texts/APP.MSG", buildMessageFile({"English/ANSI"}, {{"hello"}}));
  here.write("D.MSG", buildMessageFile({"English/ANSI"}, {{"drive"}}));
  setenv("MCVPATH", "texts", 1);
  INIMSG(32);
  MessageFile *file = openMessageFile("APP.MSG");
  // The record keeps the name with the DOS backslash, though the file lies in the host's texts/
  // directory.
  EXPECT_STREQ(file->fileName, "texts\\APP.MSG");
  EXPECT_EQ(readText(0), "hello");
  // Later changes of MCVPATH are not seen.
  setenv("MCVPATH", "elsewhere", 1);
  MessageFile *again = openMessageFile("APP.MSG");
  EXPECT_STREQ(again->fileName, "texts\\APP.MSG");
  // A drive of its own keeps the name as it is; the drive is dropped here.
  MessageFile *drive = openMessageFile("C:D.MSG");
  EXPECT_EQ(readText(0), "drive");
  closeMessageFile(drive);
  // Closing the current file leaves none current, so this call is needed to get back to the one
  // opened before it.
  restorePreviousMessageFile();
  EXPECT_EQ(currentMessageFile, again);
  closeMessageFile(again);
  closeMessageFile(file);
}

TEST(MessageDirectory, LongJoinsStopClearly) {
  std::string dir(90, 'd');
  // Of the 90 characters 78 are kept; with the backslash that makes 79 and leaves 20 for the name.
  // The long directory is cut without a stop, and only a joined path above 99 characters is
  // refused.
  std::string kept = dir.substr(0, 78) + "\\";
  EXPECT_EXIT(
      {
        InTempDir here;
        setenv("MCVPATH", dir.c_str(), 1);
        openMessageFile("TWENTYONE_CHARS.MSG");  // 79 + 19 = 98: fits
      },
      testing::ExitedWithCode(kFatalStatus), literally("CANNOT FIND \"" + kept + "TWENTYONE_CHARS.MSG\""));
  EXPECT_EXIT(
      {
        InTempDir here;
        setenv("MCVPATH", dir.c_str(), 1);
        openMessageFile("TWENTYONECHARS21.MSG");  // 79 + 20 = 99: fits
      },
      testing::ExitedWithCode(kFatalStatus), literally("CANNOT FIND \"" + kept + "TWENTYONECHARS21.MSG\""));
  EXPECT_EXIT(
      {
        InTempDir here;
        setenv("MCVPATH", dir.c_str(), 1);
        openMessageFile("TWENTYONECHARS212.MSG");  // 100: does not
      },
      testing::ExitedWithCode(kFatalStatus),
      literally("MESSAGE FILE PATH TOO LONG:\n\"" + kept + "TWENTYONECHARS212.MSG\""));
}

// A file with the given trailer fields behind `body`.
std::string withTrailer(const std::string &body, std::uint32_t languages, std::uint32_t lengths,
                        std::uint32_t pointers, std::int16_t languageTotal, std::int16_t messageTotal) {
  // Offsets count from the start of the file, where `body` stands, so they are positions in
  // `body`: behind "abc" the pointer array begins at 3.
  return body + messageTrailer(languages, lengths, pointers, languageTotal, messageTotal);
}

TEST(MessageFileDeath, DamagedFilesStopClearly) {
  // A valid pointer array of 3 x 4 = 12 bytes lets opening get past the pointer checks and on to
  // the length table. Those cases name several languages, as a one-language file has no such
  // table.
  std::string pointers2 = le32(0) + le32(3) + le32(3);  // two messages of one language
  struct Case {
    const char *what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"shorter than a trailer", "0123456789", "CANNOT READ \"X.MSG\" VARIABLES"},
      {"empty", "", "CANNOT READ \"X.MSG\" VARIABLES"},
      {"negative language total", withTrailer("abc", 0, 0, 0, -1, 1),
       "BAD LANGUAGE COUNT (-1) IN \"X.MSG\""},
      {"negative message total", withTrailer("abc", 0, 0, 0, 1, -32768),
       "BAD MESSAGE COUNT (-32768) IN \"X.MSG\""},
      {"pointer array past the end", withTrailer("abc", 0, 0, 5000, 1, 1),
       "CANNOT READ \"X.MSG\" POINTER ARRAY"},
      {"pointer array cut short", withTrailer("abc", 0, 0, 15, 1, 1),  // runs into the end
       "CANNOT READ \"X.MSG\" POINTER ARRAY"},
      {"pointer array beyond 64K", withTrailer("abc", 0, 0, 3, 1, 16383),
       "TOO MANY MESSAGES (16383) IN \"X.MSG\""},
      {"huge message total", withTrailer("abc", 0, 0, 3, 1, 32767),
       "TOO MANY MESSAGES (32767) IN \"X.MSG\""},
      {"length table past the end", withTrailer("abc" + pointers2, 0, 90000, 3, 2, 2),
       "CANNOT READ \"X.MSG\" LENGTH TABLE"},
      {"length table cut short", withTrailer("abc" + pointers2, 0, 27, 3, 2, 2),
       "CANNOT READ \"X.MSG\" LENGTH TABLE"},
      {"huge language total", withTrailer("abc" + pointers2, 0, 15, 3, 32767, 2),
       "TOO MANY LANGUAGES (32767) & MESSAGES (2) IN \"X.MSG\""},
  };
  // With its 16-byte trailer the "abc" file has 19 bytes, and two pointers from 15 would reach 23.
  // For 16,383 messages the array has 16,384 entries, 65,536 bytes, one more than 16 bits can
  // count. The length table at 27 of 31 bytes finds 4 of its 2 x 2 x 2 = 8 bytes.
  for (const Case &c : cases) {
    EXPECT_EXIT(
        {
          InTempDir here;
          here.write("X.MSG", c.bytes);
          openMessageFile("X.MSG");
        },
        testing::ExitedWithCode(kFatalStatus), literally(c.message))
        << c.what;
  }
}

TEST(MessageFileDeath, LanguagesTimesMessagesAtTheLimit) {
  // 3 x 10,923 = 32,769 entries: too many, though each count alone fits.
  std::string pointers(10924 * 4, '\0');
  // The pointer array is complete and, with 10,924 x 4 = 43,696 bytes, below 64K, so the stop
  // comes from the length table: 32,769 entries of 2 bytes are 65,538.
  EXPECT_EXIT(
      {
        InTempDir here;
        here.write("X.MSG", withTrailer(pointers, 0, 0, 0, 3, 10923));
        openMessageFile("X.MSG");
      },
      testing::ExitedWithCode(kFatalStatus),
      literally("TOO MANY LANGUAGES (3) & MESSAGES (10923) IN \"X.MSG\""));
}

TEST(MessageFile, LargestTablesAreRead) {
  InTempDir here;
  // 16,382 messages of one language, each "m", and 2 x 16,383 lengths.
  std::string body(16382, 'm');
  std::string pointers;
  // Runs to 16,382 inclusive to add the closing pointer: 16,383 entries, 65,532 bytes, one message
  // below the count refused above. Pointer i is i itself, so each text is one byte long.
  for (std::uint32_t i = 0; i <= 16382; ++i) pointers += le32(i);
  here.write("BIG.MSG", withTrailer(body + pointers, 0, 0, 16382, 1, 16382));
  INIMSG(8);
  openMessageFile("BIG.MSG");
  EXPECT_EQ(readText(16381), "m");
  // No messages at all, with several languages: nothing to read.
  here.write("NONE.MSG", withTrailer(le32(0), 0, 0, 0, 5, 0));
  // Even without messages the closing pointer has to be there; five languages times no messages
  // leave an empty length table, which opening accepts.
  openMessageFile("NONE.MSG");
  EXPECT_EXIT(readMessage(0), testing::ExitedWithCode(kFatalStatus),
              literally("MESSAGE NUMBER 0 OUT OF RANGE IN NONE.MSG"));
}

TEST(MessageFileDeath, HostileOffsetsAndLengths) {
  struct Case {
    const char *what;
    std::string bytes;
    std::string message;
  } cases[] = {
      {"text past the end",
       withTrailer("abc" + le32(100) + le32(130), 0, 0, 3, 1, 1),
       "CANNOT READ MESSAGE NUMBER 0 (LANGUAGE 0) IN X.MSG"},
      {"pointers running backwards",
       withTrailer("abc" + le32(3) + le32(1), 0, 0, 3, 1, 1),
       "BAD LENGTH OF MESSAGE NUMBER 0 (LANGUAGE 0) IN X.MSG"},
      {"one-language text beyond 65,535",
       withTrailer("abc" + le32(0) + le32(65536 + 2), 0, 0, 3, 1, 1),
       "BAD LENGTH OF MESSAGE NUMBER 0 (LANGUAGE 0) IN X.MSG"},
      {"length beyond the file",
       withTrailer("abc" + le32(0) + le32(3) + le16(65535) + le16(3), 0, 11, 3, 2, 1),
       "CANNOT READ MESSAGE NUMBER 0 (LANGUAGE 0) IN X.MSG"},
  };
  // These files open normally and stop at the read. Pointers 3 and 1 would give a length of -2,
  // and 65,538 would become 2 if cut to 16 bits. The largest buffer keeps the length of 65,535
  // from being cut first, so the read asks for more than the file holds.
  for (const Case &c : cases) {
    EXPECT_EXIT(
        {
          InTempDir here;
          here.write("X.MSG", c.bytes);
          INIMSG(UINT16_MAX);
          openMessageFile("X.MSG");
          readMessage(0);
        },
        testing::ExitedWithCode(kFatalStatus), literally(c.message))
        << c.what;
  }
}

TEST(MessageFileDeath, SumsOfLengthsPastFourGigabytes) {
  // Language 1's text lies behind 65,535 bytes of language 0, after an offset
  // near 4 GB: the sum must not wrap back into the file.
  std::string body = "abcdefgh";
  // The pointers stand at 8, behind the body, and the lengths at 16, behind two pointers. The
  // offset of the names lies far past this 36-byte file, so no language is matched by name and the
  // stop reports file language 0.
  std::string bytes = withTrailer(body + le32(0xFFFFFFF0u) + le32(0xFFFFFFF0u) + le16(65535) + le16(2),
                                  0x7FFFFFFFu, 16, 8, 2, 1);
  EXPECT_EXIT(
      {
        InTempDir here;
        here.write("TELVANE.CFG", languageConfig({"English/ANSI", "French/ANSI"}));
        readLanguageConfig();
        here.write("X.MSG", bytes);
        INIMSG(64);
        openMessageFile("X.MSG");
        currentLanguage = 1;
        readMessage(0);
      },
      testing::ExitedWithCode(kFatalStatus), literally("CANNOT READ MESSAGE NUMBER 0 (LANGUAGE 0) IN X.MSG"));
}

TEST(MessageFileDeath, CallsOutOfOrder) {
  EXPECT_EXIT(
      {
        InTempDir here;
        here.write("A.MSG", offsetsFile());
        openMessageFile("A.MSG");
        readMessage(0);
      },
      testing::ExitedWithCode(kFatalStatus), literally("INIMSG NOT CALLED"));
  EXPECT_EXIT(
      {
        InTempDir here;
        INIMSG(10);
        locateMessage(0);
      },
      testing::ExitedWithCode(kFatalStatus), literally("NO CURRENT MESSAGE FILE"));
  // Opening and closing in one step: the buffer exists, but the closed file is no longer current.
  EXPECT_EXIT(
      {
        InTempDir here;
        here.write("A.MSG", offsetsFile());
        INIMSG(10);
        closeMessageFile(openMessageFile("A.MSG"));
        readMessage(0);
      },
      testing::ExitedWithCode(kFatalStatus), literally("NO CURRENT MESSAGE FILE"));
  // On Linux fopen() can open a directory for reading, so opening has to turn it down itself; it
  // is reported like a file that does not exist.
  EXPECT_EXIT(
      {
        InTempDir here;
        mkdir(here.path("DIR.MSG").c_str(), 0755);
        openMessageFile("DIR.MSG");
      },
      testing::ExitedWithCode(kFatalStatus), literally("CANNOT FIND \"DIR.MSG\""));
}

TEST(MessageFileDeath, FailedSeekShowsTheStream) {
  // A pipe cannot seek: the call fails with ESPIPE, 29 on Linux. The stream is swapped only after
  // opening, which needs the real file for its trailer and tables. dup2() fixes the descriptor at
  // 9 so that the HANDLE in the message is known; status 1 marks a failed set-up.
  EXPECT_EXIT(
      {
        InTempDir here;
        here.write("A.MSG", offsetsFile());
        INIMSG(10);
        MessageFile *file = openMessageFile("A.MSG");
        int ends[2];
        if (pipe(ends) != 0) std::exit(1);
        std::fclose(file->stream);
        if (dup2(ends[0], 9) < 0) std::exit(1);  // a known handle number
        file->stream = fdopen(9, "rb");
        readMessage(2);
      },
      testing::ExitedWithCode(kFatalStatus),
      literally("CANNOT SEEK MESSAGE NUMBER 2 (LANGUAGE 0) IN A.MSG\nHANDLE=9 FLAGS=0000 ERRNO=29"));
}

}  // namespace
