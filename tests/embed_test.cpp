// zunpak as a subproject of a host's build (tests/embed/): it configures
// without GoogleTest, builds the libraries and nothing else of its own,
// leaves the host's C++17 alone, and a host's own functions and choices
// stay the host's.
#include <cstring>
#include <filesystem>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "testdirs.h"

namespace {

// The host tree, configured and built once for all the checks.
class EmbeddedHost : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir = new TempDir;
    build = dir->path("build");
    RunResult configured = runCommand(
        {ZUNPAK_CMAKE, "-S", sourcePath("tests/embed"), "-B", build, "-DCMAKE_BUILD_TYPE=Release",
         "-DZUNPAK_SOURCE=" + sourcePath(""), std::string("-DCMAKE_CXX_COMPILER=") + ZUNPAK_CXX,
         "-DCMAKE_DISABLE_FIND_PACKAGE_GTest=ON"});
    configureLog = configured.out + configured.err;
    configureStatus = configured.status;
    if (configureStatus != 0) return;
    RunResult built = runCommand({ZUNPAK_CMAKE, "--build", build, "-j", "8"});
    buildLog = built.out + built.err;
    buildStatus = built.status;
  }
  static void TearDownTestSuite() { delete dir; }

  void SetUp() override {
    ASSERT_EQ(configureStatus, 0) << configureLog;
    ASSERT_EQ(buildStatus, 0) << buildLog;
  }

  static TempDir *dir;
  static std::string build, configureLog, buildLog;
  static int configureStatus, buildStatus;
};

TempDir *EmbeddedHost::dir = nullptr;
std::string EmbeddedHost::build, EmbeddedHost::configureLog, EmbeddedHost::buildLog;
int EmbeddedHost::configureStatus = -1, EmbeddedHost::buildStatus = -1;

TEST_F(EmbeddedHost, BuildsOnlyTheLibrariesTheHostUses) {
  namespace fs = std::filesystem;
  for (const auto &entry : fs::recursive_directory_iterator(build + "/zunpak")) {
    if (!fs::is_regular_file(entry.symlink_status())) continue;
    std::string name = entry.path().filename().string();
    EXPECT_EQ(name.find("_test"), std::string::npos) << entry.path();
    EXPECT_NE(name, "zunpak") << entry.path();
    EXPECT_NE(name, "zpack") << entry.path();
  }
  EXPECT_FALSE(fs::exists(build + "/zunpak/fixtures"));
  EXPECT_FALSE(fs::exists(build + "/zunpak/testbin"));
}

// The engine alone links without the rest of the library.
TEST_F(EmbeddedHost, EngineStandsAlone) {
  RunResult r = runCommand({build + "/lzwonly"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "engine 1.0.0: round trips\n");
  RunResult symbols = runCommand({requiredProgram("nm", "binutils"), "-C", build + "/lzwonly"});
  ASSERT_EQ(symbols.status, 0) << symbols.err;
  EXPECT_NE(symbols.out.find("zunpak::Decoder"), std::string::npos);
  EXPECT_EQ(symbols.out.find("fatalStop"), std::string::npos);
  EXPECT_EQ(symbols.out.find("terminalRefresh"), std::string::npos);
}

// Every name the libraries define for the linker is the library's own:
// in namespace zunpak or beginning with zunpak_ (and, in zunpak::oomstop,
// the operators and malloc wrappers it exists to replace).
TEST_F(EmbeddedHost, ExportsOnlyItsOwnNames) {
  for (const char *library : {"libzunpak_lzw.a", "libzunpak.a", "libzunpak_oomstop.a"}) {
    SCOPED_TRACE(library);
    RunResult r = runCommand({requiredProgram("nm", "binutils"), "-C", "-g", "--defined-only",
                              build + "/zunpak/" + library});
    ASSERT_EQ(r.status, 0) << r.err;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) {
      if (line.empty() || line.back() == ':' || line.size() < 20) continue;
      std::string name = line.substr(19);  // after the address and the type letter
      for (const char *wrapper : {"vtable for ", "typeinfo for ", "typeinfo name for ", "guard variable for "})
        if (name.rfind(wrapper, 0) == 0) name = name.substr(std::strlen(wrapper));
      bool own = name.rfind("zunpak::", 0) == 0 || name.rfind("zunpak_", 0) == 0 ||
                 name.rfind("DW.ref.__gxx_personality", 0) == 0;
      bool replaced = std::string(library) == "libzunpak_oomstop.a" &&
                      (name.rfind("operator new", 0) == 0 || name.rfind("operator delete", 0) == 0 ||
                       name.rfind("__wrap_", 0) == 0);
      EXPECT_TRUE(own || replaced) << name;
    }
  }
}

TEST_F(EmbeddedHost, KeepsTheHostsOwnFunctions) {
  RunResult r = runCommand({build + "/clash"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "host readKey 42, host sameText 7, library sameText 1, host new used, version 1.0.0\n");
}

TEST_F(EmbeddedHost, BadAllocReachesTheHostUnlessItChoosesTheStop) {
  RunResult plain = runCommand({build + "/badalloc"}, "", dir->root);
  EXPECT_EQ(plain.status, 0) << plain.err;
  EXPECT_EQ(plain.out, "caught bad_alloc\n");
  EXPECT_FALSE(fileExists(dir->path("CATASTRO.TXT")));

  RunResult stopped = runCommand({build + "/badalloc_oomstop"}, "", dir->root);
  EXPECT_EQ(stopped.status, 90) << stopped.out << stopped.err;
  EXPECT_EQ(stopped.out.find("caught"), std::string::npos);
  EXPECT_TRUE(fileExists(dir->path("CATASTRO.TXT")));
}

}  // namespace
