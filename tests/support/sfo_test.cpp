// The bounded reads (span, unpack, typed reads) and the PARAM.SFO reader.
#include "support/sfo.hpp"

#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "fixtures/errors.hpp"
#include "fixtures/sfo_writer.hpp"
#include "fixtures/temp_dir.hpp"
#include "support/binary.hpp"
#include "support/errors.hpp"

namespace trvs::prepare {
namespace {

using namespace std::string_literals;
using test::make_sfo;
using test::SfoEntry;
using test::TempDir;
using test::write_bytes;

using test::format_error;

// Stores the low 16 bits, lowest byte first, and drops the rest. The bytes must already exist,
// because the string is not grown. The wider parameter lets callers pass a difference of two
// 32-bit offsets directly.
void put16(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 2; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
// The 32-bit counterpart of put16, with the same need for existing bytes.
void put32(std::string& bytes, std::size_t at, std::uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) bytes[at + i] = static_cast<char>((v >> (8 * i)) & 0xff);
}
// Goes through the bounds-checked read, so an offset outside the data raises the usual error
// instead of reading stray memory.
std::uint32_t get32(const std::string& bytes, std::size_t at) { return read_u32(bytes, static_cast<std::int64_t>(at)); }

// Header fields and entry fields of a PARAM.SFO, by offset.
constexpr std::size_t KEY_TABLE = 8, DATA_TABLE = 12, COUNT = 16;
// The index follows the 20-byte header in records of 16 bytes, so entry 1 starts at 36, the 0x24
// seen in the failure messages.
constexpr std::size_t entry_at(std::size_t i) { return 20 + 16 * i; }
// These count from the start of an entry. The values stored there are themselves relative:
// KEY_OFFSET to the key table and VALUE_OFFSET to the data table.
constexpr std::size_t KEY_OFFSET = 0, FORMAT = 2, LENGTH = 4, VALUE_OFFSET = 12;

// ---------------------------------------------------------------------------------------------
// span

struct SpanCase {
  // Both are signed so that the table can ask for negative positions and sizes, which must be
  // refused and not turned into huge unsigned ones.
  std::int64_t offset, size;
  std::size_t length;
  const char* error;  // "" when the read succeeds
};

class Span : public ::testing::TestWithParam<SpanCase> {};

TEST_P(Span, ReadsOrRefusesWithTheExactMessage) {
  const auto& c = GetParam();
  std::string data(c.length, '\0');
  // Each byte holds its own index, so a read from the wrong place shows up in the content too.
  // This tells positions apart up to 256 bytes.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i);
  if (*c.error) {
    EXPECT_EQ(format_error([&] { span(data, c.offset, c.size); }), c.error);
  } else {
    auto part = span(data, c.offset, c.size);
    EXPECT_EQ(part, std::string_view(data).substr(static_cast<std::size_t>(c.offset), static_cast<std::size_t>(c.size)));
    EXPECT_EQ(part.data(), data.data() + c.offset);  // a view, not a copy
  }
}

constexpr auto I64_MAX = std::numeric_limits<std::int64_t>::max();
constexpr auto I64_MIN = std::numeric_limits<std::int64_t>::min();

// An empty read exactly at the end succeeds, but one byte further it fails even though it wants
// nothing. The rows with I64_MAX would overflow if offset and size were simply added, and I64_MIN
// has no positive counterpart in 64 bits, so printing it cannot rely on plain negation. The sign
// goes in front of the 0x, as in -0x14.
INSTANTIATE_TEST_SUITE_P(
    Table, Span,
    ::testing::Values(SpanCase{0, 32, 32, ""}, SpanCase{4, 16, 32, ""}, SpanCase{32, 0, 32, ""},
                      SpanCase{0, 0, 0, ""},
                      SpanCase{20, 16, 32, "out of bounds: 0x14+0x10 / 0x20"},
                      SpanCase{33, 0, 32, "out of bounds: 0x21+0x0 / 0x20"},
                      SpanCase{0, 33, 32, "out of bounds: 0x0+0x21 / 0x20"},
                      SpanCase{0, 1, 0, "out of bounds: 0x0+0x1 / 0x0"},
                      SpanCase{-1, 4, 32, "out of bounds: -0x1+0x4 / 0x20"},
                      SpanCase{4, -20, 32, "out of bounds: 0x4+-0x14 / 0x20"},
                      SpanCase{I64_MIN, 1, 32, "out of bounds: -0x8000000000000000+0x1 / 0x20"},
                      SpanCase{I64_MAX, I64_MAX, 32, "out of bounds: 0x7fffffffffffffff+0x7fffffffffffffff / 0x20"},
                      SpanCase{16, I64_MAX, 32, "out of bounds: 0x10+0x7fffffffffffffff / 0x20"},
                      SpanCase{0xABCDEF, 0x10, 0x100, "out of bounds: 0xabcdef+0x10 / 0x100"}));

// ---------------------------------------------------------------------------------------------
// unpack and the typed reads

TEST(Unpack, ReadsTheSfoHeaderAndAnEntry) {
  const std::string data = make_sfo({{"TITLE", "x"}});
  auto header = unpack("<4sIIII", data, 0);
  // The count is asserted first because the lines below index into the result.
  ASSERT_EQ(header.size(), 5u);
  EXPECT_EQ(field_s(header[0]), "\0PSF"s);
  EXPECT_EQ(field_u(header[1]), 0x0101u);
  // The key table starts right after the 20-byte header and one 16-byte entry.
  EXPECT_EQ(field_u(header[2]), 36u);
  EXPECT_EQ(field_u(header[4]), 1u);
  auto entry = unpack("<HHIII", data, 20);
  ASSERT_EQ(entry.size(), 5u);
  EXPECT_EQ(field_u(entry[1]), 0x0204u);
  // The stored length counts the NUL: "x" takes 2 bytes.
  EXPECT_EQ(field_u(entry[2]), 2u);
  // Counts repeat a code; blanks between codes are allowed.
  EXPECT_EQ(unpack("<2H 3I", data, 20), entry);
}

TEST(Unpack, SignedAndUnsignedWidths) {
  // One, two, four and eight bytes for -1, -2, -3 and -4, then the text. "ab" is a separate
  // literal because a and b would otherwise continue the last hex escape.
  const std::string data = "\xff\xfe\xff\xfd\xff\xff\xff\xfc\xff\xff\xff\xff\xff\xff\xff" "ab"s;
  // The fields lie back to back without alignment: h starts at offset 1, i at 3, q at 7 and the
  // text at 15.
  auto f = unpack("<bhiq2s", data, 0);
  ASSERT_EQ(f.size(), 5u);
  EXPECT_EQ(field_i(f[0]), -1);
  EXPECT_EQ(field_i(f[1]), -2);
  EXPECT_EQ(field_i(f[2]), -3);
  EXPECT_EQ(field_i(f[3]), -4);
  EXPECT_EQ(field_s(f[4]), "ab");
  auto u = unpack("<BHIQ", data, 0);
  EXPECT_EQ(field_u(u[0]), 0xffu);
  // The same bytes fe ff that gave -2 as a signed field give 0xfffe as an unsigned one.
  EXPECT_EQ(field_u(u[1]), 0xfffeu);
  EXPECT_EQ(field_u(u[2]), 0xfffffffdu);
  EXPECT_EQ(field_u(u[3]), 0xfffffffffffffffcu);
  // The code's signedness picks the variant's alternative whatever the width, so even a single
  // byte arrives as a 64-bit integer.
  EXPECT_TRUE(std::holds_alternative<std::int64_t>(f[0]));
  EXPECT_TRUE(std::holds_alternative<std::uint64_t>(u[0]));
}

TEST(Unpack, PadBytesAndEmptyStringsGiveNoOrEmptyFields) {
  const std::string data = "\x01\x02\x03\x04\x05"s;
  // The layout covers 1 + 3 + 1 + 0 = 5 bytes. Pad bytes move the position but give no field,
  // while a string of length 0 still gives an empty one.
  auto f = unpack("<B3xB0s", data, 0);
  ASSERT_EQ(f.size(), 3u);
  EXPECT_EQ(field_u(f[0]), 1u);
  EXPECT_EQ(field_u(f[1]), 5u);
  EXPECT_EQ(field_s(f[2]), "");
  // Offset 5 is the end of the data, and a layout without codes needs no bytes, so this is a valid
  // empty read.
  EXPECT_TRUE(unpack("<", data, 5).empty());
  // Without a count, s means a single byte.
  EXPECT_EQ(unpack("<s", data, 1), std::vector<Field>{"\x02"s});
}

// The bounds check covers the whole record before any field is decoded. The message therefore
// gives the record's size, such as 2 + 2 + 4 + 4 + 4 = 0x10, and not that of the first field that
// would not fit.
TEST(Unpack, ARecordThatDoesNotFitIsSpansFailure) {
  const std::string data(32, '\0');
  EXPECT_EQ(format_error([&] { unpack("<HHIII", data, 20); }), "out of bounds: 0x14+0x10 / 0x20");
  EXPECT_EQ(format_error([&] { unpack("<4sIIII", data, -4); }), "out of bounds: -0x4+0x14 / 0x20");
  EXPECT_EQ(format_error([&] { unpack("<I", "", 0); }), "out of bounds: 0x0+0x4 / 0x0");
}

TEST(Unpack, AnIllFormedLayoutIsAProgrammingError) {
  const std::string data(64, '\0');
  // The layouts lack the leading <, use another byte-order mark, end in a count without a code,
  // name an unsupported code, put a blank between count and code, or give a count too large for 64
  // bits. With 64 bytes of data at hand, a bounds error is not what stops the short ones.
  for (const char* layout : {"", "I", ">I", "@I", "=I", "!I", "<4", "<I4", "<z", "<4 s", "<99999999999999999999s", "<e"})
    EXPECT_THROW(unpack(layout, data, 0), std::invalid_argument) << layout;
}

TEST(Unpack, LayoutSize) {
  EXPECT_EQ(layout_size("<4sIIII"), 20u);
  EXPECT_EQ(layout_size("<HHIII"), 16u);
  // No padding is added between fields: 1 + 1 + 2 + 2 + 4 + 4 + 8 + 8 = 30, where natural
  // alignment would give 32.
  EXPECT_EQ(layout_size("<bBhHiIqQ"), 30u);
  // 16 + 2 * 2 + 5 * 8 = 60: a count before s is the length of one string, and before other codes
  // it repeats the field.
  EXPECT_EQ(layout_size("<16s2H5Q"), 60u);
  EXPECT_EQ(layout_size("<3x"), 3u);
  EXPECT_EQ(layout_size("<"), 0u);
}

TEST(TypedReads, LittleEndianThroughSpan) {
  // The last byte has its top bit set, so reads that end on it tell signed from unsigned: 0x88 is
  // 136, or 136 - 256 = -0x78.
  const std::string data = "\x01\x02\x03\x04\x05\x06\x07\x88"s;
  EXPECT_EQ(read_u8(data, 7), 0x88u);
  EXPECT_EQ(read_i8(data, 7), -0x78);
  EXPECT_EQ(read_u16(data, 0), 0x0201u);
  EXPECT_EQ(read_i16(data, 6), static_cast<std::int16_t>(0x8807));
  EXPECT_EQ(read_u32(data, 4), 0x88070605u);
  EXPECT_EQ(read_i32(data, 4), static_cast<std::int32_t>(0x88070605u));
  EXPECT_EQ(read_u64(data, 0), 0x8807060504030201u);
  EXPECT_EQ(read_i64(data, 0), static_cast<std::int64_t>(0x8807060504030201u));
  EXPECT_EQ(format_error([&] { read_u64(data, 1); }), "out of bounds: 0x1+0x8 / 0x8");
  // Offset and size add up to 0, which is within the data, so a check of the end alone would let
  // this negative start through.
  EXPECT_EQ(format_error([&] { read_u16(data, -2); }), "out of bounds: -0x2+0x2 / 0x8");
  EXPECT_EQ(format_error([&] { read_u8(data, 8); }), "out of bounds: 0x8+0x1 / 0x8");
}

TEST(TypedReads, AgreeWithUnpack) {
  const std::string data = "\x10\x32\x54\x76\x98\xba\xdc\xfe\x01"s;
  // Nine bytes leave two positions, 0 and 1, for the widest read, and the narrower ones then fit
  // too. The second position is not aligned for any type wider than a byte.
  for (std::int64_t at = 0; at + 8 <= static_cast<std::int64_t>(data.size()); ++at) {
    EXPECT_EQ(field_u(unpack("<Q", data, at)[0]), read_u64(data, at));
    EXPECT_EQ(field_u(unpack("<I", data, at)[0]), read_u32(data, at));
    EXPECT_EQ(field_u(unpack("<H", data, at)[0]), read_u16(data, at));
    EXPECT_EQ(field_u(unpack("<B", data, at)[0]), read_u8(data, at));
    EXPECT_EQ(field_i(unpack("<q", data, at)[0]), read_i64(data, at));
    EXPECT_EQ(field_i(unpack("<i", data, at)[0]), read_i32(data, at));
    EXPECT_EQ(field_i(unpack("<h", data, at)[0]), read_i16(data, at));
    EXPECT_EQ(field_i(unpack("<b", data, at)[0]), read_i8(data, at));
  }
}

// ---------------------------------------------------------------------------------------------
// Wide: positions past 64 bits

TEST(Wide, MultiplyGivesTheWholeProduct) {
  // A Wide is written as its high and then its low 64 bits, so {1, 0} stands for 2^64. MAX * MAX
  // is 2^128 - 2^65 + 1, which gives {0xfffffffffffffffe, 1}.
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  struct Case {
    std::uint64_t a, b;
    Wide product;
  };
  const Case cases[] = {
      {0, MAX, {0, 0}},
      {1, MAX, {0, MAX}},
      {MAX, MAX, {0xfffffffffffffffe, 1}},
      {0x100000000, 0x100000000, {1, 0}},                        // the low halves carry out whole
      {MAX, 2, {1, 0xfffffffffffffffe}},
      {0xffffffff, 0xffffffff, {0, 0xfffffffe00000001}},          // 32-bit halves only
      {MAX, 0x100000001, {0x100000000, 0xfffffffeffffffff}},     // carries through the middle
      {0x123456789abcdef0, 0xfedcba9876543210, {0x121fa00ad77d7422, 0x236d88fe5618cf00}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(multiply(c.a, c.b), c.product) << std::hex << c.a << " * " << c.b;
    // Swapping the factors swaps the roles of their 32-bit halves, so a carry lost in just one of
    // the cross products shows up here.
    EXPECT_EQ(multiply(c.b, c.a), c.product) << std::hex << c.b << " * " << c.a;
  }
}

TEST(Wide, SumsCarryAndCompareAsNumbers) {
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  // The low half wraps to 0 and the carry goes into the high half.
  EXPECT_EQ(Wide(MAX) + 1, Wide(1, 0));
  EXPECT_EQ(Wide(MAX) + MAX, Wide(1, MAX - 1));
  EXPECT_EQ(Wide(1, MAX) + 1, Wide(2, 0));
  EXPECT_EQ(Wide(0) + 0, Wide(0));
  // The high halves decide first: here the low half on the left is the larger one, yet the value
  // is smaller.
  EXPECT_LT(Wide(MAX), Wide(1, 0));
  EXPECT_GT(Wide(1, 0), Wide(0, MAX));
  EXPECT_LT(Wide(5), 6u);
}

TEST(Wide, ASpanPastSixtyFourBitsNamesTheTrueNumbers) {
  const std::string data(32, '\0');
  constexpr std::uint64_t MAX = std::numeric_limits<std::uint64_t>::max();
  // In 64-bit arithmetic this position would wrap to 0, and the one-byte read would wrongly
  // succeed.
  EXPECT_EQ(format_error([&] { wide_span(data, Wide(MAX) + 1, 1); }),
            "out of bounds: 0x10000000000000000+0x1 / 0x20");
  // After a nonzero high half the low half is written with all 16 digits. Without the leading
  // zeros the text would stand for a much smaller number.
  EXPECT_EQ(format_error([&] { wide_span(data, multiply(MAX, MAX), 0x10); }),
            "out of bounds: 0xfffffffffffffffe0000000000000001+0x10 / 0x20");
  // This position fits in 64 unsigned bits but not in a signed offset, so it must not come out
  // negative.
  EXPECT_EQ(format_error([&] { wide_span(data, 0x8000000000000000, 0); }),
            "out of bounds: 0x8000000000000000+0x0 / 0x20");
  // 16 + 17 = 33 is one byte past the 32, while the next read ends exactly at 32 and succeeds.
  EXPECT_EQ(format_error([&] { wide_span(data, 0x10, 0x11); }), "out of bounds: 0x10+0x11 / 0x20");
  EXPECT_EQ(wide_span(data, 0x10, 0x10).size(), 0x10u);
}

TEST(HexText, AsTheMessageWritesNumbers) {
  EXPECT_EQ(hex_text(0), "0x0");
  EXPECT_EQ(hex_text(20), "0x14");
  EXPECT_EQ(hex_text(-20), "-0x14");
  EXPECT_EQ(hex_text(0xDEADBEEF), "0xdeadbeef");
  // The position and size come in as ready text, which lets positions wider than 64 bits use the
  // same wording.
  EXPECT_EQ(out_of_bounds_message("0x10000000000000000", "0x1", 0x20),
            "out of bounds: 0x10000000000000000+0x1 / 0x20");
}

// ---------------------------------------------------------------------------------------------
// sfo: results

TEST(Sfo, ReadsEveryParameterInIndexOrder) {
  const auto map = sfo(test::game_sfo());
  ASSERT_EQ(map.size(), 5u);
  std::vector<std::string> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"APP_TYPE", "APP_VER", "CATEGORY", "TITLE", "TITLE_ID"}));
  // The explicit uint32_t picks the integer kind of value. Text "1" would not compare equal to it.
  EXPECT_EQ(map.at("APP_TYPE"), SfoValue(std::uint32_t{1}));
  EXPECT_EQ(map.at("APP_VER"), SfoValue("01.81"));
  EXPECT_EQ(map.at("TITLE"), SfoValue("Tarvos Rift"));
  EXPECT_EQ(map.at("TITLE_ID"), SfoValue("CUSA07312"));
}

