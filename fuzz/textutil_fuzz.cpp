// The string helpers on any texts: no read past a terminator, and results
// inside their texts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "msg/textutil.h"

using namespace zunpak;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  std::string input(reinterpret_cast<const char *>(data), size);
  std::size_t cut = input.find('\n');
  // Without a newline the key is empty and the whole input is the text; "ab\ncd" gives key "ab"
  // and text "cd".
  std::string key = input.substr(0, cut == std::string::npos ? 0 : cut);
  std::string text = cut == std::string::npos ? input : input.substr(cut + 1);
  // Cuts both at their first zero byte, so that size() equals the C string's length, which the
  // bounds checks below rely on.
  key = key.c_str();
  text = text.c_str();
  std::uint16_t at = findPattern(key.c_str(), text.c_str());
  if (at > text.size()) std::abort();
  if (sameText(key.c_str(), text.c_str()) && !textStartsWith(key.c_str(), text.c_str())) std::abort();
  char buf[64];
  copyText(buf, text.c_str(), sizeof buf);
  appendText(buf, key.c_str(), sizeof buf);
  // The terminator must still fit after both calls, so at most 63 characters may remain however
  // long the inputs are.
  if (std::strlen(buf) >= sizeof buf) std::abort();
  std::string trimmed = text;
  trimTrailing(trimmed.data());
  const char *name = fileNamePart(text.c_str());
  if (name < text.c_str() || name > text.c_str() + text.size()) std::abort();
  return 0;
}
