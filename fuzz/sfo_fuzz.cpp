// libFuzzer target: the PARAM.SFO parser on arbitrary bytes. A FormatError is the
// expected way to refuse bad input; any other exception, a crash, a sanitizer report or a
// broken promise of the result (keys and texts valid UTF-8, texts without trailing NULs) is a
// finding.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "support/binary.hpp"
#include "support/errors.hpp"
#include "support/sfo.hpp"
#include "support/text.hpp"

namespace {

void finding(const char* what) {
  std::fprintf(stderr, "sfo_fuzz: %s\n", what);
  std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace trvs;
  using namespace trvs::prepare;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const SfoMap map = sfo(bytes);
    for (const auto& [key, value] : map) {
      if (!valid_utf8(key) || key.find('\0') != std::string::npos) finding("key is not NUL-free valid UTF-8");
      if (const auto* text = std::get_if<std::string>(&value)) {
        if (!valid_utf8(*text)) finding("text value is not valid UTF-8");
        if (!text->empty() && text->back() == '\0') finding("text value keeps a trailing NUL");
      }
      (void)sfo_text(value);
    }
    // A parsed header with entries gives at least one key.
    if (map.empty() && read_u32(bytes, 16) != 0) finding("entries gave an empty map");
  } catch (const trvs::FormatError&) {
  }
  return 0;
}
