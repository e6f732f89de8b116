// The commands never lose a file: zunpak, zpack and zmsg build write their
// output through a temporary beside it, so that an existing output is given
// up only for a whole result (or, for zunpak, what a damaged stream
// yields).  A full device, a signal part way or an out-of-memory stop
// leave the old output as it was and no temporary behind.  The result
// takes the input's mode (never wider), owner and modification time;
// devices and "-" are written straight.
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "support/codepacker.h"
#include "testdirs.h"

namespace fs = std::filesystem;

namespace {

// Text that compresses poorly, so that its .Z stream is large.
std::string noisyText(std::size_t size) {
  std::string s;
  std::uint32_t x = 2024;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += static_cast<char>('A' + (x >> 16) % 60);
  }
  return s;
}

std::string randomBytes(std::size_t size) {
  std::mt19937 random(7);
  std::string s(size, '\0');
  for (char &c : s) c = static_cast<char>(random());
  return s;
}

std::string messageSource(int count) {
  std::string s = "language English/ANSI\nlanguage French/ANSI\n";
  std::string filler(100, 'x');
  for (int n = 0; n < count; ++n) {
    s += "message " + std::to_string(n) + "\n  English/ANSI \"" + filler + std::to_string(n) +
         "\"\n  French/ANSI \"" + filler + "fr\"\n";
  }
  return s;
}

std::string packed(const std::string &bytes) {
  TempDir dir;
  writeFile(dir.path("in"), bytes);
  RunResult r = runCommand({toolPath("zpack"), dir.path("in"), dir.path("in.Z")});
  EXPECT_EQ(r.status, 0) << r.err;
  return readFile(dir.path("in.Z"));
}

// One command as the table sees it: its leading arguments and an input
// whose output is larger than `size`.
struct Command {
  const char *name;
  std::vector<std::string> lead;
  std::string (*input)(std::size_t size);
};

std::vector<Command> commands() {
  return {
      {"zunpak", {}, [](std::size_t size) { return packed(noisyText(size)); }},
      // -f: the outputs replaced here are no .Z files
      {"zpack", {"-f"}, [](std::size_t size) { return randomBytes(size); }},
      {"zmsg", {"build"},
       [](std::size_t size) { return messageSource(static_cast<int>(size / 200) + 1); }},
  };
}

std::vector<std::string> argvOf(const Command &c, const std::string &in, const std::string &out) {
  std::vector<std::string> argv{toolPath(c.name)};
  argv.insert(argv.end(), c.lead.begin(), c.lead.end());
  argv.push_back(in);
  argv.push_back(out);
  return argv;
}

std::set<std::string> entries(const std::string &folder) {
  std::set<std::string> names;
  for (const auto &e : fs::directory_iterator(folder)) names.insert(e.path().filename().string());
  return names;
}

fs::perms permissionsOf(const std::string &path) { return fs::status(path).permissions(); }

const fs::perms kOwnerOnly = fs::perms::owner_read | fs::perms::owner_write;
const fs::perms kGroupToo = kOwnerOnly | fs::perms::group_read;

// An existing output the runs must not lose.
void writePrecious(const std::string &path) {
  writeFile(path, "precious");
  fs::permissions(path, kGroupToo);
}

void expectPrecious(const std::string &path) {
  ASSERT_TRUE(fileExists(path));
  EXPECT_EQ(readFile(path), "precious");
  EXPECT_EQ(permissionsOf(path), kGroupToo);
}

// A tmpfs of 300 KiB, full once the output grows past it.
struct SmallDevice {
  SmallDevice() {
    root = dir.path("small");
    fs::create_directory(root);
    mounted = mount("tmpfs", root.c_str(), "tmpfs", 0, "size=300k") == 0;
  }
  ~SmallDevice() {
    if (mounted) umount2(root.c_str(), MNT_DETACH);
  }
  TempDir dir;
  std::string root;
  bool mounted = false;
};

