// Replays the seed corpus of the decoder fuzzer, and every input a fuzzer
// found a fault with (fuzz/regress/decoder/), through the fuzzer's own checks,
// built with the project's compiler and, under the sanitize preset, its
// sanitizers.  A failed check aborts the test.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstddef>

#define LLVMFuzzerTestOneInput decoderFuzzOne
#include "../fuzz/decoder_fuzz.cpp"
#undef LLVMFuzzerTestOneInput

#include "fuzzreplay.h"

using namespace zunpak;

TEST(FuzzReplay, Decoder) { replayInputs("decoder", decoderFuzzOne); }