TEST(Sfo, CountZeroIsAnEmptyMap) {
  // With no entry to read, neither table offset is ever used, so neither can be out of range.
  EXPECT_TRUE(sfo(make_sfo({})).empty());
  // Tables anywhere, even beyond the data, do not matter when there are no entries.
  std::string data = make_sfo({});
  put32(data, KEY_TABLE, 0xFFFFFFF0);
  put32(data, DATA_TABLE, 0xFFFFFFF0);
  EXPECT_TRUE(sfo(data).empty());
}

struct TextCase {
  std::string stored;    // the value's bytes, exactly `length` of them
  std::string expected;  // '?' stands for U+FFFD
};

class SfoText : public ::testing::TestWithParam<TextCase> {};

TEST_P(SfoText, TrailingNulsGoAndInvalidUtf8IsReplaced) {
  const auto& c = GetParam();
  std::string expected;
  // Each '?' becomes the three bytes of U+FFFD, so a row cannot expect a real question mark.
  for (char ch : c.expected) expected += ch == '?' ? "\xEF\xBF\xBD"s : std::string(1, ch);
  SfoEntry e{"APP_VER", c.stored};
  // The explicit length counts just the bytes given, so rows without a trailing NUL are tested as
  // they stand.
  e.length = static_cast<std::uint32_t>(c.stored.size());
  // Five different format codes must all read as text. The integer reading belongs to 0x0404,
  // which has its own test.
  for (std::uint16_t format : {0x0004, 0x0204, 0x0001, 0x0400, 0xFFFF}) {
    e.format = format;
    EXPECT_EQ(sfo(make_sfo({e})).at("APP_VER"), SfoValue(expected)) << std::hex << format;
  }
}

