#pragma once
// A temporary port folder holding a copy of the installed launcher (or of another release's
// folder), driven from outside the way a player, a shortcut or a front end would.
#include <filesystem>
#include <string>
#include <vector>

#include "fixtures/process.hpp"
#include "fixtures/temp_dir.hpp"

namespace trvs::test {

class Port {
 public:
  Port();
  // A copy of the release in `release` (a port folder).
  explicit Port(const std::filesystem::path& release);
  const std::filesystem::path& dir() const { return dir_.path(); }
  std::filesystem::path operator/(std::string_view name) const { return dir_ / name; }
  std::filesystem::path exe() const;
  std::filesystem::path user() const { return dir_ / "user"; }

  // Runs the launcher with `args` in `cwd` (the port folder when empty). The environment has no
  // display and no TRVS_USER_DIR unless `env` sets them.
  Finished run(const std::vector<std::string>& args, EnvChanges env = {},
               const std::filesystem::path& cwd = {}) const;
  // Writes `source` as a script file and runs it with --script.
  Finished script(std::string_view source, const std::vector<std::string>& args = {},
                  EnvChanges env = {}) const;

 private:
  TempDir dir_;
};

}  // namespace trvs::test
