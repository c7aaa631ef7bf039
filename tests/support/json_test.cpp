// JSON text read with a bounded depth.
#include <gtest/gtest.h>

#include <string>

#include "support/json.hpp"

namespace trvs {
namespace {

// nested(2) gives "[[]]", so depth counts the brackets open at once.
std::string nested(std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(ParseJson, RefusesInvalidAndTooDeepText) {
  EXPECT_EQ(parse_json(R"({"b": 1, "a": [true]})")->dump(), R"({"b":1,"a":[true]})");
  EXPECT_EQ(parse_json(nested(MAX_JSON_DEPTH))->dump(), nested(MAX_JSON_DEPTH));
  // One level past the limit is refused, and 100000 levels must end in an empty result too, not in
  // an exhausted stack.
  for (const std::string& bad : {nested(MAX_JSON_DEPTH + 1), std::string(100000, '['),
                                 "{\"a\":" + nested(100000) + "}", std::string("{"), std::string("")})
    EXPECT_FALSE(parse_json(bad)) << bad.substr(0, 40);
}

}  // namespace
}  // namespace trvs