INSTANTIATE_TEST_SUITE_P(Table, SfoText,
                         ::testing::Values(TextCase{"01.81\0\0\0"s, "01.81"}, TextCase{"A\0B\0"s, "A\0B"s},
                                           TextCase{"01.81"s, "01.81"}, TextCase{""s, ""},
                                           TextCase{"\0\0\0\0"s, ""}, TextCase{"\0A"s, "\0A"s},
                                           TextCase{"caf\xc3\xa9\0"s, "caf\xc3\xa9"},
                                           TextCase{"caf\xe9\0"s, "caf?"},
                                           TextCase{"\xff\xe2\x82" "A\0"s, "??A"},
                                           TextCase{"x\xe2\x82\0"s, "x?"}));

TEST(Sfo, IntegerFormatReadsFourBytesLittleEndian) {
  // The value is given as text of three bytes, and the NUL that ends it supplies the fourth. With
  // the integer format set below, 0x51 reads as 81.
  SfoEntry e{"APP_TYPE", "Q\0\0"s};  // bytes 51 00 00 00
  e.format = 0x0404;
  e.length = 4;
  EXPECT_EQ(sfo(make_sfo({e})).at("APP_TYPE"), SfoValue(std::uint32_t{81}));
  // The largest value must stay unsigned and not turn into -1.
  EXPECT_EQ(sfo(make_sfo({{"MAX", std::uint32_t{0xFFFFFFFF}}})).at("MAX"), SfoValue(std::uint32_t{0xFFFFFFFF}));
}

