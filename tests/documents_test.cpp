// The command lines the README and the manual pages show, run as a user
// would: in a scratch folder holding a copy of samples/, with the built
// commands on PATH, one after another.  Each ends with status 0, or 1
// where the line says "# status 1".
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "testdirs.h"

namespace fs = std::filesystem;

namespace {

// README: the lines of ```sh blocks that begin with "$ ".
std::vector<std::string> readmeCommands(const std::string &text) {
  std::vector<std::string> commands;
  std::istringstream lines(text);
  std::string line;
  bool inBlock = false;
  while (std::getline(lines, line)) {
    if (line.rfind("```", 0) == 0) inBlock = !inBlock && line == "```sh";
    else if (inBlock && line.rfind("$ ", 0) == 0) commands.push_back(line.substr(2));
  }
  return commands;
}

// A manual page: the lines between .EX and .EE, "\-" read as "-".
std::vector<std::string> pageCommands(const std::string &text) {
  std::vector<std::string> commands;
  std::istringstream lines(text);
  std::string line;
  bool inExample = false;
  while (std::getline(lines, line)) {
    if (line == ".EX" || line == ".EE") {
      inExample = line == ".EX";
      continue;
    }
    if (!inExample) continue;
    std::string plain;
    for (std::size_t i = 0; i < line.size(); ++i) {
      if (line.compare(i, 2, "\\-") == 0) ++i;
      plain += line[i];
    }
    commands.push_back(plain);
  }
  return commands;
}

// Runs the lines in order in one scratch folder.
void runInScratch(const std::vector<std::string> &commands) {
  TempDir dir;
  for (const auto &entry : fs::directory_iterator(sourcePath("samples")))
    fs::copy_file(entry.path(), dir.path(entry.path().filename().string()));
  std::string tools = fs::path(toolPath("zunpak")).parent_path().string();
  const char *path = std::getenv("PATH");
  std::string searched = "PATH=" + tools + ":" + (path != nullptr ? path : "/usr/bin:/bin");
  for (const std::string &command : commands) {
    SCOPED_TRACE(command);
    int expected = command.find("# status 1") != std::string::npos ? 1 : 0;
    RunResult r = runCommand({"/bin/sh", "-c", command}, "", dir.root, {searched});
    EXPECT_EQ(r.status, expected) << r.err;
  }
}

TEST(Documents, EveryCommandOfTheReadmeRuns) {
  std::vector<std::string> commands = readmeCommands(readFile(sourcePath("README.md")));
  // restore, a folder, pipes, testing, salvage, compressing, ztype
  for (const char *shown : {"zunpak README.TXT.Z", "for f in *.Z", "zunpak -c", "zunpak -t",
                            "zunpak --salvage", "zpack ", "ztype "}) {
    bool found = false;
    for (const std::string &c : commands) found = found || c.find(shown) != std::string::npos;
    EXPECT_TRUE(found) << "the README shows no " << shown;
  }
  runInScratch(commands);
}

TEST(Documents, EveryExampleOfTheManualPagesRuns) {
  for (const char *page : {"zunpak", "zpack", "ztype"}) {
    SCOPED_TRACE(page);
    std::vector<std::string> commands = pageCommands(readFile(sourcePath("man/" + std::string(page) + ".1")));
    EXPECT_GE(commands.size(), 2u);
    runInScratch(commands);
  }
}

// The restored sample is the text, and what the README promises of a glob
// holds: "zunpak *.Z" restores nothing over a .Z file.
TEST(Documents, TheSamplesAreWhatTheReadmeSays) {
  TempDir dir;
  for (const char *name : {"README.TXT.Z", "DAMAGED.Z"})
    fs::copy_file(sourcePath(std::string("samples/") + name), dir.path(name));
  RunResult r = runCommand({toolPath("zunpak"), "README.TXT.Z", "out"}, "", dir.root);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(readFile(dir.path("out")) == readFile(sourcePath("samples/README.TXT")));
  EXPECT_NE(r.err.find("Decompressed README.TXT.Z to out!  (980 bytes, 47% increase)\n"),
            std::string::npos) << r.err;
  RunResult glob = runCommand({"/bin/sh", "-c", toolPath("zunpak") + " *.Z"}, "", dir.root);
  EXPECT_EQ(glob.status, 1);
  EXPECT_TRUE(readFile(dir.path("README.TXT.Z")) == readFile(sourcePath("samples/README.TXT.Z")));
  RunResult damaged = runCommand({toolPath("zunpak"), "DAMAGED.Z", "d"}, "", dir.root);
  EXPECT_EQ(damaged.status, 1) << "DAMAGED.Z must be damaged";
}

}  // namespace
