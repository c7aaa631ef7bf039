/*
 * Builds the text of launcher.json by appending to one string handed down by reference. The depth
 * of the map is checked first, then write_value walks it from indent 0, calling itself for nested
 * maps and lists and passing keys and texts to write_string. No state outlives a call, and no file
 * is touched here.
 */
#include "core/settings_json.hpp"

#include <cmath>
#include <cstdint>

#include "support/errors.hpp"
#include "support/text.hpp"

namespace trvs {

namespace {

void write_string(std::string& out, std::string_view s) {
  static constexpr char HEX[] = "0123456789abcdef";
  out += '"';
  for (char32_t c : decode_text(s)) {
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\b': out += "\\b"; continue;
      case '\f': out += "\\f"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      default: break;
    }
    // Control characters and surrogates (a byte that is no UTF-8 is one too, its surrogate
    // escape) as \uXXXX, as Python's json module writes them; everything else as it is.
    if (c < 0x20 || (c >= 0xD800 && c <= 0xDFFF)) {
      out += "\\u";
      for (int shift = 12; shift >= 0; shift -= 4) out += HEX[(c >> shift) & 15];
    } else {
      out += encode_utf8(std::u32string_view(&c, 1));
    }
  }
  out += '"';
}

// The caller has already indented the line or written the key, so `indent` serves only the members
// (two deeper) and the closing bracket.
void write_value(std::string& out, const Settings& v, int indent) {
  switch (v.type()) {
    case Settings::value_t::object:
    case Settings::value_t::array: {
      const bool object = v.is_object();
      if (v.empty()) {
        out += object ? "{}" : "[]";
        return;
      }
      out += object ? "{\n" : "[\n";
      std::size_t i = 0;
      for (auto it = v.begin(); it != v.end(); ++it, ++i) {
        out.append(static_cast<std::size_t>(indent + 2), ' ');
        if (object) {
          write_string(out, it.key());
          out += ": ";
        }
        write_value(out, *it, indent + 2);
        // JSON allows no comma after the last member.
        if (i + 1 < v.size()) out += ",";
        out += "\n";
      }
      out.append(static_cast<std::size_t>(indent), ' ');
      out += object ? "}" : "]";
      return;
    }
    case Settings::value_t::string: write_string(out, v.get_ref<const std::string&>()); return;
    case Settings::value_t::boolean: out += v.get<bool>() ? "true" : "false"; return;
    case Settings::value_t::number_integer: out += std::to_string(v.get<std::int64_t>()); return;
    // Read apart from the signed case, since values above 2^63 - 1 don't fit an int64.
    case Settings::value_t::number_unsigned: out += std::to_string(v.get<std::uint64_t>()); return;
    case Settings::value_t::number_float: {
      const double x = v.get<double>();
      if (std::isnan(x)) out += "NaN";
      else if (std::isinf(x)) out += x > 0 ? "Infinity" : "-Infinity";
      else out += float_text(x);
      return;
    }
    case Settings::value_t::binary:
      if (is_raw_number(v)) {
        out += raw_text(v);
        return;
      }
      out += "null";
      return;
    default: out += "null"; return;
  }
}

}  // namespace


std::string launcher_json_text(const Settings& settings) {
  // Comes before any writing because write_value recurses once a level and has no limit of its
  // own.
  if (nested_deeper_than(settings, MAX_JSON_DEPTH))
    throw FormatError("settings nested deeper than " + std::to_string(MAX_JSON_DEPTH) + " levels");
  std::string out;
  write_value(out, settings, 0);
  out += "\n";
  return out;
}

}  // namespace trvs
