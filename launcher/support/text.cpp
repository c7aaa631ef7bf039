/*
 * Text helpers that do not depend on the locale: trimming, number parsing and formatting, line
 * splitting, and conversion between UTF-8 and code points. The UTF-8 readers share sequence_at,
 * which measures one sequence or the ill-formed part in its place, and they differ in what they do
 * with that part. utf8_replace and decode_utf8 put U+FFFD there, valid_utf8 stops, and decode_text
 * keeps the bytes as surrogate code points, from which encode_text can write single bytes again.
 */
#include "support/text.hpp"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace trvs {

// The result is a view into the caller's text, so it must not outlive it.
std::string_view strip(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

std::optional<double> parse_decimal(std::string_view text) {
  text = strip(text);
  if (!text.empty() && text.front() == '+') {
    // from_chars takes no leading plus, so it is dropped here. A second sign has to be refused at
    // once, or "+-5" would pass as -5.
    text.remove_prefix(1);
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) return std::nullopt;
  }
  if (text.empty()) return std::nullopt;
  // Only digits, one point, a sign and an exponent: from_chars alone would take "inf" and "nan".
  for (char c : text) {
    if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == '+' || c == 'e' || c == 'E'))
      return std::nullopt;
  }
  double value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // The end check refuses leftovers: in "1.5.2" or "1e" from_chars stops early and still reports
  // success. "1e999" fails as out of range.
  if (ec != std::errc() || end != text.data() + text.size() || !std::isfinite(value))
    return std::nullopt;
  return value;
}

std::string float_text(double value) {
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "Infinity" : "-Infinity";
  // Shortest round-trip digits, then laid out as fixed notation for decimal exponents -4..15
  // and as d.ddde+XX beyond, always with a decimal in the fixed form.
  char buf[64];
  // The longest shortest-form double takes 24 characters, so the buffer always suffices and `ec`
  // needs no check.
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific);
  std::string sci(buf, end);
  std::string sign;
  if (sci[0] == '-') {
    sign = "-";
    sci.erase(0, 1);
  }
  auto e = sci.find('e');
  std::string digits = sci.substr(0, e);
  int exponent = std::stoi(sci.substr(e + 1));
  // Without its point, `digits` holds just the significant digits, and `exponent` says where the
  // point belongs.
  digits.erase(std::remove(digits.begin(), digits.end(), '.'), digits.end());
  if (exponent >= -4 && exponent < 16) {
    std::string text;
    if (exponent < 0) {
      // 0.00012 has digits "12" and exponent -4: three zeros go between the point and the digits.
      text = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
    } else if (static_cast<std::size_t>(exponent) + 1 >= digits.size()) {
      // 1500 has digits "15" and exponent 3: four places are needed before the point, so two zeros
      // are added, giving "1500.0".
      text = digits + std::string(static_cast<std::size_t>(exponent) + 1 - digits.size(), '0') + ".0";
    } else {
      // 12.5 has digits "125" and exponent 1: the point goes after the second digit.
      text = digits.substr(0, static_cast<std::size_t>(exponent) + 1) + "." +
             digits.substr(static_cast<std::size_t>(exponent) + 1);
    }
    return sign + text;
  }
  std::string mantissa = digits.size() > 1 ? digits.substr(0, 1) + "." + digits.substr(1) : digits;
  std::string exp_text = std::to_string(exponent < 0 ? -exponent : exponent);
  // The exponent has at least two digits, as in "1e-05".
  if (exp_text.size() < 2) exp_text.insert(0, "0");
  return sign + mantissa + "e" + (exponent < 0 ? "-" : "+") + exp_text;
}

