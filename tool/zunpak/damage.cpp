// Stand-ins for zunpak's work on damaged files, until it is built: -t and
// --salvage say so and fail, and a restore reports no damage beyond what
// the driver itself finds.
#include "tool/zunpak/damage.h"

#include <cstdio>

int testFiles(int, char *const *) {
  std::fputs("ZUNPAK: -t is not built\n", stderr);
  return 1;
}

int salvageFile(const char *, const char *) {
  std::fputs("ZUNPAK: --salvage is not built\n", stderr);
  return 1;
}

bool reportDamage(const char *) { return false; }
