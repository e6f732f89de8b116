/*
 * Builds the version text at compile time; the two macro levels expand the numbers before quoting.
 */
#include "lzw/version.h"

namespace zunpak {

#define ZUNPAK_TEXT(x) #x
#define ZUNPAK_VERSION_TEXT(a, b, c) ZUNPAK_TEXT(a) "." ZUNPAK_TEXT(b) "." ZUNPAK_TEXT(c)

const char *versionString() {
  return ZUNPAK_VERSION_TEXT(ZUNPAK_VERSION_MAJOR, ZUNPAK_VERSION_MINOR, ZUNPAK_VERSION_PATCH);
}

}  // namespace zunpak
