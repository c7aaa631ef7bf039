// The classic window's advanced tab on a private X display.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "harness.hpp"

namespace trvs::classic::test_window {
namespace {

}  // namespace
}  // namespace trvs::classic::test_window
