// The .Z stream format: header, error texts and code packing, shared by both
// directions.
#include "lzw/lzw.h"

std::int16_t LzwError = 0;

const char *const lzwErrorMessages[11] = {
    "uninitialized zip processing",
    "not enough memory",
    "bad magic header",
    "reserved field or compression method",
    "EOF while processing header",
    "Invalid compressed data",
    "More data to process at close",
    "uncompressed size differs from recorded",
    "bad CRC",
    "write error",
    "generic/internal error",
};

// --- Reading side: readCodeBytes, nextCode ------------------------------

// --- Writing side: putCode, putBytes ------------------------------------
