// What the walks of the commands share: one command run in a scratch
// folder, and the files of a `zmsg show` run in the second of two
// languages.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "testdirs.h"

// One command, run in a scratch folder that holds `files`.
struct CommandCase {
  const char *label;
  std::vector<std::string> argv;                           // argv[0]: the command
  std::vector<std::pair<std::string, std::string>> files;  // name, bytes
  std::string outputFile;                                  // "" when the output is stdout
  std::string expected;                                    // the right output
};

// T.MSG, compiled by zmsg from English/ANSI and French/ANSI (message 1 is
// "One" and "Un"), and the TELVANE.CFG that names both languages.
inline std::vector<std::pair<std::string, std::string>> twoLanguageShowFiles() {
  TempDir build;
  writeFile(build.path("src.txt"),
            "language English/ANSI\nlanguage French/ANSI\n"
            "message 0\n  English/ANSI \"Zero\"\n"
            "message 1\n  English/ANSI \"One\"\n  French/ANSI \"Un\"\n");
  RunResult r = runCommand({toolPath("zmsg"), "build", build.path("src.txt"), build.path("T.MSG")});
  EXPECT_EQ(r.status, 0) << r.err;
  return {{"T.MSG", readFile(build.path("T.MSG"))},
          {"TELVANE.CFG", "NLingo=2\r\nLNG=English/ANSI\r\nLNG=French/ANSI\r\n"}};
}