TEST(Sfo, LaterDuplicateWinsInTheFirstOnesPlace) {
  const auto map = sfo(make_sfo({{"TITLE", "First"}, {"TITLE_ID", "CUSA07312"}, {"TITLE", "Second"}}));
  ASSERT_EQ(map.size(), 2u);
  // The later value replaces the earlier one without moving the key, so TITLE stays in front of
  // TITLE_ID.
  EXPECT_EQ(map.begin()->first, "TITLE");
  EXPECT_EQ(map.begin()->second, SfoValue("Second"));
  EXPECT_EQ(std::next(map.begin())->first, "TITLE_ID");
  // A duplicate may change the kind of value too.
  EXPECT_EQ(sfo(make_sfo({{"V", "text"}, {"V", std::uint32_t{7}}})).at("V"), SfoValue(std::uint32_t{7}));
}

TEST(Sfo, KeysMayShareBytesAndBeEmpty) {
  // The key table begins with APP_VER and its NUL, at offsets 0 to 7. Only where entry 1's key
  // starts is changed below, so its value stays "2" throughout.
  std::string data = make_sfo({{"APP_VER", "1"}, {"X", "2"}});
  // Entry 1's key now starts inside entry 0's: "VER".
  put16(data, entry_at(1) + KEY_OFFSET, 4);
  auto map = sfo(data);
  EXPECT_EQ(map.at("VER"), SfoValue("2"));
  // A key runs from its start to the next NUL. Starting on the NUL gives a key of length 0, which
  // is accepted and not treated as missing.
  put16(data, entry_at(1) + KEY_OFFSET, 7);  // on entry 0's NUL: the empty key
  EXPECT_EQ(sfo(data).at(""), SfoValue("2"));
}

