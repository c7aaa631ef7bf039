/*
 * Decodes little-endian numbers and records from untrimmed input, checking bounds once per read.
 * For a record, the layout text becomes a list of items and a total size, that many bytes are
 * taken through span, and the fields are then cut from them without further checks. The typed
 * reads take their fixed width through span too and share the same byte decoder. Positions that
 * may exceed 64 bits are narrowed first and then follow the same path, so a failed read ends in
 * one message format.
 */
#include "support/binary.hpp"

#include <cstdint>
#include <cstdio>
#include <limits>
#ifdef __linux__
#include <sys/mman.h>
#endif
#include <stdexcept>

#include "support/errors.hpp"

namespace trvs::prepare {

std::string unsigned_hex(std::uint64_t value) {
  static constexpr char digits[] = "0123456789abcdef";
  std::string out;
  // Runs at least once, so 0 gives "0x0"; for 0x2c it puts down 'c', then '2' in front of it.
  do {
    out.insert(out.begin(), digits[value & 0xf]);
    value >>= 4;
  } while (value);
  return "0x" + out;
}

namespace {

// The one little-endian decoder underneath unpack and the typed reads.
std::uint64_t load_le(std::string_view bytes) {
  std::uint64_t value = 0;
  // Goes from the last byte to the first: bytes 34 12 give 0x12, then 0x1234. The cast keeps bytes
  // from 0x80 up from turning negative where char is signed.
  for (std::size_t i = bytes.size(); i-- > 0;) value = (value << 8) | static_cast<unsigned char>(bytes[i]);
  return value;
}

std::int64_t sign_extend(std::uint64_t value, std::size_t width) {
  // A full-width value already holds its sign, and the shift by 64 below would be undefined.
  if (width >= 8) return static_cast<std::int64_t>(value);
  const unsigned bits = static_cast<unsigned>(width * 8);
  const std::uint64_t sign = std::uint64_t{1} << (bits - 1);
  // For width 1, 0xfe has bit 0x80 set, so every bit above the low eight is filled and the result
  // is -2.
  if (value & sign) value |= ~((std::uint64_t{1} << bits) - 1);
  return static_cast<std::int64_t>(value);
}

struct Item {
  char code;
  std::uint64_t count;
};

// Gives 0 for an unknown code, which parse_layout must reject before it divides by the width.
std::size_t width_of(char code) {
  switch (code) {
    case 'b': case 'B': case 's': case 'x': return 1;
    case 'h': case 'H': return 2;
    case 'i': case 'I': return 4;
    case 'q': case 'Q': return 8;
    default: return 0;
  }
}

bool is_blank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// Parses a layout into items and its record size.
std::vector<Item> parse_layout(std::string_view layout, std::uint64_t& size) {
  auto bad = [&](const std::string& why) {
    return std::invalid_argument("bad record layout \"" + std::string(layout) + "\": " + why);
  };
  if (layout.empty() || layout[0] != '<') throw bad("it must start with '<' (little-endian)");
  // Capped at the signed maximum because unpack hands the size to span as a signed number.
  constexpr std::uint64_t max_size = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  std::vector<Item> items;
  size = 0;
  std::size_t i = 1;
  while (i < layout.size()) {
    if (is_blank(layout[i])) {
      ++i;
      continue;
    }
    std::uint64_t count = 1;
    if (layout[i] >= '0' && layout[i] <= '9') {
      count = 0;
      while (i < layout.size() && layout[i] >= '0' && layout[i] <= '9') {
        const unsigned digit = static_cast<unsigned>(layout[i] - '0');
        // Tested before multiplying, so the count itself can never wrap.
        if (count > (max_size - digit) / 10) throw bad("count too large");
        count = count * 10 + digit;
        ++i;
      }
      if (i == layout.size()) throw bad("a count without a code");
    }
    // A blank between a count and its code lands here and is refused as an unknown code: "<4 s" is
    // ill-formed.
    const char code = layout[i++];
    const std::size_t width = width_of(code);
    if (!width) throw bad(std::string("unknown code '") + code + "'");
    if (count > (max_size - size) / width) throw bad("record too large");
    size += count * width;
    // A zero count is kept: "0s" later gives one empty string, "0I" no field.
    items.push_back({code, count});
  }
  return items;
}

}  // namespace

std::string hex_text(std::int64_t value) {
  // Negated as unsigned, since the lowest 64-bit number has no positive counterpart; it comes out
  // as -0x8000000000000000.
  if (value < 0) return "-" + unsigned_hex(0 - static_cast<std::uint64_t>(value));
  return unsigned_hex(static_cast<std::uint64_t>(value));
}

std::string out_of_bounds_message(std::string_view offset_hex, std::string_view size_hex,
                                  std::uint64_t length) {
  std::string out = "out of bounds: ";
  out += offset_hex;
  out += '+';
  out += size_hex;
  out += " / ";
  out += unsigned_hex(length);
  return out;
}

std::string_view span(std::string_view data, std::int64_t offset, std::int64_t size) {
  const auto length = static_cast<std::uint64_t>(data.size());
  // Subtracts rather than adding offset and size, and only once offset is known not to pass the
  // end, so nothing wraps. Offset 0x14 and size 0x10 in 0x20 bytes fail because 0x10 > 0xc; an
  // empty span exactly at the end is allowed.
  if (offset < 0 || size < 0 || static_cast<std::uint64_t>(offset) > length ||
      static_cast<std::uint64_t>(size) > length - static_cast<std::uint64_t>(offset))
    throw FormatError(out_of_bounds_message(hex_text(offset), hex_text(size), length));
  return data.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size));
}

