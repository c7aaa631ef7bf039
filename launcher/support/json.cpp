#include "support/json.hpp"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

#include "support/errors.hpp"
#include "support/text.hpp"

namespace trvs {

namespace {

// The subtype that marks a binary value as a number kept as its text.
constexpr std::uint8_t RAW_NUMBER = 0x52;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the UTF-8 sequence that a lead byte starts (0: not a lead byte).
std::size_t sequence_length(unsigned char c) {
  if (c < 0x80) return 1;
  if (c >= 0xC2 && c <= 0xDF) return 2;
  if (c >= 0xE0 && c <= 0xEF) return 3;
  if (c >= 0xF0 && c <= 0xF4) return 4;
  return 0;
}

// A recursive-descent reader with the grammar of Python's json module (strict mode, its
// NaN/Infinity extension), bounded in depth.
class Reader {
 public:
  explicit Reader(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
  }

  Json document() {
    Json value = read(0);
    blanks();
    if (at_ != text_.size()) fail("extra data");
    return value;
  }

 private:
  [[noreturn]] void fail(const std::string& what) const {
    throw FormatError("not valid JSON: " + what + " at byte " + std::to_string(at_));
  }

  void blanks() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
      ++at_;
  }

  bool take(std::string_view word) {
    if (text_.substr(at_).starts_with(word)) {
      at_ += word.size();
      return true;
    }
    return false;
  }

  void expect(char c, const char* what) {
    blanks();
    if (at_ >= text_.size() || text_[at_] != c) fail(std::string("expecting ") + what);
    ++at_;
  }

  Json read(int depth) {
    blanks();
    if (at_ >= text_.size()) fail("expecting a value");
    const char c = text_[at_];
    if (c == '{' || c == '[') {
      if (depth >= static_cast<int>(MAX_JSON_DEPTH)) fail("nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
      return c == '{' ? object(depth + 1) : array(depth + 1);
    }
    if (c == '"') return Json(string());
    if (take("true")) return Json(true);
    if (take("false")) return Json(false);
    if (take("null")) return Json(nullptr);
    if (take("NaN")) return Json(std::numeric_limits<double>::quiet_NaN());
    if (take("Infinity")) return Json(std::numeric_limits<double>::infinity());
    if (take("-Infinity")) return Json(-std::numeric_limits<double>::infinity());
    if (c == '-' || is_digit(c)) return number();
    fail("expecting a value");
  }

  // The items of an object or array from its opening bracket to `close`, with a comma between
  // two; `item` reads one.
  template <class Item>
  void items(char close, Item&& item) {
    ++at_;  // { or [
    blanks();
    if (at_ < text_.size() && text_[at_] == close) {
      ++at_;
      return;
    }
    do {
      item();
      blanks();
    } while (take(","));
    expect(close, "',' delimiter");
  }

  Json object(int depth) {
    Json out = Json::object();
    items('}', [&] {
      blanks();
      if (at_ >= text_.size() || text_[at_] != '"') fail("expecting a property name in double quotes");
      std::string key = string();
      expect(':', "':' delimiter");
      // A repeated name keeps its first place and takes the last value, as in Python.
      out[key] = read(depth);
    });
    return out;
  }

  Json array(int depth) {
    Json out = Json::array();
    items(']', [&] { out.push_back(read(depth)); });
    return out;
  }

  unsigned hex4() {
    if (at_ + 4 > text_.size()) fail("invalid \\uXXXX escape");
    unsigned v = 0;
    for (int k = 0; k < 4; ++k) {
      const int h = hex_value(text_[at_ + static_cast<std::size_t>(k)]);
      if (h < 0) fail("invalid \\uXXXX escape");
      v = v * 16 + static_cast<unsigned>(h);
    }
    at_ += 4;
    return v;
  }

  std::string string() {
    ++at_;  // "
    std::string out;
    for (;;) {
      if (at_ >= text_.size()) fail("unterminated string");
      const auto c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return out;
      }
      if (c < 0x20) fail("invalid control character");
      if (c == '\\') {
        ++at_;
        if (at_ >= text_.size()) fail("unterminated string");
        const char e = text_[at_++];
        switch (e) {
          case '"': out += '"'; break;
          case '\\': out += '\\'; break;
          case '/': out += '/'; break;
          case 'b': out += '\b'; break;
          case 'f': out += '\f'; break;
          case 'n': out += '\n'; break;
          case 'r': out += '\r'; break;
          case 't': out += '\t'; break;
          case 'u': {
            char32_t cp = hex4();
            if (cp >= 0xD800 && cp <= 0xDBFF && text_.substr(at_).starts_with("\\u")) {
              const std::size_t back = at_;
              at_ += 2;
              const unsigned low = hex4();
              if (low >= 0xDC00 && low <= 0xDFFF) cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
              else at_ = back;  // the next escape stands alone
            }
            // A lone surrogate is kept as Python holds it: U+DC80..U+DCFF as the byte it
            // escapes (a file name that is not UTF-8), any other in its three-byte form.
            out += encode_text(std::u32string_view(&cp, 1));
            break;
          }
          default: --at_; fail("invalid escape");
        }
        continue;
      }
      const std::size_t n = sequence_length(c);
      if (n == 0 || at_ + n > text_.size() || !valid_utf8(text_.substr(at_, n))) fail("text that is not UTF-8");
      out.append(text_.substr(at_, n));
      at_ += n;
    }
  }

