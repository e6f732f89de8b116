#include "support/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

// Until the alert box exists, a fatal stop says why on standard error and
// ends the program with status 90.
void fatalStop(const char *format, ...) {
  std::va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
  std::fputc('\n', stderr);
  std::exit(90);
}

void outOfMemoryStop() {
  std::fputs("There is not enough memory to continue.\n", stderr);
  std::exit(90);
}
