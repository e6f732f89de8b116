// The test seam of the language configuration.
// Not part of the installed interface: tests and fuzzers only.
#pragma once
#include "msg/language.h"

namespace zunpak {

// Test seam only: releases the table and its records and forgets that the
// configuration was read, so that a test can read another one in the same
// process.  Programs never call it (the table lives until the end).
void resetLanguageConfigForTest();

}  // namespace zunpak
