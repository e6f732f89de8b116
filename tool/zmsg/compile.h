// The message compiler behind "zmsg build": reads a message source (the
// languages, then for each message number its texts) and writes the message
// file that msg/msgfile reads.  The source format is described in README.md.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct MessageSource {
  std::vector<std::string> languages;           // language 0 first
  std::vector<std::vector<std::string>> texts;  // texts[message][language], "" for none
};

// Parses `text` (the contents of the file called `sourceName`).  On an error
// returns false with `error` set to "sourceName:line: what".
bool parseMessageSource(const std::string &text, const std::string &sourceName,
                        MessageSource &source, std::string &error);

// The bytes of the message file for `source`: the texts, the language list,
// the pointer array, the length table (several languages only), the trailer.
std::string messageFileBytes(const MessageSource &source);
