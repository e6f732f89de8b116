// Fatal-error handler: the end of every condition the program cannot
// continue from.  Neither entry returns to its caller.
#pragma once

// Reports a formatted message and stops (or resumes at the host's recovery
// point with 70).
[[noreturn]] void fatalStop(const char *format, ...);

// The heap is exhausted: reports and stops (or resumes with 49).
[[noreturn]] void outOfMemoryStop();
