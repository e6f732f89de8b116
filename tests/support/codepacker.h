// Hand-made .Z streams for the tests: codes packed into groups exactly as a
// writer packs them, so that any code sequence (well-formed or not) can be
// fed to the decoder.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

// The three header bytes for `flags` followed by `codes`.  Widths follow
// the reader's schedule: a group ends (written whole, padding taken from
// the stale bytes of earlier groups) when the width grows or after a clear
// code in block mode; the last group holds just the bytes its codes need.
std::string packCodes(int flags, const std::vector<std::int32_t> &codes);

// In block mode, codes 97, 257, 258, ...: a run of `length` codes whose strings are "a",
// "aa", "aaa" ..., each code being the entry it defines.
std::vector<std::int32_t> runOfA(int length);

// What runOfA(length) decodes to: length x (length + 1) / 2 bytes 'a'.
std::string runOfAText(int length);