// The output fills the device: the old output stays whole, beside it
// nothing.  Where no tmpfs can be mounted, /dev/full stands in, and only
// the message and status can be checked.
TEST(SafeOutput, FullDeviceKeepsTheOldOutputAndLeavesNoTemporary) {
  for (const Command &c : commands()) {
    SCOPED_TRACE(c.name);
    SmallDevice device;
    writeFile(device.dir.path("in"), c.input(600000));
    std::string out = device.mounted ? device.root + "/out" : "/dev/full";
    if (device.mounted) {
      writePrecious(out);
    } else {
      std::cout << "[ note ] no tmpfs here (" << std::strerror(errno) << "): /dev/full instead\n";
    }
    RunResult r = runCommand(argvOf(c, device.dir.path("in"), out));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("No space left on device\n"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Decompressed"), std::string::npos) << r.err;
    if (device.mounted) {
      expectPrecious(out);
      EXPECT_EQ(entries(device.root), std::set<std::string>{"out"});
    }
  }
}

// A command reading a pipe that the test feeds at its own pace.
struct Fed {
  pid_t pid = -1;
  int input = -1;
};

Fed startFed(const std::vector<std::string> &argv, const std::string &cwd) {
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return {};
  signal(SIGPIPE, SIG_IGN);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(pipeFds[0], 0);
    close(pipeFds[0]);
    close(pipeFds[1]);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  close(pipeFds[0]);
  return {pid, pipeFds[1]};
}

bool writeAll(int fd, const std::string &bytes) {
  std::size_t sent = 0;
  while (sent < bytes.size()) {
    ssize_t n = write(fd, bytes.data() + sent, bytes.size() - sent);
    if (n <= 0) return false;
    sent += static_cast<std::size_t>(n);
  }
  return true;
}

// Waits (for a generous while) until the folder holds a temporary: a name
// that `known` does not list.
bool temporaryAppears(const std::string &folder, const std::set<std::string> &known) {
  for (int i = 0; i < 3000; ++i) {
    for (const std::string &name : entries(folder))
      if (known.count(name) == 0) return true;
    usleep(10000);
  }
  return false;
}

// A signal while the output is being written: the process ends by that
// signal, the old output is as it was and no temporary is left.
TEST(SafeOutput, SignalPartWayLeavesNothingBehind) {
  std::string text = noisyText(2000000);
  const std::pair<const char *, std::string> streamed[] = {{"zunpak", packed(text)},
                                                            {"zpack", text}};
  for (const auto &[name, input] : streamed) {
    for (int signalNumber : {SIGINT, SIGTERM, SIGHUP}) {
      for (bool existing : {false, true}) {
        SCOPED_TRACE(std::string(name) + ", " + strsignal(signalNumber) +
                     (existing ? ", existing output" : ", new output"));
        TempDir dir;
        if (existing) writePrecious(dir.path("out"));
        std::set<std::string> before = entries(dir.root);
        Fed fed = startFed({toolPath(name), "-f", "-", "out"}, dir.root);
        ASSERT_GT(fed.pid, 0);
        EXPECT_TRUE(writeAll(fed.input, input.substr(0, input.size() / 4)));
        EXPECT_TRUE(temporaryAppears(dir.root, before));
        kill(fed.pid, signalNumber);
        int status = 0;
        waitpid(fed.pid, &status, 0);
        close(fed.input);
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signalNumber) << status;
        EXPECT_EQ(entries(dir.root), before);
        if (existing) expectPrecious(dir.path("out"));
      }
    }
  }
}

// Each heap request may be the one that fails; the out-of-memory stop
// (status 90) ends the process after the output may have been opened, and
// must take the temporary with it.
TEST(SafeOutput, OutOfMemoryStopLeavesNoTemporary) {
  const std::pair<const char *, std::string> inputs[] = {
      {"zunpak", std::string("\x1F\x9D\x90\x61\x02\x02", 6)}, {"zpack", noisyText(1000)}};
  for (const auto &[name, input] : inputs) {
    SCOPED_TRACE(name);
    TempDir dir;
    writeFile(dir.path("in"), input);
    writePrecious(dir.path("out"));
    int stops = 0;
    for (int failing = 1; failing < 100; ++failing) {
      RunResult r = runCommand({toolPath(name), "-f", "in", "out"}, "", dir.root,
                               {"ZUNPAK_FAIL_ALLOC=" + std::to_string(failing)});
      if (r.status == 0) break;
      ++stops;
      EXPECT_EQ(r.status, 90) << failing << ": " << r.err;
      std::set<std::string> left = entries(dir.root);
      left.erase("CATASTRO.TXT");  // the stop's own log
      EXPECT_EQ(left, (std::set<std::string>{"in", "out"})) << failing;
      expectPrecious(dir.path("out"));
    }
    EXPECT_GT(stops, 0);
  }
}

