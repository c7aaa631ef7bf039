// JSON text read with a bounded depth: the count that guards every reader, and the reader.
#include <gtest/gtest.h>

#include <string>

#include "support/json.hpp"

namespace trvs {
namespace {

std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(JsonNesting, CountsBracketsOutsideStrings) {
  const std::pair<std::string, std::size_t> cases[] = {
      {"1", 0},
      {"{}", 1},
      {R"({"a": [1, {"b": []}], "c": {}})", 4},
      {R"(["[[[", "\"[[", "\\"])", 1},  // brackets in strings, escaped quotes and backslashes
      {R"({"k\"{": [}"})", 2},
      {"[[[", 3},  // not valid JSON: counted all the same
      {nested(MAX_JSON_DEPTH), MAX_JSON_DEPTH},
      {nested(100000), MAX_JSON_DEPTH + 1},  // counting stops past the limit
  };
  for (const auto& [text, depth] : cases) EXPECT_EQ(json_nesting(text), depth) << text.substr(0, 40);
  EXPECT_EQ(json_nesting(nested(10), 3), 4u);
}

TEST(ParseJson, RefusesInvalidAndTooDeepText) {
  EXPECT_EQ(parse_json(R"({"b": 1, "a": [true]})")->dump(), R"({"b":1,"a":[true]})");
  EXPECT_EQ(parse_json(nested(MAX_JSON_DEPTH))->dump(), nested(MAX_JSON_DEPTH));
  for (const std::string& bad : {nested(MAX_JSON_DEPTH + 1), std::string(100000, '['),
                                 "{\"a\":" + nested(100000) + "}", std::string("{"), std::string("")})
    EXPECT_FALSE(parse_json(bad)) << bad.substr(0, 40);
}

}  // namespace
}  // namespace trvs
