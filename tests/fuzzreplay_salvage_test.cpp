// Replays the seed corpus of the salvage fuzzer (and any input it found a
// fault with, fuzz/regress/salvage/) through the fuzzer's own checks.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#define LLVMFuzzerTestOneInput salvageFuzzOne
#include "../fuzz/salvage_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include "fuzzreplay.h"

TEST(FuzzReplay, Salvage) { replayInputs("salvage", salvageFuzzOne); }
