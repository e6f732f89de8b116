// Faults of the world outside the commands, as one table for zunpak, zpack
// and zmsg build: a full device, an output folder that is missing or read-only, an
// output name that is a folder, an input that is missing, a folder or
// unreadable, and one file under two names.  Every row must end with a
// clear message and status 1 (the failure, then the system's reason for it
// on a line of its own), and the input must come through unchanged.
//
// The tests run as root, where permission bits stop nothing; the rows that
// need them run the command as the unprivileged user "nobody" instead, and
// fail where that cannot be done (a row never passes untried).
#include <gtest/gtest.h>
#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "testdirs.h"

namespace {

const uid_t nobodyId = 65534;

// Text that compresses poorly, so that its .Z stream is large.
std::string noisyText(std::size_t size) {
  std::string s;
  std::uint32_t x = 12345;
  while (s.size() < size) {
    x = x * 1103515245u + 12345u;
    s += static_cast<char>('A' + (x >> 16) % 60);
  }
  return s;
}

// Runs argv as the user "nobody"; only the status and standard error are
// kept.  Status -1 when the privileges cannot be dropped.  The command is
// opened before they go, so that it also runs from a build in a folder
// that nobody may enter (a clone under /root).
RunResult runAsNobody(const std::vector<std::string> &argv) {
  RunResult r;
  int command = open(argv[0].c_str(), O_RDONLY | O_CLOEXEC);
  int errPipe[2];
  if (command < 0) return r;
  if (pipe(errPipe) != 0) {
    close(command);
    return r;
  }
  pid_t pid = fork();
  if (pid == 0) {
    dup2(errPipe[1], 2);
    close(errPipe[0]);
    close(errPipe[1]);
    if (setgroups(0, nullptr) != 0 || setgid(nobodyId) != 0 || setuid(nobodyId) != 0) _exit(125);
    std::vector<char *> args;
    for (const auto &a : argv) args.push_back(const_cast<char *>(a.c_str()));
    args.push_back(nullptr);
    fexecve(command, args.data(), environ);
    _exit(127);
  }
  close(command);
  close(errPipe[1]);
  char buf[4096];
  ssize_t got;
  while ((got = read(errPipe[0], buf, sizeof buf)) > 0) r.err.append(buf, static_cast<std::size_t>(got));
  close(errPipe[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  r.status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  if (r.status == 125) r.status = -1;
  return r;
}

// What a row must end with.
enum Fault { WriteFailed, CannotCreate, OpenMissing, OpenDenied, CannotRead, ToItself };

using MessageOf = std::function<std::string(Fault, const std::string &in, const std::string &out,
                                             const std::string &cause)>;

// One command's view of the rows: its name and leading arguments, the
// inputs it takes, and its message for each fault.
struct Tool {
  const char *name;
  std::vector<std::string> command;
  std::string smallInput;
  std::string largeInput;
  MessageOf message;
};


MessageOf lzwMessages(const std::string &prefix, const std::string &toItself) {
  return [prefix, toItself](Fault f, const std::string &in, const std::string &out,
                            const std::string &cause) {
    std::string because = prefix + ": " + cause + "\n";
    switch (f) {
      case WriteFailed: return prefix + ": Can't write to " + out + "! (disk full?)\n" + because;
      case CannotCreate: return prefix + ": Can't create " + out + "!\n" + because;
      case OpenMissing:
      case OpenDenied: return prefix + ": Can't find/open " + in + "!\n" + because;
      case CannotRead: return prefix + ": Can't read " + in + "!\n" + because;
      default: return toItself;
    }
  };
}

std::string zmsgMessage(Fault f, const std::string &in, const std::string &out,
                        const std::string &cause) {
  switch (f) {
    case WriteFailed:
    case CannotCreate: return "ZMSG: cannot write " + out + ": " + cause + "\n";
    case OpenMissing:
    case OpenDenied: return "ZMSG: cannot open " + in + ": " + cause + "\n";
    case CannotRead: return "ZMSG: cannot read " + in + ": " + cause + "\n";
    default: return "ZMSG: cannot build " + in + " into itself\n";
  }
}

// A message source of `count` messages in two languages.
std::string messageSource(int count) {
  std::string s = "language English/ANSI\nlanguage French/ANSI\n";
  for (int n = 0; n < count; ++n) {
    s += "message " + std::to_string(n) + "\n  English/ANSI \"Message " + std::to_string(n) +
         " in English\\n\"\n  French/ANSI \"Message " + std::to_string(n) + " en fran\\x87ais\"\n";
  }
  return s;
}

std::vector<Tool> tools() {
  std::string small = "A few words of text, then some more words of text.\n";
  std::string large = noisyText(300000);
  TempDir dir;
  writeFile(dir.path("s"), small);
  writeFile(dir.path("l"), large);
  std::string smallZ = dir.path("s.Z"), largeZ = dir.path("l.Z");
  if (runCommand({toolPath("zpack"), dir.path("s"), smallZ}).status != 0 ||
      runCommand({toolPath("zpack"), dir.path("l"), largeZ}).status != 0)
    ADD_FAILURE() << "zpack could not make the inputs";
  return {
      {"zunpak", {}, readFile(smallZ), readFile(largeZ),
       lzwMessages("ZUNPAK", "ZUNPAK: Can't decompress a file to itself!\n")},
      {"zpack", {}, small, large, lzwMessages("ZPACK", "ZPACK: Can't compress a file to itself!\n")},
      {"zmsg", {"build"}, messageSource(3), messageSource(4000), zmsgMessage},
  };
}

// A row: sets up the folder (the input is already in "in"), names the input
// and output, and says which fault it must end with.
struct Row {
  const char *label;
  // Returns {input name, output name}; may change the folder.
  std::function<std::pair<std::string, std::string>(const TempDir &)> setUp;
  Fault fault;
  const char *cause;           // the system's reason, as the second line gives it
  bool large = false;          // use the large input
  bool asNobody = false;       // needs permission bits to count
  bool relativeNames = false;  // names are relative to the folder
};

std::vector<Row> rows() {
  using Names = std::pair<std::string, std::string>;
  return {
      {"full device, small output", [](const TempDir &d) { return Names{d.path("in"), "/dev/full"}; },
       WriteFailed, "No space left on device"},
      {"full device, large output", [](const TempDir &d) { return Names{d.path("in"), "/dev/full"}; },
       WriteFailed, "No space left on device", true},
      {"output folder missing",
       [](const TempDir &d) { return Names{d.path("in"), d.path("none/out")}; }, CannotCreate,
       "No such file or directory"},
      {"output name is a folder",
       [](const TempDir &d) {
         mkdir(d.path("sub").c_str(), 0755);
         return Names{d.path("in"), d.path("sub")};
       },
       CannotCreate, "Is a directory"},
      {"output folder read-only",
       [](const TempDir &d) {
         mkdir(d.path("ro").c_str(), 0555);
         chmod(d.path("ro").c_str(), 0555);
         return Names{d.path("in"), d.path("ro/out")};
       },
       CannotCreate, "Permission denied", false, true},
      {"input missing", [](const TempDir &d) { return Names{d.path("absent"), d.path("out")}; },
       OpenMissing, "No such file or directory"},
      {"input is a folder",
       [](const TempDir &d) {
         mkdir(d.path("dir").c_str(), 0755);
         return Names{d.path("dir"), d.path("out")};
       },
       CannotRead, "Is a directory"},
      {"input unreadable by permission",
       [](const TempDir &d) {
         chmod(d.path("in").c_str(), 0);
         return Names{d.path("in"), d.path("out")};
       },
       OpenDenied, "Permission denied", false, true},
      // The command's own memory file opens but cannot be read at offset 0.
      {"input fails on reading", [](const TempDir &d) { return Names{"/proc/self/mem", d.path("out")}; },
       CannotRead, "Input/output error"},
      {"same file, ./ and plain", [](const TempDir &) { return Names{"in", "./in"}; }, ToItself, "",
       false, false, true},
      {"same file, hard link",
       [](const TempDir &d) {
         link(d.path("in").c_str(), d.path("hard").c_str());
         return Names{d.path("in"), d.path("hard")};
       },
       ToItself, ""},
      {"same file, symbolic link as output",
       [](const TempDir &d) {
         symlink(d.path("in").c_str(), d.path("soft").c_str());
         return Names{d.path("in"), d.path("soft")};
       },
       ToItself, ""},
      {"same file, symbolic link as input",
       [](const TempDir &d) {
         symlink(d.path("in").c_str(), d.path("soft").c_str());
         return Names{d.path("soft"), d.path("in")};
       },
       ToItself, ""},
      {"same file, letters in another case",
       [](const TempDir &d) { return Names{d.path("in"), d.path("IN")}; }, ToItself, ""},
  };
}

// zunpak reports the free memory once the header is accepted, before any
// output is written.
std::string withoutMemoryLine(const std::string &err) {
  const std::string start = "Memory free: ";
  if (err.compare(0, start.size(), start) != 0) return err;
  std::size_t end = err.find(" bytes\n");
  return end == std::string::npos ? err : err.substr(end + 7);
}

}  // namespace

// /dev/full as the full device: without it a command would create a plain
// file of that name.
bool fullDevicePresent() {
  struct stat status;
  return stat("/dev/full", &status) == 0 && S_ISCHR(status.st_mode);
}

TEST(OutsideFaults, EveryRowFailsCleanlyAndKeepsTheInput) {
  bool root = geteuid() == 0;
  bool fullDevice = fullDevicePresent();
  for (const Tool &tool : tools()) {
    for (const Row &row : rows()) {
      SCOPED_TRACE(std::string(tool.name) + ": " + row.label);
      if (row.fault == WriteFailed && !fullDevice) {
        ADD_FAILURE() << "no /dev/full to write to";
        continue;
      }
      TempDir dir;
      chmod(dir.root.c_str(), 0755);
      const std::string &input = row.large ? tool.largeInput : tool.smallInput;
      writeFile(dir.path("in"), input);
      auto [in, out] = row.setUp(dir);
      std::vector<std::string> argv{toolPath(tool.name)};
      argv.insert(argv.end(), tool.command.begin(), tool.command.end());
      argv.push_back(in);
      argv.push_back(out);
      RunResult r;
      if (row.asNobody && root) {
        r = runAsNobody(argv);
        if (r.status == -1) {
          ADD_FAILURE() << "cannot run the command as nobody";
          continue;
        }
      } else {
        r = runCommand(argv, "", row.relativeNames ? dir.root : "");
      }
      EXPECT_EQ(r.status, 1);
      EXPECT_EQ(withoutMemoryLine(r.err), tool.message(row.fault, in, out, row.cause));
      chmod(dir.path("in").c_str(), 0644);
      EXPECT_TRUE(readFile(dir.path("in")) == input) << "the input was changed";
      // A failed write must never remove what it wrote to (zmsg once removed
      // /dev/full itself).
      if (row.fault == WriteFailed) {
        EXPECT_TRUE(fullDevicePresent()) << "/dev/full is gone";
      }
      std::cout << "[ row  ] " << tool.name << ": " << row.label << " -> status " << r.status
                << ", " << r.err;
    }
  }
}
