/*
 * Turns a message source text into the bytes of a message file, in two separate steps.
 * parseMessageSource hands the text line by line to parseLine, which picks the language, message
 * or text handler; the handlers share one Parser, whose message and lastText say where the next
 * string belongs. The first bad line sets the error through fail, and the false it returns travels
 * up and ends the parse. messageFileBytes then lays out the filled MessageSource without checking
 * it, so it relies on the limits the parser has enforced.
 */
#include "compile.h"

#include <cstdlib>
#include <cstring>

#include "msg/textutil.h"

using namespace zunpak;

namespace {

const std::size_t kMaxNameLength = 15;
// A text's length is stored in two bytes, so a longer one would lose its high bits in putLittle.
const std::size_t kMaxTextLength = 65535;
const long kMaxMessages = 16382;       // the pointer array must fit one 64 KB block
const long kMaxLengthEntries = 32767;  // languages x messages, several languages
const long kMaxLanguages = 32767;

struct Parser {
  const std::string &sourceName;
  MessageSource &source;
  std::string &error;
  int line = 0;
  long message = -1;   // the message being read, -1 before the first
  int lastText = -1;   // the language of the last text line, for continuations
};

bool fail(Parser &p, const std::string &what) {
  p.error = p.sourceName + ":" + std::to_string(p.line) + ": " + what;
  return false;
}

std::string trimmed(const std::string &s) {
  std::size_t from = s.find_first_not_of(" \t");
  if (from == std::string::npos) return "";
  std::size_t to = s.find_last_not_of(" \t\r");
  return s.substr(from, to - from + 1);
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// One escape after a backslash at s[i]; appends its byte and moves i on.
bool takeEscape(Parser &p, const std::string &s, std::size_t &i, std::string &out) {
  if (i + 1 >= s.size()) return fail(p, "backslash at the end of the line");
  char c = s[++i];
  // The two strings run in parallel: a letter's position in plain is that of its byte in bytes. \0
  // takes just the one digit, so \012 gives a zero byte and then the characters 1 and 2.
  const char *plain = "nrtabfve0\\\"";
  const char *bytes = "\n\r\t\a\b\f\v\x1b\0\\\"";
  const char *at = std::strchr(plain, c);
  // strchr also finds the terminator of plain, so without the second test a zero byte in the
  // source would pass as an escape.
  if (at != nullptr && c != '\0') {
    out += bytes[at - plain];
    ++i;
    return true;
  }
  if (c == 'x') {
    // Exactly two digits are taken, so \x41B gives A and then B.
    int high = i + 1 < s.size() ? hexDigit(s[i + 1]) : -1;
    int low = i + 2 < s.size() ? hexDigit(s[i + 2]) : -1;
    if (high < 0 || low < 0) return fail(p, "\\x needs two hexadecimal digits");
    out += static_cast<char>(high * 16 + low);
    i += 3;
    return true;
  }
  return fail(p, std::string("unknown escape \\") + c);
}

// A quoted string starting at s[i] == '"'; nothing but blanks may follow it.
bool takeString(Parser &p, const std::string &s, std::size_t i, std::string &out) {
  ++i;
  for (;;) {
    if (i >= s.size()) return fail(p, "string without its closing quote");
    char c = s[i];
    if (c == '"') break;
    if (c == '\\') {
      // takeEscape has moved i past the whole escape, so an escaped quote is not seen as the
      // closing one.
      if (!takeEscape(p, s, i, out)) return false;
      continue;
    }
    out += c;
    ++i;
  }
  if (!trimmed(s.substr(i + 1)).empty()) return fail(p, "text after the closing quote");
  return true;
}

int languageNumber(const MessageSource &source, const std::string &name) {
  for (std::size_t i = 0; i < source.languages.size(); ++i) {
    if (sameText(source.languages[i].c_str(), name.c_str())) return static_cast<int>(i);
  }
  return -1;
}

bool languageLine(Parser &p, const std::string &name) {
  // A message's row in texts is sized by the language count at its message line, so a later
  // language would have no place in the rows already made.
  if (p.message >= 0) return fail(p, "languages must come before the first message");
  if (name.empty()) return fail(p, "language without a name");
  if (name.size() > kMaxNameLength) return fail(p, "language name longer than 15 characters");
  // textLine ends the name at the first quote of the line, so a name holding one could never be
  // matched.
  if (name.find('"') != std::string::npos) return fail(p, "language name with a quote");
  if (languageNumber(p.source, name) >= 0) return fail(p, "language \"" + name + "\" given twice");
  if (static_cast<long>(p.source.languages.size()) >= kMaxLanguages) return fail(p, "too many languages");
  p.source.languages.push_back(name);
  return true;
}

bool messageLine(Parser &p, const std::string &number) {
  if (p.source.languages.empty()) return fail(p, "a message before any language");
  char *end = nullptr;
  long n = std::strtol(number.c_str(), &end, 10);
  if (number.empty() || *end != '\0' || number[0] == '-' || number[0] == '+') {
    return fail(p, "message number \"" + number + "\" is not a number");
  }
  // The start value -1 lets message 0 come first; an equal number is refused too, so no message is
  // opened twice.
  if (n <= p.message) return fail(p, "message numbers must ascend");
  // Also catches a number too large for strtol, which then returns LONG_MAX, and keeps the product
  // below within 32 bits.
  if (n >= kMaxMessages) return fail(p, "message number above " + std::to_string(kMaxMessages - 1));
  long languages = static_cast<long>(p.source.languages.size());
  // With 4 languages the highest number is 8190: 8191 x 4 is 32764, while 8192 x 4 would be 32768.
  if (languages > 1 && (n + 1) * languages > kMaxLengthEntries) {
    return fail(p, "too many messages for " + std::to_string(languages) + " languages");
  }
  p.message = n;
  p.lastText = -1;
  // Skipped numbers get rows of empty texts: message 5 after message 2 also creates 3 and 4.
  p.source.texts.resize(static_cast<std::size_t>(n + 1),
                        std::vector<std::string>(p.source.languages.size()));
  return true;
}

bool appendText(Parser &p, int language, const std::string &s, std::size_t quote) {
  std::string piece;
  if (!takeString(p, s, quote, piece)) return false;
  std::string &text = p.source.texts[static_cast<std::size_t>(p.message)][static_cast<std::size_t>(language)];
  if (text.size() + piece.size() > kMaxTextLength) return fail(p, "text longer than 65,535 bytes");
  text += piece;
  return true;
}

bool textLine(Parser &p, const std::string &s) {
  std::size_t quote = s.find('"');
  if (quote == std::string::npos) return fail(p, "unknown line");
  std::string name = trimmed(s.substr(0, quote));
  if (name.empty()) {
    // lastText is -1 before the first message and again after each message line, so a continuation
    // can neither cross into a new message nor reach appendText without one.
    if (p.lastText < 0) return fail(p, "continued string without a text line before it");
    return appendText(p, p.lastText, s, quote);
  }
  if (p.message < 0) return fail(p, "text before the first message line");
  int language = languageNumber(p.source, name);
  if (language < 0) return fail(p, "unknown language \"" + name + "\"");
  const auto &texts = p.source.texts[static_cast<std::size_t>(p.message)];
  if (!texts[static_cast<std::size_t>(language)].empty()) {
    return fail(p, "second text of \"" + name + "\" for message " + std::to_string(p.message));
  }
  p.lastText = language;
  return appendText(p, language, s, quote);
}

// The keyword of a directive line and the rest, or false for other lines.
bool directive(const std::string &s, const char *keyword, std::string &rest) {
  std::size_t n = std::strlen(keyword);
  if (s.compare(0, n, keyword) != 0) return false;
  // The keyword must end here, so a line starting with "messages" is left to textLine.
  if (s.size() > n && s[n] != ' ' && s[n] != '\t') return false;
  rest = trimmed(s.substr(n));
  return true;
}

bool parseLine(Parser &p, const std::string &raw) {
  std::string s = trimmed(raw);
  if (s.empty() || s[0] == '#') return true;
  std::string rest;
  if (directive(s, "language", rest)) return languageLine(p, rest);
  if (directive(s, "message", rest)) return messageLine(p, rest);
  return textLine(p, s);
}

void putLittle(std::string &out, std::uint32_t value, int bytes) {
  for (int i = 0; i < bytes; ++i) out += static_cast<char>((value >> (8 * i)) & 0xFF);
}

}  // namespace

bool parseMessageSource(const std::string &text, const std::string &sourceName,
                        MessageSource &source, std::string &error) {
  Parser p{sourceName, source, error};
  std::size_t from = 0;
  while (from < text.size()) {
    std::size_t end = text.find('\n', from);
    if (end == std::string::npos) end = text.size();
    ++p.line;
    if (!parseLine(p, text.substr(from, end - from))) return false;
    from = end + 1;
  }
  if (source.languages.empty()) {
    p.line = p.line == 0 ? 1 : p.line;
    return fail(p, "no language given");
  }
  return true;
}

std::string messageFileBytes(const MessageSource &source) {
  std::string out;
  std::vector<std::uint32_t> pointers;
  std::string lengths;
  for (const auto &message : source.texts) {
    pointers.push_back(static_cast<std::uint32_t>(out.size()));
    for (const auto &text : message) {
      out += text;
      putLittle(lengths, static_cast<std::uint32_t>(text.size()), 2);
    }
  }
  // One pointer more than there are messages, so that the last text has an end as well. In one
  // language the texts "Hi", "" and "Bye" give 0, 2, 2, 5.
  pointers.push_back(static_cast<std::uint32_t>(out.size()));
  auto languageList = static_cast<std::uint32_t>(out.size());
  // The extra byte is the terminating zero of c_str(), which is how a reader finds the end of each
  // name.
  for (const auto &name : source.languages) out.append(name.c_str(), name.size() + 1);
  auto pointerArray = static_cast<std::uint32_t>(out.size());
  for (std::uint32_t pointer : pointers) putLittle(out, pointer, 4);
  // Stays 0 for a single language, where the differences between pointers already give the
  // lengths.
  std::uint32_t lengthTable = 0;
  if (source.languages.size() > 1) {
    lengthTable = static_cast<std::uint32_t>(out.size());
    out += lengths;
  }
  // The trailer is 16 bytes at the very end, so a reader can find it from the file size alone; its
  // order and widths must match readTrailer in inspect.cpp.
  putLittle(out, languageList, 4);
  putLittle(out, lengthTable, 4);
  putLittle(out, pointerArray, 4);
  putLittle(out, static_cast<std::uint32_t>(source.languages.size()), 2);
  putLittle(out, static_cast<std::uint32_t>(source.texts.size()), 2);
  return out;
}