  Json number() {
    const std::size_t start = at_;
    if (text_[at_] == '-') ++at_;
    if (at_ >= text_.size() || !is_digit(text_[at_])) fail("expecting a value");
    if (text_[at_] == '0') ++at_;
    else
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    bool fraction = false;
    if (at_ + 1 < text_.size() && text_[at_] == '.' && is_digit(text_[at_ + 1])) {
      fraction = true;
      at_ += 2;
      while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
    }
    if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
      std::size_t e = at_ + 1;
      if (e < text_.size() && (text_[e] == '+' || text_[e] == '-')) ++e;
      if (e < text_.size() && is_digit(text_[e])) {
        fraction = true;
        at_ = e;
        while (at_ < text_.size() && is_digit(text_[at_])) ++at_;
      }
    }
    const std::string_view digits = text_.substr(start, at_ - start);
    const char* first = digits.data();
    const char* last = digits.data() + digits.size();
    if (!fraction) {
      std::int64_t i;
      if (auto r = std::from_chars(first, last, i); r.ec == std::errc() && r.ptr == last) return Json(i);
      std::uint64_t u;
      if (auto r = std::from_chars(first, last, u); r.ec == std::errc() && r.ptr == last) return Json(u);
      return raw_number(digits);  // Python's integers have no limit
    }
    double x;
    auto r = std::from_chars(first, last, x);
    if (r.ec == std::errc() && r.ptr == last) return Json(x);
    // Out of a double's range: Python's float() gives an infinity or zero, with the sign.
    const bool negative = digits.front() == '-';
    return Json(overflows(digits) ? (negative ? -HUGE_VAL : HUGE_VAL) : (negative ? -0.0 : 0.0));
  }

  // Whether a decimal number too large or too small for a double is too large: the position of
  // its first significant digit, counted from the decimal point, plus its exponent is positive.
  static bool overflows(std::string_view digits) {
    long long exponent = 0;
    if (auto e = digits.find_first_of("eE"); e != std::string_view::npos) {
      std::string_view ex = digits.substr(e + 1);
      if (!ex.empty() && ex.front() == '+') ex.remove_prefix(1);
      long long v = 0;
      const bool negative = !ex.empty() && ex.front() == '-';
      for (char c : ex.substr(negative ? 1 : 0)) v = std::min<long long>(v * 10 + (c - '0'), 1LL << 40);
      exponent = negative ? -v : v;
      digits = digits.substr(0, e);
    }
    long long place = 0;  // digits before the point, less leading zeros
    bool seen_point = false, significant = false;
    for (char c : digits) {
      if (c == '-') continue;
      if (c == '.') {
        seen_point = true;
        continue;
      }
      if (!significant && c == '0') {
        if (seen_point) --place;
        continue;
      }
      if (!significant) {
        significant = true;
        if (seen_point) return place + exponent > 0;
      }
      if (!seen_point) ++place;
    }
    return significant && place + exponent > 0;
  }

  std::string_view text_;
  std::size_t at_ = 0;
};

}  // namespace

Json read_json(std::string_view text) { return Reader(text).document(); }

std::optional<Json> parse_json(std::string_view text) {
  try {
    return read_json(text);
  } catch (const FormatError&) {
    return std::nullopt;
  }
}

Json raw_number(std::string_view digits) {
  return Json::binary(std::vector<std::uint8_t>(digits.begin(), digits.end()), RAW_NUMBER);
}

bool is_raw_number(const Json& value) {
  return value.is_binary() && value.get_binary().has_subtype() && value.get_binary().subtype() == RAW_NUMBER;
}

std::string raw_text(const Json& value) {
  if (!is_raw_number(value)) return "";
  const auto& bytes = value.get_binary();
  return std::string(bytes.begin(), bytes.end());
}

bool nested_deeper_than(const Json& value, std::size_t limit) {
  std::vector<std::pair<const Json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    auto [v, depth] = pending.back();
    pending.pop_back();
    if (!v->is_structured()) continue;
    if (depth + 1 > limit) return true;
    for (const auto& inner : *v) pending.emplace_back(&inner, depth + 1);
  }
  return false;
}

}  // namespace trvs