// The result takes the input's permission bits and modification time,
// whether it is new or replaces a file of wider mode.
TEST(SafeOutput, ResultTakesTheInputsModeAndTime) {
  const std::pair<const char *, std::string> inputs[] = {{"zunpak", packed(noisyText(5000))},
                                                          {"zpack", noisyText(5000)}};
  const fs::perms modes[] = {kOwnerOnly, kGroupToo, fs::perms::owner_read};
  for (const auto &[name, input] : inputs) {
    for (fs::perms mode : modes) {
      for (bool existing : {false, true}) {
        SCOPED_TRACE(std::string(name) + ", mode " + std::to_string(static_cast<int>(mode)) +
                     (existing ? ", replacing" : ""));
        TempDir dir;
        writeFile(dir.path("in"), input);
        fs::permissions(dir.path("in"), mode);
        struct timespec times[2] = {{1000000000, 0}, {981173106, 250000000}};
        ASSERT_EQ(utimensat(AT_FDCWD, dir.path("in").c_str(), times, 0), 0);
        if (existing) {
          writeFile(dir.path("out"), std::string(200000, 'o'));
          fs::permissions(dir.path("out"), fs::perms::all);
        }
        RunResult r = runCommand({toolPath(name), "-f", "in", "out"}, "", dir.root);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(permissionsOf(dir.path("out")), mode);
        struct stat status;
        ASSERT_EQ(stat(dir.path("out").c_str(), &status), 0);
        EXPECT_EQ(status.st_mtim.tv_sec, 981173106);
        EXPECT_EQ(status.st_mtim.tv_nsec, 250000000);
        EXPECT_EQ(entries(dir.root), (std::set<std::string>{"in", "out"}));
      }
    }
  }
}

// The owner goes with the file where the process may give it away (as
// root), and set-id bits never do.
TEST(SafeOutput, ResultTakesTheOwnerButNoSetIdBits) {
  const std::pair<const char *, std::string> inputs[] = {{"zunpak", packed(noisyText(5000))},
                                                          {"zpack", noisyText(5000)}};
  for (const auto &[name, input] : inputs) {
    SCOPED_TRACE(name);
    TempDir dir;
    writeFile(dir.path("in"), input);
    bool given = chown(dir.path("in").c_str(), 65534, 65534) == 0;
    ASSERT_EQ(chmod(dir.path("in").c_str(), 06755), 0);  // after chown, which clears them
    RunResult r = runCommand({toolPath(name), "in", "out"}, "", dir.root);
    ASSERT_EQ(r.status, 0) << r.err;
    struct stat status;
    ASSERT_EQ(stat(dir.path("out").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0755u);
    EXPECT_EQ(status.st_uid, given ? 65534u : geteuid());
    EXPECT_EQ(status.st_gid, given ? 65534u : getegid());
  }
}

// A replaced file is replaced whole (no tail of the old one), a symbolic
// link stays a link to the file that now holds the result, and a message
// file built over an existing one keeps that file's mode.
TEST(SafeOutput, ReplacingAnExistingOutput) {
  TempDir dir;
  writeFile(dir.path("a.Z"), std::string("\x1F\x9D\x90\x61\x02\x02", 6));
  writeFile(dir.path("target"), std::string(100000, 't'));
  fs::create_symlink("target", dir.path("link"));
  RunResult r = runCommand({toolPath("zunpak"), "a.Z", "link"}, "", dir.root);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(dir.path("link")));
  EXPECT_EQ(readFile(dir.path("target")), "aaa");
  writeFile(dir.path("src.txt"), messageSource(3));
  writeFile(dir.path("T.MSG"), std::string(100000, 'm'));
  fs::permissions(dir.path("T.MSG"), kOwnerOnly);
  r = runCommand({toolPath("zmsg"), "build", "src.txt", "T.MSG"}, "", dir.root);
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(permissionsOf(dir.path("T.MSG")), kOwnerOnly);
  EXPECT_LT(fs::file_size(dir.path("T.MSG")), 1000u);
  EXPECT_EQ(entries(dir.root), (std::set<std::string>{"a.Z", "target", "link", "src.txt", "T.MSG"}));
}

