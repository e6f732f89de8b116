// A message file and a TELVANE.CFG cut short at every length, read the way
// a host reads them (zmsg show, zmsg list).  Every run must end with the
// message (status 0), with zmsg's own refusal of a file that is no message
// file (status 1, one "ZMSG: " line, no fatal log), or in a fatal stop
// (status 90) whose report is one of the library's own messages - never in
// a crash, a hang or any other status - and the cut file must come through
// unchanged.
#include <gtest/gtest.h>

#include <iostream>
#include <map>
#include <string>
#include <vector>

#include "fatalmessages.h"
#include "testdirs.h"

namespace {

const char *const source =
    "language English/ANSI\n"
    "language French/ANSI\n"
    "message 0\n"
    "  English/ANSI \"Insert disk %d\\n\"\n"
    "  French/ANSI  \"Ins\\x82rez la disquette %d\\n\"\n"
    "message 1\n"
    "  English/ANSI \"Copying files...\"\n"
    "  French/ANSI  \"Copie en cours\"\n"
    "message 2\n"
    "  English/ANSI \"Done\\n\"\n";

const char *const configuration =
    "NLingo=2\r\n"
    "LNG=English/ANSI\r\n"
    "LNGDSC=English\r\n"
    "LNGEXT=TXT, DOC\r\n"
    "LNG=French/ANSI\r\n"
    "LNGDSC=Fran\x87" "ais\r\n"
    "LNGYES=Oui\r\n"
    "LNGNO=Non\r\n";

struct Outcomes {
  int shown = 0;
  int refused = 0;
  std::map<std::string, int> stops;  // by the text before the first value
};

// The message with its values left out, so that outcomes can be counted.
std::string kindOf(const std::string &message) {
  std::size_t cut = message.find_first_of("(\"0123456789");
  return message.substr(0, cut);
}

void expectCleanEnd(const RunResult &r, Outcomes &outcomes, const std::string &what) {
  if (r.status == 0) {
    ++outcomes.shown;
    return;
  }
  if (r.status == 1) {
    EXPECT_EQ(r.err.rfind("ZMSG: ", 0), 0u) << what << "\n" << r.err;
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << what << ": one line\n" << r.err;
    ++outcomes.refused;
    return;
  }
  EXPECT_EQ(r.status, 90) << what << "\n" << r.err;
  EXPECT_EQ(r.out, "") << what;
  std::string message = fatalMessageOf(r.err);
  EXPECT_TRUE(isLibraryFatalMessage(message)) << what << ": " << message << "\n" << r.err;
  ++outcomes.stops[kindOf(message)];
}

void report(const char *label, const Outcomes &o, std::size_t lengths) {
  std::cout << "[ cut  ] " << label << ": " << lengths << " lengths, " << o.shown << " shown, "
            << o.refused << " refused";
  for (const auto &[kind, count] : o.stops) std::cout << ", " << count << " x \"" << kind << "\"";
  std::cout << "\n";
}

std::string compiled(const TempDir &dir) {
  writeFile(dir.path("src.txt"), source);
  RunResult r = runCommand({toolPath("zmsg"), "build", dir.path("src.txt"), dir.path("full.msg")});
  EXPECT_EQ(r.status, 0) << r.err;
  return readFile(dir.path("full.msg"));
}

}  // namespace

TEST(CutFiles, MessageFileCutAtEveryLength) {
  TempDir dir;
  const std::string file = compiled(dir);
  writeFile(dir.path("TELVANE.CFG"), configuration);
  // The whole file gives the French text.
  writeFile(dir.path("T.MSG"), file);
  RunResult whole = runCommand({toolPath("zmsg"), "show", "-l", "French/ANSI", "T.MSG", "1"}, "",
                               dir.root);
  ASSERT_EQ(whole.status, 0) << whole.err;
  ASSERT_EQ(whole.out, "Copie en cours");
  Outcomes shown, listed;
  for (std::size_t length = 0; length < file.size(); ++length) {
    const std::string cut = file.substr(0, length);
    writeFile(dir.path("T.MSG"), cut);
    std::string what = "cut at " + std::to_string(length);
    RunResult r = runCommand({toolPath("zmsg"), "show", "-l", "French/ANSI", "T.MSG", "1"}, "",
                             dir.root);
    expectCleanEnd(r, shown, what + " (show)");
    RunResult l = runCommand({toolPath("zmsg"), "list", "T.MSG"}, "", dir.root);
    expectCleanEnd(l, listed, what + " (list)");
    EXPECT_TRUE(readFile(dir.path("T.MSG")) == cut) << what << ": the file was changed";
  }
  report("message file, zmsg show", shown, file.size());
  report("message file, zmsg list", listed, file.size());
}

TEST(CutFiles, ConfigurationCutAtEveryLength) {
  TempDir dir;
  writeFile(dir.path("T.MSG"), compiled(dir));
  const std::string config = configuration;
  Outcomes outcomes;
  for (std::size_t length = 0; length < config.size(); ++length) {
    const std::string cut = config.substr(0, length);
    writeFile(dir.path("TELVANE.CFG"), cut);
    std::string what = "cut at " + std::to_string(length);
    RunResult r = runCommand({toolPath("zmsg"), "show", "T.MSG", "1"}, "", dir.root);
    expectCleanEnd(r, outcomes, what);
    // Language 0 is the file's first language whatever the configuration
    // says, so a message that is shown is the English one.
    if (r.status == 0) {
      EXPECT_EQ(r.out, "Copying files...") << what;
    }
    EXPECT_TRUE(readFile(dir.path("TELVANE.CFG")) == cut) << what << ": the file was changed";
  }
  report("TELVANE.CFG, zmsg show", outcomes, config.size());
}
