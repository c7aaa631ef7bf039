#include "support/text.hpp"

#include <gtest/gtest.h>

namespace trvs {
namespace {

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
  EXPECT_EQ(fixed_text(3.96, 1), "4.0");
  EXPECT_EQ(fixed_text(-0.04, 1), "-0.0");
}

TEST(SplitLines, AnyLineEnd) {
  using V = std::vector<std::string>;
  EXPECT_EQ(split_lines("a\nb\r\nc\rd"), (V{"a", "b", "c", "d"}));
  EXPECT_EQ(split_lines("a\n\nb\n"), (V{"a", "", "b"}));
  EXPECT_EQ(split_lines("\r\n\r\n"), (V{"", ""}));
  EXPECT_EQ(split_lines(""), V{});
}

}  // namespace
}  // namespace trvs