std::string fixed_text(double value, int decimals) {
  // The largest double has 309 digits before the point, so with a sign and the point 89 decimals
  // still fit; a result that does not fit becomes "0".
  char buf[400];
  auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
  if (ec != std::errc()) return "0";
  return std::string(buf, end);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

void replace_all(std::string& text, std::string_view find, std::string_view with) {
  if (find.empty()) return;
  // The search resumes after the inserted text, so replacing "a" with "aa" ends. An empty `find`
  // would match at every position, hence the return above.
  for (auto pos = text.find(find); pos != std::string::npos; pos = text.find(find, pos + with.size()))
    text.replace(pos, find.size(), with);
}

std::vector<std::string> split_lines(std::string_view bytes) {
  std::vector<std::string> lines;
  std::size_t start = 0, i = 0;
  while (i < bytes.size()) {
    char c = bytes[i];
    if (c == '\n' || c == '\r') {
      lines.emplace_back(bytes.substr(start, i - start));
      // CR LF counts as one break; without this step it would add an empty line.
      if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') ++i;
      start = ++i;
    } else {
      ++i;
    }
  }
  // A break at the very end starts no further line: "a\n" gives one line, while "a\n\n" gives "a"
  // and an empty one.
  if (start < bytes.size()) lines.emplace_back(bytes.substr(start));
  return lines;
}

namespace {

// The length of the well-formed UTF-8 sequence at s[i] (1 to 4), or 0 when it is ill-formed,
// with `bad` set to the length of its maximal subpart (Unicode's recommended practice, which
// Python's decoder follows): the lead byte and the continuation bytes that were still possible.
std::size_t sequence_at(std::string_view s, std::size_t i, std::size_t& bad) {
  const auto c = static_cast<unsigned char>(s[i]);
  if (c < 0x80) return 1;
  std::size_t need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  // C0 and C1 could only start overlong forms of ASCII, so they fall through to the last branch
  // with stray continuation bytes and leads above F4.
  if (c >= 0xC2 && c <= 0xDF) {
    need = 1;
  } else if (c == 0xE0) {
    need = 2, lo = 0xA0;
  } else if ((c >= 0xE1 && c <= 0xEC) || c == 0xEE || c == 0xEF) {
    need = 2;
  } else if (c == 0xED) {
    need = 2, hi = 0x9F;  // no surrogates
  } else if (c == 0xF0) {
    need = 3, lo = 0x90;  // no overlong forms
  } else if (c >= 0xF1 && c <= 0xF3) {
    need = 3;
  } else if (c == 0xF4) {
    need = 3, hi = 0x8F;  // nothing above U+10FFFF
  } else {
    bad = 1;
    return 0;
  }
  for (std::size_t k = 1; k <= need; ++k) {
    if (i + k >= s.size()) {
      bad = k;
      return 0;
    }
    const auto b = static_cast<unsigned char>(s[i + k]);
    // `bad` counts the bytes accepted so far, lead included: E2 82 41 gives 2, so the 41 is read
    // again as a character of its own. It is at least 1, which keeps the callers' loops moving.
    if (b < lo || b > hi) {
      bad = k;
      return 0;
    }
    // The narrowed range applies to the second byte alone.
    lo = 0x80, hi = 0xBF;
  }
  return need + 1;
}

}  // namespace

std::string utf8_replace(std::string_view bytes) {
  static constexpr std::string_view REPLACEMENT = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    if (std::size_t n = sequence_at(bytes, i, bad)) {
      out.append(bytes.substr(i, n));
      i += n;
    } else {
      out += REPLACEMENT;
      i += bad;
    }
  }
  return out;
}

bool valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = sequence_at(bytes, i, bad);
    if (!n) return false;
    i += n;
  }
  return true;
}

namespace {

// UTF-8 to code points; at each ill-formed part, `bad(i, length of its maximal subpart)` adds
// what stands for it and returns how many bytes that took.
template <class Bad>
std::u32string decode(std::string_view bytes, Bad bad_part) {
  std::u32string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    std::size_t bad = 0;
    const std::size_t n = sequence_at(bytes, i, bad);
    if (!n) {
      // The callback must return at least 1, or the loop would stay at this byte.
      i += bad_part(out, i, bad);
      continue;
    }
    const auto lead = static_cast<unsigned char>(bytes[i]);
    // The lead byte gives its payload bits and each continuation byte six more: E2 82 AC gives 2,
    // then 0x82, then U+20AC.
    char32_t cp = n == 1 ? lead : n == 2 ? (lead & 0x1F) : n == 3 ? (lead & 0x0F) : (lead & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(bytes[i + k]) & 0x3F);
    out += cp;
    i += n;
  }
  return out;
}

}  // namespace

std::u32string decode_utf8(std::string_view bytes) {
  return decode(bytes, [](std::u32string& out, std::size_t, std::size_t bad) {
    out += U'\uFFFD';
    return bad;
  });
}

// Surrogates are not refused but written as three bytes, U+D800 as ED A0 80; encode_text relies on
// this for those it does not turn into single bytes.
std::string encode_utf8(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u32string decode_text(std::string_view bytes) {
  return decode(bytes, [bytes](std::u32string& out, std::size_t i, std::size_t) -> std::size_t {
    const auto lead = static_cast<unsigned char>(bytes[i]);
    const auto b1 = i + 1 < bytes.size() ? static_cast<unsigned char>(bytes[i + 1]) : 0;
    const auto b2 = i + 2 < bytes.size() ? static_cast<unsigned char>(bytes[i + 2]) : 0;
    // A surrogate written as three bytes becomes that one code point: ED A0 80 gives 0xD000 |
    // 0x800 | 0 = U+D800. Bytes past the end were read as 0, which fails these tests.
    if (lead == 0xED && b1 >= 0xA0 && b1 <= 0xBF && (b2 & 0xC0) == 0x80) {
      out += static_cast<char32_t>(0xD000 | ((b1 & 0x3F) << 6) | (b2 & 0x3F));
      return 3;
    }
    // An ill-formed part starts with a byte of 0x80 or more, so the result lies in U+DC80 to
    // U+DCFF, the range encode_text turns back into bytes. One byte is taken at a time, whatever
    // the length of the part.
    out += static_cast<char32_t>(0xDC00 + lead);
    return 1;
  });
}

std::string encode_text(std::u32string_view text) {
  std::string out;
  out.reserve(text.size());
  for (char32_t c : text) {
    if (c >= 0xDC80 && c <= 0xDCFF) out += static_cast<char>(c - 0xDC00);
    else out += encode_utf8(std::u32string_view(&c, 1));
  }
  return out;
}

}  // namespace trvs
