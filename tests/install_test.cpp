// The installed package: `cmake --install` of this build into a scratch
// prefix holds the commands, the library, its headers, the CMake package,
// zunpak.pc and the manual pages, and a host program (tests/host/) builds
// against it through find_package and through pkg-config and runs.  Each
// copy is moved after installing, so that a path of the first place
// written into a package file shows as a failure.
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/programs.h"
#include "testdirs.h"

namespace {

// What the walk-through host says, step by step (tests/host/host.cpp); the
// key is the Enter that the end of its standard input reads as.
const std::string hostSays =
    "host: objects packed 142 bytes into PACKED and restored them\n"
    "host: restored 142 bytes\n"
    "host: a box and the key 000D\n"
    "host: back at the recovery point after fatalStop\n";

// The host run in `dir`, its report checked, and its pipe mode on a sample.
void checkHost(const std::string &host, const TempDir &dir) {
  RunResult ran = runCommand({host}, "", dir.root);
  EXPECT_EQ(ran.status, 0) << ran.err;
  std::string said = ran.out;
  std::size_t packed = said.find("into ");
  if (packed != std::string::npos) said.replace(packed + 5, said.find(' ', packed + 5) - packed - 5, "PACKED");
  EXPECT_EQ(said, hostSays);
  EXPECT_NE(readFile(dir.path("CATASTRO.TXT")).find("HOST: A STOP TO COME BACK FROM"), std::string::npos);
  RunResult piped = runCommand({host, "-"}, readFile(sourcePath("samples/README.TXT.Z")), dir.root);
  EXPECT_EQ(piped.status, 0) << piped.err;
  EXPECT_EQ(piped.out, readFile(sourcePath("samples/README.TXT")));
}

// Installs into dir/stage, then moves the tree to dir/prefix; "" when the
// install failed.
std::string installMovedCopy(const TempDir &dir) {
  RunResult r = runCommand({ZUNPAK_CMAKE, "--install", ZUNPAK_BUILD_DIR, "--prefix", dir.path("stage")});
  EXPECT_EQ(r.status, 0) << r.out << r.err;
  if (r.status != 0) return "";
  std::filesystem::rename(dir.path("stage"), dir.path("prefix"));
  return dir.path("prefix");
}

std::string libDir(const std::string &prefix) { return prefix + "/" + ZUNPAK_LIBDIR; }

std::vector<std::string> words(const std::string &text) {
  std::istringstream in(text);
  std::vector<std::string> all;
  for (std::string word; in >> word;) all.push_back(word);
  return all;
}

// The value of `key` in a CMake cache, or "".
std::string cacheValue(const std::string &cache, const std::string &key) {
  std::istringstream lines(cache);
  for (std::string line; std::getline(lines, line);) {
    if (line.rfind(key + ":", 0) != 0) continue;
    std::size_t equals = line.find('=');
    if (equals != std::string::npos) return line.substr(equals + 1);
  }
  return "";
}

TEST(InstallTree, HoldsCommandsLibraryHeadersPackageFilesAndPages) {
  TempDir dir;
  std::string prefix = installMovedCopy(dir);
  ASSERT_FALSE(prefix.empty());
  const std::string lib = std::string(ZUNPAK_LIBDIR) + "/";
  const std::vector<std::string> expected = {
      "bin/zunpak", "bin/zpack", "bin/ztype", "bin/zmsg", "bin/alertdemo",
      lib + "libzunpak.a", lib + "libzunpak_lzw.a", lib + "libzunpak_oomstop.a",
      "include/zunpak/zunpak.h", "include/zunpak/lzw/version.h",
      "include/zunpak/lzw/lzw.h", "include/zunpak/support/fatal.h",
      "include/zunpak/screen/format.h", "include/zunpak/msg/msgfile.h",
      lib + "cmake/zunpak/zunpakConfig.cmake", lib + "cmake/zunpak/zunpakConfigVersion.cmake",
      lib + "cmake/zunpak/zunpakTargets.cmake", lib + "pkgconfig/zunpak.pc", lib + "pkgconfig/zunpak-lzw.pc",
      "share/man/man1/zunpak.1", "share/man/man1/zpack.1", "share/man/man1/ztype.1",
      "share/man/man1/zmsg.1", "share/man/man1/alertdemo.1"};
  for (const std::string &file : expected) EXPECT_TRUE(fileExists(prefix + "/" + file)) << file;

  // The installed command works from its new place.
  RunResult r = runCommand({prefix + "/bin/zunpak", sourcePath("samples/README.TXT.Z"), dir.path("out")});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(readFile(dir.path("out")), readFile(sourcePath("samples/README.TXT")));
}

// A host asking for a version the package answers for builds and runs; one
// asking for another major version is refused when it is configured.
TEST(InstallTree, FindPackageBuildsAHostOfTheRightVersion) {
  TempDir dir;
  std::string prefix = installMovedCopy(dir);
  ASSERT_FALSE(prefix.empty());
  struct Case {
    const char *wanted;
    bool accepted;
  };
  for (const Case &c : {Case{"1.0", true}, Case{"1", true}, Case{"2.0", false}}) {
    SCOPED_TRACE(c.wanted);
    std::string build = dir.path(std::string("host-") + c.wanted);
    RunResult configured = runCommand(
        {ZUNPAK_CMAKE, "-S", sourcePath("tests/host"), "-B", build, "-DCMAKE_BUILD_TYPE=Release",
         "-DCMAKE_PREFIX_PATH=" + prefix, std::string("-DCMAKE_CXX_COMPILER=") + ZUNPAK_CXX,
         std::string("-DZUNPAK_WANTED=") + c.wanted});
    if (!c.accepted) {
      EXPECT_NE(configured.status, 0);
      EXPECT_NE(configured.err.find("zunpak"), std::string::npos) << configured.err;
      continue;
    }
    ASSERT_EQ(configured.status, 0) << configured.out << configured.err;
    // The copy found is the one just installed, not another on the machine.
    EXPECT_EQ(std::filesystem::weakly_canonical(cacheValue(readFile(build + "/CMakeCache.txt"), "zunpak_DIR")),
              std::filesystem::weakly_canonical(libDir(prefix) + "/cmake/zunpak"));
    RunResult built = runCommand({ZUNPAK_CMAKE, "--build", build});
    ASSERT_EQ(built.status, 0) << built.out << built.err;
    checkHost(build + "/host", dir);
  }
}

TEST(InstallTree, PkgConfigBuildsAHost) {
  std::string pkgConfig = requiredProgram("pkg-config", "pkg-config");
  ASSERT_FALSE(pkgConfig.empty());
  TempDir dir;
  std::string prefix = installMovedCopy(dir);
  ASSERT_FALSE(prefix.empty());
  const std::vector<std::string> env = {"PKG_CONFIG_PATH=" + libDir(prefix) + "/pkgconfig"};

  RunResult version = runCommand({pkgConfig, "--modversion", "zunpak"}, "", "", env);
  EXPECT_EQ(version.status, 0) << version.err;
  EXPECT_EQ(version.out, "1.0.0\n");
  RunResult flags = runCommand({pkgConfig, "--cflags", "--libs", "zunpak"}, "", "", env);
  ASSERT_EQ(flags.status, 0) << flags.err;
  EXPECT_NE(flags.out.find("-I" + prefix + "/"), std::string::npos) << flags.out;
  EXPECT_NE(flags.out.find("-lzunpak "), std::string::npos) << flags.out;
  EXPECT_NE(flags.out.find("-lzunpak_lzw"), std::string::npos) << flags.out;

  std::vector<std::string> compile = {ZUNPAK_CXX, "-std=c++17", sourcePath("tests/host/host.cpp"),
                                      "-o", dir.path("host")};
  for (const std::string &flag : words(flags.out)) compile.push_back(flag);
  RunResult built = runCommand(compile);
  ASSERT_EQ(built.status, 0) << built.out << built.err;
  checkHost(dir.path("host"), dir);
}

}  // namespace
