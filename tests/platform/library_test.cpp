// Shared libraries opened at run time: what a part of the launcher picks from a library it opens
// at its first use, and how a missing library or function is told.
#include <string.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/library.hpp"
#include "support/errors.hpp"

namespace trvs::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

struct Picked {
  decltype(&strlen) length;
};

Picked pick_strlen(const Library& library) { return {TRVS_LIBRARY_FUNCTION(library, strlen)}; }

TEST(OpenedLibrary, PicksTheFunctionsTypedAsTheirHeaderSays) {
  const Picked picked = open_library("libc.so.6", "count", pick_strlen);
  EXPECT_EQ(picked.length("seven!!"), 7u);
}

TEST(OpenedLibrary, AFailureSaysWhatCannotBeDoneAndWhy) {
  struct Case {
    const char* name;
    const char* file;
    Picked (*pick)(const Library&);
    const char* reason;
  };
  const Case cases[] = {
      {"missing library", "libtrvs_no_such_library.so.1", pick_strlen, "libtrvs_no_such_library.so.1"},
      {"missing function", "libc.so.6",
       [](const Library& library) { return Picked{library.function<decltype(&strlen)>("trvs_no_such_function")}; },
       "libc.so.6 has no trvs_no_such_function"},
      {"refused start", "libc.so.6", [](const Library&) -> Picked { throw IoError("not today"); }, "not today"},
  };
  for (const auto& c : cases) {
    try {
      open_library(c.file, "count letters", c.pick);
      ADD_FAILURE() << c.name << ": no error";
    } catch (const IoError& e) {
      EXPECT_THAT(e.what(), StartsWith("cannot count letters: ")) << c.name;
      EXPECT_THAT(e.what(), HasSubstr(c.reason)) << c.name;
    }
  }
}

}  // namespace
}  // namespace trvs::platform