// A damaged stream still gives its recovered bytes in place of an existing
// output (status 1 with its message); an unreadable input gives nothing.
TEST(SafeOutput, DamagedStreamReplacesTheOutputWithWhatItYields) {
  std::vector<std::int32_t> bad(20000, 'q');
  bad.push_back(257 + 20000);  // one above the next free code
  std::string cut = packCodes(0x90, std::vector<std::int32_t>(30001, 'z'));
  cut.pop_back();
  const std::pair<std::string, std::string> cases[] = {
      {packCodes(0x90, bad), std::string(20000, 'q')}, {cut, std::string(30000, 'z')}};
  for (const auto &[stream, recovered] : cases) {
    TempDir dir;
    writeFile(dir.path("in.Z"), stream);
    writePrecious(dir.path("out"));
    RunResult r = runCommand({toolPath("zunpak"), "in.Z", "out"}, "", dir.root);
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_TRUE(readFile(dir.path("out")) == recovered);
    EXPECT_EQ(entries(dir.root), (std::set<std::string>{"in.Z", "out"}));
  }
}

// Devices are written straight: nothing is created in /dev.
TEST(SafeOutput, DevicesAreWrittenStraight) {
  TempDir dir;
  writeFile(dir.path("in"), noisyText(70000));
  std::set<std::string> before = entries("/dev");
  RunResult r = runCommand({toolPath("zpack"), dir.path("in"), "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  writeFile(dir.path("in.Z"), packed(noisyText(70000)));
  r = runCommand({toolPath("zunpak"), dir.path("in.Z"), "/dev/null"});
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string &name : entries("/dev"))
    EXPECT_TRUE(before.count(name) == 1 || name[0] != '.') << name;
}

// Standard output named as a file is written where it stands: a file the
// shell opened for appending keeps what it held.
TEST(SafeOutput, StandardOutputByNameKeepsAnAppendedFile) {
  TempDir dir;
  writeFile(dir.path("a.Z"), std::string("\x1F\x9D\x90\x61\x02\x02", 6));
  for (const char *name : {"/dev/stdout", "/dev/fd/1", "-"}) {
    SCOPED_TRACE(name);
    writeFile(dir.path("log"), "head\n");
    RunResult r = runCommand(
        {"/bin/sh", "-c", toolPath("zunpak") + " a.Z " + name + " >> log"}, "", dir.root);
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(readFile(dir.path("log")), "head\naaa");
  }
}

// --- The command line ----------------------------------------------------------

TEST(CommandLine, HelpAndVersionGoToStandardOutput) {
  const std::pair<const char *, const char *> cases[] = {
      {"zunpak", "\nPELLORIN DECOMPRESSOR, version 1.00\n"},
      {"zpack", "\nPELLORIN COMPRESSOR, version 1.00\n"},
  };
  for (const auto &[name, head] : cases) {
    SCOPED_TRACE(name);
    RunResult help = runCommand({toolPath(name), "--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind(head, 0), 0u) << help.out;
    EXPECT_EQ(help.err, "");
    RunResult version = runCommand({toolPath(name), "--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, std::string(name) + " 1.00\n");
    EXPECT_EQ(version.err, "");
  }
}

// "-" is standard input and standard output, both ways and in a chain;
// large enough that input and output are in flight at once.
TEST(CommandLine, DashIsStandardInputAndOutput) {
  std::string text = noisyText(3000000);
  RunResult packedRun = runCommand({toolPath("zpack"), "-", "-"}, text);
  ASSERT_EQ(packedRun.status, 0) << packedRun.err;
  EXPECT_TRUE(packedRun.out == packed(text));
  EXPECT_NE(packedRun.err.find("Compressed - to -!"), std::string::npos) << packedRun.err;
  RunResult restored = runCommand({toolPath("zunpak"), "-", "-"}, packedRun.out);
  ASSERT_EQ(restored.status, 0) << restored.err;
  EXPECT_TRUE(restored.out == text);
  EXPECT_NE(restored.err.find("Decompressed - to -!  (3000000 bytes, "), std::string::npos)
      << restored.err;
  TempDir dir;
  writeFile(dir.path("in.Z"), packedRun.out);
  RunResult named = runCommand({toolPath("zunpak"), "in.Z", "-"}, "", dir.root);
  EXPECT_TRUE(named.out == text);
  EXPECT_EQ(entries(dir.root), std::set<std::string>{"in.Z"});
}

// --- Progress --------------------------------------------------------------------

// Standard error on a pseudo-terminal, with the line allowed at once.
std::string runOnTerminal(const std::vector<std::string> &argv, const std::string &cwd) {
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    if (chdir(cwd.c_str()) != 0) _exit(126);
    setenv("ZUNPAK_PROGRESS_AFTER_MS", "0", 1);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    execv(args[0], args.data());
    _exit(127);
  }
  std::string seen;
  char buffer[4096];
  ssize_t n;
  while ((n = read(master, buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<std::size_t>(n));
  close(master);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << seen;
  return seen;
}

TEST(Progress, ShownOnATerminalAndErasedBeforeTheReport) {
  TempDir dir;
  std::string text = noisyText(3000000);
  writeFile(dir.path("in"), text);
  writeFile(dir.path("in.Z"), packed(text));
  const std::pair<std::vector<std::string>, const char *> runs[] = {
      {{toolPath("zunpak"), "in.Z", "out"}, "Decompressed in.Z to out!"},
      {{toolPath("zpack"), "in", "out.Z"}, "Compressed in to out.Z!"},
  };
  for (const auto &[argv, report] : runs) {
    SCOPED_TRACE(report);
    std::string seen = runOnTerminal(argv, dir.root);
    std::size_t line = seen.find(" MB done, ");
    ASSERT_NE(line, std::string::npos) << seen;
    EXPECT_NE(seen.find("%, ", line), std::string::npos) << seen;
    EXPECT_NE(seen.find(" MB/s", line), std::string::npos) << seen;
    std::size_t at = seen.find(report);
    ASSERT_NE(at, std::string::npos) << seen;
    std::string erase = "\r\033[K";
    EXPECT_EQ(seen.compare(at - erase.size(), erase.size(), erase), 0) << seen;
  }
}

// A signal part way leaves no progress line standing before the prompt.
TEST(Progress, ErasedWhenASignalEndsTheRun) {
  TempDir dir;
  std::string stream = packed(noisyText(3000000));
  int feed[2];
  ASSERT_EQ(pipe(feed), 0);
  int master = -1;
  pid_t pid = forkpty(&master, nullptr, nullptr, nullptr);
  if (pid == 0) {
    dup2(feed[0], 0);
    close(feed[0]);
    close(feed[1]);
    if (chdir(dir.root.c_str()) != 0) _exit(126);
    setenv("ZUNPAK_PROGRESS_AFTER_MS", "0", 1);
    execl(toolPath("zunpak").c_str(), "zunpak", "-", "out", static_cast<char *>(nullptr));
    _exit(127);
  }
  close(feed[0]);
  ASSERT_EQ(write(feed[1], stream.data(), stream.size() / 2),
            static_cast<ssize_t>(stream.size() / 2));
  std::string seen;
  char buffer[4096];
  ssize_t n;
  while (seen.find(" MB/s") == std::string::npos &&
         (n = read(master, buffer, sizeof buffer)) > 0)
    seen.append(buffer, static_cast<std::size_t>(n));
  kill(pid, SIGINT);
  while ((n = read(master, buffer, sizeof buffer)) > 0) seen.append(buffer, static_cast<std::size_t>(n));
  close(master);
  close(feed[1]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
  std::size_t last = seen.rfind(" MB/s");
  ASSERT_NE(last, std::string::npos) << seen;
  EXPECT_NE(seen.find("\r\033[K", last), std::string::npos) << seen;
  EXPECT_EQ(entries(dir.root), std::set<std::string>{}) << seen;
}

TEST(Progress, NothingWhenStandardErrorIsNoTerminal) {
  TempDir dir;
  std::string text = noisyText(3000000);
  writeFile(dir.path("in"), text);
  writeFile(dir.path("in.Z"), packed(text));
  const std::vector<std::string> runs[] = {{toolPath("zunpak"), "in.Z", "out"},
                                           {toolPath("zpack"), "in", "out.Z"}};
  for (const auto &argv : runs) {
    RunResult r = runCommand(argv, "", dir.root, {"ZUNPAK_PROGRESS_AFTER_MS=0"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("MB done"), std::string::npos) << r.err;
  }
}

}  // namespace
