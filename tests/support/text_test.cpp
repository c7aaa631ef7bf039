/*
 * Checks the text helpers for numbers, replacement, line splitting and UTF-8 against tables of
 * inputs and exact results. The number tests fix which texts are accepted and how doubles are
 * printed. The UTF-8 tests run several functions on the same bytes and require their answers to
 * agree, so a change in one of them must be matched in the others.
 */
#include "support/text.hpp"

#include <gtest/gtest.h>

namespace trvs {
namespace {

using namespace std::string_literals;

// The whole text must be a number, apart from spaces around it. A value too large for a double,
// such as 1e999, gives an empty result and not infinity, so callers do not have to check for
// infinity or NaN.
TEST(ParseDecimal, AcceptsDecimalNumbersOnly) {
  const std::pair<const char*, std::optional<double>> cases[] = {
      {"7", 7},         {"-7.9", -7.9},     {"+1.5", 1.5},      {" 2.0 ", 2.0},
      {"1e3", 1000},    {".5", 0.5},        {"5.", 5},          {"0", 0},
      {"", {}},         {"abc", {}},        {"inf", {}},        {"nan", {}},
      {"-inf", {}},     {"1e999", {}},      {"0x10", {}},       {"1,5", {}},
      {"1.5x", {}},     {"++1", {}},        {"+-1", {}},        {"-", {}},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(parse_decimal(text), expected) << text;
}

// Prints the fewest digits that read back as the same double. Plain notation ends where the
// exponent would reach 16 or drop below -4: 1e15 is written out with ".0" added, 1e16 is not.
// Exponents have a sign and at least two digits.
TEST(FloatText, ShortestExactFormWithADecimal) {
  const std::pair<double, const char*> cases[] = {
      {1.0, "1.0"},       {0.1, "0.1"},          {-0.0, "-0.0"},
      {100.0, "100.0"},   {1e15, "1000000000000000.0"}, {1e16, "1e+16"},
      {1e-4, "0.0001"},   {1e-5, "1e-05"},       {2.5e-7, "2.5e-07"},
      {0.30000000000000004, "0.30000000000000004"}, {123456789012345680.0, "1.2345678901234568e+17"},
      {1.5e300, "1.5e+300"}, {1234567.125, "1234567.125"},
  };
  for (const auto& [value, expected] : cases) EXPECT_EQ(float_text(value), expected) << expected;
}

TEST(FixedText, RoundsTheExactValue) {
  EXPECT_EQ(fixed_text(1.0, 1), "1.0");
  EXPECT_EQ(fixed_text(0.25, 1), "0.2");  // 0.25 is exact: halves go to even
  EXPECT_EQ(fixed_text(0.35, 1), "0.3");  // 0.35 is a little below .35
  // Rounding up carries into the whole part.
  EXPECT_EQ(fixed_text(3.96, 1), "4.0");
  // The sign survives even when the digits round to zero.
  EXPECT_EQ(fixed_text(-0.04, 1), "-0.0");
}

// The search goes on behind the inserted text. In "@A@@A@" the first match becomes 1 and the next
// search starts at the second "@A@", giving "11".
TEST(ReplaceAll, EveryPlaceOnceAndNeverInsideWhatWasPutIn) {
  struct Case {
    std::string text, find, with, expected;
  };
  const Case cases[] = {
      {"a</b</c", "</", "<\\/", "a<\\/b<\\/c"},
      {"aaa", "a", "aa", "aaaaaa"},  // the inserted text holds `find`: no endless loop
      {"abcabc", "abc", "", ""},
      {"xyz", "q", "r", "xyz"},
      {"xyz", "", "r", "xyz"},  // nothing to find: nothing changes
      {"@A@@A@", "@A@", "1", "11"},
  };
  for (const auto& c : cases) {
    // The replacement works in place, so it gets a copy of the constant case.
    std::string text = c.text;
    replace_all(text, c.find, c.with);
    EXPECT_EQ(text, c.expected) << c.text << " / " << c.find;
  }
}

// A line end closes a line and does not open a new one: "a\n\nb\n" is three lines, with no empty
// one at the end. "\r\n" counts as a single end, and empty text has no lines.
TEST(SplitLines, AnyLineEnd) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_lines("a\nb\r\nc\rd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(split_lines("a\n\nb\n"), (V{"a", "", "b"}));
  EXPECT_EQ(split_lines("\r\n\r\n"), (V{"", ""}));
  EXPECT_EQ(split_lines(""), V{});
}

// ---------------------------------------------------------------------------------------------
// UTF-8, compared with Python's bytes.decode("utf-8", "replace") and the strict decode.

struct Utf8Case {
  // Held as a string and not a plain pointer, so that a zero byte inside the input counts as part
  // of it.
  std::string bytes;
  std::string replaced;  // '?' stands for U+FFFD
  bool valid;
};

class Utf8 : public ::testing::TestWithParam<Utf8Case> {};

TEST_P(Utf8, DecodesAsPython) {
  const auto& c = GetParam();
  std::string expected;
  // Since each '?' is expanded to the three bytes of U+FFFD, a case cannot expect a literal
  // question mark.
  for (char ch : c.replaced) expected += ch == '?' ? "\xEF\xBF\xBD"s : std::string(1, ch);
  EXPECT_EQ(utf8_replace(c.bytes), expected);
  EXPECT_EQ(valid_utf8(c.bytes), c.valid);
  // Replacement leaves the bytes unchanged exactly when they were valid. This also holds for input
  // that already contains U+FFFD.
  EXPECT_EQ(valid_utf8(c.bytes), c.bytes == expected);
  // Decoding must put in the same replacements as utf8_replace, so encoding the result again gives
  // the same text.
  EXPECT_EQ(encode_utf8(decode_utf8(c.bytes)), expected);
}

// A sequence cut short gives one mark for the part that was still possible; a byte that cannot
// continue it starts afresh. So E2 82 gives one mark, but E0 80 80 gives three, because 80 may not
// follow E0. The last case splits into E1 80, E2, F0 91 92 and F1 BF, then A. Literals are split
// before "A" because it would otherwise be read as another hex digit of the escape.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8,
    ::testing::Values(
        Utf8Case{"", "", true}, Utf8Case{"plain", "plain", true}, Utf8Case{"caf\xc3\xa9", "caf\xc3\xa9", true},
        Utf8Case{"\xe2\x82\xac", "\xe2\x82\xac", true}, Utf8Case{"\xf0\x9f\x8e\xae", "\xf0\x9f\x8e\xae", true},
        Utf8Case{"A\0B"s, "A\0B"s, true}, Utf8Case{"\xed\x9f\xbf", "\xed\x9f\xbf", true},
        Utf8Case{"\xf4\x8f\xbf\xbf", "\xf4\x8f\xbf\xbf", true}, Utf8Case{"\xef\xbf\xbd", "\xef\xbf\xbd", true},
        Utf8Case{"\x80", "?", false},                       // a lone continuation byte
        Utf8Case{"\xbf\x80", "??", false},                  // each one on its own
        Utf8Case{"\xc0\xaf", "??", false},                  // overlong lead bytes C0, C1
        Utf8Case{"\xc1\xbf", "??", false},
        Utf8Case{"\xc2", "?", false},                       // truncated at the end
        Utf8Case{"\xc2" "A", "?A", false},                  // truncated before ASCII
        Utf8Case{"\xe2\x82", "?", false},                   // one U+FFFD for the maximal subpart
        Utf8Case{"\xe2\x82" "A", "?A", false},
        Utf8Case{"\xe0\x80\x80", "???", false},             // overlong 3-byte form
        Utf8Case{"\xe0\xa0", "?", false},
        Utf8Case{"\xed\xa0\x80", "???", false},             // a surrogate
        Utf8Case{"\xf0\x80\x80\x80", "????", false},        // overlong 4-byte form
        Utf8Case{"\xf0\x90\x80", "?", false},
        Utf8Case{"\xf4\x90\x80\x80", "????", false},        // above U+10FFFF
        Utf8Case{"\xf5\x80", "??", false}, Utf8Case{"\xff\xfe", "??", false},
        Utf8Case{"\xf1\x80\x80\xe1\x80\xc2", "???", false},
        Utf8Case{"\xe1\x80\xe2\xf0\x91\x92\xf1\xbf" "A", "????A", false}));

}  // namespace
}  // namespace trvs