TEST(Sfo, KeyNamesMayBeAnyValidUtf8) {
  EXPECT_EQ(sfo(make_sfo({{"T\xc3\x8dTULO", "x"}})).at("T\xc3\x8dTULO"), SfoValue("x"));
}

TEST(Sfo, IgnoresTheVersionAndTheCapacity) {
  std::string data = make_sfo({{"TITLE", "Tarvos"}});
  // Offset 4 is the version field of the header.
  put32(data, 4, 0xDEADBEEF);
  // Offset 8 in an entry is the capacity. At 0 it is smaller than the value's length, and the text
  // still comes back whole, so the length alone decides how much is read.
  put32(data, entry_at(0) + 8, 0);
  EXPECT_EQ(sfo(data).at("TITLE"), SfoValue("Tarvos"));
}

// ---------------------------------------------------------------------------------------------
// sfo: failures, each with its exact message, in the order the parser meets them

struct FailureCase {
  // Used as the test's name, so it must be unique and hold only letters, digits and underscores.
  const char* name;
  std::string data;
  std::string error;
};

// Works on its own copy, so one good file can serve many cases and calls can be nested to change
// two fields. Width 16 is needed for an entry's key offset, because a 32-bit write there would
// also overwrite the format next to it.
std::string with(std::string data, std::size_t at, std::uint32_t value, int width = 32) {
  if (width == 16) put16(data, at, value);
  else put32(data, at, value);
  return data;
}

