// The library's version: the same for the engine (zunpak::lzw) and the
// whole library (zunpak::lib).  The build reads its version from here.
#pragma once

#define ZUNPAK_VERSION_MAJOR 1
#define ZUNPAK_VERSION_MINOR 0
#define ZUNPAK_VERSION_PATCH 0

namespace zunpak {

// "MAJOR.MINOR.PATCH" of the library the program is linked with (which may
// differ from the macros of the headers it was compiled against).
const char *versionString();

}  // namespace zunpak
