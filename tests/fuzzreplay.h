// Replaying fuzzer inputs in a test: every file of fuzz/corpus/NAME/ and of
// fuzz/regress/NAME/ (the inputs of faults the fuzzers found) goes through
// the fuzzer's entry point.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

using FuzzEntry = int (*)(const std::uint8_t *data, std::size_t size);

// Runs every input of the fuzzer `name`; fails the test when there is none.
void replayInputs(const std::string &name, FuzzEntry entry);
