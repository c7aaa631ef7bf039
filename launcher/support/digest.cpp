/*
 * Turns bytes into lower-case hexadecimal text, either directly or as their SHA-256 digest.
 */
#include "support/digest.hpp"

namespace trvs {

std::string sha256_hex(std::string_view bytes) {
  Sha256 sha;
  sha.update(bytes);
  return sha.hex();
}

std::string hex_bytes(std::string_view bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  text.reserve(bytes.size() * 2);
  // Unsigned, so a byte from 0x80 up cannot give a negative index.
  for (unsigned char c : bytes) {
    text += DIGITS[c >> 4];
    text += DIGITS[c & 15];
  }
  return text;
}

}  // namespace trvs
