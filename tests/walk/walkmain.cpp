// The start of the commands' walk builds: main is wrapped (the linker's
// --wrap=main), so that the whole-process allocation walk counts the heap
// requests from main on.  ZUNPAK_FAIL_MALLOC=n makes the n-th request
// after main begins, and every later one, fail.  When the program ends,
// any request made during a fatal report is named on standard error.
#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "support/heapguard.h"

using namespace zunpak;

extern "C" int __real_main(int argc, char **argv, char **envp);
extern "C" int __wrap_main(int argc, char **argv, char **envp);

namespace {

void nameReportRequests() {
  std::int32_t n = heapGuardReportRequests();
  if (n == 0) return;
  char text[96];
  int length = std::snprintf(text, sizeof text, "HEAP REQUESTS DURING THE FATAL REPORT: %d\n",
                             static_cast<int>(n));
  if (length > 0) {
    ssize_t ignored = write(STDERR_FILENO, text, static_cast<std::size_t>(length));
    (void)ignored;
  }
}

}  // namespace

int __wrap_main(int argc, char **argv, char **envp) {
  const char *text = std::getenv("ZUNPAK_FAIL_MALLOC");
  std::atexit(nameReportRequests);
  heapGuardFailFrom(text != nullptr ? std::atoi(text) : 0);
  return __real_main(argc, argv, envp);
}
