// The test seam of the message-file reader.
// Not part of the installed interface: tests and fuzzers only.
#pragma once
#include "msg/msgfile.h"

namespace zunpak {

// Test seam only: releases the message buffer and forgets MCVPATH and the
// language mismatch, as at program start.  Open files are not touched.
void resetMessageFilesForTest();

}  // namespace zunpak