std::vector<FailureCase> failure_cases() {
  const std::string good = make_sfo({{"APP_TYPE", std::uint32_t{1}}, {"TITLE", "Tarvos Rift"}});
  const auto size = good.size();  // 20 + 32 + 20 (keys) + 4 + 12 (data) = 88
  const auto data_table = get32(good, DATA_TABLE);
  const auto key_table = get32(good, KEY_TABLE);
  // A file of 20 + 16 + 4 + 4 = 44 bytes, small enough that its second entry record would run past
  // the end.
  const std::string one = make_sfo({{"A", std::uint32_t{1}}});
  // The two integers, one too long and one too short, show that the length must be exactly 4 and
  // not just at least or at most 4.
  SfoEntry long_int{"APP_TYPE", std::uint32_t{1}};
  long_int.length = 8;
  long_int.capacity = 8;
  SfoEntry short_int{"APP_TYPE", std::uint32_t{1}};
  short_int.length = 2;
  SfoEntry past_end{"TITLE", "Tarvos Rift"};
  past_end.length = 100;
  // Built ahead of the table because the expected message needs this file's own data table offset
  // and size.
  const std::string past_end_data = make_sfo({past_end});
  std::string no_nul = make_sfo({{"N", std::uint32_t{0x41414141}}});  // the data table ends in "AAAA"
  // Key offsets count from the key table, so the distance between the tables makes the key start
  // at the value. The search for a NUL then meets only the four A bytes before the file ends.
  put16(no_nul, entry_at(0) + KEY_OFFSET, get32(no_nul, DATA_TABLE) - get32(no_nul, KEY_TABLE));
  std::string bad_key = make_sfo({{"TITLE", "x"}, {"K\xff", "y"}});
  // The bytes ed a0 80 would encode U+D800, half of a surrogate pair, which UTF-8 does not allow
  // although the bit pattern looks like a normal three-byte sequence.
  std::string surrogate_key = make_sfo({{"K\xed\xa0\x80", "y"}});
  std::string two_failures = make_sfo({{"K\xff", "y"}});  // key and value both bad: the key first
  // The value is now 1000 bytes long and runs past the end as well, so the message tells which
  // check comes first.
  put32(two_failures, entry_at(0) + LENGTH, 1000);
  // A count of 0xFFFFFFFF fails at 0x24 just as a count of 2 does, because entries are read one at
  // a time and the count itself is not checked. Table and entry offsets are added without wrapping
  // at 32 bits, so a value offset of 0xFFFFFFFF is reported as the data table's offset plus that
  // number. The +0xc there is "Tarvos Rift" with its NUL, 11 + 1 bytes.
  return {
      {"Empty", "", "param.sfo is empty (0 bytes): the game files are incomplete"},
      {"OneByte", "\0"s, "out of bounds: 0x0+0x14 / 0x1"},
      {"ShorterThanTheHeader", good.substr(0, 19), "out of bounds: 0x0+0x14 / 0x13"},
      {"WrongSignature", with(good, 0, 0x46535051), "bad SFO signature"},
      {"SignatureWithoutNul", "PSF\0"s + good.substr(4), "bad SFO signature"},
      // The header is read before the signature is looked at.
      {"ShortAndWrongSignature", "XXXX"s, "out of bounds: 0x0+0x14 / 0x4"},
      {"WrongSignatureButMoreEntries", with(with(good, 0, 0), COUNT, 1000), "bad SFO signature"},
      // 44 bytes: header, one entry, key "A" (4 bytes) and value (4 bytes); a second entry at
      // 0x24 does not fit.
      {"EntryPastTheEnd", with(one, COUNT, 2), "out of bounds: 0x24+0x10 / 0x2c"},
      {"HugeEntryCount", with(one, COUNT, 0xFFFFFFFF), "out of bounds: 0x24+0x10 / 0x2c"},
      {"HeaderOnlyWithOneEntry", with(good.substr(0, 20), COUNT, 1), "out of bounds: 0x14+0x10 / 0x14"},
      {"KeyStartPastTheEnd", with(good, KEY_TABLE, 0xFFFFFFFF),
       "out of bounds: 0xffffffff+0x1 / " + hex_text(static_cast<std::int64_t>(size))},
      {"KeyStartAtTheEnd", with(good, entry_at(0) + KEY_OFFSET, static_cast<std::uint32_t>(size) - key_table, 16),
       "out of bounds: " + hex_text(static_cast<std::int64_t>(size)) + "+0x1 / " + hex_text(static_cast<std::int64_t>(size))},
      {"KeyWithoutNul", no_nul, "SFO entry 0: key has no terminating NUL"},
      {"KeyNotUtf8", bad_key, "SFO entry 1: key is not valid UTF-8"},
      {"KeyIsASurrogate", surrogate_key, "SFO entry 0: key is not valid UTF-8"},
      {"KeyCheckedBeforeValue", two_failures, "SFO entry 0: key is not valid UTF-8"},
      {"ValuePastTheEnd", past_end_data,
       "out of bounds: " + hex_text(get32(past_end_data, DATA_TABLE)) + "+0x64 / " +
           hex_text(static_cast<std::int64_t>(past_end_data.size()))},
      {"DataTablePastTheEnd", with(good, DATA_TABLE, 0x7FFFFFFF),
       "out of bounds: 0x7fffffff+0x4 / " + hex_text(static_cast<std::int64_t>(size))},
      {"ValueOffsetPastTheEnd", with(good, entry_at(1) + VALUE_OFFSET, 0xFFFFFFFF),
       "out of bounds: " + hex_text(std::int64_t{data_table} + 0xFFFFFFFF) + "+0xc / " +
           hex_text(static_cast<std::int64_t>(size))},
      {"IntegerOfEightBytes", make_sfo({long_int, {"TITLE", "x"}}),
       "bad SFO: integer value of APP_TYPE (entry 0) is 8 bytes long, not 4"},
      {"IntegerOfTwoBytes", make_sfo({{"TITLE", "x"}, short_int}),
       "bad SFO: integer value of APP_TYPE (entry 1) is 2 bytes long, not 4"},
      // Entries are checked in index order: the first bad one is reported.
      {"FirstBadEntryWins", make_sfo({{"TITLE", "x"}, short_int, long_int}),
       "bad SFO: integer value of APP_TYPE (entry 1) is 2 bytes long, not 4"},
  };
}

