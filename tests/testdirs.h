// Shared helpers for the tests: where the fixtures and the built commands
// are, scratch folders, and running a command with its output captured.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

// Path of a file in the reference data (for instance "lzw/words.txt").
std::string fixturePath(const std::string &name);
bool fixturesPresent();

// Path of a built command or example program.
std::string toolPath(const std::string &name);

// Path of a file of the source tree (for instance "samples/README.TXT.Z").
std::string sourcePath(const std::string &name);

std::string readFile(const std::string &path);
// `n` bytes below `alphabet` (at most 256), the same for the same seed.
std::string randomBytes(std::size_t n, unsigned alphabet, unsigned seed);
void writeFile(const std::string &path, const std::string &bytes);
bool fileExists(const std::string &path);

// A fresh folder under the system's temporary directory, removed with
// everything in it when the object goes.
struct TempDir {
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  std::string path(const std::string &name) const;
  std::string root;
};

struct RunResult {
  int status = -1;    // exit status, or 128 + signal number
  std::string out;    // standard output
  std::string err;    // standard error
};

// True when process or thread `id` sits in a wait without a time limit
// (a read, a poll with timeout -1, a ppoll without a timespec), as
// /proc/ID/syscall shows it.
bool waitsWithoutTimeLimit(long id);

// Lets process or thread `id` reach such a wait; false when it does not
// settle into one (a bound against hanging, not a timing check).
bool settlesIntoEndlessWait(long id);

// Runs argv[0] with the arguments, standard input fed from `input` (then
// closed), in folder `cwd` when not empty, with `env` entries ("NAME=value")
// added to the environment.  The command skips its waits (the opening
// frames of a box): ZUNPAK_SKIP_WAITS=1 is set for it.
RunResult runCommand(const std::vector<std::string> &argv, const std::string &input = "",
                     const std::string &cwd = "", const std::vector<std::string> &env = {});
