#pragma once
// Bounded reads of the port support library: every parser of module `prepare` reads
// its input only through `span`, so a read past the end is always the same format failure.
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace trvs::prepare {

// The `size` bytes of `data` at `offset`, a view into `data`. Throws FormatError
// "out of bounds: 0x14+0x10 / 0x20" (offset, size, data length; lower-case hexadecimal, a
// negative number as -0x..) when offset or size is negative or offset + size passes the end.
std::string_view span(std::string_view data, std::int64_t offset, std::int64_t size);

// A position computed from unsigned 64-bit file fields, whose sums and products may pass 64
// bits: an unsigned 128-bit number in two halves, ordered as the number.
struct Wide {
  std::uint64_t high = 0;
  std::uint64_t low = 0;

  constexpr Wide() = default;
  constexpr Wide(std::uint64_t value) : low(value) {}  // every 64-bit number is one
  constexpr Wide(std::uint64_t high_half, std::uint64_t low_half) : high(high_half), low(low_half) {}
  // The low half: only for a number the caller has checked fits in 64 bits.
  constexpr explicit operator std::uint64_t() const { return low; }

  friend constexpr bool operator==(const Wide&, const Wide&) = default;
  friend constexpr auto operator<=>(const Wide&, const Wide&) = default;
};

// The sum, with the carry of the low halves (modulo 2^128, which sums of file fields never reach).
constexpr Wide operator+(Wide a, Wide b) {
  const std::uint64_t low = a.low + b.low;
  return {a.high + b.high + (low < a.low ? 1 : 0), low};
}

// The whole product of two 64-bit numbers, from the products of their 32-bit halves.
constexpr Wide multiply(std::uint64_t a, std::uint64_t b) {
  constexpr std::uint64_t HALF = 0xFFFFFFFF;
  const std::uint64_t a0 = a & HALF, a1 = a >> 32, b0 = b & HALF, b1 = b >> 32;
  const std::uint64_t p00 = a0 * b0, p01 = a0 * b1, p10 = a1 * b0, p11 = a1 * b1;
  // The sum of the three parts that meet at bit 32: below 3 * 2^32, so it cannot overflow.
  const std::uint64_t middle = (p00 >> 32) + (p01 & HALF) + (p10 & HALF);
  return {p11 + (p01 >> 32) + (p10 >> 32) + (middle >> 32), (middle << 32) | (p00 & HALF)};
}

// span at such a position; the failure reads the same as span's, with the true numbers.
std::string_view wide_span(std::string_view data, Wide offset, Wide size);

// The message of that failure, for callers that must report the same failure for numbers
// that do not fit in 64 bits (the Python binding).
std::string out_of_bounds_message(std::string_view offset_hex, std::string_view size_hex,
                                  std::uint64_t length);
// A number as the message writes it: 20 -> "0x14", -20 -> "-0x14".
std::string hex_text(std::int64_t value);
// An unsigned number (an address, a flags word) the same way: "0x" and lower-case hexadecimal
// digits without leading zeros.
std::string unsigned_hex(std::uint64_t value);

// One field of a record: a signed integer (codes b h i q), an unsigned integer (B H I Q) or a
// byte string (Ns).
using Field = std::variant<std::int64_t, std::uint64_t, std::string>;

// Reads one little-endian record at `offset` and returns its fields in order. `layout` is a
// subset of Python's struct syntax: a leading '<' (required: there is no native order or
// alignment here), then codes, each optionally preceded by a decimal count, blanks allowed
// between them:
//   b/B  8-bit signed/unsigned    h/H  16-bit     i/I  32-bit     q/Q  64-bit
//   Ns   one byte string of N bytes (a bare "s" is one byte)
//   Nx   N pad bytes, skipped (no field)
// "<4sIIII" is the PARAM.SFO header, "<2H3I" the same as "<HHIII". The whole record is taken
// with `span` first, so a record that does not fit is span's out-of-bounds failure.
// An ill-formed layout is a programming error: std::invalid_argument.
std::vector<Field> unpack(std::string_view layout, std::string_view data, std::int64_t offset);
// The record size of a layout (Python's struct.calcsize); std::invalid_argument when ill-formed.
std::size_t layout_size(std::string_view layout);

// `size` zero bytes. A large buffer is first offered huge pages where the system has them, so
// filling a file or an image of hundreds of MiB costs a few hundred page faults, not 100 000s.
std::string zeroed(std::size_t size);

// Typed reads of one little-endian number at `offset`, through `span`, for C++ parsers.
std::uint8_t read_u8(std::string_view data, std::int64_t offset);
std::uint16_t read_u16(std::string_view data, std::int64_t offset);
std::uint32_t read_u32(std::string_view data, std::int64_t offset);
std::uint64_t read_u64(std::string_view data, std::int64_t offset);
std::int8_t read_i8(std::string_view data, std::int64_t offset);
std::int16_t read_i16(std::string_view data, std::int64_t offset);
std::int32_t read_i32(std::string_view data, std::int64_t offset);
std::int64_t read_i64(std::string_view data, std::int64_t offset);

// A field's value as the type the caller knows it has (std::bad_variant_access otherwise).
inline std::uint64_t field_u(const Field& f) { return std::get<std::uint64_t>(f); }
inline std::int64_t field_i(const Field& f) { return std::get<std::int64_t>(f); }
inline const std::string& field_s(const Field& f) { return std::get<std::string>(f); }

}  // namespace trvs::prepare
