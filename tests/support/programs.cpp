/*
 * Looks for an executable in the folders of PATH, in order, and takes the first hit. An unset PATH
 * falls back to two usual folders.
 */
#include "programs.h"

#include <cstdlib>
#include <sstream>
#include <unistd.h>

#include <gtest/gtest.h>

std::string programOnPath(const std::string &name) {
  const char *path = std::getenv("PATH");
  std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
  std::string dir;
  while (std::getline(dirs, dir, ':')) {
    if (dir.empty()) continue;
    std::string candidate = dir + "/" + name;
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return "";
}

std::string requiredProgram(const std::string &name, const std::string &package) {
  std::string found = programOnPath(name);
  if (found.empty()) {
    // ADD_FAILURE does not end the test, so the caller still receives the empty path.
    ADD_FAILURE() << name << " is not installed (package " << package
                  << "; `bash setup/deps.sh` installs it)";
  }
  return found;
}
