// Port scripts that import the launcher's built-in modules, run by a copy of the installed
// launcher in a fresh port folder. Each script checks one area with assertions and prints "ok".
#include <gtest/gtest.h>

#include "e2e/port.hpp"

namespace trvs::test {
namespace {

class PortScript : public ::testing::TestWithParam<const char*> {};

TEST_P(PortScript, Passes) {
  Port port;
  const std::string source = read_bytes(std::filesystem::path(TRVS_SOURCE_DIR) / "tests/e2e/scripts" / GetParam());
  auto r = port.script(source, {}, {{"LANG", "en_US.UTF-8"}, {"TRVS_SOURCE_DIR", TRVS_SOURCE_DIR}});
  EXPECT_EQ(r.code, 0) << r.out << r.err;
  EXPECT_EQ(r.out.substr(r.out.size() >= 3 ? r.out.size() - 3 : 0), "ok\n") << r.out << r.err;
}

INSTANTIATE_TEST_SUITE_P(Scripts, PortScript,
                         ::testing::Values("constants.py", "settings_files.py", "ini_files.py", "catalogue.py", "game_dump.py",
                                           "controls.py", "prepare_sfo.py", "folders.py", "room_game.py", "fsr4_files.py",
                                           "self_update.py", "startup_options.py", "prepare_self.py",
                                           "prepare_probe.py", "web_api.py", "player_files.py", "nested_data.py",
                                           "device_files.py", "odd_paths.py", "room_module.py", "clean_title.py"),
                         [](const auto& info) {
                           std::string name = info.param;
                           return name.substr(0, name.find('.'));
                         });

}  // namespace
}  // namespace trvs::test
