// Replays the seed corpus of the console fuzzer, and every input a fuzzer
// found a fault with (fuzz/regress/console/), through the fuzzer's own checks,
// built with the project's compiler and, under the sanitize preset, its
// sanitizers.  A failed check aborts the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>

#define LLVMFuzzerTestOneInput consoleFuzzOne
#include "../fuzz/console_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include "fuzzreplay.h"

using namespace zunpak;

TEST(FuzzReplay, Console) { replayInputs("console", consoleFuzzOne); }
