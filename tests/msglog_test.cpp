// The fatal log record of a message-file failure names the current message
// file and the message last read from it.
#include <gtest/gtest.h>

#include <string>
#include <sys/stat.h>

#include "msg/msgfile.h"
#include "support/msgfixtures.h"

using namespace zunpak;

namespace {

const int kFatalStatus = 90;

// True when `log` is one record: an empty line, then the date as
// DD-MON-YY, the time as HH:MM:SS and `rest` (lines end in CR LF).
bool isRecord(const std::string &log, const std::string &rest) {
  const std::string shape = "\r\n99-AAA-99 99:99:99 ";
  if (log.size() != shape.size() + rest.size()) return false;
  for (std::size_t i = 0; i < shape.size(); ++i) {
    char c = log[i];
    bool digit = c >= '0' && c <= '9';
    bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
    if (shape[i] == '9' ? !digit : shape[i] == 'A' ? !letter : c != shape[i]) return false;
  }
  return log.compare(shape.size(), std::string::npos, rest) == 0;
}

std::string oneLanguageFile() {
  return buildMessageFile({"English/ANSI"}, {{"zero"}, {""}, {"two"}});
}

TEST(MessageFileLog, RecordNamesTheFileAndTheLastMessage) {
  InTempDir here;
  here.write("ONE.MSG", oneLanguageFile());
  EXPECT_EXIT(
      {
        INIMSG(32);
        openMessageFile("ONE.MSG");
        readMessage(2);
        readMessage(1);
      },
      testing::ExitedWithCode(kFatalStatus), literally("CANNOT READ MESSAGE NUMBER 1 (LANGUAGE 0) IN ONE.MSG"));
  std::string log = readFile(here.path("CATASTRO.TXT"));
  EXPECT_TRUE(isRecord(log, "CANNOT READ MESSAGE NUMBER 1 (LANGUAGE 0) IN ONE.MSG\r\n,MSG:ONE.MSG/2\r\n"))
      << log;
}

TEST(MessageFileLog, JustOpenedFileShowsMinusOne) {
  InTempDir here;
  here.write("ONE.MSG", oneLanguageFile());
  EXPECT_EXIT(
      {
        INIMSG(32);
        openMessageFile("ONE.MSG");
        readMessage(7);
      },
      testing::ExitedWithCode(kFatalStatus), literally("MESSAGE NUMBER 7 OUT OF RANGE IN ONE.MSG"));
  std::string log = readFile(here.path("CATASTRO.TXT"));
  EXPECT_TRUE(isRecord(log, "MESSAGE NUMBER 7 OUT OF RANGE IN ONE.MSG\r\n,MSG:ONE.MSG/-1\r\n")) << log;
}

TEST(MessageFileLog, NoFileNoContextLine) {
  InTempDir here;
  EXPECT_EXIT(openMessageFile("NONE.MSG"), testing::ExitedWithCode(kFatalStatus),
              literally("CANNOT FIND \"NONE.MSG\""));
  std::string log = readFile(here.path("CATASTRO.TXT"));
  EXPECT_TRUE(isRecord(log, "CANNOT FIND \"NONE.MSG\"\r\n")) << log;
}

TEST(MessageFileLog, LongPathIsCutInTheContextLine) {
  InTempDir here;
  std::string dir(40, 'd');
  ASSERT_EQ(mkdir(here.path(dir).c_str(), 0755), 0);
  here.write(dir + "/ONE.MSG", oneLanguageFile());
  std::string name = dir + "\\ONE.MSG";
  EXPECT_EXIT(
      {
        INIMSG(32);
        openMessageFile(name.c_str());
        readMessage(0);
        readMessage(1);
      },
      testing::ExitedWithCode(kFatalStatus), literally("CANNOT READ MESSAGE NUMBER 1"));
  std::string log = readFile(here.path("CATASTRO.TXT"));
  std::string context = ",MSG:" + std::string(25, 'd') + "\r\n";
  EXPECT_EQ(log.substr(log.size() - context.size()), context) << log;
}

// A configuration the library cannot read stops zmsg, which logs where it
// runs; before any message file is open there is no context line.
TEST(MessageFileLog, ZmsgLogsInItsCurrentDirectory) {
  InTempDir here;
  here.write("ONE.MSG", oneLanguageFile());
  here.write("TELVANE.CFG", "NLingo=2\nLNG=English/ANSI\n");
  RunResult r = runCommand({toolPath("zmsg"), "show", "ONE.MSG", "0"}, "", here.dir.root);
  EXPECT_EQ(r.status, kFatalStatus);
  EXPECT_NE(r.err.find("LESS THAN NLINGO \"LNG=\" LINES IN TELVANE.CFG"), std::string::npos) << r.err;
  std::string log = readFile(here.path("CATASTRO.TXT"));
  EXPECT_TRUE(isRecord(log, "LESS THAN NLINGO \"LNG=\" LINES IN TELVANE.CFG\r\n")) << log;
}

}  // namespace
