// Finding the programs the tests run beside the commands (groff, mandoc,
// pkg-config): setup/deps.sh installs them, so a test that misses one
// fails and says so rather than skipping.
#pragma once
#include <string>

// The full path of `name` found through PATH, or "" when there is none.
std::string programOnPath(const std::string &name);

// Like programOnPath, but a missing program is a failure of the calling
// test, reported with the package that brings it.
std::string requiredProgram(const std::string &name, const std::string &package);