namespace {

std::string wide_hex(Wide value) {
  if (value.high == 0) return unsigned_hex(value.low);
  char low[17];
  // Padded to 16 digits so the high half keeps its place: high 1, low 5 gives 0x10000000000000005.
  std::snprintf(low, sizeof low, "%016llx", static_cast<unsigned long long>(value.low));
  return unsigned_hex(value.high) + low;
}

}  // namespace

std::string zeroed(std::size_t size) {
  std::string buffer;
#ifdef __linux__
  constexpr std::size_t HUGE_PAGE = std::size_t{2} << 20;
  if (size >= 4 * HUGE_PAGE) {
    buffer.reserve(size);  // allocated by mapping fresh pages: nothing is touched yet
    const auto start = reinterpret_cast<std::uintptr_t>(buffer.data());
    // The start is rounded up and the end down, so the advice covers only whole 2 MiB pages inside
    // the buffer.
    const std::uintptr_t first = (start + HUGE_PAGE - 1) & ~(HUGE_PAGE - 1);
    const std::uintptr_t last = (start + size) & ~(HUGE_PAGE - 1);
    if (first < last) madvise(reinterpret_cast<void*>(first), last - first, MADV_HUGEPAGE);  // a hint only
  }
#endif
  // Fits the reserved capacity, so the buffer stays at the advised address while the zeros are
  // written.
  buffer.resize(size);
  return buffer;
}

std::string_view wide_span(std::string_view data, Wide offset, Wide size) {
  constexpr Wide MAX = static_cast<Wide>(std::numeric_limits<std::int64_t>::max());
  if (offset > MAX || size > MAX)
    throw FormatError(out_of_bounds_message(wide_hex(offset), wide_hex(size), data.size()));
  // Both numbers passed the limit, so their high halves are 0 and the low halves are the whole
  // value.
  return span(data, static_cast<std::int64_t>(offset.low), static_cast<std::int64_t>(size.low));
}

std::size_t layout_size(std::string_view layout) {
  std::uint64_t size = 0;
  parse_layout(layout, size);
  return static_cast<std::size_t>(size);
}

std::vector<Field> unpack(std::string_view layout, std::string_view data, std::int64_t offset) {
  std::uint64_t size = 0;
  const auto items = parse_layout(layout, size);
  std::string_view record = span(data, offset, static_cast<std::int64_t>(size));
  std::vector<Field> fields;
  std::size_t at = 0;
  for (const auto& item : items) {
    const auto count = static_cast<std::size_t>(item.count);
    if (item.code == 's') {
      fields.emplace_back(std::string(record.substr(at, count)));
      at += count;
    } else if (item.code == 'x') {
      at += count;
    } else {
      const std::size_t width = width_of(item.code);
      // Lower-case letters follow upper-case ones in ASCII, and 's' and 'x' were handled above, so
      // this picks out b, h, i and q.
      const bool is_signed = item.code >= 'a';
      for (std::size_t n = 0; n < count; ++n, at += width) {
        const std::uint64_t bits = load_le(record.substr(at, width));
        // The field type follows the sign of the code, not its width: "b" gives a std::int64_t,
        // "B" a std::uint64_t.
        if (is_signed) fields.emplace_back(sign_extend(bits, width));
        else fields.emplace_back(bits);
      }
    }
  }
  return fields;
}

std::uint8_t read_u8(std::string_view data, std::int64_t offset) {
  return static_cast<std::uint8_t>(load_le(span(data, offset, 1)));
}
std::uint16_t read_u16(std::string_view data, std::int64_t offset) {
  return static_cast<std::uint16_t>(load_le(span(data, offset, 2)));
}
std::uint32_t read_u32(std::string_view data, std::int64_t offset) {
  return static_cast<std::uint32_t>(load_le(span(data, offset, 4)));
}
std::uint64_t read_u64(std::string_view data, std::int64_t offset) { return load_le(span(data, offset, 8)); }
std::int8_t read_i8(std::string_view data, std::int64_t offset) {
  // The unsigned read leaves the upper bits zero, and sign_extend then fills them from the top bit
  // of the byte.
  return static_cast<std::int8_t>(sign_extend(read_u8(data, offset), 1));
}
std::int16_t read_i16(std::string_view data, std::int64_t offset) {
  return static_cast<std::int16_t>(sign_extend(read_u16(data, offset), 2));
}
std::int32_t read_i32(std::string_view data, std::int64_t offset) {
  return static_cast<std::int32_t>(sign_extend(read_u32(data, offset), 4));
}
std::int64_t read_i64(std::string_view data, std::int64_t offset) {
  return static_cast<std::int64_t>(read_u64(data, offset));
}

}  // namespace trvs::prepare
