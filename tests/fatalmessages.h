// The fatal messages of the library's scanner, configuration and message
// files, and a check that a text is one of them.
#pragma once
#include <string>

// True when `message` is what one of the library's fatal formats prints
// (%s standing for any text without control characters, %d for a number,
// %04x for hexadecimal digits).
bool isLibraryFatalMessage(const std::string &message);

// The message of the fatal stop that standard error `err` of a command
// reports ("DD-MON-YY HH:MM:SS message", an optional context line, the
// closing lines), or "" when it holds none.
std::string fatalMessageOf(const std::string &err);
