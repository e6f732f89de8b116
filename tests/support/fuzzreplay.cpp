/*
 * Runs a fuzz entry function over the stored input files of one name, as part of an ordinary test.
 */
#include "fuzzreplay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <vector>

#include "testdirs.h"

void replayInputs(const std::string &name, FuzzEntry entry) {
  std::vector<std::string> files;
  for (const char *folder : {"fuzz/corpus/", "fuzz/regress/"}) {
    std::filesystem::path dir = sourcePath(folder + name);
    if (!std::filesystem::is_directory(dir)) continue;
    for (const auto &item : std::filesystem::directory_iterator(dir))
      if (item.is_regular_file()) files.push_back(item.path().string());
  }
  // Directory order is unspecified; sorting makes each run take the files in the same order.
  std::sort(files.begin(), files.end());
  // Without this, a misspelt name would pass with nothing run.
  ASSERT_FALSE(files.empty()) << "no inputs for " << name;
  for (const std::string &file : files) {
    SCOPED_TRACE(file);
    std::string bytes = readFile(file);
    entry(reinterpret_cast<const std::uint8_t *>(bytes.data()), bytes.size());
  }
}