class SfoFailure : public ::testing::TestWithParam<FailureCase> {};

TEST_P(SfoFailure, ExactMessage) {
  const auto& c = GetParam();
  EXPECT_EQ(format_error([&] { sfo(c.data); }), c.error);
}

TEST_P(SfoFailure, SameThroughLoadSfoAndAbsentFromReadSfo) {
  const auto& c = GetParam();
  TempDir dir;
  // The file carries the name that the Empty row's message expects.
  const auto file = dir / "param.sfo";
  write_bytes(file, c.data);
  EXPECT_EQ(format_error([&] { load_sfo(file); }), c.error);
  // read_sfo reports the same failure as an empty result, without a message.
  EXPECT_FALSE(read_sfo(file).has_value());
}

INSTANTIATE_TEST_SUITE_P(Table, SfoFailure, ::testing::ValuesIn(failure_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// The last value, CUSA07312 with its NUL, takes 10 bytes and is padded to 12. Only the two longest
// prefixes can therefore still hold everything. An exception of another type is not caught below
// and fails the test.
TEST(SfoPrefixes, EveryPrefixOfAGoodFileFailsWithAFormatErrorOnly) {
  const std::string good = test::game_sfo();
  for (std::size_t n = 0; n < good.size(); ++n) {
    const std::string part = good.substr(0, n);
    try {
      sfo(part);
      // A prefix that cuts only the padding after the last value still parses.
      EXPECT_GE(n, good.size() - 2) << n;
    } catch (const FormatError&) {
    }
  }
}

// ---------------------------------------------------------------------------------------------
// load_sfo and read_sfo on files

TEST(LoadSfo, ReadsAFile) {
  TempDir dir;
  write_bytes(dir / "param.sfo", test::game_sfo("CUSA12345", "01.02"));
  const auto map = load_sfo(dir / "param.sfo");
  EXPECT_EQ(map.at("TITLE_ID"), SfoValue("CUSA12345"));
  // On a good file the optional result holds exactly the map that load_sfo returns.
  EXPECT_EQ(read_sfo(dir / "param.sfo"), map);
}

TEST(LoadSfo, MissingFileIsAnIoErrorWithTheSystemsMessage) {
  TempDir dir;
  try {
    load_sfo(dir / "missing.sfo");
    // Reached only if nothing was thrown. The FAIL leaves the test, so the message checks run only
    // for a real IoError.
    FAIL() << "no IoError";
  } catch (const IoError& e) {
    const std::string message = e.what();
    // The expected text is asked of the system at run time, so the test does not depend on one
    // platform's wording.
    EXPECT_NE(message.find(std::strerror(ENOENT)), std::string::npos) << message;
    EXPECT_NE(message.find("missing.sfo"), std::string::npos) << message;
  }
  // read_sfo treats a missing file like a damaged one: both give an empty result.
  EXPECT_FALSE(read_sfo(dir / "missing.sfo").has_value());
}

TEST(LoadSfo, AFolderIsAnIoError) {
  TempDir dir;
  // Some systems let a folder be opened and fail only when it is read, so both steps have to end
  // in an IoError.
  EXPECT_THROW(load_sfo(dir.path()), IoError);
  EXPECT_FALSE(read_sfo(dir.path()).has_value());
}

TEST(LoadSfo, EmptyFile) {
  TempDir dir;
  write_bytes(dir / "param.sfo", "");
  EXPECT_EQ(format_error([&] { load_sfo(dir / "param.sfo"); }),
            "param.sfo is empty (0 bytes): the game files are incomplete");
  EXPECT_FALSE(read_sfo(dir / "param.sfo").has_value());
}

TEST(LoadSfo, ReadsOnlyTheFirstMebibyte) {
  EXPECT_EQ(SFO_LIMIT, 1048576u);
  // A valid PARAM.SFO whose key and data tables lie beyond the first 1 MiB.
  const std::string small = make_sfo({{"TITLE_ID", "CUSA07312"}});
  const std::uint32_t key_table = get32(small, KEY_TABLE);
  // Chosen so that the moved key table starts 100 bytes past the limit, at 1048576 + 100 =
  // 0x100064.
  const std::uint32_t shift = static_cast<std::uint32_t>(SFO_LIMIT) + 100 - key_table;
  // The header and index stay in front, NULs fill the gap, and the keys and values follow
  // unchanged. Both table offsets must then grow by the same shift, while the entries' own offsets
  // are relative and stay valid.
  std::string big = small.substr(0, key_table) + std::string(shift, '\0') + small.substr(key_table);
  put32(big, KEY_TABLE, key_table + shift);
  put32(big, DATA_TABLE, get32(small, DATA_TABLE) + shift);
  ASSERT_GT(big.size(), SFO_LIMIT);
  EXPECT_EQ(sfo(big).at("TITLE_ID"), SfoValue("CUSA07312"));  // the bytes themselves are fine

  TempDir dir;
  write_bytes(dir / "param.sfo", big);
  // The size in the message is 0x100000 and not the file's real size, which shows that the parser
  // was handed only the first mebibyte.
  EXPECT_EQ(format_error([&] { load_sfo(dir / "param.sfo"); }),
            "out of bounds: " + hex_text(key_table + shift) + "+0x1 / 0x100000");
  EXPECT_FALSE(read_sfo(dir / "param.sfo").has_value());

  // Only the data table beyond the limit: the value's read is the one that fails.
  std::string values_beyond = small.substr(0, get32(small, DATA_TABLE)) + std::string(SFO_LIMIT, '\0') +
                              small.substr(get32(small, DATA_TABLE));
  put32(values_beyond, DATA_TABLE, get32(small, DATA_TABLE) + static_cast<std::uint32_t>(SFO_LIMIT));
  write_bytes(dir / "values.sfo", values_beyond);
  // The key is still found within the limit. The 0xa is the length of CUSA07312 with its NUL.
  EXPECT_EQ(format_error([&] { load_sfo(dir / "values.sfo"); }),
            "out of bounds: " + hex_text(get32(values_beyond, DATA_TABLE)) + "+0xa / 0x100000");

  // A valid table within the first 1 MiB of a larger file reads fine.
  write_bytes(dir / "padded.sfo", small + std::string(2 * SFO_LIMIT, 'x'));
  EXPECT_EQ(load_sfo(dir / "padded.sfo").at("TITLE_ID"), SfoValue("CUSA07312"));
}

TEST(SfoTextOf, TextAsItIsIntegerInDecimal) {
  EXPECT_EQ(sfo_text(SfoValue("01.81")), "01.81");
  EXPECT_EQ(sfo_text(SfoValue(std::uint32_t{81})), "81");
  EXPECT_EQ(sfo_text(SfoValue(std::uint32_t{0})), "0");
  // The largest unsigned value must be printed in full and not as -1.
  EXPECT_EQ(sfo_text(SfoValue(std::uint32_t{4294967295u})), "4294967295");
}

// ---------------------------------------------------------------------------------------------
// The real PARAM.SFO files of the homebrew fixtures (OpenOrbis samples)

struct RealFile {
  // Names both the folder on disk and the test, so it is limited to letters, digits and
  // underscores.
  const char* folder;
  const char* title_id;
  const char* title;
  const char* app_ver;
  const char* content_id;
};

class RealSfo : public ::testing::TestWithParam<RealFile> {};

TEST_P(RealSfo, GivesItsParameters) {
  const auto& c = GetParam();
  // The macro must expand to a string literal, because it is joined to the text beside it at
  // compile time.
  const auto path = std::filesystem::path(TRVS_SHARED_DIR "/fixtures/homebrew") / c.folder / "sce_sys" / "param.sfo";
  const SfoMap map = load_sfo(path);
  std::vector<std::string> keys;
  for (const auto& [k, v] : map) keys.push_back(k);
  // The whole key list is compared, so an extra, lost or reordered parameter fails here even if
  // the values checked below are right.
  EXPECT_EQ(keys, (std::vector<std::string>{"APP_TYPE", "APP_VER", "ATTRIBUTE", "CATEGORY", "CONTENT_ID",
                                            "DOWNLOAD_DATA_SIZE", "SYSTEM_VER", "TITLE", "TITLE_ID", "VERSION"}));
  EXPECT_EQ(map.at("TITLE_ID"), SfoValue(c.title_id));
  EXPECT_EQ(map.at("TITLE"), SfoValue(c.title));
  EXPECT_EQ(map.at("APP_VER"), SfoValue(c.app_ver));
  // In these four files VERSION equals APP_VER, so one column of the table serves both.
  EXPECT_EQ(map.at("VERSION"), SfoValue(c.app_ver));
  EXPECT_EQ(map.at("CATEGORY"), SfoValue("gd"));
  EXPECT_EQ(map.at("CONTENT_ID"), SfoValue(c.content_id));
  EXPECT_EQ(map.at("APP_TYPE"), SfoValue(std::uint32_t{1}));
  EXPECT_EQ(map.at("ATTRIBUTE"), SfoValue(std::uint32_t{0}));
  EXPECT_EQ(map.at("DOWNLOAD_DATA_SIZE"), SfoValue(std::uint32_t{0}));
  EXPECT_EQ(map.at("SYSTEM_VER"), SfoValue(std::uint32_t{0}));
  EXPECT_EQ(sfo_text(map.at("APP_TYPE")), "1");
  // Both ways of reading must agree on real files, not only on built ones.
  EXPECT_EQ(read_sfo(path), map);
}

INSTANTIATE_TEST_SUITE_P(
    Homebrew, RealSfo,
    ::testing::Values(
        RealFile{"graphics", "BREW00082", "OpenOrbis Graphics Sample", "1.00", "IV0000-BREW00082_00-GRAPHICSEX000000"},
        RealFile{"hello_world", "BREW00083", "OpenOrbis Hello World Sample", "1.00",
                 "IV0000-BREW00083_00-HELLOWORLD000000"},
        RealFile{"keyboard", "BREW00091", "OpenOrbis Keyboard Sample", "1.00", "IV0000-BREW00091_00-KEYBOARDEX000000"},
        RealFile{"pngdec", "BREW00086", "OpenOrbis PNG Sample", "1.02", "IV0000-BREW00086_00-IPNGDRAWEX000000"}),
    [](const auto& info) { return std::string(info.param.folder); });

}  // namespace
}  // namespace trvs::prepare
