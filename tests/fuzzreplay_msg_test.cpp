// Replays the seed corpus of the msg fuzzer, and every input a fuzzer
// found a fault with (fuzz/regress/msg/), through the fuzzer's own checks,
// built with the project's compiler and, under the sanitize preset, its
// sanitizers.  A failed check aborts the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>

#define LLVMFuzzerTestOneInput msgFuzzOne
#include "../fuzz/msg_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include "fuzzreplay.h"

using namespace zunpak;

TEST(FuzzReplay, Msg) { replayInputs("msg", msgFuzzOne); }
