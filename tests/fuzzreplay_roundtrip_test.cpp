// Replays the seed corpus of the roundtrip fuzzer, and every input a fuzzer
// found a fault with (fuzz/regress/roundtrip/), through the fuzzer's own checks,
// built with the project's compiler and, under the sanitize preset, its
// sanitizers.  A failed check aborts the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>

#define LLVMFuzzerTestOneInput roundtripFuzzOne
#include "../fuzz/roundtrip_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include "fuzzreplay.h"

using namespace zunpak;

TEST(FuzzReplay, Roundtrip) { replayInputs("roundtrip", roundtripFuzzOne); }
