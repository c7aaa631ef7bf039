// Shared libraries opened at run time: what a part of the launcher picks from a library it opens
// at its first use, and how a missing library or function is told.
#include <string.h>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/library.hpp"
#include "platform/platform.hpp"
#include "support/errors.hpp"

namespace trvs::platform {
namespace {

using ::testing::HasSubstr;
using ::testing::StartsWith;

// The C library of each system, and a name that no library has.
constexpr const char* LIBC = WINDOWS ? "msvcrt.dll" : "libc.so.6";
constexpr const char* MISSING = WINDOWS ? "trvs_no_such_library.dll" : "libtrvs_no_such_library.so.1";

struct Picked {
  decltype(&strlen) length;
};

Picked pick_strlen(const Library& library) { return {TRVS_LIBRARY_FUNCTION(library, strlen)}; }

TEST(OpenedLibrary, PicksTheFunctionsTypedAsTheirHeaderSays) {
  const Picked picked = open_library(LIBC, "count", pick_strlen);
  EXPECT_EQ(picked.length("seven!!"), 7u);
}

TEST(Library, OpensByNameAndNamesAMissingFunction) {
  const Library libc(LIBC);
  EXPECT_EQ(libc.function<decltype(&strlen)>("strlen")("seven!!"), 7u);
  EXPECT_EQ(libc.symbol("trvs_no_such_function"), nullptr);
  try {
    libc.function<decltype(&strlen)>("trvs_no_such_function");
    ADD_FAILURE() << "no error";
  } catch (const IoError& e) {
    EXPECT_EQ(std::string(e.what()), std::string(LIBC) + " has no trvs_no_such_function");
  }
  EXPECT_THROW(Library{MISSING}, IoError);
}

TEST(OpenedLibrary, AFailureSaysWhatCannotBeDoneAndWhy) {
  struct Case {
    const char* name;
    const char* file;
    Picked (*pick)(const Library&);
    std::string reason;
    bool opens;  // the failure comes from opening the library
  };
  const Case cases[] = {
      {"missing library", MISSING, pick_strlen, MISSING, true},
      {"missing function", LIBC,
       [](const Library& library) { return Picked{library.function<decltype(&strlen)>("trvs_no_such_function")}; },
       std::string(LIBC) + " has no trvs_no_such_function", true},
      {"refused start", LIBC, [](const Library&) -> Picked { throw IoError("not today"); }, "not today", false},
  };
  for (const auto& c : cases) {
    // The Windows build links these libraries in and opens nothing.
    if (WINDOWS && c.opens) continue;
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
